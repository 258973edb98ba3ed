// The tempo map and the tick, time and frame conversions (see tempo.h).
#include "core/tempo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "core/song.h"
#include "core/ticks.h"
#include "core/timelink.h"

TempoMap gTempoMap;

namespace {

constexpr const char* kModule = "tempo";
constexpr U64 kMicrosPer100Seconds = 100000000;  // frames × 10^8 / rate100 = microseconds
constexpr uint32_t kMaxU32 = 0xFFFFFFFFu;

// The rate enters only when frames are converted, not into the map's elapsed times, so a change of
// rate needs no recomputation of the map.
FrameRateInfo gRate = {30, 3000, false};
// TicksToFrames adds this after its division and FramesToTicks takes it off first, so elapsed
// times count from tick 0 whatever the offset is.
uint32_t gOffset = 0;

bool TempoValid(uint16_t tempo) { return tempo >= kMinTempo && tempo <= kMaxTempo; }

// The caller passes its own __LINE__, so the internal error points at the operation that was
// refused and not at this helper.
bool CheckTempo(uint16_t tempo, int line) {
    if (TempoValid(tempo)) return true;
    InternalError("Bad bpm", kModule, line);
    return false;
}

uint32_t ClampU32(U64 v) { return v > kMaxU32 ? kMaxU32 : uint32_t(v); }

// Elapsed time per tick of the entry's tempo.
inline U64 Step(const TempoEntry& e) { return MicrosPerQuarter(e.tempo); }

// Marks the status display and, when asked, sends the tempo just set.
void Announce(uint16_t tempo, bool send) {
    // Forced, so the tempo goes out even if it equals the one the kernel last accepted.
    if (send) KernelSendTempo(tempo, true);
    gStatusDirty |= StatusItems::Tempo;
}

}  // namespace

uint32_t MicrosPerQuarter(uint16_t tempo) {
    // Only map tempi come here; anything else is held inside the valid range
    // so that the division stays defined.
    tempo = std::clamp(tempo, kMinTempo, kMaxTempo);
    // 6,000,000,000 does not fit 32 bits, so half of it is divided and the result doubled. The
    // exact quotient is 2q + 2r / tempo, and comparing 4r with tempo and 3 × tempo rounds that
    // fraction to 0, 1 or 2. Tempo 7000 gives q = 428571 and r = 3000; 12000 lies between 7000 and
    // 21000, so the result is 857143.
    uint32_t q = 3000000000u / tempo;
    uint32_t r = 3000000000u % tempo;
    if (4 * r < tempo) return 2 * q;
    if (4 * r < 3u * tempo) return 2 * q + 1;
    return 2 * q + 2;
}

bool InitTempoMap(TempoMap& m, uint16_t tempo, bool send) {
    if (!CheckTempo(tempo, __LINE__)) return false;
    // The new block is obtained before the old one is freed, so a refused tempo or a failed
    // allocation leaves the map as it was.
    Handle h = allocHandle(sizeof(TempoEntry));
    if (h == kNoHandle) return false;
    if (m.handle != kNoHandle) freeHandle(m.handle);
    m.handle = h;
    m.count = 1;
    TempoEntry* e = TempoEntries(m);
    e->tick = 0;
    e->tempo = tempo;
    e->elapsed = 0;
    Announce(tempo, send);
    return true;
}

bool ResetTempoMap(TempoMap& m, bool send) { return InitTempoMap(m, kDefaultTempo, send); }

void FreeTempoMap(TempoMap& m) {
    if (m.handle != kNoHandle) freeHandle(m.handle);
    m.handle = kNoHandle;
    m.count = 0;
}

// A failure leaves block and count unchanged. Elapsed times are not computed here, so the caller
// must fill the entries and then run RecalcTempoMap from 0.
bool ResizeTempoMap(TempoMap& m, uint16_t n) {
    if (n < 1 || n > kMaxTempoEntries) return false;
    if (m.handle == kNoHandle) {
        Handle h = allocHandle(n * sizeof(TempoEntry));
        if (h == kNoHandle) return false;
        m.handle = h;
        // Apart from entry 0 the tempi are 0 here, outside the valid range, until the caller fills
        // them in.
        std::memset(TempoEntries(m), 0, n * sizeof(TempoEntry));
        TempoEntries(m)[0].tempo = kDefaultTempo;
        m.count = n;
        return true;
    }
    if (!resizeHandle(m.handle, n * sizeof(TempoEntry))) return false;
    TempoEntry* e = TempoEntries(m);
    for (int i = m.count; i < n; ++i) e[i] = e[m.count - 1];  // copies until the reader fills them
    m.count = n;
    return true;
}

