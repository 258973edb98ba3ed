// Writes to the song and its tempo and meter maps outside core, checked
// when the program is compiled: built once with each WRITE case by the
// test list; case 0 (reading the song and the maps and changing them
// through core's operations) must compile, every other case (a write
// through gSong, gTempoMap or gMeterMap) must fail to compile.
#include "core/meter.h"
#include "core/song.h"
#include "core/tempo.h"

void Run() {
    uint32_t now = gSong.now;
    const Track& t = gSong.tracks[0];
    SetSongNow(now + 1);
    SetFromThru(gSong.from, gSong.thru);
    SetMuted(0, !(t.flags & kTrackMuted));
    Stream& events = TrackEvents(0);
    (void)events;
    uint16_t tempo = TempoEntries(gTempoMap)[0].tempo;
    SetTempoAt(now, tempo, false);
    InsertTempo(MeasureStart(gMeterMap, now), TempoAt(gTempoMap, now), false);
    ScaleTempi(0, gTempoMap.count - 1, 1, 1);
    SetMeterAt(now, MeterEntries(gMeterMap)[0].numerator, DenominatorAt(gMeterMap, now), false);
    DeleteMeter(gMeterMap.count - 1);
#if WRITE == 1
    gSong.now = 0;  // an assignment to a member
#elif WRITE == 2
    Stream& s = gSong.tracks[0].events;  // a reference to write through
    (void)s;
#elif WRITE == 3
    ResetAllTracks(gSong);  // a mutating call
#elif WRITE == 4
    gTempoMap.count = 1;  // an assignment to a member of the tempo map
#elif WRITE == 5
    TempoEntries(gTempoMap)[0].tempo = 12000;  // an entry written in place
#elif WRITE == 6
    SetTempoAt(gTempoMap, 0, 12000, false);  // a map operation handed the song's map
#elif WRITE == 7
    gMeterMap.count = 1;  // an assignment to a member of the meter map
#elif WRITE == 8
    MeterEntries(gMeterMap)[0].numerator = 3;  // an entry written in place
#elif WRITE == 9
    RecalcMeterMap(gMeterMap, 0);  // a map operation handed the song's map
#endif
}
