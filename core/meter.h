// The meter map, the measure:beat:tick arithmetic and the two time display
// formats with their parsers.
//
// A MeterMap is a count (at least 1) and one heap block of MeterEntry
// records sorted by strictly increasing measure.  Entry 0 always has tick 0
// and measure 1.  Only measure, numerator and denominator are given; the
// rest is derived: beat length = Timebase × 4 / 2^denominator, measure
// length = numerator × beat length, and tick(i) = tick(i-1) + (measure(i) -
// measure(i-1)) × measure length(i-1), so every meter change lands on a
// measure boundary.  Numerators are 1..99, denominators 0..6 (whole note to
// sixty-fourth), which keeps every beat at least one tick and one MIDI clock
// long at every timebase.
//
// The stored measure length is 16 bits wide as the work file has it; a long
// measure at a high timebase (99 half notes at 480) does not fit, so all the
// arithmetic uses the full product numerator × beat length instead.
//
// Every position shown or typed goes through FormatTime / ParseTime, which
// follow the current time format (measure:beat:tick or SMPTE).
#pragma once

#include <cstdint>
#include <functional>

#include "core/heapmem.h"
#include "core/tempo.h"

constexpr int kMaxNumerator = 99;
constexpr int kMaxDenominator = 6;  // power of two: 2^6 = a sixty-fourth note
constexpr int kMaxMeterEntries = 65535;
constexpr uint32_t kMaxMeasure = 65535;  // the measure field is 16 bits

struct MeterEntry {
    uint32_t tick;           // first tick of the measure; derived
    uint16_t measure;        // from 1
    uint8_t numerator;       // beats per measure, 1..99
    uint8_t denominator;     // beat unit as a power of two: 0 whole, 2 quarter, 3 eighth
    uint16_t beatLength;     // ticks per beat; derived
    uint16_t measureLength;  // numerator × beat length, low 16 bits; derived
};
static_assert(sizeof(MeterEntry) == 12, "the work file stores meter entries as they lie in memory");

struct MeterMap {
    uint16_t count = 0;
    Handle handle = kNoHandle;
};

// The song's map, as every folder reads it.  Outside core it is changed
// only through the song-map operations below; a write through gMeterMap
// does not compile.  Core, the tests and the benchmarks reach the object
// itself through core/mapstore.h.
extern const MeterMap& gMeterMap;

inline const MeterEntry* MeterEntries(const MeterMap& m) {
    return static_cast<const MeterEntry*>(derefHandle(m.handle));
}
inline MeterEntry* MeterEntries(MeterMap& m) { return static_cast<MeterEntry*>(derefHandle(m.handle)); }
// Ticks per measure of an entry, without the 16-bit limit of the stored field.
inline uint32_t MeasureTicks(const MeterEntry& e) { return uint32_t(e.numerator) * e.beatLength; }

bool InitMeterMap(MeterMap& m, int numerator, int denominator, bool send);
bool ResetMeterMap(MeterMap& m, bool send);  // one entry of 4/4
void FreeMeterMap(MeterMap& m);              // leaves the map without a block
// Gives the map n entries, keeping the first ones; for the work file reader,
// which fills measure, numerator and denominator and recomputes from 0.
bool ResizeMeterMap(MeterMap& m, uint16_t n);
bool SetMeter(MeterMap& m, uint32_t tick, int numerator, int denominator, bool send);
bool SetMeterAt(MeterMap& m, uint32_t tick, int numerator, int denominator, bool send);
bool DeleteMeter(MeterMap& m, int index);  // never the last remaining entry
void SendMeterAt(const MeterMap& m, uint32_t tick, bool force);
// Recomputes the derived fields from entry first on (0 = all, which also
// puts entry 0 at measure 1 and tick 0 and mends a map read from outside:
// numerators and denominators are held in range, entries are put in
// measure order, and of entries sharing a measure the last one stays).
void RecalcMeterMap(MeterMap& m, int first);

