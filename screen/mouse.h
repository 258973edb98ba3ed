// The mouse side of input, as the program asks it of the mouse driver
// (platform/mousedrv.h): buttons, presses, the pointer's cell relative to
// windows, double clicks, confinement, and saving the driver's state.
// Without a mouse every operation answers 0 (not pressed) or -1.
#pragma once

#include "screen/window.h"

// The enable flag (set by default; the command line can clear it).
void MouseSetWanted(bool wanted);
int MouseInit();
void MouseClose();
bool MousePresent();
void MouseShow();
void MouseHide();

// 1 when button b (0 left, 1 right) is down; records the pointer's cell.
int MouseButton(int b);
// 1 while button b is held, without taking a click that waits.
int MouseHeld(int b);
int MousePresses(int b);
int MouseReleases(int b);
int MouseDoubleClick(int b, bool arm);
int MouseGetDoubleClickTime();
void MouseSetDoubleClickTime(int ticks);

// The pointer relative to w, or -1 outside; live: now, else where the last
// MouseButton found the button down.
int MouseWinCol(bool live, const Window* w);
int MouseWinRow(bool live, const Window* w);
int MouseInWindow(bool live, const Window* w);
// Screen cell of the pointer (live or recorded).
void MouseScreenPos(bool live, int* row, int* col);
int MouseMoved();
void MouseSetPos(const Window* w, int row, int col);
void MouseConfine(int top, int left, int bottom, int right);
void MouseConfineToWindow(const Window* w);
int MouseSaveState();
int MouseRestoreState();
