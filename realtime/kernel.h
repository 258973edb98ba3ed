// The real-time kernel: everything that runs at interrupt time.
//
// It sits between the foreground and the two drivers.  It owns the song
// clock (an accumulator of elapsed time in microseconds x Timebase, advanced
// by a step on every timer period; a tick happens each time it reaches the
// next-tick threshold, which then grows by the microseconds per quarter
// note), the tick dispatcher (MIDI clock out and the metronome, the record
// heartbeat, the play routine), the MIDI output path (running status, the
// table of sounding notes, a pending ring for re-entered sends, system
// exclusive with owed clocks), the input ring and its parser (Thru, the
// record routine, song position, song select, time code) and the
// synchronisation to an external MIDI clock or to MIDI Time Code.
//
// "Interrupt time" is the timer driver's thread, which calls the timer
// routine with the number of elapsed periods, and the MIDI driver's input
// thread, which calls the input routine; that routine only stores words in
// a lock-free single-producer single-consumer ring.  The input ring is
// parsed from the timer routine.  "Interrupts off" is the kernel lock: the
// timer routine holds it for its whole run, the foreground takes it around
// every change of shared state.  Every operation below may be called from
// the foreground or from the installed routines (which already hold the
// lock).  Nothing that runs at interrupt time allocates, takes the handle
// heap or touches the screen; results for the foreground are flags that the
// idle pass polls.
#pragma once

#include "core/thru.h"
#include "realtime/ktypes.h"
#include "realtime/settings.h"
#include <atomic>
#include <cstdint>

// The kernel lock ("interrupts off").  The timer routine holds it for its
// whole run, so the installed routines always run inside it; the
// foreground takes it around every change of state it shares with them.
// A thread that already holds it passes through.
class KLock {
public:
    KLock();
    ~KLock();
    bool owned() const { return owned_; }
    void release();    // only when owned
    void acquire();

private:
    bool owned_;
};
bool KernelLockHeld();

// A record delta of this value is the 240-tick heartbeat (status 0).
constexpr uint8_t kRecordHeartbeat = 0xF8;

// Clock sources: kClockInternal, kClockMidi and kClockSmpte (the song's
// setting values), and this one to reinstall the current source.
constexpr int kClockReinstall = 99;

// Sync status bits.
constexpr unsigned kSyncStart = 1;      // Start seen
constexpr unsigned kSyncContinue = 2;   // Continue seen, or time code running
constexpr unsigned kSyncStop = 4;       // Stop seen, or a time-code dropout

// Error bits.
constexpr unsigned kErrOverflow = 1;    // input ring overflow
constexpr unsigned kErrDriver = 2;      // the driver reported an input error

// Input words.
constexpr int kInputNone = -1;
constexpr int kInputError = -2;
constexpr int kInputOverflow = -3;

// Installation.  InstallKernel installs the input routine and the timer
// routine into the loaded drivers (realtime/drvload.h), reads the port
// counts and the timer period, sets the defaults and starts the clock
// stopped at 0.  False when a driver refuses (nothing stays installed).
bool InstallKernel(PlayRoutine play, RecordRoutineFn record, LocateRoutine locate);
void RemoveKernel();
// True when installed; also sets tempo 100.00, ratio 1.00, 24 clocks per
// beat and 4 beats per measure.
bool KernelReady();
bool KernelInstalled();

// Output.
void SendShort(int port, int status, int data1, int data2);   // data2 -1 = one data byte
void SendSysxByte(uint8_t byte);
void AllNotesOff();

// Transport clock.
void KernelSetStartValue(uint64_t elapsed);   // accumulator value of the next start
void StartClock(bool cont);
void StopClock();
void StartRecording(bool cont);
void StopRecording();
void KernelSetRecordGate(bool open);

