// The ansi output mode's writer: changed cells as ANSI escape sequences on
// the display's raw byte stream, for terminals that are driven this way.
//
// A cell that does not directly follow the last one written is preceded
// by a cursor position; a change of attribute sends a reset, then bold for
// the intensity bit, blink for bit 7, and the foreground and background
// colours 30-37 and 40-47.  Characters go out as UTF-8.  The caller keeps
// the shadow of what was sent and never writes the bottom-right cell.
#pragma once

#include "platform/display.h"

// Clears the terminal and forgets the last cell and attribute.
void AnsiBegin();
void AnsiCell(int row, int col, Cell c);
void AnsiCursor(int row, int col);
