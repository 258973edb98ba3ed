// The link from the time arithmetic to the real-time kernel.
//
// The tempo, meter, timebase, frame-rate and offset setters hand their values
// to the kernel through this table of entries, which start-up fills in once
// the kernel is installed.  A null table or a null entry means nothing is
// sent (no MIDI interface, or the tests).  The link remembers the tempo and
// the metronome meter the kernel last accepted, so that a send without force
// can skip an unchanged value; changing the link forgets them.
#pragma once

#include <cstdint>

struct KernelTimeLink {
    bool (*setTempo)(uint16_t tempo);                          // BPM × 100, 800..25000
    bool (*setMeter)(int beatsPerMeasure, int clocksPerBeat);  // each 1..250
    bool (*setTimebase)(int timebase, int ticksPerClock);      // false: refused
    bool (*setFrameRate)(int rate);                            // 24, 25, 29 or 30
    void (*setSmpteOffset)(uint32_t frames);
};

// The table must outlive its use; null disconnects.
void SetKernelTimeLink(const KernelTimeLink* link);
// Forgets what was sent, so that the next sends go out (after the interface
// was lost and found again the callers send with force instead).
void ForgetKernelSends();

// Each returns true when the value went out and the kernel took it.
// Without force an unchanged tempo or meter is not sent again.
bool KernelSendTempo(uint16_t tempo, bool force);
bool KernelSendMeter(int beatsPerMeasure, int clocksPerBeat, bool force);
// Asks the kernel to run at a timebase; true also when no kernel is linked
// (nothing can refuse it then).
bool KernelAcceptTimebase(int timebase);
bool KernelSendFrameRate(int rate);
bool KernelSendSmpteOffset(uint32_t frames);
