// The meter map, measure:beat:tick arithmetic and time formats (see meter.h).
#include "core/meter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/song.h"
#include "core/ticks.h"
#include "core/timelink.h"

// Keeps meter changes as a sorted heap block and converts between ticks and measure:beat:tick with
// them. Edits change an entry's meter or place and then recompute the ticks of the entries behind
// it, since each start depends on the one before. Queries find the entry in force by bisection and
// calculate from a copy of it, falling back to 4/4 when the map has no block. The text formats and
// parsers at the end build on these conversions and follow one shared format mode.
MeterMap gMeterMap;

namespace {

constexpr uint32_t kMaxU32 = 0xFFFFFFFFu;

uint32_t ClampU32(uint64_t v) { return v > kMaxU32 ? kMaxU32 : uint32_t(v); }

bool MeterValid(int numerator, int denominator) {
    return numerator >= 1 && numerator <= kMaxNumerator && denominator >= 0 && denominator <= kMaxDenominator;
}

void SetLengths(MeterEntry& e) {
    // The beat length must be set first, because MeasureTicks reads it. At a timebase of 480, 99
    // half notes give 99 × 960 = 95040 ticks, of which the 16-bit field keeps 29504.
    e.beatLength = uint16_t((gTimebase * 4) >> e.denominator);
    e.measureLength = uint16_t(MeasureTicks(e));
}

// At a timebase of 480 a clock is 20 ticks, so an eighth note of 240 ticks gives 12 clocks. A
// remainder is dropped; BeatClocksAt reports it.
int ClocksPerBeat(const MeterEntry& e) { return e.beatLength / TicksPerClock(); }

void SendEntry(const MeterEntry& e, bool force) { KernelSendMeter(e.numerator, ClocksPerBeat(e), force); }

// Last index whose key is not greater than value; entry 0 has the smallest key.
template <typename Key>
int Bisect(const MeterMap& m, uint32_t value, Key key) {
    if (m.count == 0) return 0;
    const MeterEntry* e = MeterEntries(m);
    int lo = 0, hi = m.count - 1;
    // With the last entry settled here, the loop can keep key(lo) <= value < key(hi) until the two
    // are neighbours. For measures 1, 5, 9 and value 6 the middle entry 5 becomes lo, and index 1
    // is returned. A value below the first key, such as measure 0, gives index 0.
    if (value >= key(e[hi])) return hi;
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (key(e[mid]) <= value)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// A copy of the entry in force at a tick (4/4 when the map has no block).
MeterEntry EntryAt(const MeterMap& m, uint32_t tick) {
    // The lengths are worked out at each call, so the substitute entry follows the current
    // timebase.
    if (m.count == 0) {
        MeterEntry e = {0, 1, 4, 2, 0, 0};
        SetLengths(e);
        return e;
    }
    return MeterEntries(m)[MeterIndexAtTick(m, tick)];
}

}  // namespace

bool InitMeterMap(MeterMap& m, int numerator, int denominator, bool send) {
    if (!MeterValid(numerator, denominator)) return false;
    // The new block is taken before the old one is freed, so a failed allocation leaves the map as
    // it was.
    Handle h = allocHandle(sizeof(MeterEntry));
    if (h == kNoHandle) return false;
    if (m.handle != kNoHandle) freeHandle(m.handle);
    m.handle = h;
    m.count = 1;
    MeterEntry& e = MeterEntries(m)[0];
    e = {0, 1, uint8_t(numerator), uint8_t(denominator), 0, 0};
    SetLengths(e);
    if (send) SendEntry(e, true);
    gStatusDirty |= StatusItems::Meter;
    return true;
}

bool ResetMeterMap(MeterMap& m, bool send) { return InitMeterMap(m, 4, 2, send); }

void FreeMeterMap(MeterMap& m) {
    if (m.handle != kNoHandle) freeHandle(m.handle);
    // Forgetting the handle keeps a later InitMeterMap from freeing the same block again.
    m.handle = kNoHandle;
    m.count = 0;
}

bool ResizeMeterMap(MeterMap& m, uint16_t n) {
    if (n < 1) return false;
    if (m.handle == kNoHandle) {
        Handle h = allocHandle(n * sizeof(MeterEntry));
        if (h == kNoHandle) return false;
        m.handle = h;
        m.count = 0;
    } else if (!resizeHandle(m.handle, n * sizeof(MeterEntry))) {
        return false;
    }
    MeterEntry* e = MeterEntries(m);
    // The added entries have zero lengths. RecalcMeterMap from 0 must run before any tick query,
    // since TicksToMbt divides by these lengths.
    for (int i = m.count; i < n; ++i) e[i] = {0, uint16_t(i + 1), 4, 2, 0, 0};  // until the reader fills them
    m.count = n;
    return true;
}

// Starting at first above 0 trusts entry first - 1 completely: its tick, measure and beat length
// must already be right. A first equal to the count does nothing.
void RecalcMeterMap(MeterMap& m, int first) {
    if (m.count == 0) return;
    MeterEntry* e = MeterEntries(m);
    if (first <= 0) {
        // A map from outside: values in range, in order, one entry per measure.
        e[0].measure = 1;
        std::stable_sort(e, e + m.count, [](const MeterEntry& x, const MeterEntry& y) { return x.measure < y.measure; });
        int w = 0;
        // Compacts in place: w never passes i, so no unread entry is overwritten. Measures 1, 5,
        // 3, 5 arrive sorted as 1, 3, 5, 5 and leave as 1, 3, 5 with the meter of the later 5,
        // which the stable sort kept behind the earlier one. Entry 0 was set to measure 1
        // beforehand, so at least one entry remains.
        for (int i = 0; i < m.count; ++i) {
            MeterEntry x = e[i];
            x.numerator = uint8_t(std::clamp<int>(x.numerator, 1, kMaxNumerator));
            x.denominator = uint8_t(std::min<int>(x.denominator, kMaxDenominator));
            if (x.measure == 0) continue;  // there is no measure 0
            if (w > 0 && e[w - 1].measure == x.measure)
                e[w - 1] = x;  // the later entry stays
            else
                e[w++] = x;
        }
        if (w < m.count) {
            resizeHandle(m.handle, w * sizeof(MeterEntry));  // shrinking never fails
            m.count = uint16_t(w);
            // Resizing may move the block, so the pointer is fetched again.
            e = MeterEntries(m);
        }
        e[0].tick = 0;
        SetLengths(e[0]);
        first = 1;
    }
    for (int i = first; i < m.count; ++i) {
        SetLengths(e[i]);
        // 64 bits are needed: 65534 measures of 95040 ticks pass the 32-bit range. The measures
        // must increase, or the difference would turn negative and wrap to a huge span.
        uint64_t span = uint64_t(e[i].measure - e[i - 1].measure) * MeasureTicks(e[i - 1]);
        e[i].tick = ClampU32(e[i - 1].tick + span);
    }
}

int MeterIndexAtTick(const MeterMap& m, uint32_t tick) {
    return Bisect(m, tick, [](const MeterEntry& e) { return e.tick; });
}

int MeterIndexAtMeasure(const MeterMap& m, uint32_t measure) {
    return Bisect(m, measure, [](const MeterEntry& e) { return uint32_t(e.measure); });
}

// Gives entry i its meter and recomputes from there on.
static void SetEntryMeter(MeterMap& m, int i, int numerator, int denominator, bool send) {
    MeterEntry& e = MeterEntries(m)[i];
    e.numerator = uint8_t(numerator);
    e.denominator = uint8_t(denominator);
    // Entry i needs its new lengths before the call below, which derives the start of entry i + 1
    // from them. Later entries keep their measure numbers and shift in ticks: at timebase 480,
    // turning 4/4 into 3/4 at measure 1 moves a change at measure 5 from tick 7680 to 5760.
    SetLengths(e);
    RecalcMeterMap(m, i + 1);
    if (send) SendEntry(MeterEntries(m)[i], true);
    gStatusDirty |= StatusItems::Meter;
}

bool SetMeterAt(MeterMap& m, uint32_t tick, int numerator, int denominator, bool send) {
    if (!MeterValid(numerator, denominator) || m.count == 0) return false;
    // Changes the entry in force at the tick, wherever it began, and never inserts one; SetMeter
    // is the call that starts a new meter at the tick's own measure.
    SetEntryMeter(m, MeterIndexAtTick(m, tick), numerator, denominator, send);
    return true;
}

bool SetMeter(MeterMap& m, uint32_t tick, int numerator, int denominator, bool send) {
    if (!MeterValid(numerator, denominator) || m.count == 0) return false;
    uint32_t measure = MeasureAt(m, tick);
    if (measure > kMaxMeasure) return false;
    int i = MeterIndexAtMeasure(m, measure);
    if (MeterEntries(m)[i].measure != measure) {
        if (m.count >= kMaxMeterEntries) return false;
        // Worked out while the map is still whole. In 4/4 at timebase 480, tick 4000 lies in
        // measure 3, so the new entry starts at tick 3840.
        uint32_t start = MbtToTicks(m, measure, 1, 0);
        // The block grows before anything is shifted, so a refusal leaves the map unchanged. The
        // entry pointer is fetched only afterwards, as growing may move the block.
        if (!resizeHandle(m.handle, (m.count + 1) * sizeof(MeterEntry))) return false;
        MeterEntry* e = MeterEntries(m);
        ++i;
        std::memmove(e + i + 1, e + i, (m.count - i) * sizeof(MeterEntry));
        e[i] = e[i - 1];
        // The tick has to be stored here, because SetEntryMeter recomputes ticks only from the
        // following entry on.
        e[i].tick = start;
        e[i].measure = uint16_t(measure);
        ++m.count;
    }
    SetEntryMeter(m, i, numerator, denominator, send);
    return true;
}

bool DeleteMeter(MeterMap& m, int index) {
    if (m.count <= 1 || index < 0 || index >= m.count) return false;
    MeterEntry* e = MeterEntries(m);
    std::memmove(e + index, e + index + 1, (m.count - index - 1) * sizeof(MeterEntry));
    --m.count;
    // Shrinks only after the entries have moved down; the other way round would cut off the last
    // one. The recalculation fetches its own pointer after this.
    resizeHandle(m.handle, m.count * sizeof(MeterEntry));
    RecalcMeterMap(m, index);  // index 0: the next entry now starts at measure 1
    gStatusDirty |= StatusItems::Meter;
    return true;
}

void SendMeterAt(const MeterMap& m, uint32_t tick, bool force) { SendEntry(EntryAt(m, tick), force); }

int NumeratorAt(const MeterMap& m, uint32_t tick) { return EntryAt(m, tick).numerator; }
int DenominatorAt(const MeterMap& m, uint32_t tick) { return EntryAt(m, tick).denominator; }
uint32_t BeatLengthAt(const MeterMap& m, uint32_t tick) { return EntryAt(m, tick).beatLength; }
// Takes the full product, not the stored 16-bit measure length, which loses its high bits for long
// measures.
uint32_t MeasureLengthAt(const MeterMap& m, uint32_t tick) { return MeasureTicks(EntryAt(m, tick)); }

uint32_t BeatClocksAt(const MeterMap& m, uint32_t tick, uint32_t* rem) {
    uint32_t len = BeatLengthAt(m, tick), per = uint32_t(TicksPerClock());
    // At a timebase of 480 a sixty-fourth note is 30 ticks and a clock 20, which gives 1 clock and
    // a remainder of 10.
    if (rem) *rem = len % per;
    return len / per;
}

uint32_t MeasureClocksAt(const MeterMap& m, uint32_t tick, uint32_t* rem) {
    uint32_t len = MeasureLengthAt(m, tick), per = uint32_t(TicksPerClock());
    if (rem) *rem = len % per;
    return len / per;
}

uint32_t MbtToTicks(const MeterMap& m, uint32_t measure, uint32_t beat, uint32_t tick) {
    // Counting 0 as 1 keeps the unsigned subtractions below from wrapping round.
    if (measure == 0) measure = 1;
    if (beat == 0) beat = 1;
    MeterEntry e;
    if (m.count == 0)
        e = EntryAt(m, 0);
    else
        e = MeterEntries(m)[MeterIndexAtMeasure(m, measure)];
    // In 4/4 at timebase 480, 3:2:10 gives 2 × 1920 + 480 + 10 = 4330. Beats beyond the measure go
    // on in this entry's beat length, even across a later meter change.
    uint64_t t = e.tick + uint64_t(measure - e.measure) * MeasureTicks(e) + uint64_t(beat - 1) * e.beatLength + tick;
    return ClampU32(t);
}

Mbt TicksToMbt(const MeterMap& m, uint32_t tick) {
    MeterEntry e = EntryAt(m, tick);
    // The reverse of MbtToTicks: tick 4330 in 4/4 at timebase 480 holds 2 whole measures with 490
    // left, which is 1 beat and 10 ticks, hence 3:2:10.
    uint32_t d = tick - e.tick;
    uint32_t len = MeasureTicks(e);
    uint32_t within = d % len;
    return {e.measure + d / len, within / e.beatLength + 1, within % e.beatLength};
}

uint32_t MeasureAt(const MeterMap& m, uint32_t tick) { return TicksToMbt(m, tick).measure; }

uint32_t MeasureStart(const MeterMap& m, uint32_t t) { return MbtToTicks(m, MeasureAt(m, t), 1, 0); }

uint32_t NextMeasure(const MeterMap& m, uint32_t t) { return MbtToTicks(m, MeasureAt(m, t) + 1, 1, 0); }

uint32_t MeasureEnd(const MeterMap& m, uint32_t t) { return NextMeasure(m, t) - 1; }

uint32_t PrevMeasure(const MeterMap& m, uint32_t t) {
    Mbt p = TicksToMbt(m, t);
    // A position already on a measure start steps back a whole measure, so repeated calls keep
    // moving until measure 1.
    if (p.beat == 1 && p.tick == 0 && p.measure > 1) --p.measure;
    return MbtToTicks(m, p.measure, 1, 0);
}

uint32_t NextBeat(const MeterMap& m, uint32_t t) {
    Mbt p = TicksToMbt(m, t);
    // From the last beat this asks for one beat too many, which is the start of the next measure:
    // beat 5 of a 4/4 measure is tick 1920 from its start at timebase 480. This holds because
    // meters change only on measure boundaries.
    return MbtToTicks(m, p.measure, p.beat + 1, 0);
}

uint32_t PrevBeat(const MeterMap& m, uint32_t t) {
    Mbt p = TicksToMbt(m, t);
    if (p.tick != 0) return MbtToTicks(m, p.measure, p.beat, 0);
    if (p.beat > 1) return MbtToTicks(m, p.measure, p.beat - 1, 0);
    // Only beat 1, tick 0 gets this far, so t is the start of the song and stays.
    if (p.measure == 1) return t;
    uint32_t prev = MbtToTicks(m, p.measure - 1, 1, 0);
    // The last beat is counted by the previous measure's own meter, which may differ from the one
    // at t: going back from a 3/4 measure into a 4/4 one lands on beat 4.
    return MbtToTicks(m, p.measure - 1, uint32_t(NumeratorAt(m, prev)), 0);
}

// ---- Time formats ----

namespace {

struct TimeFormatPair {
    const char* (*format)(const TempoMap&, const MeterMap&, uint32_t);
    bool (*parse)(const TempoMap&, const MeterMap&, const char*, uint32_t*, uint32_t*, uint32_t*);
};

// Indexed by the format mode, so the order must match kFormatMbt = 0 and kFormatSmpte = 1.
// SetTimeFormat refuses other modes, which keeps the index within the table.
const TimeFormatPair kFormats[2] = {{FormatMbt, ParseMbt}, {FormatSmpte, ParseSmpte}};
int gFormatMode = kFormatMbt;

// One "%u": white space is skipped, then at least one digit must follow.
// Values past 32 bits are held at 0xFFFFFFFF.
bool ScanNumber(const char*& p, uint32_t* v) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    uint64_t n = 0;
    // Capping after each digit also keeps the 64-bit product from overflowing, however many digits
    // follow.
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) n = std::min<uint64_t>(n * 10 + uint64_t(*p - '0'), kMaxU32);
    *v = uint32_t(n);
    return true;
}

