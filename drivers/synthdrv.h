// The built-in synth's image.
#pragma once

#include "realtime/driverabi.h"

extern "C" {
extern MidiDriverImage gSynthDriver;
}
