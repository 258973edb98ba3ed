// Stream speed: appending one event at a time, merging two full streams,
// searching by time and sorting a shuffled stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "core/heapmem.h"
#include "core/stream.h"

namespace {

constexpr uint32_t kFull = 65535;

void Fresh() { initHeap(1, kDefaultArenaParas, 0); }

Stream FullStream(uint32_t step) {
    Stream s;
    Event* p = AllocStream(s, kFull);
    for (uint32_t i = 0; i < kFull; ++i) p[i] = MakeEvent(i * step, 0x90, 60, 64, 10);
    return s;
}

void BM_AppendOneAtATime(benchmark::State& state) {
    Fresh();
    uint32_t n = uint32_t(state.range(0));
    for (auto _ : state) {
        Stream s;
        for (uint32_t i = 0; i < n; ++i) InsertEvent(s, s.count, MakeEvent(i, 0x90, 60, 64, 10));
        benchmark::DoNotOptimize(s.count);
        FreeStream(s);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
// Several sizes show that the cost per event stays flat (linear growth).
BENCHMARK(BM_AppendOneAtATime)->Arg(8192)->Arg(32768)->Arg(65535)->Unit(benchmark::kMillisecond);

void BM_AppendBesideOtherStreams(benchmark::State& state) {
    // Growth in place between neighbours, as when recording into one track of many.
    Fresh();
    Stream others[64];
    for (Stream& o : others) InsertEvent(o, 0, MakeEvent(0, 0x90, 1, 1, 1));
    for (auto _ : state) {
        Stream s;
        for (uint32_t i = 0; i < kFull; ++i) InsertEvent(s, s.count, MakeEvent(i, 0x90, 60, 64, 10));
        FreeStream(s);
    }
    for (Stream& o : others) FreeStream(o);
}
BENCHMARK(BM_AppendBesideOtherStreams)->Unit(benchmark::kMillisecond);

void BM_MergeTwoFullStreams(benchmark::State& state) {
    Fresh();
    // 2 × 65,535 cannot fit one stream; merge two halves of that size each.
    Stream a, b;
    Event* pa = AllocStream(a, kFull / 2);
    for (uint32_t i = 0; i < kFull / 2; ++i) pa[i] = MakeEvent(i * 2, 0x90, 60, 64, 10);
    Event* pb = AllocStream(b, kFull / 2 + 1);
    for (uint32_t i = 0; i <= kFull / 2; ++i) pb[i] = MakeEvent(i * 2 + 1, 0x90, 61, 64, 10);
    for (auto _ : state) {
        Stream dst;
        MergeStreams(dst, a, false, b, false, 0);
        benchmark::DoNotOptimize(dst.count);
        FreeStream(dst);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFull);
}
BENCHMARK(BM_MergeTwoFullStreams)->Unit(benchmark::kMicrosecond);

void BM_FindTimeOnFullStream(benchmark::State& state) {
    Fresh();
    Stream s = FullStream(3);
    std::mt19937 rng(1);
    uint32_t t = 0;
    for (auto _ : state) {
        t = rng() % (kFull * 3);
        benchmark::DoNotOptimize(FindTime(s, t));
    }
    FreeStream(s);
}
BENCHMARK(BM_FindTimeOnFullStream);

void BM_SortShuffledFullStream(benchmark::State& state) {
    Fresh();
    Stream s = FullStream(1);
    std::mt19937 rng(2);
    for (auto _ : state) {
        state.PauseTiming();
        Event* p = StreamEvents(s);
        std::shuffle(p, p + kFull, rng);
        state.ResumeTiming();
        SortStream(s);
    }
    FreeStream(s);
}
BENCHMARK(BM_SortShuffledFullStream)->Unit(benchmark::kMillisecond);

}  // namespace
