// The screen on a terminal: the time and the bytes of a full repaint of a
// program-like screen, and of moving a pick list's current item by one row.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/heapmem.h"
#include "platform/display.h"
#include "platform/terminal.h"
#include "screen/keys.h"
#include "screen/picklist.h"
#include "screen/screen.h"

namespace {

// A pseudo-terminal whose output is read and thrown away.
struct Pty {
    // Both stay -1 until openpty fills them. The screen code writes to the slave side, and the
    // drain thread reads the same bytes from the master side.
    int master = -1, slave = -1;
    std::atomic<bool> stop{false};
    std::thread drain;
    Pty() {
        // The size is fixed at 25 by 80, so the byte counts do not depend on the terminal the
        // benchmark is started from.
        winsize ws = {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
        drain = std::thread([this] {
            char buf[8192];
            while (!stop) {
                pollfd p = {master, POLLIN, 0};
                // Somebody has to read the master side, or a repaint would block once the
                // terminal's buffer was full. The 5 ms limit on the wait lets the loop look at
                // stop even when nothing is being drawn.
                if (poll(&p, 1, 5) > 0 && read(master, buf, sizeof buf) <= 0) break;
            }
        });
    }
    ~Pty() {
        stop = true;
        // The thread is joined before the descriptors are closed, so it never polls a closed one.
        // It is not joinable when openpty failed, as it was then never started.
        if (drain.joinable()) drain.join();
        close(master);
        close(slave);
    }
};

void Items(uint16_t current, uint16_t first, int n, int firstRow, Window* w) {
    for (int i = 0; i < n; ++i) {
        // Rows are compared by item index, while the text counts from 1: with first 3 and i 2 the
        // row shows item 06 and is highlighted when current is 5.
        bool hi = first + i == current;
        WinSetColors(hi ? 1 : 15, hi ? 7 : 1, w);
        WinMoveCursor(w, firstRow + i, 0);
        WinClearToEol(w);
        WinPrintfAt(w, firstRow + i, 0, " Item %02d", first + i + 1);
    }
}

struct Screen {
    // Declared first, so it is ready when the constructor body hands out its slave side, and it is
    // destroyed last, still draining while ScreenShutdown runs.
    Pty pty;
    PickList list = {};
    bool ok = false;
    explicit Screen(int colours) {
        TerminalOptions o;
        o.fdIn = o.fdOut = pty.slave;
        o.term = "xterm-256color";
        o.colours = colours;
        o.signals = false;
        TerminalConfigure(o);
        SetDisplayBackend(TerminalDisplay());
        setenv("TERM", "xterm-256color", 1);
        initHeap(1, 1u << 16, 0);
        // A plain return leaves ok false and the destructor still runs, so each benchmark tests ok
        // before using the screen.
        if (!ScreenInit()) return;
        CursorHide();
        WinSetColors(7, 1, RootWindow);
        WinClear(RootWindow);
        Window* frame = WinCreate(16, 26, 2, 1);
        Window* info = WinCreate(10, 48, 2, 30);
        WinSetColors(15, 1, frame);
        WinClear(frame);
        list.rows = 12;
        list.width = 20;
        list.draw = Items;
        PickListCreate(2, 2, 15, 60, 0, 1, frame, &list);
        WinSetColors(0, 7, info);
        WinClear(info);
        WinBox(info, 'D', 0);
        for (int r = 1; r < 9; ++r) WinPrintfAt(info, r, 2, "Line %d of the window, with some words", r);
        ScreenRedraw();
        ok = true;
    }
    ~Screen() {
        ScreenShutdown();
        SetDisplayBackend(nullptr);
        TerminalConfigure(TerminalOptions{});
    }
};

void BM_FullRepaint(benchmark::State& state) {
    Screen s(int(state.range(0)));
    if (!s.ok) {
        state.SkipWithError("no screen");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        // The sent total is cumulative, so one repaint is the difference. The counter holds the
        // last repaint's bytes, not a sum.
        size_t before = TerminalBytesSent();
        TerminalRepaint();
        bytes = TerminalBytesSent() - before;
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_FullRepaint)->Arg(16)->Arg(24)->Unit(benchmark::kMicrosecond);

void BM_PickListMove(benchmark::State& state) {
    Screen s(int(state.range(0)));
    if (!s.ok) {
        state.SkipWithError("no screen");
        return;
    }
    size_t bytes = 0;
    // Alternating down and up swaps between two neighbouring items, so the list never reaches its
    // end however many iterations run.
    bool down = true;
    for (auto _ : state) {
        size_t before = TerminalBytesSent();
        PickListKey(down ? kKeyDown : kKeyUp, &s.list);
        bytes = TerminalBytesSent() - before;
        down = !down;
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PickListMove)->Arg(16)->Arg(24)->Unit(benchmark::kMicrosecond);

}  // namespace
