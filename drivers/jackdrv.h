// The JACK MIDI driver's and the JACK timer's images.
#pragma once

#include "realtime/driverabi.h"

// The images, for the tests and benchmarks that link the drivers' sources.
MidiDriverImage* JackDriverImage();
TimerDriverImage* JackTimerImage();
