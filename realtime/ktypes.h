// The types the kernel's interface and its shared state (kstate.h) both
// hold: the routines the foreground installs, the port count, the time
// code and the report of threads without real-time priority.
//
// Kept apart from kernel.h so that the state the kernel's own files share
// does not include the interface built on it.
#pragma once

#include <sys/types.h>

#include <cstdint>

// Routines the foreground installs (they run at interrupt time).
using PlayRoutine = uint16_t (*)(uint16_t elapsed, bool playing);   // -> ticks to the next call
using RecordRoutineFn = void (*)(uint8_t delta, uint8_t port, uint8_t status, uint8_t data2,
                                 uint8_t data1);
using LocateRoutine = uint32_t (*)(int32_t frames);   // -> song position in sixteenths

constexpr int kMaxPorts = 16;

struct TimeCode {
    uint8_t frames, seconds, minutes, hours;   // hours byte keeps the rate bits (5-6)
};

// The kernel's threads that run without real-time priority, each reported
// once: the timer's thread (seen the first time the timer routine runs on
// it) and the MIDI drivers' input threads (seen the first time each
// delivers input).  The foreground asks for priority for them, or says that
// timing may be uneven.  A field of 0 is a thread that has priority or has
// not run yet.
constexpr int kMaxSlowInputs = 4;
struct SlowThreads {
    pid_t timer = 0;
    pid_t input[kMaxSlowInputs] = {};
};
