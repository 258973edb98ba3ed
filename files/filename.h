// The current file name: the work file that Save writes and whose name the
// status window shows.  An empty name means the song has none, and Save
// then asks for one.
//
// The name is kept as the user's path, in the case it was typed; only the
// display upper-cases it.  Changing it asks the status window to redraw its
// name item.
#pragma once

#include <climits>

extern char gSongFileName[PATH_MAX];

// Sets the name (null or "" forgets it); false, leaving the old name, when
// the path does not fit.
bool SetSongFileName(const char* path);
// The name without its directory; "" when the song has none.
const char* SongFileBaseName();
