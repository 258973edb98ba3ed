// The main windows, the menu bar and the view table (see mainwin.h).
#include "ui/mainwin.h"

#include <initializer_list>

#include "screen/menu.h"
#include "screen/message.h"
#include "screen/screen.h"

namespace {

// Owns the main windows, the menu bar and the table of views, and passes each view operation on to
// the current view. MainWindowsCreate lays a full-screen frame window first and the four working
// windows after it; MainWindowsDelete takes them down in the reverse order. Views put their
// operations into gViews, and the forwarding calls look them up through gCurrentView, doing
// nothing when that slot is empty, except ViewRun, which needs a registered view. SwitchView
// closes the old view before it opens the new one, and the windows must exist before either.
Window* gViewWin = nullptr;
Window* gStatusWin = nullptr;
Window* gPosWin = nullptr;
Window* gMessageWin = nullptr;
Window* gFrameWin = nullptr;
MenuBar gMenuBar;
int gCurrentView = kTrackViewIndex;
const ViewOps* gViews[kViewCount];

// The two boxes share row r - 7. With 25 rows they cover rows 1 to 18 and 18 to 22, which leaves
// rows 2 to 17 inside for the view window and 19 to 21 for the status window.
void DrawFrames() {
    const ColorSet& c = gColorSets[kFrame];
    WinSetColors(c.normal, c.bg, gFrameWin);
    WinClear(gFrameWin);
    int r = ScreenRows;
    WinBox(gFrameWin, 1, r - 7, 0, ScreenCols - 1, 'S', 0);
    WinBox(gFrameWin, r - 7, r - 3, 0, ScreenCols - 1, 'S', 0);
    // Where the two boxes meet the side lines become T pieces.
    WinPrintfAt(gFrameWin, r - 7, 0, "%c", 195);
    WinPrintfAt(gFrameWin, r - 7, ScreenCols - 1, "%c", 180);
}

Window* MakeWindow(int rows, int cols, int top, int left, int set, bool scroll) {
    Window* w = WinCreate(rows, cols, top, left);
    if (!w) return nullptr;
    const ColorSet& c = gColorSets[set];
    WinSetColors(c.normal, c.bg, w);
    if (!scroll) w->flags &= uint8_t(~kWinScroll);
    WinClear(w);
    return w;
}

}  // namespace

Window* ViewWindow() { return gViewWin; }
Window* StatusWindow() { return gStatusWin; }
Window* PosWindow() { return gPosWin; }
Window* MessageWindow() { return gMessageWin; }
Window* FrameWindow() { return gFrameWin; }
void SetViewWindow(Window* w) { gViewWin = w; }
void SetStatusWindow(Window* w) { gStatusWin = w; }
void SetPosWindow(Window* w) { gPosWin = w; }
void SetMessageWindow(Window* w) { gMessageWin = w; }
void SetFrameWindow(Window* w) { gFrameWin = w; }

MenuBar& MainMenuBar() { return gMenuBar; }

// On failure the windows already made stay in their globals, where MainWindowsDelete, which skips
// nulls, can still release them.
bool MainWindowsCreate() {
    int r = ScreenRows;
    gFrameWin = MakeWindow(r, ScreenCols, 0, 0, kFrame, false);
    if (!gFrameWin) return false;
    DrawFrames();
    gViewWin = MakeWindow(r - 9, 78, 2, 1, kViewBody, false);
    gStatusWin = MakeWindow(3, 78, r - 6, 1, kStatLine, false);
    gPosWin = MakeWindow(2, 80, r - 3, 0, kPosWin, false);
    gMessageWin = MakeWindow(1, 80, r - 1, 0, kStatLine, false);
    if (!gViewWin || !gStatusWin || !gPosWin || !gMessageWin) return false;
    gMessageWin->flags |= kWinKeepCursor;
    StatusLineSet(gMessageWin);
    return true;
}

void MainWindowsDelete() {
    // The status line lets go of the message window before that window is deleted.
    StatusLineSet(nullptr);
    for (Window** w : {&gMessageWin, &gPosWin, &gStatusWin, &gViewWin, &gFrameWin}) {
        if (*w) WinDelete(*w);
        *w = nullptr;
    }
}

// Only the pointer is kept, so the table must live as long as the view can be used. An index out
// of range is ignored.
void RegisterView(int index, const ViewOps* ops) {
    if (index >= 0 && index < kViewCount) gViews[index] = ops;
}

bool ViewIsOpenable(int v) { return v >= 0 && v < kViewCount && gViews[v]; }
int CurrentView() { return gCurrentView; }
void ResetView() { gCurrentView = kTrackViewIndex; }

void ViewHeader(const char* text) {
    if (!gFrameWin) return;
    const ColorSet& c = gColorSets[kFrame];
    WinSetColors(c.normal, c.bg, gFrameWin);
    // The line is drawn afresh first, so that a shorter header leaves nothing of a longer one. The
    // text is cut to the columns between the corners.
    for (int col = 1; col < WinCols(gFrameWin) - 1; ++col) WinPrintfAt(gFrameWin, 1, col, "%c", 196);
    WinPrintfAt(gFrameWin, 1, 1, "%.*s", WinCols(gFrameWin) - 2, text);
    // The frame lies under every other window and holds the views' controls
    // (their scroll bars): the whole screen is composed again.
    ScreenRedraw();
}

bool ViewOpen() {
    // The view draws its header, which composes the whole screen again, so
    // the controls it puts on the frame (its scroll bar) show too.
    return ViewIsOpenable(gCurrentView) && gViews[gCurrentView]->open();
}
void ViewClose() {
    if (ViewIsOpenable(gCurrentView)) gViews[gCurrentView]->close();
}
void ViewRedraw() {
    if (ViewIsOpenable(gCurrentView)) gViews[gCurrentView]->redraw();
}
void ViewRedrawRow() {
    if (ViewIsOpenable(gCurrentView)) gViews[gCurrentView]->redrawRow();
}
void ViewTrackDown() {
    if (ViewIsOpenable(gCurrentView) && gViews[gCurrentView]->trackDown) gViews[gCurrentView]->trackDown();
}
int16_t ViewRun() { return gViews[gCurrentView]->run(); }

void SwitchView(int view) {
    if (view == gCurrentView) return;
    // Checked before anything is closed, so a view without operations leaves the current one open.
    if (!ViewIsOpenable(view)) {
        NotImplemented();
        return;
    }
    int old = gCurrentView;
    ViewClose();
    gCurrentView = view;
    // When the new view cannot open, the old index is put back and the old view reopened; the
    // menu's check marks have not been touched yet.
    if (!ViewOpen()) {
        gCurrentView = old;
        ViewOpen();
        return;
    }
    for (int v = 0; v < kViewCount; ++v) MenuSetChecked(kMenuView, v, v == view, &gMenuBar);
}
