// The POSIX timer: one thread on the monotonic clock that calls the kernel.
//
// As a deadline timer (the normal way) the thread calls the kernel's
// deadline routine with the clock in nanoseconds and sleeps until the
// moment the routine answers, absolute (a futex wait with an absolute
// CLOCK_MONOTONIC timeout, so nothing is rounded to a period and lateness
// is never carried on), or until the kernel wakes it because its next
// deadline came earlier.  With nothing due it sleeps until woken, so an
// idle program costs no wake-ups.  "Spin (us)", default 0: wake that much
// before each deadline and spin on the clock for the rest, for systems
// whose wake-up latency is worse than the spin's cost.
//
// WREN_TIMER_PERIODIC=1 makes it the period timer it used to be (for side
// by side measurements): the thread sleeps to absolute period boundaries
// (clock_nanosleep with TIMER_ABSTIME) and calls the timer routine with
// the number of periods that have passed since its last call (more than
// one when it woke late).
//
// At install the thread asks for SCHED_FIFO and a timer slack of 1 ns;
// without the rights it runs at normal priority (the kernel notices and the
// program says so once).  WREN_TIMER_NORT=1 leaves it at normal priority
// (for measurements).  At normal priority, and only then, the thread asks
// the fair scheduler for a short slice ("Slice (us)", default 100,
// WREN_TIMER_SLICE; 0 leaves the default): a kernel that takes custom
// slices (Linux 6.12 on) then lets a thread with a short slice preempt a
// busy one as it wakes, instead of at the busy one's next tick; an older
// kernel ignores it.  The thread decides its priority before the install
// returns, so the slice's call (which sets the policy too) can never undo
// a real-time priority.  "Nap (us)", default 5000 (WREN_TIMER_NAP; 0:
// none) is the longest single sleep at normal priority while a deadline is
// set: beside busy programs a thread that slept long is let run later, by
// a millisecond and more, than one that wakes every few milliseconds (it
// costs at most 200 wake-ups a second while playing; with real-time
// priority it does not nap).  With nothing due the thread sleeps until
// woken either way.
//
// Parameter: "Period (us)", default 500 (WREN_TIMER_PERIOD overrides it):
// the step of the time-code clock, and the period of the period timer.
#include <pthread.h>
#include <sched.h>
#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "drivers/posixdrv.h"

namespace {

// The image, defined at the end of the file.
TimerDriverImage& Image();

std::thread gThread;
std::atomic<bool> gQuit{false};
std::atomic<bool> gStarted{false};
std::atomic<bool> gRealtime{false};
TimerRoutine gRoutine = nullptr;
DeadlineRoutine gDeadlineRoutine = nullptr;
uint32_t gPeriodUs = 500;
int64_t gSpinNs = 0;
int64_t gNapNs = 0;
uint32_t gSliceUs = 100;
std::atomic<uint32_t> gKick{0};   // changed by every wake

constexpr int64_t kBillion = 1000000000;
constexpr uint32_t kNapUs = 5000;

void AddNanos(struct timespec& t, int64_t ns) {
    int64_t total = t.tv_nsec + ns;
    t.tv_sec += total / kBillion;
    t.tv_nsec = total % kBillion;
}

int64_t Diff(const struct timespec& a, const struct timespec& b) {
    return (a.tv_sec - b.tv_sec) * kBillion + (a.tv_nsec - b.tv_nsec);
}

int64_t NowNs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * kBillion + t.tv_nsec;
}

uint32_t* KickWord() { return reinterpret_cast<uint32_t*>(&gKick); }

