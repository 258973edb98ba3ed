// The striper's screen and keys: the menu window at the bottom, the two
// status lines, the format and offset windows, and the main-loop pass that
// services the driver and redraws the status lines.
//
// The driver's handlers run inside the main-loop call (CapiService), so the
// state changes only in the program's one thread.  The menu shows only the
// entries that apply; a key that does not apply beeps.
#pragma once

#include "striper/stripstate.h"

StriperState& Striper();
// Forgets everything (tests): the state as at start, no windows.
void StriperReset();

// Installs the two handlers with the driver.
void StriperInstallHandlers();
// Makes and draws the windows; false when one cannot be made.
bool StriperOpenWindows();
void StriperCloseWindows();

// One pass of the main loop without the key: the driver's main-loop call
// (whose flag alternates while the calls succeed) and the status lines.
void StriperPass();
// One key (letters in either case).
void StriperKey(int key);
// The main loop, until Q.
void StriperRun();
