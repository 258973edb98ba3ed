// The command loop: the main windows, the menu tree with its accelerators
// and enable rules, the four views behind one table of operations, and the
// dispatch of every key that a view hands back.
//
// Exactly one view is open at any time; the current view changes only
// through SwitchView.  Every change to the song is followed by ViewRedraw.
// While the transport runs, the enable rules keep the commands that change
// song data away from what the playback routine reads.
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

// The main windows (made by ProcmdCreateWindows).
extern Window* gViewWin;      // (R − 9) × 78 at row 2, column 1, framed
extern Window* gStatusWin;    // 3 × 78 at row R − 6, column 1, framed
extern Window* gPosWin;       // 2 × 80 at row R − 3
extern Window* gMessageWin;   // 1 × 80 at row R − 1
extern Window* gFrameWin;     // the background with the frames
extern MenuBar gMenuBar;
extern int gCurrentView;

// Lays out the screen and makes the menu bar; false when memory is short.
bool ProcmdCreateWindows();
// Deletes them again (the view closed, the status buttons and the
// position slider deleted first), for a screen of another size.
void ProcmdDeleteWindows();

// Never returns.
[[noreturn]] void CommandLoop();
bool DispatchKey(int16_t key);
void UpdateMenuStates();
void SwitchView(int view);

// Forwarded to the current view.
bool ViewOpen();
void ViewClose();
void ViewRedraw();
void ViewRedrawRow();
void ViewTrackDown();

void SetUndoLabel(const char* name);
// Draws a view's header on the frame line above the view window.
void ViewHeader(const char* text);
