// The song as a whole (see songdata.h).
#include "files/songdata.h"

#include "core/meter.h"
#include "core/song.h"
#include "core/songreset.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "edit/region.h"
#include "files/comments.h"
#include "realtime/markers.h"
#include "realtime/record.h"
#include "realtime/settings.h"
#include "sysx/sysx.h"

// Sets up and clears the whole song. Setup first runs the Init calls for the tracks, maps and
// banks, then the same clearing a later new song gets, so both end in one state.
void StartSongData() {
    InitSong();
    InitBanks();
    ClearRegions();
    InitTempoMap(gTempoMap, kDefaultTempo, false);
    InitMeterMap(gMeterMap, 4, 2, false);
    ResetComments();
    ClearSongData();
}

void ClearSongData() {
    ClearSong();
    ResetTempoMap(gTempoMap, false);
    ResetMeterMap(gMeterMap, false);
    SetFrameRate(30);
    SetSmpteOffset(0);
    ResetRealtimeSettings();
    ResetPunch();
    gMultiTake = false;
    SetKeySignature(0);
    ResetComments();
    ClearBanks(0, kSysxBanks - 1);
    ClearRegions();
    RecountSelected();
    // Cleared last, so that no step above can leave a new song marked as modified.
    gSongModified = false;
}
