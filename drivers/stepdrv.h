// The step timer's image and the call that delivers its periods.
#pragma once

#include "realtime/driverabi.h"

extern "C" {
extern TimerDriverImage gStepTimer;
// Runs the timer routine for n periods on the caller's thread, when started.
void StepTimerAdvance(unsigned n);
}
