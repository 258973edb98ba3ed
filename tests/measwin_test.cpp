// The measure view on the headless screen: the cells of a track, the
// horizontal bar's total, the cursor keys moving Now, insert and delete of
// a measure in the current track alone, From-Thru by a drag over the grid,
// the selection keys and following Now.
#include "ui/measwin.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cmdline.h"
#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/stream.h"
#include "platform/mousedrv.h"
#include "realtime/transport.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "support/screenfix.h"
#include "support/uifix.h"
#include "ui/procmd.h"

namespace {

constexpr int kF9 = kKeyF1 + 8, kF10 = kKeyF1 + 9;
constexpr uint32_t kMeasure = 480;  // 4/4 at Timebase 120

class MeasureViewTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
    }
    void TearDown() override {
        if (open_) MeasureViewClose();
        ViewTest::TearDown();
    }
    void Open() {
        ComputeEndTime();
        ASSERT_TRUE(MeasureViewOpen());
        open_ = true;
    }
    void Keys(std::initializer_list<int> keys) {
        TypeKeys(keys);
        TypeKeys({kF9});
        EXPECT_EQ(MeasureViewRun(), kF9);
    }
    void Add(int track, uint32_t time) {
        Stream& s = gSongStore.tracks[track].events;
        ASSERT_TRUE(InsertEvent(s, FindAfterTime(s, time), MakeEvent(time, 0x90, 60, 64, 10)));
    }
    uint32_t TimeOf(int track, uint32_t i) { return StreamEvents(gSong.tracks[track].events)[i].Time(); }
    std::string Cells(int screenRow) { return ScreenRow(screenRow).substr(1 + kMeasureGridCol, kMeasureCells); }

    bool open_ = false;
};

std::string With(std::initializer_list<int> filled) {
    std::string s(kMeasureCells, char(249));
    for (int i : filled) s[size_t(i)] = char(254);
    return s;
}

TEST_F(MeasureViewTest, CellsMarkTheMeasuresWithEvents) {
    Add(0, 2 * kMeasure);           // first tick of measure 3
    Add(1, kMeasure - 1);           // last tick of measure 1
    Add(1, 3 * kMeasure + 5);
    Add(1, 3 * kMeasure + 100);
    Add(2, 60 * kMeasure);          // beyond the first fifty
    SetTrackString(&gSongStore.tracks[1].name, "Bass");
    Open();
    EXPECT_EQ(Cells(2), With({2}));
    EXPECT_EQ(Cells(3), With({0, 3}));
    EXPECT_EQ(Cells(4), With({}));
    EXPECT_EQ(MeasureCells(2, 20), With({40}));
    EXPECT_EQ(ScreenRow(3).substr(2, 22), "   2 Bass            m");
    EXPECT_EQ(ScreenRow(2)[1 + 1], 26);  // the current track's arrow
    EXPECT_EQ(ScreenRow(2)[1 + 76], 27);
    // The header: the title and the measure numbers every eight measures.
    EXPECT_EQ(ScreenRow(1).substr(1, 17), "        TRK  NAME");
    EXPECT_EQ(ScreenRow(1).substr(1 + kMeasureGridCol, 10), "1       9 ");
}

TEST_F(MeasureViewTest, HorizontalBarCoversTheSongOrFiveHundredTwelve) {
    Open();
    EXPECT_EQ(MeasureBarTotal(), 512u);
    Add(0, 599 * kMeasure + 3);  // in measure 600
    ComputeEndTime();
    EXPECT_EQ(MeasureBarTotal(), 600u);
}

