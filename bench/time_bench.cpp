// Time conversion speed on the largest maps: a tempo map of 4,662 entries
// and a meter map of 8,000 entries (a change every few measures), as the
// views convert one time per line they draw.  Each benchmark converts 4,096
// random positions per iteration; items/s gives the conversions.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/heapmem.h"
#include "core/mapstore.h"
#include "core/meter.h"
#include "core/tempo.h"
#include "core/timebase.h"

namespace {

// Measures conversions between ticks, measure positions and frames, and the texts made from them.
// One shared object fills the global tempo and meter maps and draws the test positions, all on
// first use and ahead of the timed loops. The benchmarks then only read the maps, so their order
// does not matter. Every loop but the SMPTE parsing one walks a full list of positions per
// iteration.
constexpr int kPositions = 4096;
constexpr uint32_t kSpan = 0x00FFFFFF;  // the whole 24-bit song

struct Maps {
    std::vector<uint32_t> ticks, frames;
    std::vector<Mbt> mbts;

    // Order matters here: heap and timebase first, then the maps, and the positions last because
    // two of their three forms are computed through the finished maps. The fixed seed gives every
    // run of one build the same data.
    Maps() {
        initHeap(1, 1u << 16, 0);
        gTimebase = 480;
        std::mt19937 rng(1);
        ResizeTempoMap(gTempoMapStore, kMaxTempoEntries);
        TempoEntry* e = TempoEntries(gTempoMapStore);
        for (int i = 0; i < kMaxTempoEntries; ++i) {
            // Spreads the entries evenly from tick 0, about 3,598 ticks apart with 4,662 entries.
            // The product needs up to 37 bits, hence the 64-bit cast.
            e[i].tick = uint32_t(uint64_t(kSpan) * i / kMaxTempoEntries);
            // The + 1 lets the highest tempo be drawn too.
            e[i].tempo = uint16_t(kMinTempo + rng() % (kMaxTempo - kMinTempo + 1));
        }
        // The entries were written straight into the array, so the map is recalculated from the
        // first one before anything converts with it.
        RecalcTempoMap(gTempoMapStore, 0);
        InitMeterMap(gMeterMapStore, 4, 2, false);
        // Changes are 1 to 3 measures apart, starting at measure 2 so that measure 1 keeps the
        // initial meter. Going upward, each tick is worked out from the meters already set before
        // it.
        for (uint32_t measure = 2, n = 0; n < 8000; measure += 1 + rng() % 3, ++n)
            SetMeter(gMeterMapStore, MbtToTicks(gMeterMapStore, measure, 1, 0), 1 + int(rng() % 12), 1 + int(rng() % 4), false);
        for (int i = 0; i < kPositions; ++i) {
            uint32_t t = rng() % kSpan;
            ticks.push_back(t);
            // The same t in all three lists gives the reverse conversions inputs that are real
            // positions in these maps.
            mbts.push_back(TicksToMbt(gMeterMap, t));
            frames.push_back(TicksToFrames(gTempoMap, t));
        }
    }
};

// Built on the first call; callers make it before their loop, so the setup is not timed.
Maps& M() {
    static Maps maps;
    return maps;
}

void BM_TicksToMbt(benchmark::State& state) {
    Maps& m = M();
    for (auto _ : state)
        for (uint32_t t : m.ticks) benchmark::DoNotOptimize(TicksToMbt(gMeterMap, t));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPositions);
    // Reports the size the map actually reached, to be read beside the speed.
    state.counters["meterEntries"] = gMeterMap.count;
}
BENCHMARK(BM_TicksToMbt);

void BM_MbtToTicks(benchmark::State& state) {
    Maps& m = M();
    for (auto _ : state)
        for (const Mbt& p : m.mbts) benchmark::DoNotOptimize(MbtToTicks(gMeterMap, p.measure, p.beat, p.tick));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPositions);
}
BENCHMARK(BM_MbtToTicks);

void BM_TicksToFrames(benchmark::State& state) {
    Maps& m = M();
    for (auto _ : state)
        for (uint32_t t : m.ticks) benchmark::DoNotOptimize(TicksToFrames(gTempoMap, t));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPositions);
    state.counters["tempoEntries"] = gTempoMap.count;
}
BENCHMARK(BM_TicksToFrames);

void BM_FramesToTicks(benchmark::State& state) {
    Maps& m = M();
    for (auto _ : state)
        for (uint32_t f : m.frames) benchmark::DoNotOptimize(FramesToTicks(gTempoMap, f, kRoundNearest));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPositions);
}
BENCHMARK(BM_FramesToTicks);

// The two texts a view line shows.
void BM_FormatMbt(benchmark::State& state) {
    Maps& m = M();
    for (auto _ : state)
        for (uint32_t t : m.ticks) benchmark::DoNotOptimize(FormatMbt(gTempoMap, gMeterMap, t));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPositions);
}
BENCHMARK(BM_FormatMbt);

void BM_FormatSmpte(benchmark::State& state) {
    Maps& m = M();
    for (auto _ : state)
        for (uint32_t t : m.ticks) benchmark::DoNotOptimize(FormatSmpte(gTempoMap, gMeterMap, t));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPositions);
}
BENCHMARK(BM_FormatSmpte);

// A parsed SMPTE text back to a tick: the whole road of a typed time.
void BM_ParseSmpteToTick(benchmark::State& state) {
    // Called only for its effect on the global maps; the stored positions are not used.
    M();
    const char* texts[] = {"01:02:03:04", "00:00:10:00", "00:59:59:29", "02:30:00:15"};
    for (auto _ : state) {
        for (const char* s : texts) {
            // The parser yields measure, beat and tick, so a second conversion is needed to reach
            // the absolute tick.
            uint32_t me, b, t;
            ParseSmpte(gTempoMap, gMeterMap, s, &me, &b, &t);
            benchmark::DoNotOptimize(MbtToTicks(gMeterMap, me, b, t));
        }
    }
    // The 4 is the number of texts above and must change with them, or items/s will be off.
    state.SetItemsProcessed(int64_t(state.iterations()) * 4);
}
BENCHMARK(BM_ParseSmpteToTick);

}  // namespace
