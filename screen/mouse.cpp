// The mouse (see mouse.h).
#include "screen/mouse.h"

#include "core/heapmem.h"
#include "platform/keyboard.h"
#include "platform/mousedrv.h"
#include "platform/ticks.h"
#include "screen/surface.h"

namespace {

// Answers questions about the mouse by first taking in waiting input with KeyboardPump and then
// asking the driver. Until MouseInit has found a driver with buttons, gPresent is false and the
// button queries answer 0 without reaching it. MouseButton records the cell of each press it
// finds, and the position queries return that cell when not asked for the live one.
bool gWanted = true;
bool gPresent = false;
int gButtons = 0;
int gRow = -1, gCol = -1;  // recorded by the last MouseButton that found a button down
int gDoubleClick = 6;
// The one saved driver state, owned here; null when there is none.
void* gSaved = nullptr;

}  // namespace

// Read only by MouseInit, so it must be set before that call to have an effect.
void MouseSetWanted(bool wanted) { gWanted = wanted; }

int MouseInit() {
    gPresent = false;
    if (!gWanted) return 0;
    // A driver that resets but reports no buttons counts as no mouse.
    if (!MouseDrvReset(&gButtons) || gButtons == 0) return 0;
    gPresent = true;
    MouseDrvShow();
    return 1;
}

void MouseClose() {
    MouseDrvClose();
    gPresent = false;
}

bool MousePresent() { return gPresent; }

void MouseShow() {
    if (gPresent) MouseDrvShow();
}

void MouseHide() {
    if (gPresent) MouseDrvHide();
}

int MouseButton(int b) {
    if (!gPresent) return 0;
    KeyboardPump(0);
    int row, col;
    bool down = MouseDrvButton(b, &row, &col);
    if (down) {
        // Recorded only on a press, so the cell of a click can still be asked for after the
        // release.
        gRow = row;
        gCol = col;
        BiosSetShiftState(MouseDrvShifts());
    }
    return down ? 1 : 0;
}

int MouseHeld(int b) {
    if (!gPresent) return 0;
    KeyboardPump(0);
    return MouseDrvPeekButton(b) ? 1 : 0;
}

namespace {
// The counts take in every report there is.
void PumpAll() {
    // Pumps until nothing more is taken in; a single call could leave later presses uncounted.
    while (KeyboardPump(0)) {
    }
}
}  // namespace

int MousePresses(int b) {
    if (!gPresent) return 0;
    PumpAll();
    return MouseDrvPresses(b);
}

int MouseReleases(int b) {
    if (!gPresent) return 0;
    PumpAll();
    return MouseDrvReleases(b);
}

// Works in two calls: arm at the first click, then call with arm false. The second call blocks for
// the full double-click time and then checks whether another press was counted.
int MouseDoubleClick(int b, bool arm) {
    if (!gPresent) return 0;
    if (arm) {
        MouseDrvArmPresses(b);
        return 0;
    }
    WaitTicks(gDoubleClick);
    if (MouseDrvPresses(b) == 0) return 0;
    // The second click has been taken as the double click.
    MouseDrvDiscard(b);
    return 1;
}

int MouseGetDoubleClickTime() { return gDoubleClick; }
void MouseSetDoubleClickTime(int ticks) { gDoubleClick = ticks; }

void MouseScreenPos(bool live, int* row, int* col) {
    if (live) {
        KeyboardPump(0);
        MouseDrvPosition(row, col);
    } else {
        *row = gRow;
        *col = gCol;
    }
}

// lastCol is inclusive. With left 10 and lastCol 19, screen column 15 gives 5, while column 30
// gives 20 and so -1.
int MouseWinCol(bool live, const Window* w) {
    if (!gPresent || !w) return -1;
    int row, col;
    MouseScreenPos(live, &row, &col);
    int c = col - w->left;
    return c < 0 || c > w->lastCol ? -1 : c;
}

int MouseWinRow(bool live, const Window* w) {
    if (!gPresent || !w) return -1;
    int row, col;
    MouseScreenPos(live, &row, &col);
    int r = row - w->top;
    return r < 0 || r > w->lastRow ? -1 : r;
}

int MouseInWindow(bool live, const Window* w) {
    return MouseWinCol(live, w) >= 0 && MouseWinRow(live, w) >= 0 ? 1 : 0;
}

int MouseMoved() {
    if (!gPresent) return 0;
    KeyboardPump(0);
    return MouseDrvMoved() ? 1 : 0;
}

// The terminal's pointer cannot be moved by the program; the driver's
// position follows, until the next report from the terminal.
void MouseSetPos(const Window* w, int row, int col) {
    // Turns window coordinates into a screen cell; w must not be null here.
    if (gPresent) MouseDrvSetPos(w->top + row, w->left + col);
}

void MouseConfine(int top, int left, int bottom, int right) {
    if (gPresent) MouseDrvConfine(top, left, bottom, right);
}

void MouseConfineToWindow(const Window* w) {
    // Null means the whole screen; on 25 by 80 the inclusive limits are 0, 0, 24, 79.
    if (!w)
        MouseConfine(0, 0, ScreenRows - 1, ScreenCols - 1);
    else
        MouseConfine(w->top, w->left, w->top + w->lastRow, w->left + w->lastCol);
}

int MouseSaveState() {
    if (!gPresent) return 0;
    // There is a single slot: a new save discards the earlier state, even if the allocation then
    // fails.
    if (gSaved) freeFixed(gSaved);
    gSaved = allocFixed(uint32_t(MouseDrvStateSize()));
    if (!gSaved) return 0;
    MouseDrvSaveState(gSaved);
    return 1;
}

// Uses the saved state up, so a second restore without a new save answers 0.
int MouseRestoreState() {
    if (!gSaved) return 0;
    MouseDrvRestoreState(gSaved);
    freeFixed(gSaved);
    gSaved = nullptr;
    return 1;
}
