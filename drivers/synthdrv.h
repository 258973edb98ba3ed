// The built-in synth's image.
#pragma once

#include "realtime/driverabi.h"

// How many times this process has loaded the SoundFont: a load takes most
// of an install's time and memory.
int SynthSoundFontLoads();

// The image, for the tests that link the driver's sources.
MidiDriverImage* SynthDriverImage();
