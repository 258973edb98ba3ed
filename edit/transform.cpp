// The transforms (see transform.h).
//
// Each walks each working track's range once, in place.  Times are kept
// inside 24 bits and durations inside 16 bits by holding them at the
// largest value: a wrapped time would jump to the start of the song.
#include "edit/transform.h"

#include <cmath>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/undo.h"
#include "edit/editask.h"
#include "edit/filter.h"
#include "screen/message.h"

namespace {

// Applies the editing commands to the events between From and Thru on the working tracks. A
// command checks its arguments, calls Prepare so that the undo copies exist before the first event
// changes, and finishes with Done. Commands that alter existing events hand a lambda to EachRange,
// which supplies a track's event array and index range; where times move, Resort restores the
// stream's time order. ControllerFill loops over the tracks itself, because it deletes and inserts
// events.
enum DefaultSet { kAllEvents, kNotesOnly };

// The filter replaces the default set rather than narrowing it, so with useFilter a kNotesOnly
// command can be offered other kinds of event. Code that must touch notes alone therefore tests
// Kind() as well.
bool Passes(const Event& e, const TransformRange& r, DefaultSet d) {
    if (r.useFilter) return FilterMatch(e, gEditFilter);
    return d == kAllEvents || e.Kind() == kNote;
}

uint32_t HoldTime(int64_t t) { return t < 0 ? 0 : t > int64_t(kTimeMask) ? kTimeMask : uint32_t(t); }
uint16_t HoldDur(int64_t d) { return d < 0 ? 0 : d > 65535 ? 65535 : uint16_t(d); }

// The shell sort swaps only out-of-order neighbours at each gap, so on a
// stream already in order it changes nothing: one pass finds that out
// faster.
void Resort(Stream& s) {
    const Event* e = StreamEvents(s);
    // Starting at 1 leaves empty and one-event streams alone, and equal times count as in order.
    for (uint32_t i = 1; i < s.count; ++i)
        if (e[i].Time() < e[i - 1].Time()) {
            SortStream(s);
            return;
        }
}

bool Prepare(const TransformRange& r) { return PrepareUndo(kUndoTargets, r.name) != kPrepareCancel; }

// Calls fn(track, events, first, end) for each working track with events
// in the range.
template <class F>
void EachRange(const TransformRange& r, F fn) {
    // The array pointer and the index range are taken once per track, so fn may change or re-sort
    // events but must not insert or delete any.
    for (int i = 0; i < kTracks; ++i) {
        if (!TrackIsTarget(i)) continue;
        uint32_t first, end;
        Event* e;
        if (TrackRange(i, r.from, r.thru, &first, &end, &e))
            fn(TrackEvents(i), StreamEvents(gSong.tracks[i].events), first, end);
    }
}

// endTime asks for the song's end to be worked out again, for edits that may move it; a velocity
// change cannot, and passes false.
void Done(bool endTime) {
    if (endTime) ComputeEndTime();
    MarkSongModified();
}

// The tick where the beat of a time begins; events come in time order, so
// the last beat found usually holds the next event too.
struct BeatCache {
    // With start 1 and end 0 the test in StartOf holds for any t, so the first call always looks
    // the beat up.
    uint32_t start = 1, end = 0;  // [start, end): empty at first
    uint32_t StartOf(uint32_t t) {
        if (t < start || t >= end) {
            Mbt m = TicksToMbt(gMeterMap, t);
            start = MbtToTicks(gMeterMap, m.measure, m.beat, 0);
            end = start + BeatLengthAt(gMeterMap, start);
        }
        return start;
    }
};

}  // namespace

// Multiplying by 4 before dividing keeps the triplet grids exact where the Timebase allows: at
// 240, choice 3 gives 960 / 6 = 160 and choice 9 gives 960 / 48 = 20. An unknown choice gives 0,
// which QuantizeEvents refuses.
uint32_t QuantizeTicks(int choice, int timebase) {
    const uint32_t t = uint32_t(timebase);
    switch (choice) {
    case 0: return 4 * t;
    case 1: return 2 * t;
    case 2: return t;
    case 3: return 4 * t / 6;
    case 4: return t / 2;
    case 5: return 4 * t / 12;
    case 6: return t / 4;
    case 7: return 4 * t / 24;
    case 8: return t / 8;
    case 9: return 4 * t / 48;
    default: return 0;
    }
}

