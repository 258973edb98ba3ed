// The track view on the headless screen: the row text and its marks and
// colours, the scroll arithmetic of every movement key, the number entry's
// placement on a 43-line screen, the in-place edits with their ranges and
// steps, the Program Change of a patch edit, solo, insert and delete, the
// selection keys and the mouse.
#include "ui/trackview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/heapmem.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/stream.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/mousedrv.h"
#include "realtime/transport.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/scrollbar.h"
#include "screen/window.h"
#include "support/capture.h"
#include "support/screenfix.h"
#include "ui/procmd.h"

namespace {

constexpr int kF10 = kKeyF1 + 9;
constexpr int kCtrlA = 1, kCtrlN = 14, kCtrlT = 20, kCtrlU = 21;

struct Sent {
    int port, status, data1, data2;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> gSent;
void RecordSend(int port, int status, int data1, int data2) { gSent.push_back({port, status, data1, data2}); }

std::string Str(const char* s) { return s ? s : "(null)"; }

class TrackViewTest : public ScreenTest {
protected:
    virtual int Lines() const { return 25; }

    void SetUp() override {
        if (Lines() != 25) ScreenSetLines(Lines());
        ScreenTest::SetUp();
        heapSetDebugMove(true);
        ResetAllTracks(gSongStore);
        gCurrentTrack = 0;
        gSongModified = false;
        gStatusDirty = StatusItems::None;
        SetTransport(TransportState::Stopped);
        gStartup.spaceToViews = false;
        BiosSetShiftState(0);
        gSent.clear();
        TrackViewSetProgramSender(RecordSend);
        SetFrameWindow(WinCreate(0, 0, 0, 0));
        ASSERT_NE(FrameWindow(), nullptr);
        WinClear(FrameWindow());
        SetViewWindow(WinCreate(ScreenRows - 9, 78, 2, 1));
        ASSERT_NE(ViewWindow(), nullptr);
        TrackViewSetPlace(0, 0);
        ASSERT_TRUE(TrackViewOpen());
    }

    void TearDown() override {
        TrackViewClose();
        WinDelete(ViewWindow());
        WinDelete(FrameWindow());
        SetViewWindow(nullptr);
        SetFrameWindow(nullptr);
        TrackViewSetProgramSender(nullptr);
        FreeAllTracks(gSongStore);
        SetTransport(TransportState::Stopped);
        heapSetDebugMove(false);
        ScreenTest::TearDown();
        if (Lines() != 25) ScreenRestoreLines();
    }

    int V() const { return ScreenRows - 9; }

    // Types the keys, then F10, which the view hands back.
    void Keys(std::initializer_list<int> keys) {
        TypeKeys(keys);
        TypeKeys({kF10});
        EXPECT_EQ(TrackViewRun(), kF10);
    }

    // Puts the cursor on a track and column, the top as given.
    void Place(int track, int top, int column) {
        gCurrentTrack = track;
        TrackViewSetPlace(top, column);
        ASSERT_EQ(TrackViewTop(), top);
    }

    Track& T(int i) { return gSongStore.tracks[i]; }

    void AddEvents(int track, std::initializer_list<Event> events) {
        Event* e = AllocStream(T(track).events, uint32_t(events.size()));
        ASSERT_NE(e, nullptr);
        int i = 0;
        for (const Event& ev : events) e[i++] = ev;
    }

