// The timebase and the rescale of the song (see timebase.h).
//
// A rescale converts every time the song holds, in the order of the steps
// below.  Each part of the song that keeps times owns one step; a part that
// is added later adds its step to the table and nothing else changes.
#include "core/timebase.h"

#include <algorithm>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "core/timelink.h"
#include "core/undo.h"

namespace {

constexpr const char* kModule = "timebase";
RescaleHook gRescaleHook = nullptr;

// The latest event time of all tracks, which a rescale must keep in 24 bits.
uint32_t LatestEventTime() {
    uint32_t latest = 0;
    for (const Track& t : gSong.tracks) {
        if (t.events.count == 0) continue;
        latest = std::max(latest, StreamEvents(t.events)[t.events.count - 1].Time());
    }
    return latest;
}

void RescaleTracks(uint32_t a, uint32_t b) {
    for (const Track& t : gSong.tracks)
        if (t.events.count) RescaleStream(t.events, a, b);
}

// The meter map's ticks follow from its measures, so recomputing them at the
// new timebase is the whole conversion.
void RescaleMaps(uint32_t a, uint32_t b) {
    RecalcMeterMap(gMeterMap, 0);
    ScaleTempoMap(gTempoMap, a, b);
}

void RescaleSongTimes(uint32_t a, uint32_t b) {
    Song& s = gSongStore;
    s.from = ScaleTicks(s.from, a, b);
    s.thru = ScaleTicks(s.thru, a, b);
    s.now = ScaleTicks(s.now, a, b);
    s.shuttleRewind = ScaleTicks(s.shuttleRewind, a, b);
    s.shuttleStop = ScaleTicks(s.shuttleStop, a, b);
    ComputeEndTime();
}

void RescaleOutside(uint32_t a, uint32_t b) {
    if (gRescaleHook) gRescaleHook(a, b);
}

// The undo copies and a Cut's times are in the old ticks.
void ClearUndoHistory(uint32_t, uint32_t) { ClearUndo(); }

// The steps of a rescale.  Still to be added by the part that holds it: the
// duration given to new notes in the note view.
void (*const kRescaleSteps[])(uint32_t a, uint32_t b) = {
    RescaleTracks,
    RescaleMaps,
    RescaleSongTimes,
    RescaleOutside,
    ClearUndoHistory,
};

void RescaleSong(uint32_t a, uint32_t b) {
    for (auto step : kRescaleSteps) step(a, b);
    MarkSongModified();
    gStatusDirty |= StatusItems::Tempo | StatusItems::Meter;
}

}  // namespace

void SetRescaleHook(RescaleHook hook) { gRescaleHook = hook; }

void RescaleStream(const Stream& s, uint32_t a, uint32_t b) {
    Event* e = StreamEvents(s);
    for (uint32_t i = 0; i < s.count; ++i) {
        e[i].SetTime(std::min<uint32_t>(ScaleTicks(e[i].Time(), a, b), kTimeMask));
        e[i].dur = uint16_t(std::min<uint32_t>(ScaleTicks(e[i].dur, a, b), 0xFFFF));
    }
}

bool SetTimebase(int value, bool rescale) {
    if (!TimebaseAllowed(value)) return false;
    uint32_t a = uint32_t(gTimebase), b = uint32_t(value);
    rescale = rescale && a != b;
    if (rescale && ScaleTicks(LatestEventTime(), a, b) > kTimeMask) return false;
    if (!KernelAcceptTimebase(value)) return false;
    gTimebase = int16_t(value);
    if (rescale)
        RescaleSong(a, b);
    else
        RecalcMeterMap(gMeterMap, 0);  // beat lengths follow the timebase
    SendTempoAt(gTempoMap, gSong.now, true);  // the kernel recomputes its clock step
    return true;
}

int TimebaseChoiceIndex() {
    for (int i = 0; i < kTimebaseChoiceCount; ++i)
        if (kTimebaseChoices[i] == gTimebase) return i;
    InternalError("Strange timebase - assuming 120", kModule, __LINE__);
    for (int i = 0; i < kTimebaseChoiceCount; ++i)
        if (kTimebaseChoices[i] == kDefaultTimebase) return i;
    return 0;
}

bool ChooseTimebase(int (*pick)(int preselected)) {
    int choice = pick(TimebaseChoiceIndex());
    if (choice < 0 || choice >= kTimebaseChoiceCount) return false;
    if (kTimebaseChoices[choice] == gTimebase) return false;
    if (!SetTimebase(kTimebaseChoices[choice], true)) {
        ReportError("Sorry", "Cannot support that timebase on your system");
        return false;
    }
    return true;
}
