// What the song side hands to the real-time kernel outside the time maps:
// the MIDI thru settings, the tempo ratio, single messages sent at once.
// Start-up fills the link with the kernel's entry points once the kernel is
// installed; with no kernel (no interface, tests, the converter) nothing is
// sent.
#pragma once

#include <cstdint>

struct RealtimeLink {
    void (*sendThru)();                                  // gSettings.thru now holds the values
    void (*sendRatio)(int ratio);                        // in 64ths
    void (*sendShort)(int port, int status, int data1, int data2);  // data2 -1: one data byte
};

void SetRealtimeLink(const RealtimeLink* link);

void SendThruToKernel();
// Makes ratio 0..2 the one in force and sends it (again, when it already
// is); a change of the choice marks the song modified.
void SelectTempoRatio(int index);
void SendShortNow(int port, int status, int data1, int data2);