    static uint8_t Attr(int fg, int bg) { return MapAttr(fg, bg); }
};

class TrackView43 : public TrackViewTest {
protected:
    int Lines() const override { return 43; }
};

// ---- rows ----

TEST_F(TrackViewTest, RowTextOfResetAndFilledTracks) {
    const std::string reset = std::string("\x1a") + "  1 --------------- --------------- m    1   +0   +0     +0  1 -- ---     0" + "\x1b";
    char row[kTrackRowSize];
    FormatTrackRow(0, row);
    EXPECT_EQ(std::string(row), reset);
    EXPECT_EQ(std::strlen(row), 77u);

    FormatTrackRow(255, row);  // not current: blanks
    EXPECT_EQ(std::string(row), " 256 --------------- --------------- m    1   +0   +0     +0  1 -- ---     0 ");

    Track& t = T(4);
    SetTrackString(&t.name, "Piano");
    SetTrackString(&t.name2, "A name too long for it");
    t.flags = kTrackArchived | kTrackMuted | kTrackSelected;
    t.loop = 9999;
    t.keyPlus = -127;
    t.velPlus = 5;
    t.offset = -32767;
    t.port = 15;
    t.channel = 9;
    t.patch = 127;
    AddEvents(4, {MakeEvent(0, 0x90, 60, 100, 10), MakeEvent(5, 0x90, 62, 100, 10)});
    FormatTrackRow(4, row);
    EXPECT_EQ(std::string(row),
              std::string("\x10") + "  5 Piano           A name too long a 9999 -127   +5 -32767 16 10 127     2" + "\x11");

    t.flags = 0;  // plays; selected beats current for the marks
    t.channel = -1;
    t.patch = 0;
    FormatTrackRow(4, row);
    EXPECT_EQ(std::string(row).substr(0, 1), " ");
    EXPECT_EQ(std::string(row).substr(37, 1), "P");
    EXPECT_EQ(std::string(row).substr(64, 6), "--   0");
    T(4).flags = kTrackSelected;
    gCurrentTrack = 4;
    FormatTrackRow(4, row);
    EXPECT_EQ(row[0], '\x10');
    EXPECT_EQ(row[76], '\x11');
    gCurrentTrack = 0;
}

TEST_F(TrackViewTest, HeaderRowsColoursCursorCellAndScrollBar) {
    EXPECT_EQ(ScreenRow(1).substr(1, std::strlen(kTrackViewHeader)), kTrackViewHeader);
    char row[kTrackRowSize];
    FormatTrackRow(0, row);
    EXPECT_EQ(ScreenRow(2).substr(1, 77), row);
    FormatTrackRow(V() - 1, row);
    EXPECT_EQ(ScreenRow(2 + V() - 1).substr(1, 77), row);

    const ColorSet& cs = gColorSets[kViewBody];
    // Current row bright, the cursor cell (Num, columns 1-3) reversed.
    EXPECT_EQ(HeadlessCell(2, 1).attr, Attr(cs.hot, cs.bg));
    for (int c = 2; c <= 4; ++c) EXPECT_EQ(HeadlessCell(2, c).attr, Attr(cs.bg, cs.hot)) << c;
    EXPECT_EQ(HeadlessCell(2, 5).attr, Attr(cs.hot, cs.bg));
    EXPECT_EQ(HeadlessCell(3, 2).attr, Attr(cs.normal, cs.bg));

    // A selected row is bright with its marks; Right moves the reversed cell.
    Keys({kKeyDown, ',', kKeyDown, kKeyRight, kKeyRight, kKeyRight});
    EXPECT_EQ(gCurrentTrack, 2);
    EXPECT_EQ(HeadlessCell(3, 5).attr, Attr(cs.hot, cs.bg));
    EXPECT_EQ(HeadlessCell(3, 1).ch, 16);
    EXPECT_EQ(HeadlessCell(3, 77).ch, 17);
    EXPECT_EQ(HeadlessCell(2, 1).ch, ' ');
    EXPECT_EQ(HeadlessCell(2, 2).attr, Attr(cs.normal, cs.bg));
    EXPECT_EQ(HeadlessCell(4, 1).ch, 26);
    EXPECT_EQ(HeadlessCell(4, 77).ch, 27);
    EXPECT_EQ(HeadlessCell(4, 38).attr, Attr(cs.bg, cs.hot));  // P column
    EXPECT_EQ(HeadlessCell(4, 37).attr, Attr(cs.hot, cs.bg));

    // The scroll bar on the right frame: arrows at the ends, the thumb at 0.
    EXPECT_EQ(HeadlessCell(2, 79).ch, 30);
    EXPECT_EQ(HeadlessCell(2 + V() - 1, 79).ch, 31);
    EXPECT_EQ(HeadlessCell(3, 79).ch, 219);
    EXPECT_EQ(HeadlessCell(4, 79).ch, 176);
    Keys({kKeyEnd});
    EXPECT_EQ(HeadlessCell(2 + V() - 2, 79).ch, 219);
    EXPECT_EQ(HeadlessCell(3, 79).ch, 176);
}

// ---- moving ----

TEST_F(TrackViewTest, MovementKeysScrollByTheRules) {
    ASSERT_EQ(V(), 16);
    struct Case {
        int current, top, key, wantCurrent, wantTop;
    } cases[] = {
        {0, 0, kKeyDown, 1, 0},          {15, 0, kKeyDown, 16, 1},         {255, 240, kKeyDown, 255, 240},
        {5, 5, kKeyUp, 4, 4},            {7, 5, kKeyUp, 6, 5},             {0, 0, kKeyUp, 0, 0},
        {20, 10, kKeyAltZ, 19, 9},       {3, 0, kKeyAltZ, 3, 0},           {20, 10, kKeyCtrlZ, 21, 11},
        {250, 240, kKeyCtrlZ, 250, 240}, {20, 10, kKeyPgUp, 0, 0},         {45, 40, kKeyPgUp, 29, 24},
        {16, 16, kKeyPgUp, 0, 0},        {3, 0, kKeyPgDn, 19, 16},         {230, 223, kKeyPgDn, 246, 239},
        {230, 224, kKeyPgDn, 255, 240},  {100, 90, kKeyHome, 0, 0},        {100, 90, kKeyEnd, 255, 240},
    };
    for (const Case& c : cases) {
        Place(c.current, c.top, 0);
        Keys({c.key});
        EXPECT_EQ(gCurrentTrack, c.wantCurrent) << c.current << " " << c.top << " " << c.key;
        EXPECT_EQ(TrackViewTop(), c.wantTop) << c.current << " " << c.top << " " << c.key;
        // The current track is drawn on its row with its arrow marks.
        std::string row = ScreenRow(2 + c.wantCurrent - c.wantTop);
        EXPECT_EQ(row[1], 26);
        EXPECT_EQ(std::stoi(row.substr(2, 3)), c.wantCurrent + 1);
        EXPECT_EQ(std::stoi(ScreenRow(2).substr(2, 3)), c.wantTop + 1);
        // The thumb stands for the top track.
        uint16_t thumb = ScrollBarThumbFor(uint32_t(c.wantTop), 240, V() - 3);
        EXPECT_EQ(HeadlessCell(3 + thumb, 79).ch, 219) << c.wantTop;
    }
    Place(40, 30, 0);
    TrackViewDown();
    EXPECT_EQ(gCurrentTrack, 41);
}

TEST_F(TrackViewTest, ColumnsMoveAndTabWraps) {
    struct Case {
        int current, column, key, wantCurrent, wantColumn;
    } cases[] = {
        {5, 0, kKeyLeft, 5, 0},       {5, 10, kKeyRight, 5, 10},    {5, 3, kKeyRight, 5, 4},
        {5, 3, kKeyTab, 5, 4},        {5, 10, kKeyTab, 6, 0},       {255, 10, kKeyTab, 255, 10},
        {5, 0, kKeyShiftTab, 4, 10},  {0, 0, kKeyShiftTab, 0, 0},   {5, 4, kKeyShiftTab, 5, 3},
        {15, 10, kKeyTab, 16, 0},
    };
    for (const Case& c : cases) {
        Place(c.current, c.current < 15 ? 0 : c.current - 15, c.column);
        Keys({c.key});
        EXPECT_EQ(gCurrentTrack, c.wantCurrent) << c.current << " " << c.column << " " << c.key;
        EXPECT_EQ(TrackViewColumn(), c.wantColumn) << c.current << " " << c.column << " " << c.key;
    }
    EXPECT_EQ(TrackViewTop(), 1);  // Tab from the bottom row scrolled like Down
}

TEST_F(TrackViewTest, PointerColumnsFollowTheColumnStarts) {
    struct Case {
        int x, column;
    } cases[] = {{0, 0}, {4, 0}, {5, 1}, {20, 1}, {21, 2}, {37, 3}, {38, 3}, {39, 4}, {66, 9}, {67, 10}, {76, 10}};
    for (const Case& c : cases) EXPECT_EQ(TrackColumnAt(c.x), c.column) << c.x;
}

TEST_F(TrackView43, NumEntryPlacesTheTrackByItsRow) {
    ASSERT_EQ(V(), 34);
    // 250 lies in the last page: top 256 - 34, drawn on its own row.
    Keys({kKeyEnter, '2', '5', '0', kKeyEnter});
    EXPECT_EQ(gCurrentTrack, 249);
    EXPECT_EQ(TrackViewTop(), 222);
    std::string row = ScreenRow(2 + 27);
    EXPECT_EQ(row[1], 26);
    EXPECT_EQ(row.substr(2, 3), "250");
    EXPECT_EQ(HeadlessCell(2 + 27, 5).attr, MapAttr(gColorSets[kViewBody].hot, gColorSets[kViewBody].bg));

    struct Case {
        int current, top;
        const char* typed;
        int wantCurrent, wantTop;
    } cases[] = {
        {10, 0, "5", 4, 0},        // above the cursor row: top 0
        {10, 0, "100", 99, 89},    // the cursor keeps its row
        {30, 20, "1", 0, 0},
        {30, 20, "256", 255, 222},
        {10, 0, "223", 222, 222},  // first track of the last page
        {5, 0, "222", 221, 216},
    };
    for (const Case& c : cases) {
        Place(c.current, c.top, 0);
        TypeKeys({kKeyEnter});
        TypeText(c.typed);
        Keys({kKeyEnter});
        EXPECT_EQ(gCurrentTrack, c.wantCurrent) << c.typed;
        EXPECT_EQ(TrackViewTop(), c.wantTop) << c.typed;
        // Only the new current row carries the arrows.
        for (int r = 0; r < V(); ++r) EXPECT_EQ(ScreenRow(2 + r)[1], r == c.wantCurrent - c.wantTop ? 26 : ' ') << r;
    }
    // The other edit keys step the number; a Down that ends the entry is
    // handled next.
    Place(10, 0, 0);
    Keys({'+', ']'});
    EXPECT_EQ(gCurrentTrack, 21);
    Keys({kKeyEnter, '4', '0', kKeyDown});
    EXPECT_EQ(gCurrentTrack, 40);
    EXPECT_FALSE(gSongModified);
}

// ---- in-place edits ----

TEST_F(TrackViewTest, NumberColumnsStepAndClampByTheirKinds) {
    struct Case {
        int column;
        std::vector<int> keys;
        int want;  // as shown
    } cases[] = {
        {kColLoop, {'+', ']', ']'}, 22},   {kColLoop, {'-', '['}, 1},
        {kColKeyPlus, {']', ']', '+'}, 25}, {kColKeyPlus, {'[', '-'}, -13},
        {kColVelPlus, {']', kKeyGreyPlus}, 11}, {kColVelPlus, {'[', kKeyGreyMinus}, -11},
        {kColOffset, {']', ']', '-'}, 19},  {kColPort, {'+', '+'}, 3},
        {kColPort, {'-'}, 1},               {kColPort, {']', ']'}, 16},
        {kColChannel, {'-'}, 0},            {kColChannel, {'+'}, 1},
        {kColPatch, {'-'}, -1},             {kColPatch, {']', ']', '+'}, 20},
    };
    for (const Case& c : cases) {
        ResetTrack(T(3));
        gSongModified = false;
        Place(3, 0, c.column);
        for (int k : c.keys) TypeKeys({k});
        Keys({});
        int shown = c.column == kColLoop      ? T(3).loop
                    : c.column == kColKeyPlus ? T(3).keyPlus
                    : c.column == kColVelPlus ? T(3).velPlus
                    : c.column == kColOffset  ? T(3).offset
                    : c.column == kColPort    ? T(3).port + 1
                    : c.column == kColChannel ? T(3).channel + 1
                                              : T(3).patch;
        EXPECT_EQ(shown, c.want) << c.column;
        bool changed = c.want != (c.column == kColPort ? 1 : c.column == kColLoop ? 1 : c.column == kColPatch ? -1 : 0);
        EXPECT_EQ(gSongModified, changed) << c.column;
        if (changed) {
            EXPECT_TRUE(Has(gStatusDirty, StatusItems::Changed));
        }
    }
    // An octave step that would pass the bound is not taken.
    T(3).keyPlus = 120;
    Place(3, 0, kColKeyPlus);
    Keys({']'});
    EXPECT_EQ(T(3).keyPlus, 120);
    Keys({'+', '+', '+', '+', '+', '+', '+', '+'});
    EXPECT_EQ(T(3).keyPlus, 127);
    // The row shows the new values.
    EXPECT_EQ(ScreenRow(5).substr(45, 4), "+127");
}

TEST_F(TrackViewTest, NumberEntriesCheckTheirRange) {
    ReportCapture reports;
    Place(2, 0, kColKeyPlus);
    // 200 is out of range: reported, then the entry goes on; Esc keeps the value.
    Keys({kKeyEnter, '2', '0', '0', kKeyEnter, kKeyEsc});
    EXPECT_TRUE(reports.saw("ERROR|Invalid number|Acceptable range is -127 thru 127"));
    EXPECT_EQ(T(2).keyPlus, 0);
    EXPECT_FALSE(gSongModified);
    reports.clear();
    Keys({kKeyEnter, '-', '1', '2', kKeyEnter});
    EXPECT_EQ(T(2).keyPlus, -12);
    EXPECT_TRUE(gSongModified);
    EXPECT_TRUE(reports.reports().empty());

    struct Case {
        int column;
        const char* typed;
        int field;  // stored
    } cases[] = {{kColLoop, "9999", 9999}, {kColOffset, "-32767", -32767}, {kColPort, "16", 15},
                 {kColChannel, "0", -1},   {kColChannel, "16", 15},        {kColPatch, "127", 127}};
    for (const Case& c : cases) {
        Place(2, 0, c.column);
        TypeKeys({kKeyEnter});
        TypeText(c.typed);
        Keys({kKeyEnter});
        int stored = c.column == kColLoop ? T(2).loop : c.column == kColOffset ? T(2).offset
                   : c.column == kColPort ? T(2).port : c.column == kColChannel ? T(2).channel : T(2).patch;
        EXPECT_EQ(stored, c.field) << c.typed;
    }
    EXPECT_TRUE(reports.reports().empty());
    // Ending keys are handled next: Tab moves on, "+" steps the new value.
    Place(2, 0, kColVelPlus);
    Keys({kKeyEnter, '5', kKeyTab});
    EXPECT_EQ(T(2).velPlus, 5);
    EXPECT_EQ(TrackViewColumn(), kColOffset);
    Place(2, 0, kColVelPlus);
    Keys({kKeyEnter, '7', kKeyGreyPlus});
    EXPECT_EQ(T(2).velPlus, 8);
    Place(2, 0, kColVelPlus);
    Keys({kKeyEnter, '1', kCtrlA});
    EXPECT_EQ(T(2).velPlus, 1);
    EXPECT_EQ(SelectedCount(), 256);
}

TEST_F(TrackViewTest, LoopRefusesWhilePlayingOrRecording) {
    Place(1, 0, kColLoop);
    for (TransportState state : {TransportState::Playing, TransportState::Recording}) {
        SetTransport(state);
        int bells = ScreenBells();
        Keys({'+', kKeyEnter, ']'});
        EXPECT_EQ(T(1).loop, 1);
        EXPECT_EQ(ScreenBells(), bells + 3);
        EXPECT_FALSE(gSongModified);
        SetTransport(TransportState::Stopped);
    }
    // Other columns still change while playing.
    SetTransport(TransportState::Playing);
    Place(1, 0, kColVelPlus);
    Keys({'+'});
    EXPECT_EQ(T(1).velPlus, 1);
    SetTransport(TransportState::Stopped);
    Place(1, 0, kColLoop);
    Keys({'+'});
    EXPECT_EQ(T(1).loop, 2);
}

TEST_F(TrackViewTest, PlayColumnMutesAndRefusesArchivedTracks) {
    Place(0, 0, kColPlay);
    Keys({kKeyEnter});
    EXPECT_FALSE(T(0).flags & kTrackMuted);
    EXPECT_EQ(ScreenRow(2)[38], 'P');
    EXPECT_TRUE(gSongModified);
    Keys({'-'});
    EXPECT_TRUE(T(0).flags & kTrackMuted);
    Keys({']'});
    EXPECT_FALSE(T(0).flags & kTrackMuted);
    Keys({kKeyGreyMinus});
    EXPECT_TRUE(T(0).flags & kTrackMuted);
    Keys({kKeyGreyPlus});
    EXPECT_FALSE(T(0).flags & kTrackMuted);

    gSongModified = false;
    T(0).flags = kTrackArchived | kTrackMuted;
    int bells = ScreenBells();
    Keys({kKeyEnter, '+', kKeyGreyPlus});
    EXPECT_EQ(ScreenBells(), bells + 3);
    EXPECT_EQ(T(0).flags, kTrackArchived | kTrackMuted);
    EXPECT_FALSE(gSongModified);
    EXPECT_EQ(ScreenRow(2)[38], 'a');
}

TEST_F(TrackViewTest, NamesAreTrimmedStoredAndCleared) {
    Place(6, 0, kColName);
    Keys({kKeyEnter, kKeyEnter});
    EXPECT_EQ(T(6).name, nullptr);
    EXPECT_FALSE(gSongModified);  // confirmed unchanged
    Keys({kKeyEnter, ' ', ' ', 'B', 'a', 's', 's', ' ', kKeyEnter});
    EXPECT_EQ(Str(T(6).name), "Bass");
    EXPECT_TRUE(gSongModified);
    EXPECT_EQ(ScreenRow(8).substr(6, 15), "Bass           ");
    // Preloaded: typing goes on at the end; Tab ends and moves on.
    Keys({kKeyEnter, '2', kKeyTab});
    EXPECT_EQ(Str(T(6).name), "Bass2");
    EXPECT_EQ(TrackViewColumn(), kColName2);
    Keys({kKeyEnter, 'L', 'o', 'w', kKeyEnter});
    EXPECT_EQ(Str(T(6).name2), "Low");
    // Esc keeps the old text; Ctrl-U then Enter removes the name.
    Keys({kKeyEnter, 'x', kKeyEsc});
    EXPECT_EQ(Str(T(6).name2), "Low");
    Keys({kKeyEnter, kCtrlU, kKeyEnter});
    EXPECT_EQ(T(6).name2, nullptr);
    EXPECT_EQ(ScreenRow(8).substr(22, 15), "---------------");
    // Other edit keys leave a name alone.
    Keys({'+', '-'});
    EXPECT_EQ(T(6).name2, nullptr);
}

TEST_F(TrackViewTest, RedrawDuringAnEntryWaitsForItsEnd) {
    Place(0, 0, kColName);
    AtIdle([] {
        SetTrackString(&gSongStore.tracks[1].name, "Later");
        TrackViewRedraw();
        // The entry is still shown, the new name not yet.
        EXPECT_EQ(ScreenRow(2).substr(6, 3), "Abc");
        EXPECT_EQ(ScreenRow(3).substr(6, 5), "-----");
        TypeKeys({kKeyEnter, kF10});
    });
    TypeKeys({kKeyEnter, 'A', 'b', 'c'});
    EXPECT_EQ(TrackViewRun(), kF10);
    EXPECT_EQ(Str(T(0).name), "Abc");
    EXPECT_EQ(ScreenRow(3).substr(6, 5), "Later");
}

TEST_F(TrackViewTest, PatchEditSendsTheProgramChange) {
    // Forced channel 2 on port 3.
    T(7).channel = 1;
    T(7).port = 2;
    Place(7, 0, kColPatch);
    Keys({kKeyEnter, '-', '1', kKeyEnter});
    EXPECT_TRUE(gSent.empty());
    Keys({kKeyEnter, '1', '0', kKeyEnter});
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0], (Sent{2, 0xC1, 10, -1}));
    Keys({kKeyEnter, '1', '0', kKeyEnter});  // unchanged: nothing
    EXPECT_EQ(gSent.size(), 1u);
    Keys({'+'});
    EXPECT_EQ(gSent.back(), (Sent{2, 0xC1, 11, -1}));