// Sleeps while the kick word is still seen, until the absolute time at
// (kNoDeadline: without limit).  Returns at a wake, a timeout or a signal.
void FutexWait(uint32_t seen, int64_t at) {
    if (at == kNoDeadline) {
        syscall(SYS_futex, KickWord(), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
        return;
    }
    struct timespec t = {static_cast<time_t>(at / kBillion), static_cast<long>(at % kBillion)};
    syscall(SYS_futex, KickWord(), FUTEX_WAIT_BITSET_PRIVATE, seen, &t, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void Kick() {
    gKick.fetch_add(1, std::memory_order_acq_rel);
    syscall(SYS_futex, KickWord(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void RunPeriodic() {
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

void RunDeadline() {
    while (!gQuit.load(std::memory_order_acquire)) {
        uint32_t seen = gKick.load(std::memory_order_acquire);
        int64_t at = gStarted.load(std::memory_order_acquire) ? gDeadlineRoutine(NowNs()) : kNoDeadline;
        for (;;) {
            if (gQuit.load(std::memory_order_acquire) || gKick.load(std::memory_order_acquire) != seen) break;
            if (at != kNoDeadline && NowNs() >= at) break;
            int64_t wakeAt = at == kNoDeadline || gSpinNs == 0 ? at : at - gSpinNs;
            if (at != kNoDeadline && NowNs() >= wakeAt) {
                while (NowNs() < at) {
                }
                break;
            }
            if (at != kNoDeadline && gNapNs > 0) wakeAt = std::min(wakeAt, NowNs() + gNapNs);
            FutexWait(seen, wakeAt);
        }
    }
}

// The fair scheduler's slice for the calling thread (normal priority).
// The kernel's struct sched_attr (its header clashes with glibc's).
struct SchedAttr {
    uint32_t size, sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime, sched_deadline, sched_period;
};

void SetSlice(uint32_t us) {
    SchedAttr a = {};
    a.size = sizeof a;
    a.sched_policy = SCHED_OTHER;
    a.sched_nice = getpriority(PRIO_PROCESS, 0);
    a.sched_runtime = static_cast<uint64_t>(us) * 1000;
    syscall(SYS_sched_setattr, 0, &a, 0);
}

// The thread's priority, settled before the install returns.
bool TakePriority() {
    // WREN_TIMER_NORT=1 measures what a user without real-time rights gets.
    const char* noRt = getenv("WREN_TIMER_NORT");
    struct sched_param sp = {};
    sp.sched_priority = sched_get_priority_max(SCHED_FIFO) - 10;
    bool realtime = !(noRt && *noRt == '1') && pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
    if (!realtime && gSliceUs > 0) SetSlice(gSliceUs);
    return realtime;
}

void Run(std::promise<bool>* priority) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    pthread_setname_np(pthread_self(), "wren-timer");
    bool realtime = TakePriority();
    if (realtime) gNapNs = 0;
    priority->set_value(realtime);
    if (gDeadlineRoutine)
        RunDeadline();
    else
        RunPeriodic();
}

void PosixRemove();

void StartThread() {
    gQuit = false;
    gStarted = false;
    std::promise<bool> priority;
    std::future<bool> realtime = priority.get_future();
    gThread = std::thread(Run, &priority);
    gRealtime = realtime.get();
}

void ReadSettings() {
    gPeriodUs = DriverSetting(Image().text, "Period (us)", "WREN_TIMER_PERIOD", 500);
    if (gPeriodUs < 50) gPeriodUs = 50;
    gSpinNs = static_cast<int64_t>(DriverSetting(Image().text, "Spin (us)", "WREN_TIMER_SPIN", 0)) * 1000;
    gNapNs = static_cast<int64_t>(DriverSetting(Image().text, "Nap (us)", "WREN_TIMER_NAP", kNapUs)) * 1000;
    gSliceUs = DriverSetting(Image().text, "Slice (us)", "WREN_TIMER_SLICE", 100);
}

int PosixInstall(TimerRoutine routine, void*, uint16_t) {
    PosixRemove();
    ReadSettings();
    gRoutine = routine;
    gDeadlineRoutine = nullptr;
    StartThread();
    return 1;
}

int PosixInstallDeadline(DeadlineRoutine routine, void*, uint16_t) {
    const char* periodic = getenv("WREN_TIMER_PERIODIC");
    if (periodic && *periodic == '1') return 0;
    PosixRemove();
    ReadSettings();
    gRoutine = nullptr;
    gDeadlineRoutine = routine;
    StartThread();
    return 1;
}

void PosixRemove() {
    gStarted = false;
    gQuit = true;
    Kick();
    if (gThread.joinable()) gThread.join();
}

uint16_t PosixPeriod() { return static_cast<uint16_t>(gPeriodUs); }
void PosixStart() {
    gStarted.store(true, std::memory_order_release);
    Kick();
}
void PosixStop() {
    gStarted.store(false, std::memory_order_release);
    Kick();
}
int64_t PosixNow() { return NowNs(); }

}  // namespace

extern "C" {

WREN_DRIVER_IMAGE(TimerDriverImage, gPosixTimer) = {
    {{'I', 'T', 'D'}, 0x10, 0, kTimerDeadline, {0, 0}},
    {PosixInstall, PosixRemove, PosixPeriod, PosixStart, PosixStop, PosixInstallDeadline, PosixNow, Kick},
    DriverText("POSIX timer", {{"Period (us)", 500}, {"Spin (us)", 0}, {"Nap (us)", kNapUs}, {"Slice (us)", 100}}),
};

bool PosixTimerRealtime() { return gRealtime.load(); }

}  // extern "C"

namespace {
TimerDriverImage& Image() { return gPosixTimer; }
}  // namespace

WREN_EXPORT_DRIVER(TimerDriverImage, gPosixTimer, PosixTimerImage)