bool QuantizeEvents(const TransformRange& r, uint32_t res, bool starts, bool durations, int strength) {
    if (!starts && !durations) {
        ReportError("Nothing for me to do", "(Thanks for the break!)");
        return false;
    }
    // A zero grid must stop here, before the undo is prepared and before the divisions by res
    // below.
    if (res == 0 || !Prepare(r)) return false;
    BeatCache beat;
    EachRange(r, [&](Stream& s, Event* e, uint32_t first, uint32_t end) {
        bool any = false;
        for (uint32_t i = first; i < end; ++i) {
            if (!Passes(e[i], r, kNotesOnly)) continue;
            any = true;
            if (starts) {
                uint32_t t = e[i].Time();
                uint32_t b = beat.StartOf(t);
                // The grid is counted from the start of the beat, not from the start of the song.
                // With a beat at 960 and res 120, time 1019 goes back to 960, while 1020 is
                // exactly halfway and goes on to 1080.
                uint32_t g = b + res * ((t - b) / res);
                uint32_t target = t - g < g + res - t ? g : g + res;
                // Below 100 the event covers only part of the way: from 1000 to target 1080 at
                // strength 50 it lands on 1040. The unsigned difference is cast to signed so that
                // a target earlier than t gives a negative move.
                int64_t moved = strength >= 100 ? int64_t(target)
                                                : int64_t(t) + int32_t(int32_t(target - t) * strength / 100);
                e[i].SetTime(HoldTime(moved));
            }
            if (durations) {
                uint32_t d = e[i].dur;
                uint32_t rem = d % res;
                // Rounds to the nearest multiple of res, halves upward, and never below one res.
                // With res 120, 50 becomes 120, 170 becomes 120 and 180 becomes 240. One tick is
                // then taken off, so those are stored as 119, 119 and 239.
                uint32_t q = d < res ? res : rem >= res - rem ? d - rem + res : d - rem;
                e[i].dur = HoldDur(int64_t(q) - 1);
            }
        }
        if (any && starts) Resort(s);
    });
    Done(true);
    return true;
}

bool LengthEvents(const TransformRange& r, bool starts, bool durations, int percent) {
    if (!starts && !durations) {
        ReportError("Nothing for me to do", "(Thanks for the break!)");
        return false;
    }
    if (!Prepare(r)) return false;
    const double f = percent * 0.01;
    EachRange(r, [&](Stream& s, Event* e, uint32_t first, uint32_t end) {
        bool changed = false;
        for (uint32_t i = first; i < end; ++i) {
            if (starts && Passes(e[i], r, kAllEvents)) {
                uint32_t t = e[i].Time();
                // Scales the distance from From, so an event at From stays put. With From 960 and
                // 150 percent, time 1080 is 120 ticks in and moves to 960 + 180 = 1140. Adding 0.5
                // before trunc rounds to the nearest tick.
                e[i].SetTime(HoldTime(int64_t(r.from) + int64_t(std::trunc((t - r.from) * f + 0.5))));
                changed = true;
            }
            if (durations && e[i].Kind() == kNote && Passes(e[i], r, kNotesOnly))
                e[i].dur = HoldDur(int64_t(std::trunc(e[i].dur * f + 0.5)));
        }
        // Without a filter the range keeps its order; it can only overtake
        // the events after it when it grows.
        if (changed && (r.useFilter || (percent > 100 && end < s.count))) Resort(s);
    });
    Done(true);
    return true;
}

bool SlideEvents(const TransformRange& r, int amount, bool measures) {
    if (r.from == 0 && amount < 0) {
        ReportError("From is 1:1:0", "No room to slide earlier");
        return false;
    }
    int64_t shift;
    if (measures) {
        // The shift is measured once, at From, by moving its measure number and keeping its beat
        // and tick. All passing events then move by that same number of ticks, even where the
        // meter changes inside the range.
        Mbt m = TicksToMbt(gMeterMap, r.from);
        int64_t measure = int64_t(m.measure) + amount;
        // Sliding back past the start stops at measure 1: From in measure 3 with amount -5 goes to
        // measure 1, not -2.
        if (measure < 1) measure = 1;
        shift = int64_t(MbtToTicks(gMeterMap, uint32_t(measure), m.beat, m.tick)) - r.from;
    } else {
        // Limits an earlier slide to the room before From: with From 100 and amount -500 the shift
        // is -100. No event in the range can then fall below 0, and their spacing is kept.
        shift = amount < -int64_t(r.from) ? -int64_t(r.from) : amount;
    }
    if (!Prepare(r)) return false;
    EachRange(r, [&](Stream& s, Event* e, uint32_t first, uint32_t end) {
        for (uint32_t i = first; i < end; ++i)
            if (Passes(e[i], r, kAllEvents)) e[i].SetTime(HoldTime(int64_t(e[i].Time()) + shift));
        // Moved events can pass events outside the range or ones the filter left in place, so the
        // whole stream is checked.
        Resort(s);
    });
    Done(true);
    return true;
}