    // No forced channel: the channel of the first channel event.
    gSent.clear();
    AddEvents(8, {MakeEvent(0, 0xF0, 0, 0, 0), MakeEvent(0, 0x94, 60, 100, 10)});
    Place(8, 0, kColPatch);
    Keys({'+'});
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0], (Sent{0, 0xC4, 0, -1}));
    // Neither a channel nor events: nothing goes out.
    gSent.clear();
    Place(9, 0, kColPatch);
    Keys({'+'});
    EXPECT_EQ(T(9).patch, 0);
    EXPECT_TRUE(gSent.empty());
}

// ---- selection, solo, insert and delete ----

TEST_F(TrackViewTest, SelectionKeys) {
    Place(4, 0, 0);
    Keys({kCtrlA});
    EXPECT_EQ(SelectedCount(), 256);
    Keys({','});
    EXPECT_EQ(SelectedCount(), 255);
    EXPECT_FALSE(T(4).flags & kTrackSelected);
    Keys({kCtrlT});
    EXPECT_EQ(SelectedCount(), 1);
    EXPECT_TRUE(T(4).flags & kTrackSelected);
    Keys({'.'});
    EXPECT_EQ(SelectedCount(), 0);
    Keys({kCtrlA, kCtrlN});
    EXPECT_EQ(SelectedCount(), 0);
    EXPECT_FALSE(gSongModified);

    // The space bar is the command loop's, unless -B or a Shift key.
    TypeKeys({' '});
    EXPECT_EQ(TrackViewRun(), ' ');
    EXPECT_EQ(SelectedCount(), 0);
    BiosSetShiftState(kShiftLeft);
    Keys({' '});
    EXPECT_EQ(SelectedCount(), 1);
    BiosSetShiftState(0);
    gStartup.spaceToViews = true;
    Keys({' '});
    EXPECT_EQ(SelectedCount(), 0);
    gStartup.spaceToViews = false;
}

