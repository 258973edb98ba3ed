// The Edit menu's commands through their real dialogs on the headless
// screen: the remembered values and the markers, a range typed the wrong
// way round, the filter dialog where asked for (and its Reset button), the
// value check of Controller fill, Search moving Now, and the Undo entry's
// label.
#include <gtest/gtest.h>

#include "core/heapmem.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/undo.h"
#include "edit/clipboard.h"
#include "edit/filter.h"
#include "edit/search.h"
#include "screen/menu.h"
#include "support/capture.h"
#include "support/editfix.h"
#include "support/screenfix.h"
#include "support/uifix.h"
#include "ui/editmenu.h"
#include "ui/menus.h"

namespace {

constexpr int kEnter = 13, kEsc = 27, kTab = 9, kAltR = 275;
using Evs = std::vector<E>;

class EditMenuTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // With this on, the heap moves its blocks at allocations, so code that keeps a pointer
        // into a stream across one fails here instead of passing by luck.
        heapSetDebugMove(true);
        SelectAll(false);
        gCurrentTrack = 0;
        FilterReset(gEditFilter);
    }
    void TearDown() override {
        ClearUndo();
        ClearClipboard();
        FreeAllTracks(gSongStore);
        UiTest::TearDown();
    }
};

TEST_F(EditMenuTest, QuantizeTakesTheMarkersAndNamesItselfInTheUndoEntry) {
    SetTrack(0, {N(59), N(700)});
    gSongStore.from = 0;
    gSongStore.thru = 479;
    // EditMenuCommand does not return until its dialog is closed, so the input has to be queued
    // beforehand. The typed keys are used up first; the AtIdle step then runs with the dialog on
    // the screen, checks it and presses Enter.
    TypeKeys({'Q'});  // the radio choice beginning with Q: "Quarter"
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Quantize"));
        EXPECT_TRUE(ScreenShows("Percent strength:"));
        TypeKeys({kEnter});
    });
    EditMenuCommand(7, "Quantize");
    EXPECT_EQ(TrackEvs(0), (Evs{N(0), N(700)}));
    EXPECT_STREQ(UndoMenuText(), "Undo 'Quantize'");

    MenuBar bar{};
    BuildMenuTree(&bar);
    ApplyMenuRules(&bar, true, true, true, true);
    EXPECT_STREQ(bar.menus[kMenuEdit].entries[0].text, "Undo 'Quantize'");
    EXPECT_TRUE(bar.menus[kMenuEdit].entries[0].enabled);
    EditMenuCommand(0, "Undo");
    EXPECT_EQ(TrackEvs(0), (Evs{N(59), N(700)}));
    ApplyMenuRules(&bar, false, true, true, true);
    EXPECT_STREQ(bar.menus[kMenuEdit].entries[0].text, "Undo 'Undo'");
    EXPECT_FALSE(bar.menus[kMenuEdit].entries[0].enabled) << "not while the transport runs";
}

TEST_F(EditMenuTest, ThruBeforeFromIsReportedAndTheDialogShownAgain) {
    SetTrack(0, {N(100), N(200, 61)});
    // The queued steps run in order, one for each wait for input. The first accepts the dialog and
    // causes the report, the second finds the dialog open again. Esc is needed there, as another
    // Enter would be refused in the same way.
    gSongStore.from = 480;
    gSongStore.thru = 0;
    ReportCapture cap;
    AtIdle([] { TypeKeys({kEnter}); });
    AtIdle([&cap] {
        EXPECT_TRUE(cap.saw("ERROR|Thru time can't be less than From time|Please re-enter"));
        EXPECT_TRUE(ScreenShows("Retrograde"));
        TypeKeys({kEsc});
    });
    EditMenuCommand(11, "Retrograde");
    EXPECT_EQ(TrackEvs(0), (Evs{N(100), N(200, 61)}));
    EXPECT_FALSE(UndoAvailable());
}

