// The key reader of the program: every key that a command reads comes
// from here (installed into the event wait).
//
// Keys come from, in order: the base read in literal mode; a key pushed
// back with MacroInjectKey; the playing macros; the base read.  Keys typed
// on the keyboard are recorded while recording is on (keys played from
// macros are not, so a recording that plays a macro holds its hotkey).
// A hotkey expands into its macro while expansion is on; a backquote makes
// the next key plain (the backquote itself is never delivered).  Ctrl-R
// starts or stops recording, Ctrl-P enters literal mode (left with Enter,
// which is delivered), Ctrl-Q asks for a repeat count for the next key.
#pragma once

#include <cstdint>

int16_t MacroReadKey();
int MacroKeyReady();
bool MacroLiteral();
// Leaves literal mode and forgets a pending backquote (tests, start-up).
void MacroReaderReset();
