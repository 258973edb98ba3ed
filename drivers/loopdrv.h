// The loop driver's image and the calls that tests and demos use beside its
// entry table (they are exported from the driver file too).
#pragma once

#include <cstdint>

#include "realtime/driverabi.h"

// The image, for the tests and demos that link the driver's sources.
MidiDriverImage* LoopDriverImage();

extern "C" {
// Writes every record still in memory to the log file.
void LoopDriverFlush();
// Input as if it had come from the FIFO, on the caller's thread.
void LoopDriverInject(int port, const uint8_t* bytes, int count);
void LoopDriverInjectError();
// Called after every send (tests that need to act in the middle of one).
void LoopDriverSetSendHook(void (*hook)(int port, int b1));
// Records lost because the ring was full.
unsigned LoopDriverLost();
}
