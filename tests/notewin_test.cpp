// The note view on the headless screen: the zoom steps, how notes fill
// the grid's cells (short, overlapping, begun left of the grid), insert
// from the template, pick up / lengthen / drop, copy with Shift, delete,
// the template key, find and audition, the note's parameter dialog, and the
// mouse in the grid (drag a note, Shift-click, right-button scrolling).
#include "ui/notewin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/stream.h"
#include "core/timebase.h"
#include "platform/keyboard.h"
#include "platform/mousedrv.h"
#include "realtime/transport.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "support/screenfix.h"
#include "support/uifix.h"
#include "ui/procmd.h"
#include "ui/viewkit.h"

namespace {

constexpr int kF9 = kKeyF1 + 8;

using Sent = SentMessage;
std::vector<Sent>& gSent = gViewSent;

class NoteViewTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
    }
    void TearDown() override {
        if (open_) NoteViewClose();
        ViewTest::TearDown();
    }
    void Open() {
        ComputeEndTime();
        ASSERT_TRUE(NoteViewOpen());
        open_ = true;
        NoteViewSetPlace(72, 0, 0);
    }
    void Keys(std::initializer_list<int> keys) {
        TypeKeys(keys);
        TypeKeys({kF9});
        EXPECT_EQ(NoteViewRun(), kF9);
    }
    void Add(uint32_t t, int key, int dur) {
        Stream& s = gSongStore.tracks[0].events;
        ASSERT_TRUE(InsertEvent(s, FindAfterTime(s, t), MakeEvent(t, 0x90, uint8_t(key), 64, uint16_t(dur))));
    }
    const Event& Ev(uint32_t i) { return StreamEvents(gSong.tracks[0].events)[i]; }
    uint32_t Count() { return gSong.tracks[0].events.count; }
    // Grid row of a pitch, as drawn on the screen (the grid's columns).
    std::string Drawn(int pitch) {
        NoteViewPlace p = NoteViewState();
        return ScreenRow(2 + 1 + p.topPitch - pitch).substr(1 + kNoteStripWidth, size_t(p.gridColumns));
    }

    bool open_ = false;
};

TEST_F(NoteViewTest, ZoomStepsAtTimebase120) {
    Open();
    EXPECT_EQ(NoteViewState().x, 15);
    struct Case {
        int key, x, bells;
    } cases[] = {{'[', 30, 0}, {'[', 60, 0}, {'[', 60, 1}, {']', 30, 0}, {']', 15, 0}, {']', 1, 0}, {']', 1, 1},
                 {'[', 15, 0}};
    for (const Case& c : cases) {
        const int bells = ScreenBells();
        Keys({c.key});
        EXPECT_EQ(NoteViewState().x, c.x) << char(c.key);
        EXPECT_EQ(ScreenBells() - bells, c.bells) << char(c.key);
    }
    EXPECT_TRUE(ScreenShows("X=15 "));
}

TEST_F(NoteViewTest, NotesFillTheirCells) {
    Add(30, 70, 5);    // shorter than a column: one cell
    Add(60, 69, 45);   // three columns, overlapping the next one
    Add(90, 69, 30);
    Add(0, 67, 60);    // begins before the grid (moved below)
    Open();
    const std::string r70 = NoteGridRow(72 - 70);
    EXPECT_EQ(uint8_t(r70[2]), 220);
    EXPECT_NE(uint8_t(r70[1]), 220);
    EXPECT_NE(uint8_t(r70[3]), 220);
    const std::string r69 = NoteGridRow(72 - 69);
    EXPECT_EQ(uint8_t(r69[4]), 220);
    EXPECT_EQ(uint8_t(r69[5]), 220);
    EXPECT_EQ(uint8_t(r69[6]), 46);  // both notes cover column 6
    EXPECT_EQ(uint8_t(r69[7]), 220);
    EXPECT_EQ(Drawn(69).substr(4, 4), std::string("\xdc\xdc.\xdc"));
    // A note one column left of the grid, three columns long: the left
    // arrow, then one note cell.
    NoteViewSetPlace(72, 0, 0);
    FreeStream(gSongStore.tracks[0].events);
    Add(0, 67, 45);
    gSongStore.now = 15 + 10 * 15;
    NoteViewSetPlace(72, 0, 15);
    const std::string r67 = NoteGridRow(72 - 67);
    EXPECT_EQ(uint8_t(r67[0]), 27);
    EXPECT_EQ(uint8_t(r67[1]), 220);
    EXPECT_NE(uint8_t(r67[2]), 220);
}

