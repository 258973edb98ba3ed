#include "realtime/priority.h"

#include <cstdlib>

#include "platform/rtkit.h"
#include "realtime/kernel.h"

const char* const kRtkitNote = "Timer runs at real-time priority through rtkit";

const char* RaiseSlowThreads() {
    SlowThreads slow = KernelTakeSlowThreads();
    // WREN_TIMER_NORT=1 measures what a user without any real-time
    // priority gets: rtkit is not asked either.
    const char* noRt = getenv("WREN_TIMER_NORT");
    if (noRt && *noRt == '1') return slow.timer ? kNoRealtimeNote : nullptr;
    for (pid_t tid : slow.input)
        if (tid != 0) RtkitRaise(tid, 1);
    if (slow.timer == 0) return nullptr;
    RtkitAnswer a = RtkitRaise(slow.timer, 0);
    return a.outcome == RtkitOutcome::Realtime ? kRtkitNote : kNoRealtimeNote;
}