// Settings.  Setters return false and keep the old value when given a
// value outside the range written beside them.
bool KernelSetTempo(uint16_t tempo);                    // 800..25000 (BPM x 100)
bool KernelSetRatio(int ratio);                         // 1..255 (64 = 1.00); refused under an external clock
bool KernelSetTimebase(int timebase);                   // multiple of 24, 48..480
bool KernelSetMeter(int beatsPerMeasure, int clocksPerBeat);   // each 1..250
bool KernelSetClockSource(int kind);                    // 0, 1, 3; 99 reinstalls the current one
void KernelArmSync(bool on);
bool KernelSetFrameRate(int rate);                      // 24, 25, 29 (30 drop) or 30
void KernelSetOffset(uint32_t frames);                  // SMPTE offset
void KernelSetDropout(int n);                           // clamped to 1..50
bool KernelSetMetronome(int mode, int clockInMeasure);  // mode 0 off, 1 on, 2 on with accent
// Port 0..15, channel 0..15, note -1 (none) or 0..127, velocity 0..127,
// length 1..255 MIDI clocks; speaker = the click is wanted.
bool KernelSetMetronomeNote(int port, int channel, int note, int velocity, int length,
                            bool speaker);

// Thru: mode 0..2, port -1 (all) or 0..15, channel -1 (keep) or 0..15,
// Key+ and Vel+ -127..127, Local-On port -1 (none) or 0..15.  Every field
// is checked; a bad one keeps its old value.
bool KernelSetThru(const ThruSettings& t);
ThruSettings KernelThru();
void KernelSetRecordFilter(uint8_t filter);
uint8_t KernelRecordFilter();
void KernelSetChannelMask(uint16_t mask);
uint16_t KernelChannelMask();
void KernelSetSyncOut(bool on);
bool KernelSyncOut();
bool KernelSetRunningStatus(int count);                 // 1..127
int KernelRunningStatus();

// Sysx dump mode: the timer stops and incoming system exclusive is stored
// straight into the buffer (count is updated as bytes arrive).  Off puts
// the timer routine back and, unless the source is MIDI clock, restarts
// the clock stopped at 0.
void KernelDumpCapture(bool on, uint32_t capacity, std::atomic<uint32_t>* count, uint8_t* buffer);

// Queries.
unsigned KernelReadErrors(bool clear);
int KernelNoteBalance(bool reset);
uint8_t KernelLastRecordStatus();
uint16_t KernelSongPosition();
bool KernelPositionReceived(bool clear);   // a song position pointer or a time-code lock arrived
uint8_t KernelSongSelect();
unsigned KernelSyncStatus();
void KernelClearSyncStatus();
bool KernelLocked();                       // time code locked, waiting for the start count
uint16_t KernelTempo();
int KernelRatio();
int KernelTimebase();
int KernelBeatsPerMeasure();
int KernelClocksPerBeat();
int KernelClockSource();
int KernelFrameRate();
int KernelOutputPorts();
int KernelInputPorts();
uint16_t KernelTimerPeriod();
bool KernelPlaying();
bool KernelRecording();
uint32_t KernelClockStep();                // accumulator units added per timer period
int64_t KernelAccumulator();

TimeCode KernelTimeCode();                  // the last received time code

// The speaker click: 0 when silent, else the frequency it would sound.
int KernelSpeaker();
// The threads without real-time priority not yet reported (ktypes.h).
SlowThreads KernelTakeSlowThreads();
extern const char* const kNoRealtimeNote;
// Messages that found the pending ring full and were dropped.
unsigned KernelDroppedSends();
bool KernelNoteSounding(int port, int channel, int key);

// The key offset rule of Thru and playback: below 0 folds to
// (key + 132) mod 12, above 127 to (key - 8) mod 12 + 116.
int KernelFoldKey(int key);

// The routines the drivers call (also callable by tests that act as a driver).
void KernelTimerRoutine(unsigned periods);
void KernelInputRoutine();

// True when the timer driver is a deadline timer (realtime/driverabi.h):
// the clock then follows the driver's time exactly, the timer sleeps until
// the next tick with work, and input is parsed as it arrives.
bool KernelDeadlineTiming();
// A function that wakes the foreground's event wait, safe from any thread
// (the input routine and the timer call it when input was parsed or the
// timing note is due).  Null: none.
void KernelSetForegroundWake(void (*wake)());