TEST_F(NoteViewTest, InsertPickUpMoveAndDrop) {
    Open();
    // Ins twice at Now on the cursor's pitch: the second comes after it.
    Keys({kKeyDown, kKeyDown, kKeyIns});
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Ev(0).data1, 70);
    EXPECT_EQ(Ev(0).data2, 64);
    EXPECT_EQ(Ev(0).dur, 119);
    EXPECT_EQ(Ev(0).Chan(), 0);
    EXPECT_TRUE(gSongModified);
    Keys({kKeyIns});
    EXPECT_EQ(Count(), 2u);
    Keys({kKeyEnter, kKeyDel});  // Enter then Del deletes it
    EXPECT_EQ(Count(), 1u);
    // Enter, move up a pitch and right two columns, "e" then "+", Enter.
    Keys({kKeyEnter, kKeyUp, kKeyRight, kKeyRight, 'e', '+', kKeyEnter});
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Ev(0).data1, 71);
    EXPECT_EQ(Ev(0).Time(), 30u);
    EXPECT_EQ(Ev(0).dur, 60u);
    EXPECT_EQ(gSong.now, 30u);
    // "q" gives Timebase - 1; "3" two thirds; "." half again.
    Keys({kKeyEnter, 'q', '3', '.', kKeyEnter});
    EXPECT_EQ(Ev(0).dur, (119 * 2 / 3) * 3 / 2);
    // Shift-Enter then Enter duplicates it elsewhere.
    BiosSetShiftState(kShiftLeftBit);
    TypeKeys({kKeyEnter});
    AtIdle([] { BiosSetShiftState(0); TypeKeys({kKeyDown, kKeyDown, kKeyEnter, kF9}); });
    EXPECT_EQ(NoteViewRun(), kF9);
    ASSERT_EQ(Count(), 2u);
    EXPECT_EQ(Ev(0).data1, 71);
    EXPECT_EQ(Ev(1).data1, 69);
    // Enter where there is no note beeps.
    gSongStore.now = 1000;
    const int bells = ScreenBells();
    Keys({kKeyEnter});
    EXPECT_EQ(ScreenBells(), bells + 1);
}

TEST_F(NoteViewTest, StarTakesTheTemplateForIns) {
    Stream& s = gSongStore.tracks[0].events;
    ASSERT_TRUE(InsertEvent(s, 0, MakeEvent(0, 0x93, 72, 99, 33)));
    Open();
    Keys({'*'});
    gSongStore.now = 240;
    Keys({kKeyDown, kKeyIns});
    ASSERT_EQ(Count(), 2u);
    EXPECT_EQ(Ev(1).status, 0x93);
    EXPECT_EQ(Ev(1).data1, 71);
    EXPECT_EQ(Ev(1).data2, 99);
    EXPECT_EQ(Ev(1).dur, 33);
    EXPECT_EQ(Ev(1).Time(), 240u);
}

TEST_F(NoteViewTest, FindGoesToTheNearestInADirection) {
    Add(0, 72, 10);
    Add(100, 60, 10);
    Add(100, 75, 10);
    Add(200, 66, 10);
    Open();  // cursor on 72 at 0
    Keys({6, kKeyRight});
    EXPECT_EQ(gSong.now, 100u);
    EXPECT_EQ(NoteViewState().topPitch - NoteViewState().cursorRow, 75);  // nearer 72 than 60
    Keys({6, kKeyDown});
    EXPECT_EQ(NoteViewState().topPitch - NoteViewState().cursorRow, 72);
    Keys({6, kKeyDown});
    EXPECT_EQ(NoteViewState().topPitch - NoteViewState().cursorRow, 66);
    EXPECT_EQ(gSong.now, 200u);
    Keys({6, kKeyLeft});
    EXPECT_EQ(gSong.now, 100u);
    const int bells = ScreenBells();
    gSongStore.now = 300;
    Keys({6, kKeyRight});
    EXPECT_EQ(ScreenBells(), bells + 1);
    EXPECT_EQ(gSong.now, 300u);
}