bool RetrogradeEvents(const TransformRange& r) {
    if (!Prepare(r)) return false;
    EachRange(r, [&](Stream& s, Event* e, uint32_t first, uint32_t end) {
        // Mirrors start times about the middle of the range: with 960..1919, time 1000 becomes
        // 1879. A time inside the range stays inside it, so no holding is needed. Durations are
        // left alone.
        for (uint32_t i = first; i < end; ++i)
            if (Passes(e[i], r, kAllEvents)) e[i].SetTime(r.from + r.thru - e[i].Time());
        Resort(s);
    });
    Done(false);
    return true;
}

int TransposeKey(int key, int amount, bool harmonic, int tonic) {
    // Half steps up from each distance above the tonic to the next scale note. A step down reads
    // the entry one lower. With tonic 0, key 64 up two steps goes to 65 and then 67; key 60 down
    // one step reads entry 11 and goes to 59.
    static const int kSteps[12] = {2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
    int k = key;
    if (!harmonic) {
        k = key + amount;
    } else {
        // The index is taken modulo 12 on the way, so keys below 0 part way
        // through keep stepping along the scale.
        auto mod12 = [](int v) { return ((v % 12) + 12) % 12; };
        for (int n = 0; n < (amount < 0 ? -amount : amount); ++n)
            k = amount > 0 ? k + kSteps[mod12(k - tonic)] : k - kSteps[mod12(k - tonic - 1)];
    }
    if (k < 0) return key % 12;
    // Keeps the note name but brings it into 108..119: 130 becomes 10 + 108 = 118.
    if (k > 127) return k % 12 + 108;
    return k;
}

bool TransposeEvents(const TransformRange& r, int amount, bool harmonic) {
    // Returns before Prepare, so a transpose by nothing leaves no undo entry.
    if (amount == 0) return false;
    if (!Prepare(r)) return false;
    const int tonic = gKeySignature % 12;
    EachRange(r, [&](Stream&, Event* e, uint32_t first, uint32_t end) {
        for (uint32_t i = first; i < end; ++i)
            if (e[i].Kind() == kNote && Passes(e[i], r, kNotesOnly))
                e[i].data1 = uint8_t(TransposeKey(e[i].data1, amount, harmonic, tonic));
    });
    Done(true);
    return true;
}

bool VelocityScaleEvents(const TransformRange& r, int startVel, int endVel) {
    if (!Prepare(r)) return false;
    EachRange(r, [&](Stream&, Event* e, uint32_t first, uint32_t end) {
        for (uint32_t i = first; i < end; ++i) {
            if (e[i].Kind() != kNote || !Passes(e[i], r, kNotesOnly)) continue;
            int32_t v = startVel;
            // Follows a straight line over time: from 40 to 100 over 0..960, an event at 480 gets
            // 40 + 30 = 70. When From equals Thru the line has no length, and the midpoint is used
            // instead of dividing by zero.
            if (startVel != endVel) {
                if (r.thru == r.from)
                    v += (endVel - startVel) / 2;
                else
                    v += int32_t(int64_t(endVel - startVel) * int64_t(e[i].Time() - r.from) / int64_t(r.thru - r.from));
            }
            e[i].data2 = uint8_t(v < 0 ? 0 : v > 127 ? 127 : v);
        }
    });
    Done(false);
    return true;
}

bool ControllerValuesValid(int controller, int startValue, int endValue) {
    // Wheel values are not checked here; start and end pass whatever they are.
    if (controller == -1) return true;
    return startValue >= 0 && startValue <= 127 && endValue >= 0 && endValue <= 127;
}

namespace {

struct Fill {
    uint8_t status;
    int controller;  // -1: wheel
    // The status byte includes the channel. Wheel events match on it alone, while controller
    // events must also carry the same controller number, so other controllers on the channel
    // survive.
    bool Same(const Event& e) const { return e.status == status && (controller < 0 || e.data1 == controller); }
    Event Make(uint32_t t, int v) const {
        Event e = MakeEvent(t, status, 0, 0, 1);
        if (controller < 0)
            e.SetWheelVal(v);
        else {
            e.data1 = uint8_t(controller);
            e.data2 = uint8_t(v);
        }
        return e;
    }
};

// Deletes the range's events of the fill's kind, with progress every 250.
void DeleteSame(Stream& s, const Fill& f, uint32_t from, uint32_t thru, const char* progress) {
    // Closes up the kept events toward the front, then deletes the leftover tail. If 11 and 12
    // match among indexes 10..14, events 10, 13 and 14 end up at 10..12 and 13..14 are deleted.
    uint32_t i = FindTime(s, from);
    uint32_t end = FindAfterTime(s, thru);
    uint32_t out = i;
    Event* e = StreamEvents(s);
    for (uint32_t k = i; k < end; ++k) {
        uint32_t ahead = end - k;
        if (ahead % 250 == 0) StatusPrintf(progress, int(ahead));
        if (!f.Same(e[k])) e[out++] = e[k];
    }
    // One move for the whole range rather than one per deleted event.
    DeleteEvents(s, out, end);
}

// Goes in behind events already at that time, which keeps the stream sorted without a re-sort.
bool InsertAt(Stream& s, const Event& e) { return InsertEvent(s, FindAfterTime(s, e.Time()), e); }

}  // namespace

bool ControllerFill(const TransformRange& r, int controller, int channel, int startValue, int endValue) {
    if (!ControllerValuesValid(controller, startValue, endValue)) {
        ReportError("Valid controller values are 0..127", "Please re-enter");
        return false;
    }
    if (!Prepare(r)) return false;
    const uint8_t chan = uint8_t((channel - 1) & 0x0F);
    // 0xE0 and 0xB0 are the MIDI pitch bend and control change statuses; channel 3 with a
    // controller gives 0xB2.
    const Fill f{uint8_t((controller < 0 ? 0xE0 : 0xB0) + chan), controller};
    const char* deleting =
        controller < 0 ? "Deleting existing wheels in range...%d" : "Deleting existing controllers in range...%d";
    bool ok = true;
    for (int i = 0; i < kTracks && ok; ++i) {
        if (!TrackIsTarget(i)) continue;
        Stream& s = TrackEvents(i);
        DeleteSame(s, f, r.from, r.thru, deleting);
        // A ramp needs two different values and some length. Otherwise one event with the end
        // value is placed at From.
        if (startValue != endValue && r.from != r.thru) {
            const int step = endValue > startValue ? 1 : -1;
            int n = endValue > startValue ? endValue - startValue : startValue - endValue;
            int64_t prev = -1;
            for (int v = startValue;; v += step, --n) {
                if (n % 250 == 0) StatusPrintf("Inserting new events...%d left to do...", n);
                // 64 bits: the product overflows 32 bits on long ranges.
                int64_t t = int64_t(r.from) + int64_t(r.thru - r.from) * (v - startValue) / (endValue - startValue);
                // When there are more values than ticks, only the first value on a tick goes in:
                // for 0..127 over 10 ticks, values 0 to 12 all fall on the first tick and 13 is
                // the next inserted. The start and end values are always tried.
                if (t != prev || v == startValue || v == endValue) {
                    if (!InsertAt(s, f.Make(uint32_t(t), v))) {
                        ReportError("Not enough memory", "Cannot complete fill");
                        StatusPrintf("Cleaning up...");
                        // Removes the part of the ramp already inserted. The track's earlier
                        // events of this kind are gone by now, and tracks finished before this one
                        // keep their fill.
                        DeleteSame(s, f, r.from, r.thru, "Cleaning up...%d");
                        ok = false;
                        break;
                    }
                }
                prev = t;
                if (v == endValue) break;
            }
        } else if (!InsertAt(s, f.Make(r.from, endValue))) {
            ReportError("Not enough memory", "");
            ok = false;
        }
        StatusPrintf("%s", "");
    }
    // Runs after a failure too, because events have already been deleted or inserted.
    Done(true);
    return ok;
}
