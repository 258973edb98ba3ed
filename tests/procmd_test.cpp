// The command loop: the screen layout, the menu tree's enable rules and
// check marks, accelerators, the thru shortcuts and the Undo label.
#include "ui/procmd.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/cmdline.h"
#include "core/song.h"
#include "realtime/markers.h"
#include "realtime/rtlink.h"
#include "realtime/settings.h"
#include "realtime/transport.h"
#include "screen/keys.h"
#include "screen/menu.h"
#include "screen/screen.h"
#include "support/uifix.h"
#include "ui/menus.h"

namespace {

class ProcmdTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(ProcmdCreateWindows());
    }
};

const MenuEntry* Entry(int menu, const char* text) {
    const Menu& m = gMenuBar.menus[menu];
    for (int e = 0; e < m.count; ++e)
        if (std::strcmp(m.entries[e].text, text) == 0) return &m.entries[e];
    return nullptr;
}

int sentRatio = -1;
void RecordRatio(int r) { sentRatio = r; }
const RealtimeLink kLink = {nullptr, RecordRatio, nullptr};

}  // namespace

TEST_F(ProcmdTest, WindowsSitWhereTheLayoutPutsThem) {
    int r = ScreenRows;
    EXPECT_EQ(gViewWin->top, 2);
    EXPECT_EQ(WinRows(gViewWin), r - 9);
    EXPECT_EQ(WinCols(gViewWin), 78);
    EXPECT_EQ(gStatusWin->top, r - 6);
    EXPECT_EQ(gPosWin->top, r - 3);
    EXPECT_EQ(gMessageWin->top, r - 1);
    EXPECT_EQ(ScreenRow(0).substr(0, 70), "  File  Realtime  Mark  GoTo  Edit  Track  View  Settings  KeyMacro   ");
}

TEST_F(ProcmdTest, EveryHotIndexPointsAtALetterOfItsEntry) {
    for (int m = 0; m < gMenuBar.count; ++m)
        for (int e = 0; e < gMenuBar.menus[m].count; ++e) {
            const MenuEntry& en = gMenuBar.menus[m].entries[e];
            if (en.text[0] == '-') {
                EXPECT_TRUE(en.flags & kMenuSeparator);
                continue;
            }
            ASSERT_GE(en.hot, 0) << en.text;
            EXPECT_LT(size_t(en.hot), std::strlen(en.text)) << en.text;
        }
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

TEST_F(ProcmdTest, EnableRulesFollowTheTransportAndTheInterface) {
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
        gPlaying = c.playing;
        gRecording = c.recording;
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
    gPlaying = gRecording = false;
}

TEST_F(ProcmdTest, CloneNeedsTheSingleTrack) {
    SetSelected(5, true);
    gCurrentTrack = 3;
    UpdateMenuStates();
    EXPECT_FALSE(Entry(kMenuTrack, "Clone")->enabled);
    SelectAll(false);
    UpdateMenuStates();
    EXPECT_TRUE(Entry(kMenuTrack, "Clone")->enabled);
}

TEST_F(ProcmdTest, AcceleratorsRunTheirEntries) {
    gSong.now = 480;
    EXPECT_TRUE(DispatchKey(kKeyF1 + 8));  // F9: From = Now
    EXPECT_EQ(gSong.from, 480u);
    EXPECT_TRUE(DispatchKey(kKeyCtrlF1 + 9));  // Ctrl-F10: Thru = end of the empty song
    EXPECT_EQ(gSong.thru, 0u);
    EXPECT_EQ(gSong.from, 0u);  // From follows Thru down
    EXPECT_TRUE(DispatchKey(kKeyCtrlPgDn));  // Now at 2:1:0: to the last tick of measure 2
    EXPECT_EQ(gSong.now, 959u);
    int bells = ScreenBells();
    EXPECT_FALSE(DispatchKey('q'));  // no entry and no button has it: beep
    EXPECT_EQ(ScreenBells(), bells + 1);
}

TEST_F(ProcmdTest, TempoOffsetsSelectARatioAndMoveTheCheckMark) {
    SetRealtimeLink(&kLink);
    gStartup.interfacePresent = true;
    EXPECT_TRUE(DispatchKey('#'));
    EXPECT_EQ(gSong.tempoRatioSel, 2);
    EXPECT_EQ(sentRatio, 128);
    UpdateMenuStates();
    EXPECT_TRUE(Entry(kMenuRealtime, "Tempo offset 3")->flags & kMenuChecked);
    EXPECT_FALSE(Entry(kMenuRealtime, "Tempo offset 2")->flags & kMenuChecked);
    // Without an interface the entries are disabled and the key only beeps.
    gStartup.interfacePresent = false;
    EXPECT_FALSE(DispatchKey('!'));
    EXPECT_EQ(gSong.tempoRatioSel, 2);
    SetRealtimeLink(nullptr);
}

TEST_F(ProcmdTest, ThruShortcuts) {
    EXPECT_TRUE(DispatchKey(int16_t(kKeyAlt1 + 2)));  // Alt-3
    EXPECT_EQ(gSettings.thru.mode, kThruModeManual);
    EXPECT_EQ(gSettings.thru.port, 2);
    EXPECT_EQ(gSettings.thru.channel, -1);
    Track& t = gSong.tracks[4];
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
    const Menu& edit = gMenuBar.menus[kMenuEdit];
    const MenuEntry& undo = edit.entries[0];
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
        EXPECT_STREQ(edit.entries[2].text, "Copy") << name;
        EXPECT_STREQ(edit.entries[3].text, "Cut") << name;
    }
}

TEST_F(ProcmdTest, SwitchingToAViewThatDoesNotExistKeepsTheTrackView) {
    TypeKeys({kKeyEnter});  // the "not yet implemented" note waits for a key
    SwitchView(kEventViewIndex);
    EXPECT_EQ(gCurrentView, kTrackViewIndex);
    EXPECT_TRUE(Entry(kMenuView, "Tracks")->flags & kMenuChecked);
}