// Finds the last entry that begins at or before the tick, by bisection. With entries at 0, 480 and
// 960, tick 500 gives index 1 and tick 960 gives index 2. A map without entries also gives 0, so
// callers test count before they use the index.
int TempoIndexAtTick(const TempoMap& m, uint32_t tick) {
    if (m.count == 0) return 0;
    const TempoEntry* e = TempoEntries(m);
    int lo = 0, hi = m.count - 1;
    if (tick >= e[hi].tick) return hi;
    // e[lo].tick <= tick < e[hi].tick
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (e[mid].tick <= tick)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// The same bisection over elapsed times. They rise strictly along with the ticks, because each
// step is a positive number of microseconds.
int TempoIndexAtElapsed(const TempoMap& m, U64 elapsed) {
    if (m.count == 0) return 0;
    const TempoEntry* e = TempoEntries(m);
    int lo = 0, hi = m.count - 1;
    if (U64Compare(elapsed, e[hi].elapsed) >= 0) return hi;
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (U64Compare(e[mid].elapsed, elapsed) <= 0)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

uint16_t TempoAt(const TempoMap& m, uint32_t tick) {
    if (m.count == 0) return kDefaultTempo;
    return TempoEntries(m)[TempoIndexAtTick(m, tick)].tempo;
}

// With first above 0 the entries before it must already hold correct elapsed times, since the sums
// continue from entry first - 1. That path neither sorts nor clamps.
void RecalcTempoMap(TempoMap& m, int first) {
    if (m.count == 0) return;
    TempoEntry* e = TempoEntries(m);
    if (first <= 0) {
        // A map from outside: put it in order, one entry per tick.
        e[0].tick = 0;
        // A stable sort keeps entries of equal tick in their block order, which the merge below
        // relies on to let the later one win.
        std::stable_sort(e, e + m.count, [](const TempoEntry& x, const TempoEntry& y) { return x.tick < y.tick; });
        int w = 0;
        for (int i = 0; i < m.count; ++i) {
            TempoEntry x = e[i];
            uint16_t t = x.tempo;
            x.tempo = std::clamp(t, kMinTempo, kMaxTempo);
            if (w > 0 && e[w - 1].tick == x.tick)
                e[w - 1] = x;  // the later entry stays
            else
                e[w++] = x;
        }
        if (w < m.count) {
            resizeHandle(m.handle, w * sizeof(TempoEntry));  // shrinking never fails
            m.count = uint16_t(w);
            // The resize may have moved the block, so the pointer is fetched again.
            e = TempoEntries(m);
        }
        e[0].elapsed = 0;
        first = 1;
    }
    for (int i = first; i < m.count; ++i) {
        U64 el = e[i - 1].elapsed;
        // Ticks are in rising order here, so the unsigned difference cannot wrap. The sums fit
        // easily: 2^32 ticks at the slowest tempo, 7,500,000 microseconds a quarter, come to about
        // 3.2 × 10^16.
        U64 span = e[i].tick - e[i - 1].tick;
        U64Mul32(span, MicrosPerQuarter(e[i - 1].tempo));
        U64Add(el, span);
        e[i].elapsed = el;
    }
}

void ScaleTempoMap(TempoMap& m, uint32_t a, uint32_t b) {
    if (m.count == 0) return;
    TempoEntry* e = TempoEntries(m);
    // Truncation can bring neighbours together: from 480 to 120, ticks 481 and 482 both become
    // 120. The recomputation from 0 then merges them.
    for (int i = 0; i < m.count; ++i) e[i].tick = ScaleTicks(e[i].tick, a, b);
    RecalcTempoMap(m, 0);
}

bool SetTempoAt(TempoMap& m, uint32_t tick, uint16_t tempo, bool send) {
    if (!CheckTempo(tempo, __LINE__)) return false;
    if (m.count == 0) return false;
    // Changes the entry in force at the tick, back to where that entry begins; no new entry is
    // made. Its own elapsed time depends on earlier tempi alone, so the recomputation starts one
    // entry later.
    int i = TempoIndexAtTick(m, tick);
    TempoEntries(m)[i].tempo = tempo;
    RecalcTempoMap(m, i + 1);
    Announce(tempo, send);
    return true;
}

bool InsertTempo(TempoMap& m, uint32_t tick, uint16_t tempo, bool send) {
    if (!CheckTempo(tempo, __LINE__)) return false;
    if (m.count == 0) return false;
    int i = TempoIndexAtTick(m, tick);
    // An entry that begins exactly at the tick is overwritten below, which needs no room and works
    // even in a full map.
    if (TempoEntries(m)[i].tick != tick) {
        if (m.count >= kMaxTempoEntries) return false;
        if (!resizeHandle(m.handle, (m.count + 1) * sizeof(TempoEntry))) return false;
        // Fetched after the resize, which may have moved the block.
        TempoEntry* e = TempoEntries(m);
        ++i;
        std::memmove(e + i + 1, e + i, (m.count - i) * sizeof(TempoEntry));
        e[i].tick = tick;
        e[i].elapsed = 0;
        ++m.count;
    }
    TempoEntries(m)[i].tempo = tempo;
    // At least 1, because 0 would start the sorting and merging pass. A new entry needs its own
    // elapsed time computed, so the work starts at i and not behind it.
    RecalcTempoMap(m, std::max(i, 1));
    Announce(tempo, send);
    return true;
}

bool DeleteTempo(TempoMap& m, int index) {
    if (m.count <= 1 || index < 0 || index >= m.count) return false;
    TempoEntry* e = TempoEntries(m);
    // The tempo of the entry before the gap now runs on to the entry that closes it.
    std::memmove(e + index, e + index + 1, (m.count - index - 1) * sizeof(TempoEntry));
    --m.count;
    resizeHandle(m.handle, m.count * sizeof(TempoEntry));
    RecalcTempoMap(m, index);  // index 0: the next entry now starts at tick 0
    return true;
}

bool SetTempoNow(uint16_t tempo) { return SetTempoAt(gTempoMap, gSong.now, tempo, true); }

void SendTempoAt(const TempoMap& m, uint32_t tick, bool force) { KernelSendTempo(TempoAt(m, tick), force); }

U64 ElapsedAtTick(const TempoMap& m, uint32_t tick) {
    if (m.count == 0) return 0;
    const TempoEntry& e = TempoEntries(m)[TempoIndexAtTick(m, tick)];
    U64 d = tick - e.tick;
    U64Mul32(d, MicrosPerQuarter(e.tempo));
    U64 el = e.elapsed;
    U64Add(el, d);
    return el;
}

uint32_t TicksToFrames(const TempoMap& m, uint32_t tick) {
    U64 frames;
    // Elapsed carries a factor Timebase and rate100 a factor 100, so the divisor holds both. At
    // Timebase 120 and 100.00 BPM, tick 240 has elapsed 144,000,000, or 1.2 seconds, which is 36
    // frames at rate 3000.
    U64MulDiv(ElapsedAtTick(m, tick), gRate.rate100, kMicrosPer100Seconds * U64(gTimebase), kRoundNearest, &frames);
    // Tested before the addition, so that the 32-bit result cannot wrap.
    if (frames >= kMaxU32 - gOffset) return kMaxU32;
    return uint32_t(frames + gOffset);
}

uint32_t FramesToTicks(const TempoMap& m, uint32_t frames, int rounding) {
    if (m.count == 0) return 0;
    // D = (frames - offset) × 10^8 × Timebase is elapsed × rate100; it can
    // pass 64 bits, so only E = D / rate100 and the remainder rho are kept.
    U64 n = frames > gOffset ? frames - gOffset : 0;
    U64 elapsed, rho;
    U64MulDiv(n, kMicrosPer100Seconds * U64(gTimebase), gRate.rate100, kRoundDown, &elapsed, &rho);
    const TempoEntry& e = TempoEntries(m)[TempoIndexAtElapsed(m, elapsed)];
    // (D - elapsed(i) × rate100) / (step × rate100) with D - elapsed(i) ×
    // rate100 = (q × step + s) × rate100 + rho: the quotient is q, and the
    // remainder s × rate100 + rho, which is below step × rate100.
    U64 step = MicrosPerQuarter(e.tempo);
    U64 delta = elapsed;
    U64Sub(delta, e.elapsed);
    U64 s;
    U64 q = U64Div(delta, step, &s, kRoundDown);
    U64 rest = s * gRate.rate100 + rho;
    U64 whole = step * gRate.rate100;
    if (rounding == kRoundUp && rest != 0) ++q;
    // Half up without doubling rest, which stays below whole. At Timebase 120, 100.00 BPM, rate
    // 3000 and no offset, frame 37 gives q = 246, rest = 1.2 × 10^9 and whole = 1.8 × 10^9, so
    // nearest gives 247 and down gives 246.
    if (rounding == kRoundNearest && rest >= whole - rest) ++q;
    U64 ticks = e.tick;
    if (q > kMaxU32) return kMaxU32;
    U64Add(ticks, q);
    return ClampU32(ticks);
}

// An unknown rate returns before the kernel is told and leaves the current one in force. Rate 29
// is stored as nominal 30 with drop set, and FrameRate turns it back into 29.
bool SetFrameRate(int rate) {
    switch (rate) {
        case 24: gRate = {24, 2400, false}; break;
        case 25: gRate = {25, 2500, false}; break;
        case 29: gRate = {30, 2997, true}; break;
        case 30: gRate = {30, 3000, false}; break;
        default: return false;
    }
    KernelSendFrameRate(rate);
    return true;
}

int FrameRate() { return gRate.drop ? 29 : gRate.fps; }
const FrameRateInfo& FrameRateNow() { return gRate; }

void SetSmpteOffset(uint32_t frames) {
    gOffset = frames;
    KernelSendSmpteOffset(frames);
    RecalcTempoMap(gTempoMap, 0);
}

uint32_t SmpteOffset() { return gOffset; }

uint64_t DropFramesToLabels(uint32_t frames) {
    // Upper ends of the ten minutes of a ten-minute block, in frames.
    static const uint32_t kEnds[9] = {1799, 3597, 5395, 7193, 8991, 10789, 12587, 14385, 16183};
    // Ten minutes hold 18000 labels but 17982 frames, as nine of the minutes skip two labels each.
    // The term a is two for each such minute begun: frame 1800 is past 1799, so a = 2 and the
    // label is 1802, shown as 1:00:02.
    uint64_t q = frames / 17982, r = frames % 17982;
    uint64_t a = 18;
    for (int k = 0; k < 9; ++k) {
        if (r <= kEnds[k]) {
            a = 2 * k;
            break;
        }
    }
    return 18000 * q + r + a;
}

uint64_t DropLabelsToFrames(uint64_t labels) {
    static const uint32_t kAbove[9] = {16201, 14401, 12601, 10801, 9001, 7201, 5401, 3601, 1801};
    uint64_t q = labels / 18000, r = labels % 18000;
    uint64_t a = 0;
    // Runs from the last minute down, so the first limit exceeded gives the number of labels
    // skipped so far. Label 1802 exceeds 1801 and gives frame 1800. A skipped label is not
    // refused: 1800 also gives frame 1800.
    for (int k = 0; k < 9; ++k) {
        if (r > kAbove[k]) {
            a = 18 - 2 * k;
            break;
        }
    }
    return 17982 * q + r - a;
}

Hmsf FramesToHmsf(uint32_t frames) {
    uint64_t n = gRate.drop ? DropFramesToLabels(frames) : frames;
    // Dividing by the nominal rate is right for drop-frame too, because n counts labels by now, 30
    // to the second.
    uint64_t secs = n / gRate.fps;
    Hmsf t;
    t.frames = uint32_t(n % gRate.fps);
    t.seconds = uint32_t(secs % 60);
    t.minutes = uint32_t(secs / 60 % 60);
    t.hours = uint32_t(secs / 3600);
    return t;
}

uint32_t HmsfToFrames(uint32_t h, uint32_t m, uint32_t s, uint32_t f, bool clamp) {
    // The fields are not range-checked; excess carries over, so 75 seconds count as 1:15. The sum
    // is formed in 64 bits and held to 32 only after the drop-frame step.
    uint64_t n = (uint64_t(h) * 3600 + uint64_t(m) * 60 + s) * gRate.fps + f;
    if (gRate.drop) n = DropLabelsToFrames(n);
    uint32_t frames = ClampU32(n);
    if (clamp && frames < gOffset) frames = gOffset;
    return frames;
}

void TempoRatioText(uint8_t ratio, char* out, int size) {
    // The top two bits are the whole part and the low six the 64ths: 96 gives 1.50 and 255 gives
    // 3.98.
    std::snprintf(out, size_t(size), "%d.%02d", ratio >> 6, (ratio & 63) * 100 / 64);
}
