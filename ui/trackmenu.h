// The Track menu: the questions of the track commands, asked in dialogs,
// and the commands themselves (core/trackcmd.h) on the target tracks.
#pragma once

// Runs the Track menu entry with this index (separators included in the
// count, as the menu numbers them).
void TrackMenuCommand(int entry);
