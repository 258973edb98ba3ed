// The song's side of the dialog fields (see fieldlink.h).
#include "ui/fieldlink.h"

#include "core/meter.h"
#include "core/song.h"
#include "core/tempo.h"
#include "realtime/kernel.h"
#include "realtime/liverec.h"
#include "realtime/transport.h"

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

// Notes for a pitch field: a record buffer of two Events behind the open
// record gate, closed and opened again each time it holds an event.
Stream gNoteInput;

bool OpenNoteBuffer() {
    if (!OpenLiveRecord(gNoteInput, 2, 0)) return false;
    KernelSetRecordGate(true);
    return true;
}

void CloseNoteBuffer() {
    KernelSetRecordGate(false);
    CloseLiveRecord(gNoteInput);
    FreeStream(gNoteInput);
}

int OpenNoteInput() {
    if (!InterfacePresent() || !KernelInstalled() || !Idle() || RecordOpen()) return -1;
    return OpenNoteBuffer() ? 1 : 0;
}

int TakeNote() {
    if (RecordCount() == 0) return -1;
    // The gate is closed while the buffer is changed, so that the record
    // routine never sees it half made.
    KernelSetRecordGate(false);
    uint16_t n = CloseLiveRecord(gNoteInput);
    int key = -1;
    const Event* e = StreamEvents(gNoteInput);
    for (uint16_t i = 0; i < n; ++i)
        if (e[i].Kind() == kNote) key = e[i].data1;
    FreeStream(gNoteInput);
    if (!OpenNoteBuffer()) return key;
    return key;
}

void CloseNoteInput() {
    if (RecordOpen()) CloseNoteBuffer();
}

}  // namespace

const DialogFieldLink kSongFieldLink = {SongTimeText, SongReadTime, SongNextMeasure, SongPrevMeasure,
                                        SongNow,      SongFrom,     SongThru,        PitchName,
                                        ParsePitch,   OpenNoteInput, TakeNote,       CloseNoteInput};