TEST_F(MeasureViewTest, CursorKeysMoveNowToTheCursorMeasure) {
    gSongStore.now = 40 * kMeasure + 7;  // measure 41
    Open();
    EXPECT_EQ(MeasureViewCursor().measure, 40u);
    EXPECT_EQ(MeasureViewCursor().column, 25);
    struct Case {
        int key;
        uint32_t measure;
        int column;
    } cases[] = {
        {kKeyRight, 41, 26}, {kKeyCtrlPgDn, 42, 27}, {kKeyLeft, 41, 26}, {kKeyCtrlPgUp, 40, 25},
        {kKeyTab, 90, 25},   {kKeyShiftTab, 40, 25}, {kKeyShiftTab, 0, 0}, {kKeyLeft, 0, 0},
    };
    for (const Case& c : cases) {
        Keys({c.key});
        EXPECT_EQ(MeasureViewCursor().measure, c.measure) << c.key;
        EXPECT_EQ(MeasureViewCursor().column, c.column) << c.key;
        EXPECT_EQ(gSong.now, c.measure * kMeasure) << c.key;
    }
    // F10: Thru to the end of the cursor measure.
    Keys({kKeyRight, kKeyRight, kF10});
    EXPECT_EQ(gSong.thru, 3 * kMeasure - 1);
    // Right at the grid's last column scrolls the grid.
    for (int i = 0; i < 48; ++i) TypeKeys({kKeyRight});
    Keys({});
    EXPECT_EQ(MeasureViewCursor().measure, 50u);
    EXPECT_EQ(MeasureViewCursor().column, 49);
    EXPECT_EQ(ScreenRow(1).substr(1 + kMeasureGridCol, 9), "       9 ");  // measure 9 is index 8
}

TEST_F(MeasureViewTest, InsertAndDeleteMoveOnlyTheCurrentTrack) {
    Add(0, 10);
    Add(0, kMeasure + 20);
    Add(0, 3 * kMeasure);
    Add(1, 10);
    gSongStore.now = 5;
    Open();
    // Ins in measure 1: every event of the current track one measure later.
    Keys({kKeyIns});
    EXPECT_EQ(TimeOf(0, 0), kMeasure + 10);
    EXPECT_EQ(TimeOf(0, 1), 2 * kMeasure + 20);
    EXPECT_EQ(TimeOf(0, 2), 4 * kMeasure);
    EXPECT_EQ(TimeOf(1, 0), 10u);
    EXPECT_TRUE(gSongModified);
    EXPECT_EQ(gSong.endTime, 4 * kMeasure);
    // Del of the empty measure 1 moves the later events back again.
    Keys({kKeyDel});
    EXPECT_EQ(TimeOf(0, 0), 10u);
    EXPECT_EQ(TimeOf(0, 2), 3 * kMeasure);
    // Del of measure 2 removes its event and moves measure 4's to 3.
    Keys({kKeyRight, kKeyDel});
    ASSERT_EQ(gSong.tracks[0].events.count, 2u);
    EXPECT_EQ(TimeOf(0, 1), 2 * kMeasure);
    EXPECT_EQ(TimeOf(1, 0), 10u);
    // Both are refused while playing.
    SetTransport(TransportState::Playing);
    const int bells = ScreenBells();
    Keys({kKeyIns, kKeyDel});
    EXPECT_EQ(ScreenBells(), bells + 2);
    EXPECT_EQ(gSong.tracks[0].events.count, 2u);
    SetTransport(TransportState::Stopped);
}

