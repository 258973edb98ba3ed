// The song's side of the dialog fields (see fieldlink.h).
#include "ui/fieldlink.h"

#include "core/meter.h"
#include "core/song.h"
#include "core/tempo.h"

namespace {

const char* SongTimeText(uint32_t ticks) { return FormatTime(gTempoMap, gMeterMap, ticks); }

bool SongReadTime(const char* text, uint32_t* ticks) {
    uint32_t measure, beat, tick;
    if (!ParseTime(gTempoMap, gMeterMap, text, &measure, &beat, &tick)) return false;
    *ticks = MbtToTicks(gMeterMap, measure, beat, tick);
    return true;
}

uint32_t SongNextMeasure(uint32_t ticks) { return NextMeasure(gMeterMap, ticks); }
uint32_t SongPrevMeasure(uint32_t ticks) { return PrevMeasure(gMeterMap, ticks); }
uint32_t SongNow() { return gSong.now; }
uint32_t SongFrom() { return gSong.from; }
uint32_t SongThru() { return gSong.thru; }

}  // namespace

const DialogFieldLink kSongFieldLink = {SongTimeText, SongReadTime, SongNextMeasure, SongPrevMeasure, SongNow,
                                        SongFrom,     SongThru,     PitchName,       ParsePitch};
