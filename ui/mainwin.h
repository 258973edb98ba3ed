// The main screen's parts that every command and view draws on: the main
// windows, the menu bar, and the four views behind one table of operations.
//
// Exactly one view is open at any time; the current view changes only
// through SwitchView.  Every change to the song is followed by ViewRedraw.
// The command loop (procmd.h) makes these windows and runs the views; the
// views, the status and position windows and the menu commands only use
// them, so nothing here calls up into a command.
#pragma once

#include <cstdint>

struct Window;
struct MenuBar;

// A view: the track, event, measure and note views each give one.
struct ViewOps {
    const char* name;
    bool (*open)();        // false when it cannot make its windows
    void (*close)();
    void (*redraw)();      // the whole view, after any change to the song
    void (*redrawRow)();   // the cursor row only
    int16_t (*run)();      // the key loop; returns the first key it does not use
    void (*trackDown)();   // cursor one track down (track and measure views), may be null
};

enum ViewIndex { kTrackViewIndex = 0, kEventViewIndex = 1, kMeasureViewIndex = 2, kNoteViewIndex = 3, kViewCount = 4 };

// The menus of the bar, in their order.
enum MenuIndex {
    kMenuFile,
    kMenuRealtime,
    kMenuMark,
    kMenuGoTo,
    kMenuEdit,
    kMenuTrack,
    kMenuView,
    kMenuSettings,
    kMenuKeyMacro,
    kMenuCount
};

// The main windows (made by MainWindowsCreate; null before).
Window* ViewWindow();      // (R − 9) × 78 at row 2, column 1, framed
Window* StatusWindow();    // 3 × 78 at row R − 6, column 1, framed
Window* PosWindow();       // 2 × 80 at row R − 3
Window* MessageWindow();   // 1 × 80 at row R − 1
Window* FrameWindow();     // the background with the frames
// Each window alone, for the tests and benchmarks that draw one part of the
// screen (the caller makes and deletes the window).
void SetViewWindow(Window* w);
void SetStatusWindow(Window* w);
void SetPosWindow(Window* w);
void SetMessageWindow(Window* w);
void SetFrameWindow(Window* w);

// The menu bar (the command loop builds its tree and makes it).
MenuBar& MainMenuBar();

// Lays out the windows and draws the frames; false when memory is short.
bool MainWindowsCreate();
// Deletes them again (the menu bar must be deleted first).
void MainWindowsDelete();

// The view table: each view registers its operations.
void RegisterView(int index, const ViewOps* ops);
// Whether the view has registered operations.
bool ViewIsOpenable(int view);
// The current view (a ViewIndex).
int CurrentView();
void SwitchView(int view);
// The track view becomes the current one, nothing closed or opened (the
// command loop after an unknown view; the tests).
void ResetView();

// Forwarded to the current view.
bool ViewOpen();
void ViewClose();
void ViewRedraw();
void ViewRedrawRow();
void ViewTrackDown();
// The current view's key loop; the view must be openable.
int16_t ViewRun();

// Draws a view's header on the frame line above the view window.
void ViewHeader(const char* text);