TEST_F(TrackViewTest, SoloTwiceThenEndRestoresTheMutesOfBefore) {
    for (int t : {1, 3, 7, 200}) T(t).flags &= uint8_t(~kTrackMuted);
    uint8_t before[kTracks];
    for (int i = 0; i < kTracks; ++i) before[i] = T(i).flags;
    // The status window shows the solo mark as it comes and goes.
    SetStatusWindow(WinCreate(3, 78, ScreenRows - 6, 1));
    ASSERT_NE(StatusWindow(), nullptr);
    WinClear(StatusWindow());
    auto soloMark = [] { return ScreenRow(ScreenRows - 6).substr(1 + 49, 4); };
    Place(2, 0, 0);
    Keys({'/'});
    EXPECT_EQ(gSong.soloTrack, 2);
    EXPECT_EQ(soloMark(), "SOLO");
    Keys({kKeyDown, kKeyDown, '/'});
    EXPECT_EQ(gSong.soloTrack, 4);
    for (int i = 0; i < kTracks; ++i) EXPECT_EQ((T(i).flags & kTrackMuted) == 0, i == 4) << i;
    EXPECT_EQ(ScreenRow(6)[38], 'P');
    EXPECT_EQ(ScreenRow(5)[38], 'm');
    EXPECT_TRUE(gSongModified);
    Keys({'*'});
    EXPECT_EQ(gSong.soloTrack, -1);
    EXPECT_EQ(soloMark(), "    ");
    WinDelete(StatusWindow());
    SetStatusWindow(nullptr);
    for (int i = 0; i < kTracks; ++i) EXPECT_EQ(T(i).flags, before[i]) << i;
    EXPECT_EQ(ScreenRow(3)[38], 'P');
    // "\" ends a solo too; without one it does nothing.
    Keys({'/', '\\'});
    for (int i = 0; i < kTracks; ++i) EXPECT_EQ(T(i).flags, before[i]) << i;
    Keys({'*'});
    for (int i = 0; i < kTracks; ++i) EXPECT_EQ(T(i).flags, before[i]) << i;
}

