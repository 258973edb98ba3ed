// Markers and punch window (see markers.h).
#include "realtime/markers.h"

#include "core/song.h"

PunchSettings gPunch = {false, 0, 0};

void ResetPunch() { gPunch = PunchSettings{false, 0, 0}; }

void SetFrom(uint32_t t) {
    gSong.from = t;
    // Setting From to 960 over a Thru of 480 lifts Thru to 960, never reversing them.
    if (gSong.thru < gSong.from) gSong.thru = gSong.from;
}

void SetThru(uint32_t t) {
    gSong.thru = t;
    // Equal markers stay as they are.
    if (gSong.from > gSong.thru) gSong.from = gSong.thru;
}
