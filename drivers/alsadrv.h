// The ALSA sequencer driver's image.
#pragma once

#include "realtime/driverabi.h"

extern "C" {
extern MidiDriverImage gAlsaDriver;
}
