// Search and Interpolate (see search.h).
#include "edit/search.h"

#include "core/song.h"
#include "core/undo.h"
#include "edit/editask.h"

namespace {

// Finds events that match a filter and rewrites their values from one set of ranges to another.
// Callers reach the two records through SearchRecord and ReplaceRecord, which initialise them on
// first use. FindMatch only reads the streams and reports a time; InterpolateEvents prepares the
// undo, then hands each matching event to Replace, which maps its fields by kind. Times are not
// mapped, so the streams keep their order.
FilterRecord gSearch, gReplace;
bool gSearchReady = false;

void Ready() {
    if (gSearchReady) return;
    FilterReset(gSearch);
    FilterReset(gReplace);
    gSearchReady = true;
}

// A key through its criteria: a replacement min that is a pitch class keeps
// the key's octave and takes the class.
int MapKey(int key, const FilterCriterion& s, const FilterCriterion& r) {
    if (r.min >= 128) return key / 12 * 12 + (r.min - 128);
    int32_t v = MapValue(key, s, r);
    return v < 0 ? 0 : v > 127 ? 127 : v;
}

// An inverted criterion passes values outside its range, and MapValue can carry those past the
// replacement range.
uint8_t Byte7(int32_t v) { return uint8_t(v < 0 ? 0 : v > 127 ? 127 : v); }

void Replace(Event& e, const FilterRecord& s, const FilterRecord& r) {
    auto map = [&](int32_t v, int c) { return MapValue(v, s.c[c], r.c[c]); };
    switch (e.Kind()) {
    case kNote: {
        e.data1 = uint8_t(MapKey(e.data1, s.c[kFltNoteKey], r.c[kFltNoteKey]));
        e.data2 = Byte7(map(e.data2, kFltNoteVel));
        int32_t d = map(e.dur, kFltNoteDur);
        e.dur = uint16_t(d < 0 ? 0 : d > 65535 ? 65535 : d);
        break;
    }
    case kKeyAft:
        e.data1 = uint8_t(MapKey(e.data1, s.c[kFltAftKey], r.c[kFltAftKey]));
        e.data2 = Byte7(map(e.data2, kFltAftVal));
        break;
    case kControl:
        e.data1 = Byte7(map(e.data1, kFltCtlNum));
        e.data2 = Byte7(map(e.data2, kFltCtlVal));
        break;
    case kPatch: e.data1 = Byte7(map(e.data1, kFltPatch)); break;
    case kChanAft: e.data1 = Byte7(map(e.data1, kFltChanAft)); break;
    case kWheel: {
        // The wheel is mapped as one 14-bit number; its two halves mapped apart would lose the
        // carry between them.
        int32_t w = map(Join7(e.data1, e.data2), kFltWheel);
        Split7(w < 0 ? 0 : w > 16383 ? 16383 : w, &e.data1, &e.data2);
        break;
    }
    // Other kinds keep their channel too, as this return passes over the mapping below.
    default: return;
    }
    int32_t ch = map(e.Chan(), kFltChannel);
    e.status = uint8_t((e.status & 0xF0) | (ch < 0 ? 0 : ch > 15 ? 15 : ch));
}

}  // namespace

FilterRecord& SearchRecord() {
    Ready();
    return gSearch;
}

FilterRecord& ReplaceRecord() {
    Ready();
    return gReplace;
}

bool FindMatch(const FilterRecord& search, uint32_t now, bool skipAtNow, uint32_t* found) {
    for (int i = 0; i < kTracks; ++i) {
        if (!TrackIsTarget(i)) continue;
        const Stream& s = gSong.tracks[i].events;
        if (s.count == 0) continue;
        const Event* e = StreamEvents(s);
        const uint32_t start = FindTime(s, now);
        for (uint32_t k = start; k < s.count; ++k) {
            // Only this loop needs the test: the events before start are all earlier than now.
            if (skipAtNow && e[k].Time() == now) continue;
            if (FilterMatch(e[k], search)) {
                *found = e[k].Time();
                return true;
            }
        }
        for (uint32_t k = 0; k < start; ++k) {
            if (FilterMatch(e[k], search)) {
                *found = e[k].Time();
                return true;
            }
        }
    }
    return false;
}

int32_t MapValue(int32_t v, const FilterCriterion& s, const FilterCriterion& r) {
    // An empty search span would divide by zero below.
    if (s.min == s.max || r.min == r.max) return r.min;
    // Linear, with the product in 64 bits and the quotient truncated: searching 40..80 and
    // replacing with 100..0 turns 50 into 100 + 10 * -100 / 40 = 75. Identical ranges give the
    // value back.
    return r.min + int32_t(int64_t(v - s.min) * (r.max - r.min) / (s.max - s.min));
}

bool InterpolateEvents(uint32_t from, uint32_t thru, const FilterRecord& search, const FilterRecord& repl,
                       const char* name) {
    if (PrepareUndo(kUndoTargets, name) == kPrepareCancel) return false;
    for (int i = 0; i < kTracks; ++i) {
        if (!TrackIsTarget(i)) continue;
        uint32_t first, end;
        Event* range;
        if (!TrackRange(i, from, thru, &first, &end, &range)) continue;
        for (uint32_t k = 0; k < end - first; ++k)
            if (FilterMatch(range[k], search)) Replace(range[k], search, repl);
    }
    MarkSongModified();
    return true;
}
