// The POSIX timer: one thread that sleeps to absolute deadlines on the
// monotonic clock (clock_nanosleep with TIMER_ABSTIME, so that lateness in
// one period is not carried into the next) and calls the kernel's timer
// routine with the number of periods that have passed since its last call
// (more than one when it woke late).  At install it asks for SCHED_FIFO and
// a timer slack of 1 ns; without the rights it runs at normal priority (the
// kernel notices and the program says so once).
//
// WREN_TIMER_NORT=1 leaves it at normal priority (for measurements).
//
// Parameter: "Period (us)", default 500 (WREN_TIMER_PERIOD overrides it):
// one tick at 250 BPM and Timebase 480, so no tick is ever more than half a
// millisecond from its period.
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "drivers/posixdrv.h"

namespace {

std::thread gThread;
std::atomic<bool> gQuit{false};
std::atomic<bool> gStarted{false};
std::atomic<bool> gRealtime{false};
TimerRoutine gRoutine = nullptr;
uint32_t gPeriodUs = 500;

constexpr int64_t kBillion = 1000000000;

void AddNanos(struct timespec& t, int64_t ns) {
    int64_t total = t.tv_nsec + ns;
    t.tv_sec += total / kBillion;
    t.tv_nsec = total % kBillion;
}

int64_t Diff(const struct timespec& a, const struct timespec& b) {
    return (a.tv_sec - b.tv_sec) * kBillion + (a.tv_nsec - b.tv_nsec);
}

void Run() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    pthread_setname_np(pthread_self(), "wren-timer");
    const int64_t period = static_cast<int64_t>(gPeriodUs) * 1000;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!gQuit.load(std::memory_order_relaxed)) {
        AddNanos(next, period);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
        }
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned n = 1;
        int64_t late = Diff(now, next);
        if (late >= period) {
            int64_t extra = late / period;
            n += static_cast<unsigned>(extra);
            AddNanos(next, extra * period);
        }
        if (gStarted.load(std::memory_order_acquire)) gRoutine(n);
    }
}

void PosixRemove();

int PosixInstall(TimerRoutine routine, void*, uint16_t) {
    PosixRemove();
    gPeriodUs = DriverSetting(gPosixTimer.text, "Period (us)", "WREN_TIMER_PERIOD", 500);
    if (gPeriodUs < 50) gPeriodUs = 50;
    gRoutine = routine;
    gQuit = false;
    gStarted = false;
    gThread = std::thread(Run);
    struct sched_param sp = {};
    sp.sched_priority = sched_get_priority_max(SCHED_FIFO) - 10;
    // WREN_TIMER_NORT=1 measures what a user without real-time rights gets.
    const char* noRt = getenv("WREN_TIMER_NORT");
    gRealtime = !(noRt && *noRt == '1') &&
                pthread_setschedparam(gThread.native_handle(), SCHED_FIFO, &sp) == 0;
    return 1;
}

void PosixRemove() {
    gStarted = false;
    gQuit = true;
    if (gThread.joinable()) gThread.join();
}

uint16_t PosixPeriod() { return static_cast<uint16_t>(gPeriodUs); }
void PosixStart() { gStarted.store(true, std::memory_order_release); }
void PosixStop() { gStarted.store(false, std::memory_order_release); }

}  // namespace

extern "C" {

TimerDriverImage gPosixTimer = {
    {{'I', 'T', 'D'}, 0x10, 0, 0, {0, 0}},
    {PosixInstall, PosixRemove, PosixPeriod, PosixStart, PosixStop},
    DriverText("POSIX timer", {{"Period (us)", 500}}),
};

bool PosixTimerRealtime() { return gRealtime.load(); }

}  // extern "C"

WREN_EXPORT_DRIVER(TimerDriverImage, gPosixTimer)
