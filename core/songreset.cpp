// The song core back to a new song (see songreset.h).
#include "core/songreset.h"

#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "core/undo.h"

void ClearSong() {
    FreeAllTracks(gSongStore);
    ClearUndo();
    ResetTempoMap(gTempoMap, true);
    ResetMeterMap(gMeterMap, true);
    ResetSongSettings();
    RecountSelected();
    gSongModified = false;
    gStatusDirty |= StatusItems::Changed;
}
