// The position window and the commands that move Now and the markers: the
// Mark and GoTo menus, the punch-in and auto-shuttle dialogs, and the mouse
// in the position window.
//
// The window shows From, Now (in both time formats) and Thru on its first
// row and a slider for Now on its second.  Each field is written only when
// its text differs from what was last drawn, so redrawing is cheap enough
// for every change of Now.  All positions set here are held to the largest
// event time (16,777,215), so that nothing placed at Now or at a marker can
// fall past the end of an event's time field.
#pragma once

#include <cstdint>

#include "realtime/transport.h"   // gPositionChanged

// Draws the labels and makes the slider on the position window (PosWindow()),
// then every field; false when the slider cannot be made (the fields are
// drawn all the same).
bool PosWinCreate();
// Removes the slider (shutdown, tests).
void PosWinDelete();
// Writes the fields whose text changed and moves the slider.
void PosWinRedraw();
// Makes the next redraw write every field (after the time format, the frame
// rate or a map changed under the same ticks).
void PosWinInvalidate();
// A mouse event offered by the command loop: true when it was used.
bool PosWinMouse();

// Now = t: the position is marked changed, the kernel gets the meter and
// the tempo in force at t when they differ from what it has, and the
// position window is redrawn.
void SetNow(uint32_t t);
// SetNow, then the view follows Now and the status window shows the tempo
// and meter there.
void Goto(uint32_t t);
// The tick "Next measure" goes to from t: the last tick of t's measure, or,
// when t already is that tick, the last tick of the following measure.
uint32_t NextMeasureTarget(uint32_t t);

// Mark menu.
void CmdFromValue();
void CmdThruValue();
void CmdFromNow();
void CmdThruNow();
void CmdFromStart();
void CmdThruEnd();
// GoTo menu.
void CmdGotoTime();
void CmdGotoFrom();
void CmdGotoThru();
void CmdGotoBeginning();
void CmdGotoEnd();
void CmdPrevMeasure();
void CmdNextMeasure();
// Realtime menu.
void CmdPunchValues();
void CmdAutoShuttle();
