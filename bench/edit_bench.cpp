// Editing command speed on 16 full tracks (16 x 65,535 events): each
// transform, Cut, Copy, Paste and Undo/redo.  Each iteration starts from the
// same song (rebuilt outside the timing); the aim is under 5 ms per full
// track for every command, and Undo/redo in constant time whatever the size.
#include <benchmark/benchmark.h>

#include <functional>

#include "core/heapmem.h"
#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/stream.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "core/undo.h"
#include "edit/clipboard.h"
#include "edit/clipcmd.h"
#include "edit/editask.h"
#include "edit/filter.h"
#include "edit/search.h"
#include "edit/transform.h"

namespace {

constexpr int kFullTracks = 16;
constexpr uint32_t kFull = kMaxStreamEvents;

int Yes(const char*, int) { return 1; }

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    initHeap(1, kDefaultArenaParas, 0);
    SetTimebase(kDefaultTimebase, false);
    InitTempoMap(gTempoMap, 10000, false);
    InitMeterMap(gMeterMap, 4, 2, false);
    ResetAllTracks(gSongStore);
    SetEditQuestion(Yes);
}

// 16 full tracks of notes and controllers two ticks apart, tracks 0..15
// selected; an empty clipboard and undo store.
void FullSong(uint32_t events = kFull) {
    ClearUndo();
    ClearClipboard();
    for (int t = 0; t < kTracks; ++t) FreeStream(gSongStore.tracks[t].events);
    for (int t = 0; t < kFullTracks; ++t) {
        Stream& s = gSongStore.tracks[t].events;
        Event* p = AllocStream(s, events);
        for (uint32_t i = 0; i < events; ++i)
            p[i] = (i % 4 == 3) ? MakeEvent(i * 2 + 1, 0xB0, 7, uint8_t(i & 0x7F), 1)
                                : MakeEvent(i * 2 + 1, 0x90, uint8_t(36 + i % 60), uint8_t(i & 0x7F), uint16_t(50 + i % 200));
        SetSelected(t, true);
    }
    gCurrentTrack = 0;
    ComputeEndTime();
}

TransformRange Whole() { return {0, kTimeMask, false, "Bench"}; }

// Times one command over the prepared song; the song is rebuilt outside
// the timing before every run.
void Run(benchmark::State& state, const std::function<void()>& prepare, const std::function<void()>& command) {
    Setup();
    for (auto _ : state) {
        state.PauseTiming();
        FullSong();
        prepare();
        state.ResumeTiming();
        command();
    }
    // Seconds per full track.
    state.counters["s_per_track"] = benchmark::Counter(double(state.iterations()) * kFullTracks,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Nothing() {}

void BM_Quantize(benchmark::State& s) {
    Run(s, Nothing, [] { QuantizeEvents(Whole(), 120, true, true, 100); });
}
void BM_Length(benchmark::State& s) {
    Run(s, Nothing, [] { LengthEvents({1000, kTimeMask, false, "Bench"}, true, true, 50); });
}
void BM_Slide(benchmark::State& s) {
    Run(s, Nothing, [] { SlideEvents(Whole(), 2, true); });
}
void BM_Retrograde(benchmark::State& s) {
    Run(s, Nothing, [] { RetrogradeEvents({0, 2 * kFull, false, "Bench"}); });
}
void BM_Transpose(benchmark::State& s) {
    Run(s, Nothing, [] { TransposeEvents(Whole(), 5, true); });
}
void BM_VelocityScale(benchmark::State& s) {
    Run(s, Nothing, [] { VelocityScaleEvents({0, 2 * kFull, false, "Bench"}, 1, 127); });
}
void BM_ControllerFill(benchmark::State& s) {
    // Replaces the range's controller 7 events with a ramp of 128 values.
    Run(s, Nothing, [] { ControllerFill({0, 2 * kFull, false, "Bench"}, 7, 1, 0, 127); });
}
void BM_Interpolate(benchmark::State& s) {
    static FilterRecord search, repl;
    FilterReset(search);
    FilterReset(repl);
    repl.c[kFltNoteVel] = {40, 100, false};
    Run(s, Nothing, [] { InterpolateEvents(0, kTimeMask, search, repl, "Bench"); });
}
void BM_CutWhole(benchmark::State& s) {
    Run(s, Nothing, [] { CutEvents(0, kTimeMask, kLeaveHole, false); });
}
void BM_CutHalfDeleteHole(benchmark::State& s) {
    Run(s, Nothing, [] { CutEvents(0, kFull, kDeleteHole, true); });
}
void BM_Copy(benchmark::State& s) {
    Run(s, Nothing, [] { CopyEvents(0, kTimeMask, false, false); });
}
void BM_PasteHalf(benchmark::State& s) {
    // Half a track's events merged into each full half track.
    Run(
        s,
        [] {
            CopyEvents(0, kFull - 1, false, false);
            for (int t = 0; t < kFullTracks; ++t) DeleteEvents(gSongStore.tracks[t].events, kFull / 2, kFull);
            ClearUndo();
        },
        [] { PasteClipboard({0, 1, kHoleMerge, false, false, "Paste"}); });
}
// The same time for tracks of 1,024 events and full ones: a swap.
void BM_UndoRedo(benchmark::State& s) {
    Setup();
    FullSong(uint32_t(s.range(0)));
    TransposeEvents(Whole(), 1, false);
    for (auto _ : s) {
        UndoLast(gClipboard);
        UndoLast(gClipboard);
    }
}

BENCHMARK(BM_Quantize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Length)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Slide)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Retrograde)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Transpose)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VelocityScale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ControllerFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Interpolate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CutWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CutHalfDeleteHole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PasteHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UndoRedo)->Arg(1024)->Arg(kFull)->Unit(benchmark::kMicrosecond);

}  // namespace
