// The POSIX timer's image.
#pragma once

#include "realtime/driverabi.h"

extern "C" {
extern TimerDriverImage gPosixTimer;
// True when the timer thread got real-time priority at install.
bool PosixTimerRealtime();
}