TEST_F(TrackViewTest, InsertMovesTracksDownOnlyWhenTheLastIsEmpty) {
    SetTrackString(&T(3).name, "Three");
    AddEvents(3, {MakeEvent(10, 0x90, 60, 100, 10)});
    T(4).port = 4;
    SetSelected(255, true);  // empty but selected: it falls off the end
    SetSelected(4, true);
    Place(3, 0, 0);
    Keys({kKeyIns});
    EXPECT_EQ(T(3).name, nullptr);
    EXPECT_EQ(T(3).events.count, 0);
    EXPECT_EQ(T(3).flags, kTrackMuted);
    EXPECT_EQ(Str(T(4).name), "Three");
    EXPECT_EQ(T(4).events.count, 1);
    EXPECT_EQ(T(5).port, 4);
    EXPECT_TRUE(T(5).flags & kTrackSelected);
    EXPECT_EQ(SelectedCount(), 1);
    EXPECT_TRUE(gSongModified);
    EXPECT_EQ(ScreenRow(6).substr(6, 5), "Three");

    // A last track with anything in it: the beep, and nothing changes.
    SetTrackString(&T(255).name2, "keep");
    gSongModified = false;
    int bells = ScreenBells();
    Keys({kKeyIns});
    EXPECT_EQ(ScreenBells(), bells + 1);
    EXPECT_EQ(T(3).name, nullptr);
    EXPECT_EQ(Str(T(4).name), "Three");
    EXPECT_EQ(Str(T(255).name2), "keep");
    EXPECT_FALSE(gSongModified);
    SetTrackString(&T(255).name2, nullptr);

    // Refused while playing.
    SetTransport(TransportState::Playing);
    Keys({kKeyIns, kKeyDel});
    EXPECT_EQ(ScreenBells(), bells + 3);
    EXPECT_EQ(Str(T(4).name), "Three");
}

