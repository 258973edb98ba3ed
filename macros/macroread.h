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
// A key typed on the keyboard while macros play stops them all (it is
// taken, not delivered, and the message line says so): macros never wait
// for the user, so such a key is a wish to stop, and a macro that plays
// itself as its last key would otherwise play for ever.
#pragma once

#include <cstdint>

int16_t MacroReadKey();
int MacroKeyReady();
bool MacroLiteral();
// Leaves literal mode and forgets a pending backquote (tests, start-up).
void MacroReaderReset();
