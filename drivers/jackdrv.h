// The JACK MIDI driver's and the JACK timer's images.
#pragma once

#include "realtime/driverabi.h"

extern "C" {
extern MidiDriverImage gJackDriver;
extern TimerDriverImage gJackTimer;
}