// Reads "%u%c%u%c..." into up to n fields; fields not reached keep their
// values.  Any single character separates two numbers.
void ScanFields(const char* text, uint32_t* fields[], int n) {
    const char* p = text ? text : "";
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            if (!*p) return;
            ++p;  // the separator
        }
        // The first field without a digit ends the scan: "3: 2" fills two fields, while "3::2"
        // stops after the 3 and leaves the rest at the caller's defaults.
        if (!ScanNumber(p, fields[i])) return;
    }
}

}  // namespace

bool SetTimeFormat(int mode) {
    if (mode != kFormatMbt && mode != kFormatSmpte) return false;
    gFormatMode = mode;
    return true;
}

int TimeFormat() { return gFormatMode; }

const char* FormatTime(const TempoMap& tm, const MeterMap& mm, uint32_t tick) {
    return kFormats[gFormatMode].format(tm, mm, tick);
}

bool ParseTime(const TempoMap& tm, const MeterMap& mm, const char* text, uint32_t* measure, uint32_t* beat,
               uint32_t* tick) {
    return kFormats[gFormatMode].parse(tm, mm, text, measure, beat, tick);
}

const char* FormatMbt(const TempoMap&, const MeterMap& mm, uint32_t tick) {
    static char text[40];
    Mbt p = TicksToMbt(mm, tick);
    std::snprintf(text, sizeof text, "%5u:%02u:%03u", p.measure, p.beat, p.tick);
    return text;
}

