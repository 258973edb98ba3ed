// The step timer's image and the call that delivers its periods.
#pragma once

#include "realtime/driverabi.h"

// The image, for the tests that link the driver's sources.
TimerDriverImage* StepTimerImage();

extern "C" {
// Runs the timer routine for n periods on the caller's thread, when started.
void StepTimerAdvance(unsigned n);
}
