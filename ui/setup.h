// The configuration setup that `wrenpro -S` runs before the title screen:
// a full-screen menu that edits the eight colour sets (with a live sample),
// the default work-file directory and the MIDI driver's parameter list, and
// saves them: colours and directory into the configuration file (every
// other line of it kept), the parameters into the driver file itself.
//
// The colours are changed in place, in gConfig and in the screen's colour
// sets, so the sequencer starts with them; the directory in gConfig.  The
// driver file is written only when a parameter changed, and a failed write
// leaves the file as it was and the change pending for the next save.
#pragma once

// Returns when the user chooses "C" (start the sequencer); "Q" ends the
// program with exit status 0.
void RunSetup();
