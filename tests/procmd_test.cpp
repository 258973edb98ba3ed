// The command loop: the screen layout, the menu tree's enable rules and
// check marks, accelerators, the thru shortcuts and the Undo label.
#include "ui/procmd.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/song.h"
#include "core/songstore.h"
#include "realtime/markers.h"
#include "realtime/rtlink.h"
#include "realtime/settings.h"
#include "realtime/transport.h"
#include "screen/keys.h"
#include "screen/menu.h"
#include "screen/screen.h"
#include "platform/headless.h"
#include "support/uifix.h"
#include "ui/menus.h"
#include "ui/status.h"

namespace {

// The fixture opens the command loop's windows on top of what UiTest prepares. The ASSERT in SetUp
// is fatal, so when the windows can't be created the test body is not run at all.
class ProcmdTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(ProcmdCreateWindows());
    }
};

// Finds an entry by its exact label, first match wins, null when no label matches. The Undo
// entry's label changes with SetUndoLabel, so "Undo" finds it only while no command is named
// there.
const MenuEntry* Entry(int menu, const char* text) {
    const Menu& m = MainMenuBar().menus[menu];
    for (int e = 0; e < m.count; ++e)
        if (std::strcmp(m.entries[e].text, text) == 0) return &m.entries[e];
    return nullptr;
}

