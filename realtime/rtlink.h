// What the song side hands to the real-time kernel outside the time maps:
// the MIDI thru settings, the tempo ratio, the clock source, the metronome,
// the record channel mask and filter, the clock output switch, and single
// messages sent at once.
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
    bool (*setClockSource)(int kind);                    // false: refused
    bool (*setMetronomeNote)(int port, int channel, int note, int velocity, int length, bool speaker);
    bool (*setMetronome)(int mode, int clockInMeasure);  // 0 off, 1 on, 2 accented
    void (*setChannelMask)(uint16_t mask);
    void (*setRecordFilter)(uint8_t filter);
    void (*setSyncOut)(bool on);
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

// The current preset's ratio to the kernel, unless it is below 1 (the
// clock then keeps the ratio it has).
void SendCurrentRatio();
// The song's clock source to the kernel: false when it refused it (the
// kernel keeps its old source); true with no kernel.
bool SendClockSource(int source);
// The metronome's sound (port, channel, key, velocity, duration, speaker
// click) to the kernel.
void SendMetronomeSound();
// The metronome on (accented as the song says) or off, counting from the
// start of a measure: the Tempo window's audition while stopped.
void SendMetronomeAudition(bool on);
// The record channel mask and the record filter.
void SendRecordSettings();
// "Transmit MIDI Start/Continue/Stop/Clock".
void SendSyncOut();
// Every song setting the kernel holds: after start-up and after a song was
// loaded or reset (Thru, ratio and the above).
void SendSettingsToKernel();
