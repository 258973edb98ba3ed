// The POSIX timer's image.
#pragma once

#include "realtime/driverabi.h"

// The image, for the tests that link the driver's sources.
TimerDriverImage* PosixTimerImage();

extern "C" {
// True when the timer thread got real-time priority at install.
bool PosixTimerRealtime();
}
