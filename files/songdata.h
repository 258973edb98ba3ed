// The song as a whole: setting up and clearing every structure a song is
// made of, whichever folder keeps it (tracks, maps, real-time settings,
// banks, regions, comments).  The song file and work file code both clear
// the song this way, so neither needs the other for it.
#pragma once

// Start-up, once the heap exists: every song structure set up as a new song.
void StartSongData();

// Clears the song to a new song: tracks, song state, tempo and meter maps,
// real-time settings, punch window, key signature, frame rate and offset,
// comments, sysx banks and regions; clears the modified flag.
void ClearSongData();
