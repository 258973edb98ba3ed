// Playback speed: one call of the play routine with 128 active slots, and
// the start of a song of 256 full tracks near its end (building the play
// list, then the search-back over everything before the start).  No kernel
// is installed, so the sends cost nothing here: these are the routine's own
// costs (the output path has its figures in timing_bench).
#include <benchmark/benchmark.h>

#include "core/heapmem.h"
#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "realtime/play.h"

namespace {

void FreshSong(uint32_t events, uint32_t step, int tracks) {
    initHeap(1, kDefaultArenaParas, 0);
    gTempoMap = TempoMap();
    gMeterMap = MeterMap();
    InitTempoMap(gTempoMap, 12000, false);
    InitMeterMap(gMeterMap, 4, 2, false);
    for (int t = 0; t < kTracks; ++t) {
        gSongStore.tracks[t] = Track{};
        gSongStore.tracks[t].loop = 1;
        gSongStore.tracks[t].patch = -1;
        gSongStore.tracks[t].channel = -1;
    }
    for (int t = 0; t < tracks; ++t) {
        Track& tr = gSongStore.tracks[t];
        Event* p = AllocStream(tr.events, events);
        for (uint32_t i = 0; i < events; ++i) {
            uint8_t status = i % 4 == 0 ? uint8_t(0xB0 | (t & 15)) : uint8_t(0x90 | (t & 15));
            p[i] = status >= 0xB0 ? MakeEvent(i * step, status, 7, uint8_t(i & 127), 0)
                                  : MakeEvent(i * step, status, uint8_t(40 + i % 40), 90, 1);
        }
    }
    ComputeEndTime();
}

void BM_PlayTick128Slots(benchmark::State& state) {
    FreshSong(60000, 1, 128);
    LockSongBlocks();
    ActivateStartList(0);
    PlayTick(0, true);
    for (auto _ : state) benchmark::DoNotOptimize(PlayTick(1, true));
    state.counters["active"] = ActiveSlots();
    UnlockSongBlocks();
}
BENCHMARK(BM_PlayTick128Slots)->Iterations(50000);

void BM_StartNearTheEndOf256FullTracks(benchmark::State& state) {
    FreshSong(65535, 4, 256);
    LockSongBlocks();
    uint32_t start = 65000u * 4;
    static PlayList list;
    for (auto _ : state) {
        BuildPlayList(list, start);
        for (int port = 0; port < PlayOutputPorts(); ++port) SearchBack(port, list);
        benchmark::DoNotOptimize(list.slotCount);
    }
    UnlockSongBlocks();
}
BENCHMARK(BM_StartNearTheEndOf256FullTracks)->Unit(benchmark::kMillisecond);

}  // namespace