bool ParseMbt(const TempoMap&, const MeterMap&, const char* text, uint32_t* measure, uint32_t* beat,
              uint32_t* tick) {
    // These defaults stand for whatever was not typed, so "7" means 7:1:0 and an empty or null
    // text 1:1:0.
    uint32_t m = 1, b = 1, t = 0;
    uint32_t* fields[] = {&m, &b, &t};
    ScanFields(text, fields, 3);
    *measure = m ? m : 1;
    *beat = b ? b : 1;
    *tick = t;
    return true;
}

bool ReadMbtText(const char* text, uint32_t* measure, uint32_t* beat, uint32_t* tick) {
    uint32_t v[3] = {1, 1, 0};
    int fields = 0;
    const char* p = text;
    for (;;) {
        // Rejects an empty field, as in "1:" or "1::2", and a fourth one, since a colon after the
        // third number leads back here. The results are written only at the end, so a refused text
        // leaves the caller's values alone.
        if (*p < '0' || *p > '9' || fields == 3) return false;
        uint64_t n = 0;
        while (*p >= '0' && *p <= '9' && n <= 0xFFFFFFFFu) n = n * 10 + uint32_t(*p++ - '0');
        if (n > 0xFFFFFFFFu) return false;
        v[fields++] = uint32_t(n);
        if (*p == 0) break;
        if (*p++ != ':') return false;
    }
    if (v[0] == 0 || v[1] == 0) return false;
    *measure = v[0];
    *beat = v[1];
    *tick = v[2];
    return true;
}

const char* FormatSmpte(const TempoMap& tm, const MeterMap&, uint32_t tick) {
    static char text[56];
    Hmsf t = FramesToHmsf(TicksToFrames(tm, tick));
    std::snprintf(text, sizeof text, " %02u:%02u:%02u:%02u", t.hours, t.minutes, t.seconds, t.frames);
    return text;
}

bool ParseSmpte(const TempoMap& tm, const MeterMap& mm, const char* text, uint32_t* measure, uint32_t* beat,
                uint32_t* tick) {
    // Fields fill from the left, so "1:2" is read as 1 hour and 2 minutes, not as seconds and
    // frames.
    uint32_t h = 0, m = 0, s = 0, f = 0;
    uint32_t* fields[] = {&h, &m, &s, &f};
    ScanFields(text, fields, 4);
    uint32_t frames = HmsfToFrames(h, m, s, f, true);
    // The tempo map turns the frames into a tick and the meter map turns that into a position, so
    // the caller gets measure, beat and tick in either format.
    Mbt p = TicksToMbt(mm, FramesToTicks(tm, frames, kRoundNearest));
    *measure = p.measure;
    *beat = p.beat;
    *tick = p.tick;
    return true;
}
