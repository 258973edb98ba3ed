// The event, measure and note views on a terminal of 50 lines: the time and
// the bytes of one cursor step down in the event view with 16 full tracks
// displayed, and of a full redraw of each view.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <thread>

#include "core/heapmem.h"
#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "platform/display.h"
#include "platform/terminal.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "ui/eventview.h"
#include "ui/measwin.h"
#include "ui/notewin.h"
#include "ui/procmd.h"

namespace {

// Times cursor steps and redraws by running the real view code against a pseudo-terminal whose
// output is read and thrown away. A Rig sets up the terminal, the screen and a song of 16 filled
// tracks; a benchmark then opens a view on it, and goes on only if both steps worked. Keys reach
// the view's loop through the gKeys queue and the two hooks that read it. Bytes are counted as the
// difference of TerminalBytesSent around the measured call. The view has to be closed before the
// Rig goes, since the Rig takes the screen and the heap down.
constexpr int kTracksShown = 16;
constexpr uint32_t kEventsPerTrack = 4000;
constexpr int kHandBack = kKeyF1 + 9;

// The drain thread keeps emptying the master side; without it the terminal's buffer would fill and
// writes to the slave would block in the middle of a measurement. If openpty fails no thread
// starts, which is why the destructor asks joinable() first.
struct Pty {
    int master = -1, slave = -1;
    std::atomic<bool> stop{false};
    std::thread drain;
    Pty() {
        winsize ws = {};
        ws.ws_row = 50;
        ws.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
        drain = std::thread([this] {
            char buf[8192];
            while (!stop) {
                pollfd p = {master, POLLIN, 0};
                // The 5 ms timeout bounds how long the thread can take to notice stop when no
                // output arrives.
                if (poll(&p, 1, 5) > 0 && read(master, buf, sizeof buf) <= 0) break;
            }
        });
    }
    ~Pty() {
        stop = true;
        // Joined before the descriptors are closed, so that the thread cannot poll a number that
        // is closed or already in use again.
        if (drain.joinable()) drain.join();
        close(master);
        close(slave);
    }
};

std::deque<int> gKeys;
int Ready() { return gKeys.empty() ? 0 : 1; }
int16_t Reader() {
    if (gKeys.empty()) return 0;
    int k = gKeys.front();
    gKeys.pop_front();
    return int16_t(k);
}

// Runs a view's key loop over one key, handing back the next.
void Key(int16_t (*run)(), int key) {
    gKeys.push_back(key);
    gKeys.push_back(kHandBack);
    run();
}

// pty is the first member, so it is open before the constructor body uses its slave side and is
// closed only after the destructor body has shut the screen down. A failed step returns early with
// ok still false; the destructor runs all the same.
struct Rig {
    Pty pty;
    bool ok = false;
    Rig() {
        TerminalOptions o;
        o.fdIn = o.fdOut = pty.slave;
        o.term = "xterm-256color";
        o.colours = 16;
        o.signals = false;
        TerminalConfigure(o);
        SetDisplayBackend(TerminalDisplay());
        setenv("TERM", "xterm-256color", 1);
        // Each benchmark run builds a new Rig in the same process, so the maps and streams may
        // still hold what the last one left in a heap that is now shut down. They are blanked
        // before the heap starts again.
        gTempoMap = TempoMap{};
        gMeterMap = MeterMap{};
        for (Track& t : gSongStore.tracks) t.events = Stream{};
        if (!initHeap(1, kDefaultArenaParas, 0)) return;
        ScreenSetLines(50);
        if (!ScreenInit()) return;
        SetKeyReadyHook(Ready);
        SetKeyReaderHook(Reader);
        EventMaskSet(kEventKey);
        ResetAllTracks(gSongStore);
        ResetTempoMap(gTempoMap, false);
        ResetMeterMap(gMeterMap, false);
        for (int t = 0; t < kTracksShown; ++t) {
            Event* e = AllocStream(gSongStore.tracks[t].events, kEventsPerTrack);
            if (!e) return;
            // Event i of track t lies at tick 30 i + t, so the 16 tracks interleave without
            // sharing a tick: event 2 falls on ticks 60 to 75.
            for (uint32_t i = 0; i < kEventsPerTrack; ++i)
                e[i] = MakeEvent(i * 30 + uint32_t(t), uint8_t(0x90 + t), uint8_t(40 + (i + t) % 40), 90, 25);
            SetSelected(t, true);
        }
        ComputeEndTime();
        SetFrameWindow(WinCreate(0, 0, 0, 0));
        WinClear(FrameWindow());
        SetViewWindow(WinCreate(ScreenRows - 9, 78, 2, 1));
        ScreenRedraw();
        ok = ViewWindow() != nullptr;
    }
    ~Rig() {
        ScreenShutdown();
        SetDisplayBackend(nullptr);
        TerminalConfigure(TerminalOptions{});
        shutdownHeap();
    }
};

void BM_EventViewCursorDown(benchmark::State& state) {
    Rig rig;
    if (!rig.ok || !EventViewOpen()) {
        state.SkipWithError("no screen");
        return;
    }
    // Tick 60000 is event 2000 of track 0, the middle of its 4000, so there are events to show on
    // both sides.
    EventViewPositionAt(60000, 5);
    size_t bytes = 0;
    // Down and up alternate, so the cursor stays near its start however many iterations run. The
    // time is the mean over both directions, and the byte count is that of the last step.
    bool down = true;
    for (auto _ : state) {
        size_t before = TerminalBytesSent();
        Key(EventViewRun, down ? kKeyDown : kKeyUp);
        bytes = TerminalBytesSent() - before;
        down = !down;
    }
    state.counters["bytes"] = double(bytes);
    EventViewClose();
}
BENCHMARK(BM_EventViewCursorDown)->Unit(benchmark::kMicrosecond);

// A full redraw: the view drawn over a cleared window, every cell sent.
template <bool (*Open)(), void (*Close)(), void (*Redraw)()>
void FullRedraw(benchmark::State& state) {
    Rig rig;
    if (!rig.ok || !Open()) {
        state.SkipWithError("no screen");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        // The blank window is sent to the terminal outside the timing and before the byte count is
        // taken, so the figures hold the redraw alone and no cell is skipped as already shown.
        state.PauseTiming();
        WinClear(ViewWindow());
        WinRefresh(ViewWindow());
        state.ResumeTiming();
        size_t before = TerminalBytesSent();
        Redraw();
        bytes = TerminalBytesSent() - before;
    }
    state.counters["bytes"] = double(bytes);
    Close();
}

void BM_EventViewRedraw(benchmark::State& s) { FullRedraw<EventViewOpen, EventViewClose, EventViewRedraw>(s); }
void BM_MeasureViewRedraw(benchmark::State& s) {
    FullRedraw<MeasureViewOpen, MeasureViewClose, MeasureViewRedraw>(s);
}
void BM_NoteViewRedraw(benchmark::State& s) { FullRedraw<NoteViewOpen, NoteViewClose, NoteViewRedraw>(s); }
BENCHMARK(BM_EventViewRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasureViewRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoteViewRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
