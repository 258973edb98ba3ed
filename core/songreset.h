// The song core back to a new song: the one step that spans the track
// table, the undo store and the tempo and meter maps, kept above all of
// them so that none of those modules needs another for it.
#pragma once

// Frees every track, clears the undo, resets the tempo and meter maps (sent
// to the kernel), From, Thru and the current tempo ratio, and clears the
// modified flag (the status display is asked for its changed mark).
void ClearSong();