TEST_F(NoteViewTest, AuditionFoldsAndStepsThroughTheNotes) {
    gSongStore.tracks[0].keyPlus = 12;
    gStartup.interfacePresent = true;
    Add(0, 120, 10);
    Add(50, 60, 10);
    Open();
    NoteViewSetPlace(127, 7, 0);  // cursor on 120
    BiosSetShiftState(kShiftLeftBit);
    AtIdle([] { TypeKeys({' '}); });  // next note
    AtIdle([] { TypeKeys({' '}); });  // plays it
    AtIdle([] { TypeKeys({'x', kF9}); });
    TypeKeys({' '});
    EXPECT_EQ(NoteViewRun(), kF9);
    std::vector<Sent> want = {{0, 0x90, 108, 64}, {0, 0x90, 108, 0}, {0, 0x90, 72, 64}, {0, 0x90, 72, 0}};
    EXPECT_EQ(gSent, want);
    EXPECT_EQ(gSong.now, 50u);
}

// Screen cell of a grid cell (the view window is at row 2, column 1; its
// first row carries the measure numbers).
int ScreenRowOf(int gridRow) { return 2 + 1 + gridRow; }
int ScreenColOf(int gridCol) { return 1 + kNoteStripWidth + gridCol; }

// Ctrl-Enter edits the note under the cursor: on OK it is put in again at
// its new time after the events already there, with its key; Esc leaves
// it.  Without a note under the cursor it beeps.
TEST_F(NoteViewTest, HiddenParametersDialogEditsTheNote) {
    Add(30, 70, 100);
    Add(120, 60, 10);
    Open();
    NoteViewSetPlace(72, 2, 0);
    gSongStore.now = 30;
    TypeKeys({kKeyCtrlEnter});
    TypeText("1:2:0\t100\t50\t3\r");
    Keys({});
    ASSERT_EQ(Count(), 2u);
    EXPECT_EQ(Ev(0).data1, 60);
    EXPECT_EQ(Ev(1).data1, 70);
    EXPECT_EQ(Ev(1).Time(), 120u);
    EXPECT_EQ(Ev(1).data2, 100);
    EXPECT_EQ(Ev(1).dur, 50);
    EXPECT_EQ(Ev(1).Chan(), 2);
    EXPECT_TRUE(gSongModified);
    // Esc changes nothing.
    gSongStore.now = 120;
    TypeKeys({kKeyCtrlEnter});
    TypeText("\t9");
    Keys({27});
    EXPECT_EQ(Ev(1).data2, 100);
    EXPECT_EQ(Ev(1).Time(), 120u);
    // No note under the cursor, or the transport running: a beep.
    gSongStore.now = 400;
    int bells = ScreenBells();
    Keys({kKeyCtrlEnter});
    EXPECT_EQ(ScreenBells(), bells + 1);
    gSongStore.now = 120;
    SetTransport(TransportState::Playing);
    bells = ScreenBells();
    Keys({kKeyCtrlEnter});
    SetTransport(TransportState::Stopped);
    EXPECT_EQ(ScreenBells(), bells + 1);
    EXPECT_EQ(Ev(1).data2, 100);
}

