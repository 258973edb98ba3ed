// The mouse driver: what the DOS mouse driver did for the program, fed by
// the terminal's mouse reports (xterm SGR protocol, cell coordinates).
//
// The driver keeps the live state (pointer cell, buttons held, press and
// release counts, motion since the last motion read) and, for each of the
// two buttons, the queue of press and release transitions that the program
// has not seen yet.  A terminal can deliver a press and its release in the
// same read, long before the program looks; a button test therefore takes
// the oldest unseen transition of that button, so that every click is seen
// as down and then up, in order, at the cell where it happened.  With no
// transition waiting, the test answers the live state.
//
// Button 0 is the left button, 1 the right one; the middle button and the
// wheel are not used.  Positions are screen cells, kept inside the screen
// and the confinement rectangle.
#pragma once

#include <cstddef>
#include <cstdint>

enum class MouseAction { Press, Release, Move };

// Present when a display is open; the button count is 2.
bool MouseDrvReset(int* buttons);
void MouseDrvClose();
bool MouseDrvPresent();

// From the input decoder.  button: 0 left, 1 right, 2 middle, -1 none.
// True when a button went down or up (a transition was queued).
bool MouseDrvEvent(MouseAction a, int button, int row, int col, uint8_t shifts);

// The button's state after its oldest unseen transition (that transition is
// then seen); row and col get the cell where it happened, or the pointer's
// cell when nothing was waiting.
bool MouseDrvButton(int b, int* row, int* col);
// The same answer without taking the transition.
bool MouseDrvPeekButton(int b);
bool MouseDrvPeekMoved();
void MouseDrvPosition(int* row, int* col);
int MouseDrvPresses(int b);   // since the last call
int MouseDrvReleases(int b);  // since the last call
// The press count becomes the number of presses not yet seen.
void MouseDrvArmPresses(int b);
// Forgets the transitions of b not yet seen; the live state stands.
void MouseDrvDiscard(int b);
bool MouseDrvMoved();         // motion since the last call
uint8_t MouseDrvShifts();     // modifiers of the latest transition seen
void MouseDrvSetPos(int row, int col);
void MouseDrvConfine(int top, int left, int bottom, int right);
void MouseDrvShow();
void MouseDrvHide();
void MouseDrvSetMotionReports(bool on);
void MouseDrvSetScreen(int rows, int cols);

// The driver state saved around a shell.
size_t MouseDrvStateSize();
void MouseDrvSaveState(void* buffer);
void MouseDrvRestoreState(const void* buffer);