// The operations above, on the song's map.
bool InitMeterMap(int numerator, int denominator, bool send);
bool ResetMeterMap(bool send);
bool SetMeter(uint32_t tick, int numerator, int denominator, bool send);
bool SetMeterAt(uint32_t tick, int numerator, int denominator, bool send);
bool DeleteMeter(int index);
void RecalcMeterMap(int first);
// Gives the song's map n entries whose measure, numerator and denominator
// next() gives in turn, then recomputes it from 0 (which mends it); the
// work file reader.  False when the block does not fit.  When next()
// returns false the load stops there, the map unfinished: the caller
// clears the song.
bool LoadMeterMap(uint16_t n, const std::function<bool(uint16_t* measure, uint8_t* numerator, uint8_t* denominator)>& next);

int MeterIndexAtTick(const MeterMap& m, uint32_t tick);
int MeterIndexAtMeasure(const MeterMap& m, uint32_t measure);
int NumeratorAt(const MeterMap& m, uint32_t tick);
int DenominatorAt(const MeterMap& m, uint32_t tick);
uint32_t BeatLengthAt(const MeterMap& m, uint32_t tick);
uint32_t MeasureLengthAt(const MeterMap& m, uint32_t tick);
// Lengths in MIDI clocks: the quotient, and in *rem the remainder, of the
// length divided by Timebase / 24.
uint32_t BeatClocksAt(const MeterMap& m, uint32_t tick, uint32_t* rem);
uint32_t MeasureClocksAt(const MeterMap& m, uint32_t tick, uint32_t* rem);

struct Mbt {
    uint32_t measure;  // from 1
    uint32_t beat;     // from 1
    uint32_t tick;
};
// Beat and tick are not range-checked: they run on into later beats.  A
// measure or beat of 0 counts as 1; results past 32 bits are held at
// 0xFFFFFFFF.
uint32_t MbtToTicks(const MeterMap& m, uint32_t measure, uint32_t beat, uint32_t tick);
Mbt TicksToMbt(const MeterMap& m, uint32_t tick);
uint32_t MeasureAt(const MeterMap& m, uint32_t tick);

uint32_t MeasureStart(const MeterMap& m, uint32_t t);
uint32_t MeasureEnd(const MeterMap& m, uint32_t t);
uint32_t NextMeasure(const MeterMap& m, uint32_t t);
uint32_t PrevMeasure(const MeterMap& m, uint32_t t);
uint32_t NextBeat(const MeterMap& m, uint32_t t);
uint32_t PrevBeat(const MeterMap& m, uint32_t t);

// Time formats: 0 = measure:beat:tick, 1 = SMPTE.
constexpr int kFormatMbt = 0;
constexpr int kFormatSmpte = 1;
bool SetTimeFormat(int mode);
int TimeFormat();

// The text of a tick in the current format, in a static buffer of that
// format that the next call of the same format overwrites.
const char* FormatTime(const TempoMap& tm, const MeterMap& mm, uint32_t tick);
// Reads a time typed in the current format as measure, beat and tick (turn
// it into a tick with MbtToTicks).  Both parsers always succeed.
bool ParseTime(const TempoMap& tm, const MeterMap& mm, const char* text, uint32_t* measure, uint32_t* beat,
               uint32_t* tick);

const char* FormatMbt(const TempoMap& tm, const MeterMap& mm, uint32_t tick);
bool ParseMbt(const TempoMap& tm, const MeterMap& mm, const char* text, uint32_t* measure, uint32_t* beat,
              uint32_t* tick);
// A time typed outside the screen (a command line, an answer on standard
// input): "M", "M:B" or "M:B:T" in decimal, measure and beat from 1;
// false for any other text.
bool ReadMbtText(const char* text, uint32_t* measure, uint32_t* beat, uint32_t* tick);
const char* FormatSmpte(const TempoMap& tm, const MeterMap& mm, uint32_t tick);
bool ParseSmpte(const TempoMap& tm, const MeterMap& mm, const char* text, uint32_t* measure, uint32_t* beat,
                uint32_t* tick);