TEST_F(EditMenuTest, CutWithTheFilterAsksForTheCriteria) {
    SetTrack(0, {N(10, 60), N(20, 115), C(30, 7, 1)});
    gSongStore.from = 0;
    gSongStore.thru = 100;
    // Two dialogs follow each other, so two steps are queued. The first Enter closes the Cut
    // dialog and opens the criteria, the second accepts them unchanged.
    TypeKeys({kTab, 'U'});  // Hole: "Use event filter..."
    AtIdle([] { TypeKeys({kEnter}); });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Please enter cut criteria..."));
        EXPECT_TRUE(ScreenShows("KeyAft"));
        EXPECT_TRUE(ScreenShows("Z:ChnAft"));
        EXPECT_TRUE(ScreenShows("Reset"));
        TypeKeys({kEnter});
    });
    EditMenuCommand(3, "Cut");
    // Keys above 108 fail the initial filter and stay.
    EXPECT_EQ(TrackEvs(0), (Evs{N(20, 115)}));
    EXPECT_EQ(ClipEvs(0), (Evs{N(10, 60), C(30, 7, 1)}));
}

TEST_F(EditMenuTest, TheFilterDialogEditsTheRecordAndResetPutsTheInitialValuesBack) {
    FilterRecord f;
    FilterReset(f);
    // Space clears the Note box, bit 0 of kinds, and the other seven bits must survive. The dialog
    // shows channels shifted by 1 and wheel values by 8192, so accepting has to shift them back:
    // 8191 + 8192 = 16383.
    TypeKeys({' '});  // the Note box, the first item
    AtIdle([] { TypeKeys({kEnter}); });
    ASSERT_TRUE(FilterDialog(f, "Criteria"));
    EXPECT_EQ(f.kinds & 1, 0);
    EXPECT_EQ(f.kinds & 0xFE, 0xFE);
    EXPECT_EQ(f.c[kFltChannel].min, 0) << "shown 1, stored 0";
    EXPECT_EQ(f.c[kFltWheel].max, 16383) << "shown 8191";

    f.c[kFltNoteVel] = {5, 6, true};
    // Reset refills the dialog but does not close it, so Enter is still needed to store the
    // values. It also has to bring back the Note bit that the first half of the test cleared.
    TypeKeys({kAltR});
    AtIdle([] { TypeKeys({kEnter}); });
    ASSERT_TRUE(FilterDialog(f, "Criteria"));
    FilterRecord fresh;
    FilterReset(fresh);
    EXPECT_EQ(f.kinds, fresh.kinds);
    EXPECT_EQ(f.c[kFltNoteVel].min, 0);
    EXPECT_EQ(f.c[kFltNoteVel].max, 127);
    EXPECT_FALSE(f.c[kFltNoteVel].invert);

    // Cancel leaves the record as it was.
    TypeKeys({' '});
    AtIdle([] { TypeKeys({kEsc}); });
    EXPECT_FALSE(FilterDialog(f, "Criteria"));
    EXPECT_EQ(f.kinds, fresh.kinds);
}

TEST_F(EditMenuTest, ControllerFillChecksItsValuesBeforeItRuns) {
    gSongStore.from = 0;
    gSongStore.thru = 10;
    TypeKeys({kTab, kTab});
    // The value is checked before the fill runs, so 200 leads back to the open dialog, and after
    // Esc track 0 is still empty.
    TypeText("200\t");
    ReportCapture cap;
    AtIdle([] { TypeKeys({kEnter}); });
    AtIdle([&cap] {
        EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Valid controller values are 0..127|Please re-enter"});
        EXPECT_TRUE(ScreenShows("Controller fill"));
        TypeKeys({kEsc});
    });
    EditMenuCommand(14, "Controller fill");
    EXPECT_EQ(gSong.tracks[0].events.count, 0);
}

TEST_F(EditMenuTest, SearchMovesNowToTheMatch) {
    SetTrack(0, {C(10, 7, 1), N(300, 60, 10, 100)});
    gSongStore.now = 0;
    TypeKeys({kTab, ' '});  // KeyAft's box: off
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Please enter search criteria..."));
        TypeKeys({kEnter});
    });
    CmdSearch();
    EXPECT_EQ(gSong.now, 10u) << "every kind still passes but KeyAft";
    // The criteria last from one search to the next in SearchRecord. Search again reads them there
    // without a dialog, so no keys are queued for it, and starting from 10 it goes on to the note
    // at 300.
    SearchRecord().kinds = 1 << kNote;
    CmdSearchAgain();
    EXPECT_EQ(gSong.now, 300u);
}

}  // namespace
