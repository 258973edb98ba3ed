// Writes to the song outside core, checked when the program is compiled:
// built once with each WRITE case by the test list; case 0 (reading the
// song and changing it through core's operations) must compile, every
// other case (a write through gSong) must fail to compile.
#include "core/song.h"

void Run() {
    uint32_t now = gSong.now;
    const Track& t = gSong.tracks[0];
    SetSongNow(now + 1);
    SetFromThru(gSong.from, gSong.thru);
    SetMuted(0, !(t.flags & kTrackMuted));
    Stream& events = TrackEvents(0);
    (void)events;
#if WRITE == 1
    gSong.now = 0;  // an assignment to a member
#elif WRITE == 2
    Stream& s = gSong.tracks[0].events;  // a reference to write through
    (void)s;
#elif WRITE == 3
    ResetAllTracks(gSong);  // a mutating call
#endif
}
