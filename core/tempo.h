// The tempo map and the conversions between ticks, real time and SMPTE
// frames (module tempo).
//
// A TempoMap is a count (1..4662) and one heap block of TempoEntry records
// sorted by strictly increasing tick.  Entry 0 always has tick 0 and elapsed
// 0; for every later entry elapsed(i) = elapsed(i-1) + (tick(i) - tick(i-1))
// × microseconds-per-quarter(tempo(i-1)).  Elapsed time is microseconds ×
// Timebase, so it needs no division; every conversion is one bisection and a
// few integer multiplications.  Every tempo in a map lies in 800..25000.
//
// The frame rate and the SMPTE offset (the frame count of tick 0) are
// program-wide and live here too.  Pointers from TempoEntries follow the
// heap's dereference rule: valid until the next call that can move blocks.
#pragma once

#include <cstdint>
#include <functional>

#include "core/heapmem.h"
#include "core/u64.h"

constexpr int kMaxTempoEntries = 4662;  // keeps the block below 64 KB
constexpr uint16_t kMinTempo = 800;     // 8.00 BPM
constexpr uint16_t kMaxTempo = 25000;   // 250.00 BPM
constexpr uint16_t kDefaultTempo = 10000;

#pragma pack(push, 1)
struct TempoEntry {
    uint32_t tick;  // where this tempo begins
    uint16_t tempo; // BPM × 100
    U64 elapsed;    // from tick 0 to here, microseconds × Timebase; derived
};
#pragma pack(pop)
static_assert(sizeof(TempoEntry) == 14, "4662 entries must stay below 64 KB");

struct TempoMap {
    uint16_t count = 0;
    Handle handle = kNoHandle;
};

// The song's map, as every folder reads it.  Outside core it is changed
// only through the song-map operations below; a write through gTempoMap
// does not compile.  Core, the tests and the benchmarks reach the object
// itself through core/mapstore.h.
extern const TempoMap& gTempoMap;

inline const TempoEntry* TempoEntries(const TempoMap& m) {
    return static_cast<const TempoEntry*>(derefHandle(m.handle));
}
inline TempoEntry* TempoEntries(TempoMap& m) { return static_cast<TempoEntry*>(derefHandle(m.handle)); }

// round(6,000,000,000 / tempo), half up.
uint32_t MicrosPerQuarter(uint16_t tempo);

bool InitTempoMap(TempoMap& m, uint16_t tempo, bool send);
bool ResetTempoMap(TempoMap& m, bool send);
void FreeTempoMap(TempoMap& m);  // leaves the map without a block (count 0)
// Gives the map n entries (1..4662), keeping the first ones; for the work
// file reader, which fills ticks and tempi and then recomputes from 0.
bool ResizeTempoMap(TempoMap& m, uint16_t n);
bool InsertTempo(TempoMap& m, uint32_t tick, uint16_t tempo, bool send);
bool DeleteTempo(TempoMap& m, int index);  // never the last remaining entry
bool SetTempoAt(TempoMap& m, uint32_t tick, uint16_t tempo, bool send);
bool SetTempoNow(uint16_t tempo);  // the song's map at Now, sent

// The operations above, on the song's map.
bool InitTempoMap(uint16_t tempo, bool send);
bool ResetTempoMap(bool send);
bool InsertTempo(uint32_t tick, uint16_t tempo, bool send);
bool DeleteTempo(int index);
bool SetTempoAt(uint32_t tick, uint16_t tempo, bool send);
void RecalcTempoMap(int first);
// Gives the song's map n entries (1..4662) whose tick and tempo next()
// gives in turn, then recomputes it from 0 (which mends it); the work file
// reader.  False when the block does not fit.  When next() returns false
// the load stops there, the map unfinished: the caller clears the song.
bool LoadTempoMap(uint16_t n, const std::function<bool(uint32_t* tick, uint16_t* tempo)>& next);
// Multiplies the tempi of the song's entries first..last by num / den
// (truncating) and recomputes the elapsed times after them; the Fit
// command, which has checked that every result is a valid tempo.
void ScaleTempi(int first, int last, uint64_t num, uint64_t den);
void SendTempoAt(const TempoMap& m, uint32_t tick, bool force);
uint16_t TempoAt(const TempoMap& m, uint32_t tick);
int TempoIndexAtTick(const TempoMap& m, uint32_t tick);
int TempoIndexAtElapsed(const TempoMap& m, U64 elapsed);
// Recomputes elapsed times from entry first on (0 = all, which also puts
// entry 0 at tick 0 and mends a map read from outside: tempi outside the
// valid range are clamped into it, entries out of tick order are dropped,
// and of entries sharing a tick the last one stays).
void RecalcTempoMap(TempoMap& m, int first);
// Multiplies every tick by b / a (truncating), merges entries that end up
// on one tick (the later tempo stays) and recomputes; the timebase rescale.
void ScaleTempoMap(TempoMap& m, uint32_t a, uint32_t b);

// Elapsed time at a tick (microseconds × Timebase).
U64 ElapsedAtTick(const TempoMap& m, uint32_t tick);

// Frames since 00:00:00:00 at the real rate.  Results that do not fit
// 32 bits are held at 0xFFFFFFFF.
uint32_t TicksToFrames(const TempoMap& m, uint32_t tick);
// rounding: kRoundDown, kRoundNearest (half up) or kRoundUp.  A frame count
// below the offset counts as the offset.
uint32_t FramesToTicks(const TempoMap& m, uint32_t frames, int rounding);

// Frame rate: 24, 25, 29 (30 drop-frame at 29.97) or 30.
struct FrameRateInfo {
    uint16_t fps;      // nominal 24, 25 or 30
    uint16_t rate100;  // 2400, 2500, 2997 or 3000
    bool drop;
};
bool SetFrameRate(int rate);
int FrameRate();  // 29 for drop-frame, else the nominal rate
const FrameRateInfo& FrameRateNow();
void SetSmpteOffset(uint32_t frames);
uint32_t SmpteOffset();

struct Hmsf {
    uint32_t hours;  // not reduced modulo 24
    uint32_t minutes, seconds, frames;
};
Hmsf FramesToHmsf(uint32_t frames);
uint32_t HmsfToFrames(uint32_t h, uint32_t m, uint32_t s, uint32_t f, bool clamp);
// Drop-frame: frame count <-> label count (labels 00 and 01 are skipped
// at every minute not divisible by ten).
uint64_t DropFramesToLabels(uint32_t frames);
uint64_t DropLabelsToFrames(uint64_t labels);

// A tempo ratio in 64ths as "%d.%02d" (hundredths truncated) into out.
void TempoRatioText(uint8_t ratio, char* out, int size);
