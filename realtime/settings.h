// The real-time settings of a song: clock source, metronome, MIDI In, Out
// and Thru, record filter, channel table, auto-save interval, and whether
// the host's shared transport is followed or led.
//
// Plain data with its new-song defaults; the dialogs that edit it and the
// code that hands it to the kernel live elsewhere and read these values.
// Ports and channels are 0-based here (shown 1-based).  The MIDI Thru group
// and the speaker click start from the installation's configured values
// (gConfig, filled by start-up from the configuration file).
#pragma once

#include <cstdint>

#include "core/config.h"

constexpr uint8_t kClockInternal = 0;
constexpr uint8_t kClockMidi = 1;
constexpr uint8_t kClockFsk = 2;    // obsolete, read as internal
constexpr uint8_t kClockSmpte = 3;

// The host's shared transport (JACK's): left alone, followed or led.
constexpr uint8_t kHostOff = 0;
constexpr uint8_t kHostFollow = 1;
constexpr uint8_t kHostLead = 2;

// Record filter bits: set = recorded.
constexpr uint8_t kFilterNoteOff = 0x01;
constexpr uint8_t kFilterNoteOn = 0x02;
constexpr uint8_t kFilterKeyAft = 0x04;
constexpr uint8_t kFilterControl = 0x08;
constexpr uint8_t kFilterPatch = 0x10;
constexpr uint8_t kFilterChanAft = 0x20;
constexpr uint8_t kFilterWheel = 0x40;
constexpr uint8_t kDefaultRecordFilter = 0xDB;

struct MetronomeSettings {
    bool onRecord;      // sounds while recording
    bool onPlay;        // sounds during playback
    bool accent;        // accents the first beat
    uint8_t countIn;    // measures, 0..16
    uint8_t port;       // 0-based
    uint8_t channel;    // 0..15
    uint8_t key;        // 0..127
    uint8_t velocity;   // 0..127
    uint8_t duration;   // MIDI clocks, 1..24
    bool speakerClick;  // also clicks on the speaker
};

struct RealtimeSettings {
    uint8_t clockSource;        // kClock*
    MetronomeSettings metro;
    uint16_t recChannelMask;    // bit n = channel n+1 is recorded
    bool transmitClock;         // MIDI Start/Continue/Stop/Clock sent; not a song value
    bool useContinue;           // "Use Start, never Continue" off
    bool sendSpp;               // song position pointer sent
    uint16_t locateDelay;       // BIOS clock ticks for an SPP recipient, 0..1000
    bool zeroControllers;
    bool chase;                 // patch/wheel/controller search-back
    ThruSettings thru;          // ports as given, not reduced
    uint8_t recordFilter;       // kFilter* bits
    bool useChannelTable;
    uint16_t channelTable[16];  // 0-based track for channel c+1
    uint8_t autoSaveMinutes;    // 0 = off
    uint8_t hostTransport;      // the host's shared transport: kHost*
};

extern RealtimeSettings gSettings;
// Number of output ports the MIDI interface offers (at least 1).  The song
// keeps its ports as given; the Thru port is reduced modulo this number when
// it is handed to the kernel (the Local-On port is not).
extern int gOutputPorts;

// New-song values of every song setting above (transmitClock is kept).
void ResetRealtimeSettings();
// The configured Thru values into the song's settings.
void ApplyConfiguredThru();

// Range checks shared by the dialogs and the file readers.
inline bool ValidClockSource(unsigned v) { return v <= kClockSmpte; }
inline bool ValidHostTransport(unsigned v) { return v <= kHostLead; }
inline bool ValidCountIn(unsigned v) { return v <= 16; }
inline bool ValidLocateDelay(unsigned v) { return v <= 1000; }
