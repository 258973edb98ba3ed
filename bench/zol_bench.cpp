// ZOL run speed: a program that changes every note's velocity, run over 16
// full tracks (16 x 65,535 events, three notes in four events).  The
// figure is events visited per second (items_per_second); the aim is at
// least 5 million.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/heapmem.h"
#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/stream.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "zol/zol.h"

namespace {

// Measures ZOL programs over one large song that is built on first use and then shared by the
// benchmarks. RunProgram fills the song, runs the program text once per iteration and reports the
// events visited. Edits stay in the song from run to run.
constexpr int kFullTracks = 16;
constexpr uint32_t kFull = kMaxStreamEvents;

void FullSong() {
    static bool done = false;
    if (done) return;
    done = true;
    initHeap(1, kDefaultArenaParas, 0);
    SetTimebase(kDefaultTimebase, false);
    InitTempoMap(gTempoMap, 10000, false);
    InitMeterMap(gMeterMap, 4, 2, false);
    ResetAllTracks(gSongStore);
    for (int t = 0; t < kFullTracks; ++t) {
        Event* p = AllocStream(gSongStore.tracks[t].events, kFull);
        // Ticks are odd and rise by 2, up to 131,069 for the last event; every fourth event is a
        // controller, which the programs' NOTE test passes over.
        for (uint32_t i = 0; i < kFull; ++i)
            p[i] = (i % 4 == 3) ? MakeEvent(i * 2 + 1, 0xB0, 7, uint8_t(i & 0x7F), 1)
                                : MakeEvent(i * 2 + 1, 0x90, uint8_t(36 + i % 60), uint8_t(i & 0x7F), 50);
        SetSelected(t, true);
    }
    gCurrentTrack = 0;
    gSongStore.from = 0;
    gSongStore.thru = kTimeMask;
}

void RunProgram(benchmark::State& state, const char* program) {
    FullSong();
    size_t length = std::strlen(program);
    for (auto _ : state) {
        ZolOutcome o = ZolRunProgram(program, length);
        if (o.code != 0) state.SkipWithError("the program failed");
    }
    // One iteration counts 16 x 65,535 = 1,048,560 events, controllers included, so 5 million a
    // second means about 210 ms per run.
    state.SetItemsProcessed(int64_t(state.iterations()) * kFullTracks * kFull);
}

void BM_ZolSetVelocity(benchmark::State& state) {
    RunProgram(state, "NIL\n(if (== Event.Kind NOTE) (= Note.Vel 100))\n");
}
BENCHMARK(BM_ZolSetVelocity)->Unit(benchmark::kMillisecond);

// Halving and adding 32 keeps a velocity in range however often it runs: 100 becomes 82, then 73,
// drawing near 64.
void BM_ZolScaleVelocity(benchmark::State& state) {
    RunProgram(state, "NIL\n(if (== Event.Kind NOTE) (= Note.Vel (+ (/ Note.Vel 2) 32)))\n");
}
BENCHMARK(BM_ZolScaleVelocity)->Unit(benchmark::kMillisecond);

}  // namespace
