// What the song side hands to the real-time kernel outside the time maps:
// the MIDI thru settings, the tempo ratio, single messages sent at once.
// Start-up fills the link with the kernel's entry points once the kernel is
// installed; with no kernel (no interface, tests, the converter) nothing is
// sent.
#pragma once

#include <cstdint>

#include "core/thru.h"

struct Track;

struct RealtimeLink {
    bool (*sendThru)(const ThruSettings& t);             // false: a field was refused
    void (*sendRatio)(int ratio);                        // in 64ths
    void (*sendShort)(int port, int status, int data1, int data2);  // data2 -1: one data byte
};

void SetRealtimeLink(const RealtimeLink* link);

// Hands gSettings.thru to the kernel, its port reduced modulo gOutputPorts.
void SendThruToKernel();
// The command loop's idle pass for Thru: in Auto mode the followed track's
// port, channel, Key+ and Vel+ become the Thru settings; the kernel is
// handed the settings whenever they differ from what it was last handed
// (so a song loaded or reset since then reaches it too).
void ThruIdlePass(const Track& followed);
// Makes ratio 0..2 the one in force and sends it (again, when it already
// is); a change of the choice marks the song modified.
void SelectTempoRatio(int index);
void SendShortNow(int port, int status, int data1, int data2);
