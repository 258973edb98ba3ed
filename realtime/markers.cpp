// Markers and punch window (see markers.h).
#include "realtime/markers.h"

#include "core/song.h"

PunchSettings gPunch = {false, 0, 0};

void ResetPunch() { gPunch = PunchSettings{false, 0, 0}; }

// With Thru at 480, t = 960 passes 960 for both markers.
void SetFrom(uint32_t t) { SetFromThru(t, gSong.thru < t ? t : gSong.thru); }

// With From at 960, t = 480 passes 480 twice, never a reversed pair.
void SetThru(uint32_t t) { SetFromThru(gSong.from > t ? t : gSong.from, t); }
