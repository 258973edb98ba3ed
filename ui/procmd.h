// The command loop: it makes the main windows and the menu tree with its
// accelerators and enable rules, runs the current view and dispatches
// every key that a view hands back.
//
// The windows, the menu bar and the view table it runs are in mainwin.h.
// While the transport runs, the enable rules keep the commands that change
// song data away from what the playback routine reads.
#pragma once

#include <cstdint>

#include "ui/mainwin.h"

// Lays out the screen and makes the menu bar; false when memory is short.
bool ProcmdCreateWindows();
// Deletes them again (the view closed, the status buttons and the
// position slider deleted first), for a screen of another size.
void ProcmdDeleteWindows();

// Never returns.
[[noreturn]] void CommandLoop();
bool DispatchKey(int16_t key);
void UpdateMenuStates();

void SetUndoLabel(const char* name);
