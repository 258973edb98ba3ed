// The tick counter (see ticks.h).
#include "platform/ticks.h"

#include <time.h>

#include "platform/keyboard.h"

namespace {

bool gManual = false;
uint32_t gManualCount = 0;

double SecondsNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace

uint32_t TickCount() {
    if (gManual) return gManualCount;
    // Goes through uint64_t because a double too large for 32 bits has no defined conversion to
    // uint32_t; the narrowing then wraps cleanly.
    return uint32_t(uint64_t(SecondsNow() * kTicksPerSecond));
}

int MsToNextTick() {
    if (gManual) return 0;
    double t = SecondsNow() * kTicksPerSecond;
    // At t = 100.25, 0.75 of a tick is left, about 41.19 ms, which becomes 42: rounding up keeps a
    // sleeper from waking just short of the tick.
    double rest = (double(uint64_t(t)) + 1.0 - t) / kTicksPerSecond;
    int ms = int(rest * 1000.0) + 1;
    return ms < 1 ? 1 : ms;
}

void TicksSetManual(bool on) { gManual = on; }
bool TicksManual() { return gManual; }
void TicksAdvance(uint32_t n) { gManualCount += n; }

void WaitTicks(int n) {
    // Elapsed ticks are an unsigned difference, so the wait survives the counter wrapping.
    uint32_t start = TickCount();
    if (TicksManual()) {
        // All the input there is arrives within the wait.
        while (KeyboardPump(0)) {
        }
        TicksAdvance(uint32_t(n));
        return;
    }
    while (TickCount() - start < uint32_t(n)) KeyboardPump(MsToNextTick());
}
