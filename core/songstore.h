// The song object itself, writable: for core's own song, track, undo and
// timebase modules, and for the tests and benchmarks that build a song by
// hand.  Every other folder reads the song through gSong (core/song.h),
// which is a const view of this object, and changes it through core's
// operations; tests/layers_test.cpp keeps this header out of them.
//
// Only declared here, so that song.cpp can include it without a circle:
// its users include core/song.h for the type.
#pragma once

struct Song;
extern Song gSongStore;