// Starts at -1, a value no test expects, so a ratio that was never sent can't pass for one that
// was.
int sentRatio = -1;
void RecordRatio(int r) { sentRatio = r; }
// The hooks are filled by position: only the second is set, the others are null. A member added to
// RealtimeLink ahead of it would move RecordRatio to the wrong slot.
const RealtimeLink kLink = {nullptr, RecordRatio, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// Rows count from 0 and all but the view's top hang on the screen height. With 25 rows the view
// has 16 rows from row 2, the status window starts at 19, the position window at 22 and the
// message window at 24, the last row.
TEST_F(ProcmdTest, WindowsSitWhereTheLayoutPutsThem) {
    int r = ScreenRows;
    EXPECT_EQ(ViewWindow()->top, 2);
    EXPECT_EQ(WinRows(ViewWindow()), r - 9);
    EXPECT_EQ(WinCols(ViewWindow()), 78);
    EXPECT_EQ(StatusWindow()->top, r - 6);
    EXPECT_EQ(PosWindow()->top, r - 3);
    EXPECT_EQ(MessageWindow()->top, r - 1);
    // Only the first 70 columns are compared; what the bar shows to the right of the titles is
    // left out.
    EXPECT_EQ(ScreenRow(0).substr(0, 70), "  File  Realtime  Mark  GoTo  Edit  Track  View  Settings  KeyMacro   ");
}

TEST_F(ProcmdTest, EveryHotIndexPointsAtALetterOfItsEntry) {
    for (int m = 0; m < MainMenuBar().count; ++m)
        for (int e = 0; e < MainMenuBar().menus[m].count; ++e) {
            const MenuEntry& en = MainMenuBar().menus[m].entries[e];
            // A label starting with '-' must also carry the separator flag. Separators have no hot
            // letter, so the index checks below skip them.
            if (en.text[0] == '-') {
                EXPECT_TRUE(en.flags & kMenuSeparator);
                continue;
            }
            // The sign is tested first because the cast to size_t below would turn -1 into a huge
            // index.
            ASSERT_GE(en.hot, 0) << en.text;
            EXPECT_LT(size_t(en.hot), std::strlen(en.text)) << en.text;
        }
    // Entries whose hot letter is not the first one, where a wrong index is easiest to make. The
    // compare minds case: in "Paste to One track" the 'O' is index 9, while the small 'o' at index
    // 7 would fail.
    struct {
        int menu;
        const char* text;
        char hot;
    } cases[] = {{kMenuFile, "Extract", 'x'}, {kMenuFile, "Shell", 'h'},  {kMenuRealtime, "Rewind & play", 'w'},
                 {kMenuMark, "From = start", 's'}, {kMenuEdit, "Paste to One track", 'O'},
                 {kMenuTrack, "Name2", '2'},  {kMenuTrack, "Sort", 't'},  {kMenuView, "System Exclusive", 'x'},
                 {kMenuSettings, "Timebase", 'b'}};
    for (auto c : cases) {
        const MenuEntry* en = Entry(c.menu, c.text);
        ASSERT_NE(en, nullptr) << c.text;
        EXPECT_EQ(en->text[en->hot], c.hot) << c.text;
    }
}

namespace {

// The whole menu tree as the user meets it: every entry, in order, with
// its hot letter.
struct HotCase {
    int menu;
    const char* text;
    // Written in the case the label has, since it is compared with the character drawn on the
    // screen.
    char hot;
};
// Within one menu the order matters, because the test compares it with the tree entry by entry.
// Separators are left out. A new, renamed or moved menu entry needs the same change here.
const HotCase kHotLetters[] = {
    {kMenuFile, "New", 'N'}, {kMenuFile, "Load", 'L'}, {kMenuFile, "Save", 'S'}, {kMenuFile, "Save As", 'A'},
    {kMenuFile, "Merge", 'M'}, {kMenuFile, "Extract", 'x'}, {kMenuFile, "Drive", 'D'},
    {kMenuFile, "Rename", 'R'}, {kMenuFile, "Erase", 'E'}, {kMenuFile, "Shell", 'h'}, {kMenuFile, "Quit", 'Q'},
    {kMenuRealtime, "Record", 'R'}, {kMenuRealtime, "Rewind & record", 'e'},
    {kMenuRealtime, "Punch-in values", 'u'}, {kMenuRealtime, "Step record", 't'},
    {kMenuRealtime, "Multi-take mode", 'M'}, {kMenuRealtime, "Play", 'P'}, {kMenuRealtime, "Rewind & play", 'w'},
    {kMenuRealtime, "Auto-shuttle", 'A'}, {kMenuRealtime, "Chase mode", 'C'},
    {kMenuRealtime, "Tempo offset 1", '1'}, {kMenuRealtime, "Tempo offset 2", '2'},
    {kMenuRealtime, "Tempo offset 3", '3'},
    {kMenuMark, "From value", 'F'}, {kMenuMark, "Thru value", 'T'}, {kMenuMark, "From = Now", 'r'},
    {kMenuMark, "Thru = Now", 'h'}, {kMenuMark, "From = start", 's'}, {kMenuMark, "Thru = end", 'e'},
    {kMenuMark, "Region memory", 'm'},
    {kMenuGoTo, "Time", 'T'}, {kMenuGoTo, "From", 'F'}, {kMenuGoTo, "Thru", 'u'}, {kMenuGoTo, "Beginning", 'B'},
    {kMenuGoTo, "End", 'E'}, {kMenuGoTo, "Previous measure", 'P'}, {kMenuGoTo, "Next measure", 'N'},
    {kMenuGoTo, "Search", 'S'}, {kMenuGoTo, "Search Again", 'A'},
    {kMenuEdit, "Undo", 'U'}, {kMenuEdit, "Copy", 'y'}, {kMenuEdit, "Cut", 'C'}, {kMenuEdit, "Paste", 'P'},
    {kMenuEdit, "Paste to One track", 'O'}, {kMenuEdit, "Quantize", 'Q'}, {kMenuEdit, "Interpolate", 'I'},
    {kMenuEdit, "Length", 'L'}, {kMenuEdit, "Slide", 'S'}, {kMenuEdit, "Retrograde", 'R'},
    {kMenuEdit, "Pitch transpose", 't'}, {kMenuEdit, "Velocity scale", 'V'}, {kMenuEdit, "Controller fill", 'n'},
    {kMenuEdit, "Fit", 'F'}, {kMenuEdit, "Run ZOL program", 'O'}, {kMenuEdit, "Debug ZOL program", 'D'},
    {kMenuTrack, "Name", 'N'}, {kMenuTrack, "Name2", '2'}, {kMenuTrack, "Status", 'S'},
    {kMenuTrack, "Archive", 'A'}, {kMenuTrack, "Loop", 'L'}, {kMenuTrack, "Key+", 'K'}, {kMenuTrack, "Vel+", 'V'},
    {kMenuTrack, "Offset", 'O'}, {kMenuTrack, "Port", 'r'}, {kMenuTrack, "Channel", 'C'},
    {kMenuTrack, "Patch", 'P'}, {kMenuTrack, "Clone", 'e'}, {kMenuTrack, "Kill", 'i'}, {kMenuTrack, "Wipe", 'W'},
    {kMenuTrack, "Sort", 't'},
    {kMenuView, "Tracks", 'T'}, {kMenuView, "Events", 'E'}, {kMenuView, "Measures", 'M'}, {kMenuView, "Notes", 'N'},
    {kMenuView, "Comments", 'C'}, {kMenuView, "System Exclusive", 'x'}, {kMenuView, "Tempo Map", 'p'},
    {kMenuView, "Meter Map", 'r'},
    {kMenuSettings, "Tempo", 'T'}, {kMenuSettings, "Clock", 'C'}, {kMenuSettings, "Metronome", 'M'},
    {kMenuSettings, "Timebase", 'b'}, {kMenuSettings, "MIDI In", 'I'}, {kMenuSettings, "MIDI Out", 'O'},
    {kMenuSettings, "MIDI Thru", 'u'}, {kMenuSettings, "Record filter", 'R'}, {kMenuSettings, "Channel table", 'h'},
    {kMenuSettings, "Key signature", 'K'}, {kMenuSettings, "Meter", 'e'}, {kMenuSettings, "Time format", 'f'},
    {kMenuSettings, "Auto-Save", 'A'},
    {kMenuKeyMacro, "Record", 'R'}, {kMenuKeyMacro, "Play", 'P'}, {kMenuKeyMacro, "Edit", 'E'},
    {kMenuKeyMacro, "Delete", 'D'},
};

// The entry index (separators counted) of each case, in tree order.
int EntryIndex(int menu, const char* text) {
    // Separators count because the result serves both as the row offset in the open menu and as
    // the low byte of what MenuBarRun returns.
    const Menu& m = MainMenuBar().menus[menu];
    for (int e = 0; e < m.count; ++e)
        if (std::strcmp(m.entries[e].text, text) == 0) return e;
    return -1;
}

// The letters drawn in the menu's hot colour on each entry row while menu m
// is open from the keyboard.  The first entry is highlighted as the menu
// opens, which hides its mark, so the rows are looked at a second time
// after Down has moved the highlight on.
std::vector<std::string> MarkedLetters(int m) {
    const Menu& menu = MainMenuBar().menus[m];
    // The whole attribute is matched, foreground and background together, so a letter under the
    // highlight bar doesn't count as marked.
    const uint8_t hot = MapAttr(MainMenuBar().hot, MainMenuBar().bg);
    std::vector<std::string> marks(menu.count);
    auto look = [&](int from, int to) {
        const std::string top = ScreenRow(1);
        // 0xDA and 0xBF are the upper left and right corners of a line-drawn box in code page 437.
        // They give the columns the open menu spans; its top edge is on row 1, under the bar.
        size_t left = top.find('\xDA'), right = top.find('\xBF', left);
        if (left == std::string::npos || right == std::string::npos) {
            ADD_FAILURE() << "no menu box for " << menu.title;
            return;
        }
        for (int e = from; e < to; ++e) {
            marks[size_t(e)].clear();
            for (size_t c = left + 1; c < right; ++c) {
                // Entry e is drawn on row 2 + e: row 0 is the bar and row 1 the top edge of the
                // box.
                Cell cell = HeadlessCell(2 + e, int(c));
                if (cell.attr == hot) marks[size_t(e)] += char(cell.ch);
            }
        }
    };
    // Both looks are queued before MenuBarRun, which doesn't return until the menu closes. They
    // hold references to locals, so they have to run before this function returns.
    AtIdle([&] {
        look(1, menu.count);
        TypeKeys({kKeyDown});
    });
    // By now Down has moved the highlight off entry 0, so its mark shows; Esc then closes the
    // menu.
    AtIdle([&] {
        look(0, 1);
        TypeKeys({kKeyEsc});
    });
    // This call opens the menu and lets the queued looks run. -1 means it closed with nothing
    // chosen.
    EXPECT_EQ(MenuBarRun(menu.title[0], &MainMenuBar()), -1);
    return marks;
}

}  // namespace

TEST_F(ProcmdTest, EveryEntryMarksAndAnswersTheHotLetterOfTheMenuTree) {
    // Only the letters are looked at: no action runs, every entry can be chosen.
    MainMenuBar().runAction = 0;
    for (int m = 0; m < MainMenuBar().count; ++m)
        for (int e = 0; e < MainMenuBar().menus[m].count; ++e) MainMenuBar().menus[m].entries[e].enabled = 1;
    // The tree holds exactly these entries, in this order.
    for (int m = 0; m < MainMenuBar().count; ++m) {
        // Comparing whole lists catches a missing, an extra and a misplaced entry alike.
        std::vector<std::string> tree, table;
        for (int e = 0; e < MainMenuBar().menus[m].count; ++e)
            if (MainMenuBar().menus[m].entries[e].text[0] != '-') tree.push_back(MainMenuBar().menus[m].entries[e].text);
        for (const HotCase& c : kHotLetters)
            if (c.menu == m) table.push_back(c.text);
        EXPECT_EQ(tree, table) << MainMenuBar().menus[m].title;
    }
    for (int m = 0; m < MainMenuBar().count; ++m) {
        std::vector<std::string> marks = MarkedLetters(m);
        for (const HotCase& c : kHotLetters) {
            if (c.menu != m) continue;
            int e = EntryIndex(m, c.text);
            ASSERT_GE(e, 0) << c.text;
            // The row must hold exactly one marked letter: none, or a second one, makes the
            // strings differ.
            EXPECT_EQ(marks[size_t(e)], std::string(1, c.hot)) << MainMenuBar().menus[m].title << " / " << c.text;
        }
    }
    // Second half: each letter is typed into its open menu and must choose its own entry.
    for (const HotCase& c : kHotLetters) {
        Menu& menu = MainMenuBar().menus[c.menu];
        int e = EntryIndex(c.menu, c.text);
        ASSERT_GE(e, 0) << c.text;
        // The Edit menu gives "O" twice: the letter reaches the second
        // entry when the first cannot be chosen.
        for (int i = 0; i < menu.count; ++i) {
            const MenuEntry& other = menu.entries[i];
            // Case is ignored, as 'O' and 'o' would be the same key here. The test on hot keeps
            // entries without a hot letter from being used as an index. For "Run ZOL program" this
            // turns off "Paste to One track", and the other way round.
            bool same = i != e && other.hot >= 0 && std::toupper(uint8_t(other.text[other.hot])) == std::toupper(c.hot);
            menu.entries[i].enabled = same ? 0 : 1;
        }
        // The key is queued first, because MenuBarRun waits for input.
        TypeKeys({c.hot});
        // The result packs the menu in the high byte and the entry index in the low one: Cut,
        // entry 3 of Edit, gives (kMenuEdit << 8) | 3.
        EXPECT_EQ(MenuBarRun(menu.title[0], &MainMenuBar()), (c.menu << 8) | e) << menu.title << " / " << c.text;
        for (int i = 0; i < menu.count; ++i) menu.entries[i].enabled = 1;
    }
}

TEST_F(ProcmdTest, EnableRulesFollowTheTransportAndTheInterface) {
    // Three conditions, then the five expected states. Record and Play need the interface, and
    // each is off while the other runs. Kill needs a stopped transport but no interface, Step
    // record needs both, and Name is enabled in every row.
    struct {
        bool playing, recording, iface;
        bool record, play, kill, name, stepRecord;
    } cases[] = {
        {false, false, true, true, true, true, true, true},
        {false, false, false, false, false, true, true, false},
        {true, false, true, false, true, false, true, false},
        {false, true, true, true, false, false, true, false},
    };
    for (auto c : cases) {
        // Each row enters its state from Stopped, not from the state the row before left behind.
        SetTransport(TransportState::Stopped);
        SetTransport(c.playing ? TransportState::Playing : c.recording ? TransportState::Recording : TransportState::Stopped);
        gStartup.interfacePresent = c.iface;
        UpdateMenuStates();
        EXPECT_EQ(bool(Entry(kMenuRealtime, "Record")->enabled), c.record);
        EXPECT_EQ(bool(Entry(kMenuRealtime, "Play")->enabled), c.play);
        EXPECT_EQ(bool(Entry(kMenuTrack, "Kill")->enabled), c.kill);
        EXPECT_EQ(bool(Entry(kMenuTrack, "Name")->enabled), c.name);
        EXPECT_EQ(bool(Entry(kMenuRealtime, "Step record")->enabled), c.stepRecord);
        // Nothing can be undone yet.
        EXPECT_FALSE(Entry(kMenuEdit, "Undo")->enabled);
    }
    SetTransport(TransportState::Stopped);
}

TEST_F(ProcmdTest, CloneNeedsTheSingleTrack) {
    // Track 5 is selected while the current track is 3, so Clone is refused. Clearing the
    // selection leaves the current track alone, and Clone comes back.
    SetSelected(5, true);
    gCurrentTrack = 3;
    UpdateMenuStates();
    EXPECT_FALSE(Entry(kMenuTrack, "Clone")->enabled);
    SelectAll(false);
    UpdateMenuStates();
    EXPECT_TRUE(Entry(kMenuTrack, "Clone")->enabled);
}

TEST_F(ProcmdTest, AcceleratorsRunTheirEntries) {
    gSongStore.now = 480;
    // Function key codes run on from F1, so Fn is kKeyF1 + n - 1.
    EXPECT_TRUE(DispatchKey(kKeyF1 + 8));  // F9: From = Now
    EXPECT_EQ(gSong.from, 480u);
    EXPECT_TRUE(DispatchKey(kKeyCtrlF1 + 9));  // Ctrl-F10: Thru = end of the empty song
    EXPECT_EQ(gSong.thru, 0u);
    EXPECT_EQ(gSong.from, 0u);  // From follows Thru down
    // A measure is 480 ticks here, so measure 2 covers 480 to 959.
    EXPECT_TRUE(DispatchKey(kKeyCtrlPgDn));  // Now at 2:1:0: to the last tick of measure 2
    EXPECT_EQ(gSong.now, 959u);
    // The bell count only grows, so the test compares it with the count taken just before.
    int bells = ScreenBells();
    EXPECT_FALSE(DispatchKey('q'));  // no entry and no button has it: beep
    EXPECT_EQ(ScreenBells(), bells + 1);
}

TEST_F(ProcmdTest, TempoOffsetsSelectARatioAndMoveTheCheckMark) {
    SetRealtimeLink(&kLink);
    gStartup.interfacePresent = true;
    EXPECT_TRUE(DispatchKey('#'));
    // The selection counts from 0: offset 3 is stored as 2.
    EXPECT_EQ(gSong.tempoRatioSel, 2);
    EXPECT_EQ(sentRatio, 128);
    UpdateMenuStates();
    EXPECT_TRUE(Entry(kMenuRealtime, "Tempo offset 3")->flags & kMenuChecked);
    EXPECT_FALSE(Entry(kMenuRealtime, "Tempo offset 2")->flags & kMenuChecked);
    // Without an interface the entries are disabled and the key only beeps.
    gStartup.interfacePresent = false;
    EXPECT_FALSE(DispatchKey('!'));
    EXPECT_EQ(gSong.tempoRatioSel, 2);
    // The link is global; taking it out keeps later tests from calling RecordRatio.
    SetRealtimeLink(nullptr);
}

TEST_F(ProcmdTest, ATempoOffsetThatChangesTheRatioMarksTheSongChanged) {
    gStartup.interfacePresent = true;
    // True means the key found its entry, even when running it changes nothing.
    EXPECT_TRUE(DispatchKey('@'));  // offset 2 is in force already: no change
    StatusPoll();
    EXPECT_FALSE(gSongModified);
    // Column 49 of this status row holds the changed mark: blank, or '*' once the song is
    // modified.
    EXPECT_EQ(StatusRow(2)[49], ' ');
    EXPECT_TRUE(DispatchKey('!'));
    EXPECT_EQ(gSong.tempoRatioSel, 0);
    EXPECT_TRUE(gSongModified);
    StatusPoll();  // the idle pass
    EXPECT_EQ(StatusRow(2)[49], '*');
    EXPECT_NE(StatusRow(0).find("x0.50"), std::string::npos) << StatusRow(0);
}

// Without a kernel to record through, F3, Ctrl-F3 and the status window's
// R beep and start nothing.
TEST_F(ProcmdTest, RecordWithoutAKernelBeeps) {
    // With the interface present the entries are enabled, so the keys reach the record command
    // itself.
    gStartup.interfacePresent = true;
    for (int key : {kKeyF1 + 2, kKeyCtrlF1 + 2, int('R')}) {
        int bells = ScreenBells();
        // The key counts as handled although it beeps, unlike a key that nothing answers, which
        // beeps and returns false.
        EXPECT_TRUE(DispatchKey(int16_t(key))) << key;
        EXPECT_EQ(ScreenBells(), bells + 1) << key;
        EXPECT_TRUE(Idle()) << key;
    }
}

TEST_F(ProcmdTest, ThruShortcuts) {
    EXPECT_TRUE(DispatchKey(int16_t(kKeyAlt1 + 2)));  // Alt-3
    EXPECT_EQ(gSettings.thru.mode, kThruModeManual);
    // Ports count from 0, so Alt-3 gives port 2; no single channel is set, hence -1.
    EXPECT_EQ(gSettings.thru.port, 2);
    EXPECT_EQ(gSettings.thru.channel, -1);
    // The values differ from those Alt-3 left, so each check below shows that '=' copied the
    // current track's field.
    Track& t = gSongStore.tracks[4];
    t.port = 6;
    t.channel = 9;
    t.keyPlus = -12;
    t.velPlus = 5;
    gCurrentTrack = 4;
    EXPECT_TRUE(DispatchKey('='));
    EXPECT_EQ(gSettings.thru.port, 6);
    EXPECT_EQ(gSettings.thru.channel, 9);
    EXPECT_EQ(gSettings.thru.keyPlus, -12);
    EXPECT_EQ(gSettings.thru.velPlus, 5);
}

TEST_F(ProcmdTest, UndoLabelNamesTheCommand) {
    const Menu& edit = MainMenuBar().menus[kMenuEdit];
    // The reference is kept across all cases, so the label has to change inside this same entry.
    const MenuEntry& undo = edit.entries[0];
    // Covers a long name, the command's own name, and the empty and null names, which both bring
    // the plain label back.
    struct {
        const char* name;
        const char* text;
    } cases[] = {{"Cut", "Undo 'Cut'"},
                 {"Paste to One track", "Undo 'Paste to One track'"},
                 {"Undo", "Undo 'Undo'"},
                 {"", "Undo"},
                 {nullptr, "Undo"}};
    for (auto c : cases) {
        SetUndoLabel(c.name);
        const char* name = c.name ? c.name : "(none)";
        EXPECT_STREQ(undo.text, c.text) << name;
        // Only the first entry's text changes: it keeps its hot letter and
        // its accelerator, and the other entries keep theirs.
        EXPECT_EQ(undo.text[undo.hot], 'U') << name;
        EXPECT_EQ(undo.accelKey, kKeyAltF1) << name;
        // Copy is entry 2 because a separator follows Undo.
        EXPECT_STREQ(edit.entries[2].text, "Copy") << name;
        EXPECT_STREQ(edit.entries[3].text, "Cut") << name;
    }
}

TEST_F(ProcmdTest, SwitchingToAViewThatDoesNotExistKeepsTheTrackView) {
    // Queued before SwitchView, which would otherwise find no key to end its note.
    TypeKeys({kKeyEnter});  // the "not yet implemented" note waits for a key
    SwitchView(kEventViewIndex);
    EXPECT_EQ(CurrentView(), kTrackViewIndex);
    EXPECT_TRUE(Entry(kMenuView, "Tracks")->flags & kMenuChecked);
}
