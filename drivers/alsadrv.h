// The ALSA sequencer driver's image.
#pragma once

#include "realtime/driverabi.h"

// The image, for the tests that link the driver's sources.
MidiDriverImage* AlsaDriverImage();