TEST_F(MeasureViewTest, DragOverTheGridMarksFromAndThru) {
    Open();
    const int row = 2 + 2, col4 = 1 + kMeasureGridCol + 3, col2 = 1 + kMeasureGridCol + 1;
    MouseDrvEvent(MouseAction::Press, 0, row, col4, 0);
    AtIdle([=] { MouseDrvEvent(MouseAction::Move, -1, row, col4 - 1, 0); });
    AtIdle([=] { MouseDrvEvent(MouseAction::Move, -1, row, col2, 0); });
    AtIdle([=] { MouseDrvEvent(MouseAction::Release, 0, row, col2, 0); });
    AtIdle([] { TypeKeys({kF9}); });
    EXPECT_EQ(MeasureViewRun(), kF9);
    EXPECT_EQ(gSong.from, kMeasure);
    EXPECT_EQ(gSong.thru, 4 * kMeasure - 1);
    EXPECT_EQ(gCurrentTrack, 2);
    EXPECT_EQ(MeasureViewCursor().measure, 1u);
    EXPECT_EQ(gSong.now, kMeasure);
    // A press left of the grid toggles the mute bit.
    const uint8_t before = gSong.tracks[5].flags;
    MouseDrvEvent(MouseAction::Press, 0, 2 + 5, 3, 0);
    AtIdle([] { MouseDrvEvent(MouseAction::Release, 0, 2 + 5, 3, 0); });
    AtIdle([] { TypeKeys({kF9}); });
    EXPECT_EQ(MeasureViewRun(), kF9);
    EXPECT_EQ(gSong.tracks[5].flags ^ before, kTrackMuted);
}

TEST_F(MeasureViewTest, SelectionKeysAndDot) {
    gSongStore.now = 7 * kMeasure;
    Open();
    Keys({',', kKeyDown, kKeyDown, ','});
    EXPECT_EQ(SelectedCount(), 2u);
    EXPECT_EQ(ScreenRow(2)[2], 16);
    Keys({1});  // Ctrl-A
    EXPECT_EQ(SelectedCount(), 256u);
    Keys({20});  // Ctrl-T
    EXPECT_EQ(SelectedCount(), 0u);
    Keys({kKeyRight, kKeyRight, kKeyTab});
    gSongStore.now = 3 * kMeasure;
    SetSelected(4, true);
    Keys({'.'});
    EXPECT_EQ(SelectedCount(), 0u);
    EXPECT_EQ(MeasureViewCursor().measure, 3u);
    // Space alone is the command loop's.
    TypeKeys({' '});
    EXPECT_EQ(MeasureViewRun(), ' ');
}

TEST_F(MeasureViewTest, CursorFollowsNowWhilePlaying) {
    Open();
    SetTransport(TransportState::Playing);
    AtIdle([] { gSongStore.now = 30 * kMeasure; });
    for (int i = 1; i < 30; ++i) AtIdle([] {});
    AtIdle([] {
        // 25 steps right, then the grid moved under the cursor.
        EXPECT_EQ(MeasureViewCursor().measure, 30u);
        EXPECT_EQ(MeasureViewCursor().column, 25);
        SetTransport(TransportState::Stopped);
        TypeKeys({kF9});
    });
    EXPECT_EQ(MeasureViewRun(), kF9);
}

// The vertical bar: its arrows scroll a track, and a dragged thumb makes
// the track at the bar's value the top and the current track.
TEST_F(MeasureViewTest, VerticalThumbDragSetsTopAndCurrentTrack) {
    Open();
    const int rows = ScreenRows - 9, maxTop = 256 - rows, bar = 1 + 78;
    MouseDrvEvent(MouseAction::Press, 0, 3, bar, 0);  // the thumb, under the up arrow
    AtIdle([=] { MouseDrvEvent(MouseAction::Move, -1, 3 + 7, bar, 0); });
    AtIdle([=] { MouseDrvEvent(MouseAction::Release, 0, 3 + 7, bar, 0); });
    AtIdle([] { TypeKeys({kF9}); });
    EXPECT_EQ(MeasureViewRun(), kF9);
    const int want = 7 * maxTop / (rows - 3);
    EXPECT_GT(want, 0);
    EXPECT_EQ(MeasureViewCursor().top, want);
    EXPECT_EQ(gCurrentTrack, want);
    // The down arrow at the bar's foot: the view and the current track one
    // track down.
    ClickAt(2 + rows - 1, bar);
    AtIdle([] { TypeKeys({kF9}); });
    EXPECT_EQ(MeasureViewRun(), kF9);
    EXPECT_EQ(MeasureViewCursor().top, want + 1);
    EXPECT_EQ(gCurrentTrack, want + 1);
}

}  // namespace