TEST_F(TrackViewTest, DeleteMovesTracksUpAndKeepsTheCount) {
    // Track 2 empty and selected: no question.
    SetSelected(2, true);
    SetSelected(4, true);
    SetTrackString(&T(3).name, "Three");
    AddEvents(3, {MakeEvent(500, 0x90, 60, 100, 10)});
    T(255).port = 9;  // an empty last record is copied
    gSongStore.endTime = ComputeEndTime();
    Place(2, 0, 0);
    Keys({kKeyDel});
    EXPECT_EQ(Str(T(2).name), "Three");
    EXPECT_EQ(T(2).events.count, 1);
    EXPECT_TRUE(T(3).flags & kTrackSelected);
    EXPECT_EQ(SelectedCount(), 1);
    EXPECT_EQ(T(254).port, 9);
    EXPECT_EQ(T(255).port, 9);
    EXPECT_TRUE(gSongModified);
    EXPECT_EQ(ScreenRow(4).substr(6, 5), "Three");

    // A track with events asks first; "No" keeps it.
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Kill this track? (You cannot \"Undo\" later!!!)"));
        TypeKeys({'n', kF10});
    });
    TypeKeys({kKeyDel});
    EXPECT_EQ(TrackViewRun(), kF10);
    EXPECT_EQ(Str(T(2).name), "Three");
    gStatusDirty = StatusItems::None;
    AtIdle([] { TypeKeys({'y', kF10}); });
    TypeKeys({kKeyDel});
    EXPECT_EQ(TrackViewRun(), kF10);
    EXPECT_EQ(T(2).name, nullptr);
    // Its events left the song: the status window's counts are redrawn.
    EXPECT_TRUE(Has(gStatusDirty, StatusItems::Counts));
    EXPECT_TRUE(T(2).flags & kTrackSelected);  // the former track 4
    EXPECT_EQ(gSong.endTime, 0u);

    // A last track with a name is moved up and its old slot reset, so
    // that no name has two owners.
    SetTrackString(&T(255).name, "Last");
    Place(0, 0, 0);
    Keys({kKeyDel});
    EXPECT_EQ(Str(T(254).name), "Last");
    EXPECT_EQ(T(255).name, nullptr);
    EXPECT_EQ(T(255).port, 0);
    // Deleting the last track itself leaves a reset record.
    Place(255, 240, 0);
    T(255).port = 3;
    Keys({kKeyDel});
    EXPECT_EQ(T(255).port, 0);
    EXPECT_EQ(gCurrentTrack, 255);
}

