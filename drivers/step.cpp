// The step timer: periods happen only when someone asks for them, so that
// tests of everything the clock drives are exact.  StepTimerAdvance(n) runs
// the timer routine once with n periods on the caller's thread, between
// start and stop.  Parameter: "Period (us)" (WREN_STEP_PERIOD overrides it).
#include <atomic>

#include "drivers/stepdrv.h"

namespace {

// The image, defined at the end of the file.
TimerDriverImage& Image();

std::atomic<TimerRoutine> gRoutine{nullptr};
std::atomic<bool> gStarted{false};

int StepInstall(TimerRoutine routine, void*, uint16_t) {
    gRoutine = routine;
    gStarted = false;
    return 1;
}

void StepRemove() {
    gStarted = false;
    gRoutine = nullptr;
}

uint16_t StepPeriod() { return DriverSetting(Image().text, "Period (us)", "WREN_STEP_PERIOD", 1000); }

void StepStart() { gStarted = true; }
void StepStop() { gStarted = false; }

}  // namespace

extern "C" {

WREN_DRIVER_IMAGE(TimerDriverImage, gStepTimer) = {
    {{'I', 'T', 'D'}, 0x10, 0, 0, {0, 0}},
    {StepInstall, StepRemove, StepPeriod, StepStart, StepStop},
    DriverText("Step timer", {{"Period (us)", 1000}}),
};

void StepTimerAdvance(unsigned n) {
    TimerRoutine r = gRoutine.load();
    if (r && gStarted.load() && n > 0) r(n);
}

}  // extern "C"

namespace {
TimerDriverImage& Image() { return gStepTimer; }
}  // namespace

WREN_EXPORT_DRIVER(TimerDriverImage, gStepTimer, StepTimerImage)
