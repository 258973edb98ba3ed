// The kernel's shared state and the internal calls between its files
// (kernel.cpp: clock, ticks, metronome, settings; kout.cpp: output path;
// kin.cpp: input ring, parser, Thru, MIDI clock sync, dump capture;
// ksync.cpp: time-code sync).  Only the kernel's own files include this.
//
// Everything in KernelState is guarded by the kernel lock except where a
// field says otherwise.  The state only one file uses lives in that file:
// the output path's running status, note table and pending ring in
// kout.cpp, the input ring, the parser and the error bits in kin.cpp.
//
// The state is kernel.cpp's; the other kernel files reach it through
// Kernel(), a plain call with no lock or allocation, so that the timer path
// costs the same (bench/play_bench's PlayTick measures it).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "core/thru.h"
#include "realtime/driverabi.h"
#include "realtime/ktypes.h"

struct KernelState {
    // Drivers and installed routines.
    const MidiEntries* midi;
    const TimerEntries* timer;
    PlayRoutine play;
    RecordRoutineFn record;
    LocateRoutine locate;
    bool installed;
    alignas(8) uint8_t midiWork[128];
    alignas(8) uint8_t timerWork[384];
    int outPorts;
    int inPorts;
    uint16_t period;          // microseconds

    // Clock.
    int64_t acc;              // elapsed time, microseconds x Timebase
    int64_t threshold;        // accumulator value of the next tick
    int64_t startValue;
    uint32_t step;            // added per period
    uint32_t nominalStep;     // the step from ratio, Timebase and period
    uint32_t usPerQuarter;
    uint16_t tempo;
    int ratio;
    int timebase;
    bool clockRunning;        // the accumulator advances
    bool playing;             // the transport runs
    bool recording;
    bool recordGate;
    bool checkedPriority;
    SlowThreads slow;         // threads without real-time priority, not yet reported

    // Tick counters.
    int clockCounter;
    int playCounter;
    uint32_t ticksSincePlay;
    uint32_t ticksSinceRecord;
    bool startTick;           // the next tick is the start position itself

    // Metronome and meter.
    int beatsPerMeasure;
    int clocksPerBeat;
    int metMode;
    int metClock;             // MIDI clock within the measure
    int metPort, metChannel, metNote, metVelocity, metLength;
    bool speakerWanted;
    int speaker;              // frequency sounding, 0 = silent
    bool metSounding;
    int metSoundingPort, metSoundingChannel, metSoundingKey;
    int metNoteClocks;

    // Output (the output path's own state is kout.cpp's).
    int runningCount;
    bool holdsSends;          // the driver keeps sends until the hand-over
    bool syncOut;

    // Input (the ring, the parser's state per port and the error bits are
    // kin.cpp's).
    ThruSettings thru;
    uint8_t recordFilter;
    uint16_t channelMask;
    int noteBalance;
    uint8_t lastRecordStatus;
    uint16_t songPosition;
    bool positionReceived;
    uint8_t songSelect;
    unsigned syncStatus;
    TimeCode timeCode;

    // Clock source and MIDI-clock sync.
    int source;
    bool armed;
    bool accepted;            // the foreground took Start or Continue
    unsigned countedClocks;

    // Time code.
    int frameRate;            // 24, 25, 29, 30
    uint32_t offset;
    int dropoutTolerance;
    uint64_t periods;         // timer periods since install

    // Deadline timing (a timer driver with kTimerDeadline).  The accumulator
    // holds the song clock at driver time lastNs; accRem is the part of a
    // unit not yet added (in 1/64000 units).  Under time code the clock
    // still steps by periods: periodNs is how far into the current one.
    bool deadline;
    bool timerOn;             // started and not stopped for a dump
    bool synced;              // lastNs is valid
    int64_t lastNs;
    int64_t accRem;
    int64_t periodNs;
    int64_t wakeAt;           // the deadline last given to the timer
};

// The kernel state; functions that use several fields take the reference
// once.
KernelState& Kernel();

// The kernel lock (KLock, KernelLockHeld) is declared in kernel.h.

// kernel.cpp
void RunTicks(unsigned n);
// Deadline timing: brings the clock up to the driver's now (running every
// tick due) before the foreground changes it, and tells the timer when the
// next deadline has moved.  Both do nothing under a period timer.
void SyncClock();
void Retime();
void TimerStop();
void TimerStart();
// Tells the foreground's event wait that interrupt time left it something.
void WakeForeground();
// The calling thread runs under SCHED_FIFO or SCHED_RR.
bool ThreadIsRealtime();
void StartTransport(bool cont);
void ResetCounters();
void RecomputeStep();

// kout.cpp
void ResetOutput();
void SendRealtime(uint8_t byte);   // straight to every port, no bookkeeping
void SendMidiClock();              // owed while a sysx is being sent
// Hands on what the driver holds, under the lock, unless a send is under
// way (its sender hands over its own): as the lock's owner lets go, and by
// a routine once its moment's messages are sent, before it wakes anyone.
void HandOverHeld();

// kin.cpp
void ResetInput();   // the ring, the parser and the error bits
bool ParseInput();   // true when it took any word
// Under a deadline timer the input routine itself brings the clock up to
// now and parses, so that input is handled at once.
void SetInputWakesKernel(bool on);
void InputMidiClock();

// ksync.cpp
void ResetTimeCode();
void TimeCodeArm(bool on);
void TimeCodePiece(uint8_t data);
void TimeCodeFull(const uint8_t* hmsf);
void TimeCodePeriod();
bool TimeCodeLocked();
int64_t TimeCodeQuarterFrameUnits();
