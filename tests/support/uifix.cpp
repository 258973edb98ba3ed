#include "support/uifix.h"

#include "core/cmdline.h"
#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "core/undo.h"
#include "edit/clipboard.h"
#include "files/filename.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/mousedrv.h"
#include "realtime/markers.h"
#include "realtime/transport.h"
#include "screen/event.h"
#include "screen/screen.h"
#include "support/timefix.h"
#include "ui/fieldlink.h"
#include "ui/menus.h"
#include "ui/poswin.h"
#include "ui/procmd.h"
#include "ui/status.h"
#include "ui/viewkit.h"

int gViewRedraws = 0;
std::vector<SentMessage> gViewSent;

namespace {

bool FakeOpen() { return true; }
void FakeNothing() {}
void FakeRedraw() { ++gViewRedraws; }
int16_t FakeRun() { return 0; }
// Opens successfully and returns 0 from its run at once; the redraw is the one operation that
// leaves a trace, in gViewRedraws.
const ViewOps kFakeView = {"fake", FakeOpen, FakeNothing, FakeRedraw, FakeNothing, FakeRun, nullptr};

// Returns null when the window cannot be created. SetUp hands the result over unchecked and
// asserts on the stored window afterwards.
Window* MakeWindow(int rows, int cols, int top, int left, int set) {
    Window* w = WinCreate(rows, cols, top, left);
    if (!w) return nullptr;
    WinSetColors(gColorSets[set].normal, gColorSets[set].bg, w);
    w->flags &= uint8_t(~kWinScroll);
    WinClear(w);
    return w;
}

}  // namespace

void UiTest::SetUp() {
    // Handles of an earlier test's heap mean nothing in the new one.
    gTempoMap = TempoMap{};
    gMeterMap = MeterMap{};
    for (Track& t : gSongStore.tracks) t.events = Stream{};
    for (Stream& s : gClipboard) s = Stream{};
    InitUndo();
    // The stale handles above are dropped before the base fixture runs, and the tracks and maps
    // are filled only after it.
    ScreenTest::SetUp();
    ResetAllTracks(gSongStore);
    ResetSongSettings();
    gSongStore.flags = 0;
    gTimebase = kDefaultTimebase;
    SetKernelTimeLink(nullptr);
    SetFrameRate(30);
    SetSmpteOffset(0);
    SetTimeFormat(kFormatMbt);
    ASSERT_TRUE(ResetTempoMap(gTempoMap, false));
    ASSERT_TRUE(ResetMeterMap(gMeterMap, false));
    ResetPunch();
    SetSongFileName("");
    SetKeySignature(0);
    gSongModified = false;
    gStatusDirty = StatusItems::None;
    SetTransport(TransportState::Stopped);
    gStartup.interfacePresent = false;
    gPositionChanged = false;
    gViewRedraws = 0;
    RegisterView(kTrackViewIndex, &kFakeView);
    ResetView();
    // On a 25-row screen the status window takes rows 19 to 21, columns 1 to 78, and the position
    // window rows 22 and 23 at full width. The row and cell helpers below repeat these offsets and
    // must change with them.
    SetStatusWindow(MakeWindow(3, 78, ScreenRows - 6, 1, kStatLine));
    SetPosWindow(MakeWindow(2, 80, ScreenRows - 3, 0, kPosWin));
    ASSERT_NE(StatusWindow(), nullptr);
    ASSERT_NE(PosWindow(), nullptr);
    StatusCreate();
    StatusSetGoto(Goto);
    ASSERT_TRUE(PosWinCreate());
    // Linked only after the resets, with the list cleared below, so that a test finds just the
    // calls it caused itself.
    SetKernelTimeLink(&kFakeKernel);
    SetDialogFieldLink(&kSongFieldLink);
    gKernelCalls.clear();
    // From here on allocations move blocks, which shows up code that keeps a pointer across one.
    // TearDown turns this off before anything else.
    heapSetDebugMove(true);
}

void UiTest::TearDown() {
    heapSetDebugMove(false);
    // The links and the goto handler are withdrawn before the windows they serve are deleted, and
    // the stored window pointers are cleared after that.
    SetDialogFieldLink(nullptr);
    SetKernelTimeLink(nullptr);
    StatusSetGoto(nullptr);
    StatusDelete();
    PosWinDelete();
    SetStatusWindow(nullptr);
    SetPosWindow(nullptr);
    RegisterView(kTrackViewIndex, nullptr);
    FreeAllTracks(gSongStore);
    ClearClipboard();
    FreeTempoMap(gTempoMap);
    FreeMeterMap(gMeterMap);
    SetSongFileName("");
    ResetPunch();
    SetTransport(TransportState::Stopped);
    ScreenTest::TearDown();
}

// The window begins at screen column 1 and is 78 wide, hence the cut. Row 0 is screen row 19 when
// the screen has 25 rows.
std::string StatusRow(int row) { return ScreenRow(ScreenRows - 6 + row).substr(1, 78); }
std::string PosRow(int row) { return ScreenRow(ScreenRows - 3 + row); }
Cell StatusCell(int row, int col) { return HeadlessCell(ScreenRows - 6 + row, 1 + col); }
Cell PosCell(int row, int col) { return HeadlessCell(ScreenRows - 3 + row, col); }
int PosScreenRow(int row) { return ScreenRows - 3 + row; }

bool MouseAt(int screenRow, int screenCol, int button, int clicks, bool (*fn)()) {
    for (int i = 0; i < clicks; ++i) {
        MouseDrvEvent(MouseAction::Press, button, screenRow, screenCol, 0);
        MouseDrvEvent(MouseAction::Release, button, screenRow, screenCol, 0);
    }
    // The narrowed mask holds for this one wait; it is popped before fn runs, so the handler sees
    // the mask the test had.
    EventMaskPush();
    EventMaskSet(kEventLeftDown | kEventRightDown);  // keys typed for a dialog wait
    int k = EventWait();
    EventMaskPop();
    // -1 means that the wait ended on the mouse event and not on a key.
    EXPECT_EQ(k, -1);
    bool used = fn();
    // What the handler did not take is not left for the next test.
    MouseDrvDiscard(0);
    MouseDrvDiscard(1);
    return used;
}

namespace {
void RecordViewSend(int port, int status, int data1, int data2) { gViewSent.push_back({port, status, data1, data2}); }
}  // namespace

void ViewTest::SetUp() {
    UiTest::SetUp();
    gCurrentTrack = 0;
    gStartup.spaceToViews = false;
    BiosSetShiftState(0);
    gViewSent.clear();
    ViewSetSender(RecordViewSend);
    SetFrameWindow(WinCreate(0, 0, 0, 0));
    ASSERT_NE(FrameWindow(), nullptr);
    WinClear(FrameWindow());
    // On 25 rows this is 16 rows from row 2, so rows 2 to 17; row 18 stays free above the status
    // window at 19.
    SetViewWindow(WinCreate(ScreenRows - 9, 78, 2, 1));
    ASSERT_NE(ViewWindow(), nullptr);
    gSongStore.now = 0;
}

void ViewTest::TearDown() {
    // The view's windows are deleted before the base fixture ends the screen, and the stored
    // pointers are cleared so that none outlives its window.
    WinDelete(ViewWindow());
    WinDelete(FrameWindow());
    SetViewWindow(nullptr);
    SetFrameWindow(nullptr);
    ViewSetSender(nullptr);
    UiTest::TearDown();
}