// A left press on a note drags it: it follows the pointer cell by cell,
// keeping where it was grabbed, and the release drops it.  Past the grid's
// edge the grid scrolls.
TEST_F(NoteViewTest, LeftDragMovesTheNote) {
    Add(0, 70, 45);  // columns 0..2 on row 2
    Open();
    MouseDrvEvent(MouseAction::Press, 0, ScreenRowOf(2), ScreenColOf(1), 0);
    AtIdle([] { MouseDrvEvent(MouseAction::Move, -1, ScreenRowOf(3), ScreenColOf(2), 0); });
    AtIdle([] { MouseDrvEvent(MouseAction::Move, -1, ScreenRowOf(4), ScreenColOf(4), 0); });
    AtIdle([] { MouseDrvEvent(MouseAction::Release, 0, ScreenRowOf(4), ScreenColOf(4), 0); });
    AtIdle([] { TypeKeys({kF9}); });
    EXPECT_EQ(NoteViewRun(), kF9);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Ev(0).data1, 68);
    EXPECT_EQ(Ev(0).Time(), 45u);
    EXPECT_EQ(Ev(0).dur, 45);
    EXPECT_EQ(gSong.now, 45u);
    EXPECT_TRUE(gSongModified);
    // On the top row, the pointer above the grid scrolls it up a pitch a
    // report, and the note goes with it.
    FreeStream(gSongStore.tracks[0].events);
    Add(0, 72, 45);
    NoteViewSetPlace(72, 0, 0);
    gSongStore.now = 0;
    MouseDrvEvent(MouseAction::Press, 0, ScreenRowOf(0), ScreenColOf(0), 0);
    AtIdle([] { MouseDrvEvent(MouseAction::Move, -1, ScreenRowOf(-1), ScreenColOf(0), 0); });
    AtIdle([] { MouseDrvEvent(MouseAction::Move, -1, ScreenRowOf(-2), ScreenColOf(0), 0); });
    AtIdle([] { MouseDrvEvent(MouseAction::Release, 0, ScreenRowOf(-2), ScreenColOf(0), 0); });
    AtIdle([] { TypeKeys({kF9}); });
    EXPECT_EQ(NoteViewRun(), kF9);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Ev(0).data1, 74);
    EXPECT_EQ(NoteViewState().topPitch, 74);
    EXPECT_EQ(NoteViewState().cursorRow, 0);
    // A press on an empty cell only puts the cursor there.
    MouseDrvEvent(MouseAction::Press, 0, ScreenRowOf(5), ScreenColOf(7), 0);
    AtIdle([] { MouseDrvEvent(MouseAction::Release, 0, ScreenRowOf(5), ScreenColOf(7), 0); });
    AtIdle([] { TypeKeys({kF9}); });
    EXPECT_EQ(NoteViewRun(), kF9);
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(NoteViewState().cursorRow, 5);
    EXPECT_EQ(gSong.now, 7u * 15);
}

// Shift with the left press opens the note's parameter dialog instead.
TEST_F(NoteViewTest, ShiftClickOpensTheParameterDialog) {
    Add(30, 70, 45);
    Open();
    MouseDrvEvent(MouseAction::Press, 0, ScreenRowOf(2), ScreenColOf(3), kShiftLeftBit);
    AtIdle([] { MouseDrvEvent(MouseAction::Release, 0, ScreenRowOf(2), ScreenColOf(3), kShiftLeftBit); });
    AtIdle([] { TypeText("\t99\r"); });
    AtIdle([] { TypeKeys({kF9}); });
    EXPECT_EQ(NoteViewRun(), kF9);
    BiosSetShiftState(0);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Ev(0).data2, 99);
    EXPECT_EQ(Ev(0).Time(), 30u);
    EXPECT_EQ(Ev(0).data1, 70);
}

// A right press scrolls while held: right of the grid a column a report
// (Now moving with it), above it a pitch; notes stay where they are.
TEST_F(NoteViewTest, RightPressScrollsTheGrid) {
    Add(0, 70, 45);
    Open();
    const int cols = NoteViewState().gridColumns;
    MouseDrvEvent(MouseAction::Press, 1, ScreenRowOf(2), ScreenColOf(1), 0);
    AtIdle([=] { MouseDrvEvent(MouseAction::Move, -1, ScreenRowOf(2), ScreenColOf(cols), 0); });
    AtIdle([=] { MouseDrvEvent(MouseAction::Move, -1, ScreenRowOf(3), ScreenColOf(cols), 0); });
    AtIdle([=] { MouseDrvEvent(MouseAction::Move, -1, ScreenRowOf(-1), ScreenColOf(5), 0); });
    AtIdle([=] { MouseDrvEvent(MouseAction::Release, 1, ScreenRowOf(-1), ScreenColOf(5), 0); });
    AtIdle([] { TypeKeys({kF9}); });
    EXPECT_EQ(NoteViewRun(), kF9);
    EXPECT_EQ(NoteViewState().left, 30u);
    EXPECT_EQ(gSong.now, 30u);
    EXPECT_EQ(NoteViewState().topPitch, 73);
    EXPECT_EQ(NoteViewState().cursorRow, 0);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Ev(0).Time(), 0u);
    EXPECT_EQ(Ev(0).data1, 70);
}

}  // namespace