TEST_F(TrackViewTest, InsertAndDeleteCarryTheSoloWithTheTracks) {
    T(10).flags &= uint8_t(~kTrackMuted);  // plays before the solo
    Place(5, 0, 0);
    Keys({'/'});
    Place(2, 0, 0);
    Keys({kKeyIns});
    EXPECT_EQ(gSong.soloTrack, 6);
    EXPECT_FALSE(T(6).flags & kTrackMuted);
    Keys({kKeyDel, kKeyDel});  // two empty tracks: no question
    EXPECT_EQ(gSong.soloTrack, 4);
    Keys({'*'});
    for (int i = 0; i < 20; ++i) EXPECT_EQ((T(i).flags & kTrackMuted) == 0, i == 9) << i;
    // Deleting the solo track ends the solo first.
    Place(4, 0, 0);
    Keys({'/', kKeyDel});
    EXPECT_EQ(gSong.soloTrack, -1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ((T(i).flags & kTrackMuted) == 0, i == 8) << i;
}

// ---- the key loop ----

TEST_F(TrackViewTest, UnusedKeysAreHandedBackWithTheHelpTopic) {
    int depth = HelpTopicDepth();
    AtIdle([] {
        EXPECT_STREQ(HelpCurrentTopic(), "TRACK VIEW");
        TypeKeys({kKeyF1 + 3});
    });
    EXPECT_EQ(TrackViewRun(), kKeyF1 + 3);
    EXPECT_EQ(HelpTopicDepth(), depth);
    EXPECT_EQ(EventMaskDepth(), 0);
    for (int key : {int(kKeyAlt1), int('x'), 7, int(kKeyCtrlEnter)}) {
        TypeKeys({key});
        EXPECT_EQ(TrackViewRun(), key);
    }
}

// ---- the mouse ----

TEST_F(TrackViewTest, LeftClickChoosesTrackAndColumn) {
    Place(20, 10, 0);
    ClickAt(2 + 4, 1 + 45);  // track 15, Key+
    AtIdle([] { TypeKeys({kF10}); });
    EXPECT_EQ(TrackViewRun(), kF10);
    EXPECT_EQ(gCurrentTrack, 14);
    EXPECT_EQ(TrackViewColumn(), kColKeyPlus);
    EXPECT_EQ(ScreenRow(6)[1], 26);
    // A click outside the view is the command loop's.
    ClickAt(0, 10);
    EXPECT_EQ(TrackViewRun(), -1);
    EXPECT_EQ(gCurrentTrack, 14);
}

TEST_F(TrackViewTest, LeftDragStepsAndDoubleClickEdits) {
    Place(0, 0, 0);
    const int row = 2 + 3, col = 1 + 50;  // track 4, Vel+
    MouseDrvEvent(MouseAction::Press, 0, row, col, 0);
    AtIdle([=] { MouseDrvEvent(MouseAction::Move, -1, row - 1, col, 0); });
    AtIdle([=] {
        EXPECT_EQ(gSong.tracks[3].velPlus, 1);  // each row steps at once, and is shown
        EXPECT_EQ(ScreenRow(row).substr(50, 4), "  +1");
        MouseDrvEvent(MouseAction::Move, -1, row - 3, col + 20, 0);
    });
    AtIdle([=] { MouseDrvEvent(MouseAction::Move, -1, row - 2, col, 0); });
    AtIdle([=] { MouseDrvEvent(MouseAction::Move, -1, row + 1, col, 0); });
    AtIdle([=] { MouseDrvEvent(MouseAction::Release, 0, row + 1, col, 0); });
    AtIdle([] { TypeKeys({kF10}); });
    EXPECT_EQ(TrackViewRun(), kF10);
    EXPECT_EQ(gCurrentTrack, 3);
    EXPECT_EQ(TrackViewColumn(), kColVelPlus);
    EXPECT_EQ(T(3).velPlus, -1);  // up three rows, down four; sideways counts nothing
    // With the right button held as well the steps are of ten.
    MouseDrvEvent(MouseAction::Press, 0, row, col, 0);
    AtIdle([=] { MouseDrvEvent(MouseAction::Press, 1, row, col, 0); });
    AtIdle([=] { MouseDrvEvent(MouseAction::Move, -1, row + 1, col, 0); });
    AtIdle([=] { MouseDrvEvent(MouseAction::Release, 0, row + 1, col, 0); });
    AtIdle([=] { MouseDrvEvent(MouseAction::Release, 1, row + 1, col, 0); });
    AtIdle([] { TypeKeys({kF10}); });
    EXPECT_EQ(TrackViewRun(), kF10);
    EXPECT_EQ(T(3).velPlus, -11);

    // A double click opens the entry.
    ClickAt(row, col);
    ClickAt(row, col);
    AtIdle([] { TypeKeys({'4', '2', kKeyEnter}); });
    AtIdle([] { TypeKeys({kF10}); });
    EXPECT_EQ(TrackViewRun(), kF10);
    EXPECT_EQ(T(3).velPlus, 42);
}

TEST_F(TrackViewTest, RightButtonTogglesPaintsAndSelectsAlone) {
    SetSelected(3, true);
    SetSelected(9, true);
    Place(0, 0, 0);
    // Press on track 1 (off: on), drag over 3 (already on: kept) to 4.
    MouseDrvEvent(MouseAction::Press, 1, 2 + 1, 20, 0);
    for (int r = 2; r <= 4; ++r) AtIdle([=] { MouseDrvEvent(MouseAction::Move, -1, 2 + r, 20, 0); });
    AtIdle([] { MouseDrvEvent(MouseAction::Release, 1, 2 + 4, 20, 0); });
    AtIdle([] { TypeKeys({kF10}); });
    EXPECT_EQ(TrackViewRun(), kF10);
    for (int t = 0; t < 12; ++t)
        EXPECT_EQ((T(t).flags & kTrackSelected) != 0, (t >= 1 && t <= 4) || t == 9) << t;
    EXPECT_EQ(SelectedCount(), 5);
    EXPECT_EQ(gCurrentTrack, 0);  // the right button does not move the cursor
    EXPECT_EQ(ScreenRow(4)[1], 16);

    // Pressing on a selected track clears it and what the drag passes.
    MouseDrvEvent(MouseAction::Press, 1, 2 + 4, 20, 0);
    AtIdle([] { MouseDrvEvent(MouseAction::Move, -1, 2 + 3, 20, 0); });
    AtIdle([] { MouseDrvEvent(MouseAction::Release, 1, 2 + 3, 20, 0); });
    AtIdle([] { TypeKeys({kF10}); });
    EXPECT_EQ(TrackViewRun(), kF10);
    EXPECT_EQ(SelectedCount(), 3);
    EXPECT_FALSE(T(3).flags & kTrackSelected);

    // A fast drag that the terminal reports as one jump paints the tracks
    // it passed over as well.
    MouseDrvEvent(MouseAction::Press, 1, 2 + 10, 20, 0);
    AtIdle([] { MouseDrvEvent(MouseAction::Move, -1, 2 + 14, 20, 0); });
    AtIdle([] { MouseDrvEvent(MouseAction::Release, 1, 2 + 14, 20, 0); });
    AtIdle([] { TypeKeys({kF10}); });
    EXPECT_EQ(TrackViewRun(), kF10);
    for (int t = 10; t <= 14; ++t) EXPECT_TRUE(T(t).flags & kTrackSelected) << t;
    EXPECT_EQ(SelectedCount(), 8);

    // A double click selects the track alone.
    for (int i = 0; i < 2; ++i) {
        MouseDrvEvent(MouseAction::Press, 1, 2 + 7, 20, 0);
        MouseDrvEvent(MouseAction::Release, 1, 2 + 7, 20, 0);
    }
    AtIdle([] { TypeKeys({kF10}); });
    EXPECT_EQ(TrackViewRun(), kF10);
    EXPECT_EQ(SelectedCount(), 1);
    EXPECT_TRUE(T(7).flags & kTrackSelected);
}

TEST_F(TrackViewTest, ScrollBarActsAsTheScrollKeys) {
    const int bottom = 2 + V() - 1;
    struct Case {
        int current, top, row;  // the row clicked on column 79
        int wantCurrent, wantTop;
    } cases[] = {
        {20, 10, bottom, 21, 11},   // down arrow: Ctrl-Z
        {20, 10, 2, 19, 9},         // up arrow: Alt-Z
        {1, 1, 2, 0, 0},            // the arrow reaches the start: Home
        {20, 10, bottom - 1, 36, 26},  // below the thumb: PgDn
        {45, 40, 3, 29, 24},        // above the thumb: PgUp
        {230, 230, bottom - 1, 255, 240},  // a page to the end: End
    };
    for (const Case& c : cases) {
        Place(c.current, c.top, 0);
        ClickAt(c.row, 79);
        AtIdle([] { TypeKeys({kF10}); });
        EXPECT_EQ(TrackViewRun(), kF10);
        EXPECT_EQ(gCurrentTrack, c.wantCurrent) << c.row << " " << c.top;
        EXPECT_EQ(TrackViewTop(), c.wantTop) << c.row << " " << c.top;
    }
    // Dragging the thumb makes its track the top and the current track.
    Place(0, 0, 0);
    MouseDrvEvent(MouseAction::Press, 0, 3, 79, 0);
    AtIdle([] { MouseDrvEvent(MouseAction::Move, -1, 3 + 7, 79, 0); });
    AtIdle([] { MouseDrvEvent(MouseAction::Release, 0, 3 + 7, 79, 0); });
    AtIdle([] { TypeKeys({kF10}); });
    EXPECT_EQ(TrackViewRun(), kF10);
    const int want = 7 * 240 / (V() - 3);
    EXPECT_EQ(TrackViewTop(), want);
    EXPECT_EQ(gCurrentTrack, want);
}

}  // namespace
