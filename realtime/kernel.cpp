// The kernel's clock, tick dispatcher, metronome, installation and settings.
//
// The clock: on every timer period the accumulator grows by the step (while
// the clock runs and the source is not MIDI clock); each time it reaches the
// threshold one tick happens and the threshold grows by the microseconds per
// quarter note.  The accumulator and the threshold are in microseconds x
// Timebase, so a tick is exactly usPerQuarter units at any tempo.  They are
// kept in 64 bits (signed: under time code the song may start after the
// tape's time) so that they equal the tempo map's elapsed values for the
// whole song.
//
// A tick decrements the MIDI-clock counter (reloaded with Timebase / 24) and
// the play counter (reloaded with the play routine's answer), and runs the
// record heartbeat once 240 ticks have passed without a record call.  The
// play routine gets the ticks elapsed since its previous call; the first
// call after a start gets 0, so that its Now stays at the start position.
//
// While the transport is stopped the clock keeps running (from 0): the play
// routine is then called with playing = 0 (count-in), the metronome and the
// MIDI clock output go on.
//
// Two kinds of timer drive the clock.  A period timer (the step timer)
// calls the timer routine with whole periods and the accumulator grows by
// the step per period.  A deadline timer (the POSIX timer) calls the
// deadline routine with its clock in nanoseconds: the accumulator grows by
// exactly the time elapsed (ratio x Timebase / 64 units per microsecond,
// the remainder carried), every tick up to then runs, and the routine
// answers the moment of the next tick that has work: a MIDI clock to send
// or a metronome click, the record heartbeat, a play call while the
// transport runs or the record gate is open.  Ticks without work still
// happen, in the same order and with the same counters, only when the
// next call comes; with no work at all the timer sleeps until woken.  The
// foreground brings the clock up to now before it changes it (SyncClock)
// and wakes the timer when its next deadline came earlier (Retime), so a
// start sends its first tick at once rather than at the next period.
// Under time code the clock steps by periods under either kind of timer,
// because the time-code rules count in periods.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>

#include "core/tempo.h"
#include "realtime/drvload.h"
#include "realtime/kernel.h"
#include "realtime/kstate.h"

const char* const kNoRealtimeNote = "Timer runs without real-time priority; timing may be uneven";

namespace {

KernelState gK;

std::atomic<void (*)()> gForegroundWake{nullptr};

pthread_mutex_t gMutex;
pthread_once_t gMutexOnce = PTHREAD_ONCE_INIT;
thread_local bool tHeld = false;

void InitMutex() {
    // Priority inheritance: the timer thread may run at real-time priority
    // and must not wait behind a preempted foreground holder.
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&gMutex, &a);
    pthread_mutexattr_destroy(&a);
}

void MetronomeNoteOff() {
    if (!gK.metSounding) return;
    gK.metSounding = false;
    SendShort(gK.metSoundingPort, 0x90 | gK.metSoundingChannel, gK.metSoundingKey, 0);
}

// The speaker's clicks: the accent an octave above the beat.
constexpr int kClickHz = 1660;
constexpr int kAccentClickHz = 2 * kClickHz;

// One MIDI clock of the metronome.
void MetronomeClock() {
    if (gK.metMode == 0) return;
    int perMeasure = gK.beatsPerMeasure * gK.clocksPerBeat;
    if (gK.metClock >= perMeasure) gK.metClock = 0;
    if (gK.metSounding && ++gK.metNoteClocks >= gK.metLength) MetronomeNoteOff();
    if (gK.metClock == 0) MetronomeNoteOff();
    int inBeat = gK.metClock % gK.clocksPerBeat;
    if (inBeat == 0) {
        bool accent = gK.metMode == 2 && gK.metClock == 0;
        if (gK.speakerWanted) gK.speaker = accent ? kAccentClickHz : kClickHz;
        if (gK.metNote >= 0) {
            // The accent is the speaker's higher click; the note keeps its
            // velocity.
            int vel = gK.metVelocity;
            int port = gK.metPort % gK.outPorts;
            SendShort(port, 0x90 | gK.metChannel, gK.metNote, vel);
            gK.metSounding = vel > 0;
            gK.metSoundingPort = port;
            gK.metSoundingChannel = gK.metChannel;
            gK.metSoundingKey = gK.metNote;
            gK.metNoteClocks = 0;
        }
    } else if (inBeat == 1) {
        gK.speaker = 0;
    }
    if (++gK.metClock >= perMeasure) gK.metClock = 0;
}

void Tick() {
    if (--gK.clockCounter <= 0) {
        if (gK.syncOut && gK.source != kClockMidi) SendMidiClock();
        MetronomeClock();
        gK.clockCounter = gK.timebase / 24;
    }
    // The first tick of a start is the start position: no time has passed
    // for the record routine yet (as for the play routine's first call).
    if (gK.startTick) {
        gK.startTick = false;
    } else if (gK.recording && ++gK.ticksSinceRecord >= 240) {
        gK.ticksSinceRecord = 0;
        if (gK.record) gK.record(kRecordHeartbeat, 0, 0, 0, 0);
    }
    if (--gK.playCounter <= 0) {
        uint16_t elapsed = static_cast<uint16_t>(gK.ticksSincePlay > 0xFFFF ? 0xFFFF : gK.ticksSincePlay);
        uint16_t w = gK.play ? gK.play(elapsed, gK.playing) : 1;
        gK.ticksSincePlay = 0;
        gK.playCounter = w ? w : 1;
    }
    gK.ticksSincePlay++;
}

void CheckPriority() {
    if (gK.checkedPriority) return;
    gK.checkedPriority = true;
    if (!ThreadIsRealtime()) {
        gK.slow.timer = static_cast<pid_t>(gettid());
        WakeForeground();
    }
}

// Timer periods: the accumulator steps, the ticks it reaches run, and the
// time-code clock counts the period.
void RunPeriods(unsigned periods) {
    for (unsigned i = 0; i < periods; i++) {
        gK.periods++;
        if (gK.clockRunning && gK.source != kClockMidi) {
            gK.acc += gK.step;
            while (gK.acc >= gK.threshold) {
                Tick();
                gK.threshold += gK.usPerQuarter;
            }
        }
        if (gK.source == kClockSmpte) TimeCodePeriod();
    }
}

// The song clock counts ticks times microseconds per quarter; time comes in
// nanoseconds and the tempo ratio in 64ths, so a nanosecond is worth
// Rate() / kRateScale of its units.
constexpr int64_t kRateScale = 64 * 1000;

// Song-clock units per nanosecond, times kRateScale.
int64_t Rate() {
    int ratio = gK.source == kClockInternal ? gK.ratio : 64;
    return static_cast<int64_t>(ratio) * gK.timebase;
}

int64_t PeriodNs() { return static_cast<int64_t>(gK.period) * 1000; }

// A clock set to a value under a period timer reaches it at the next
// period; under a deadline timer at once.
int64_t Lead() { return gK.deadline ? 0 : gK.step; }

// Deadline timing: the clock moves on to the driver's time now.
void AdvanceTo(int64_t now) {
    if (!gK.synced || !gK.timerOn) {
        gK.lastNs = now;
        gK.synced = gK.timerOn;
        return;
    }
    int64_t dt = now > gK.lastNs ? now - gK.lastNs : 0;
    gK.lastNs += dt;
    if (gK.source == kClockSmpte) {
        gK.periodNs += dt;
        unsigned n = static_cast<unsigned>(gK.periodNs / PeriodNs());
        gK.periodNs %= PeriodNs();
        RunPeriods(n);
        return;
    }
    if (!gK.clockRunning || gK.source == kClockMidi) return;
    __int128 total = static_cast<__int128>(dt) * Rate() + gK.accRem;
    gK.acc += static_cast<int64_t>(total / kRateScale);
    gK.accRem = static_cast<int64_t>(total % kRateScale);
    while (gK.acc >= gK.threshold) {
        Tick();
        gK.threshold += gK.usPerQuarter;
    }
}

// The number of the next tick (1 = the coming one) that does more than
// count down, or 0 when none will.
int TicksToWork() {
    int k = 0;
    auto take = [&k](int n) {
        if (n < 1) n = 1;
        if (k == 0 || n < k) k = n;
    };
    if ((gK.syncOut && gK.source != kClockMidi) || gK.metMode != 0) take(gK.clockCounter);
    if (gK.recording) take(240 - static_cast<int>(gK.ticksSinceRecord));
    if (gK.playing || gK.recordGate) take(gK.playCounter);
    return k;
}

// The driver time at which the next call is wanted.
int64_t NextDeadline() {
    if (!gK.installed || !gK.timerOn) return kNoDeadline;
    if (!gK.synced) return 0;
    if (gK.source == kClockSmpte) return gK.lastNs + PeriodNs() - gK.periodNs;
    if (!gK.clockRunning || gK.source == kClockMidi) return kNoDeadline;
    int k = TicksToWork();
    if (k == 0) return kNoDeadline;
    int64_t target = gK.threshold + static_cast<int64_t>(k - 1) * gK.usPerQuarter;
    __int128 need = static_cast<__int128>(target - gK.acc) * kRateScale - gK.accRem;
    if (need <= 0) return gK.lastNs;
    int64_t rate = Rate();
    __int128 ns = (need + rate - 1) / rate;
    if (ns > INT64_MAX / 4) return kNoDeadline;
    return gK.lastNs + static_cast<int64_t>(ns);
}

int64_t KernelDeadlineRoutine(int64_t now) {
    KLock lock;
    CheckPriority();
    if (!gK.installed) return kNoDeadline;
    AdvanceTo(now);
    bool input = ParseInput();
    HandOverHeld();   // the moment's messages go before anything is woken
    if (input) WakeForeground();
    gK.wakeAt = NextDeadline();
    return gK.wakeAt;
}

// A foreground change of the clock: the clock is brought up to now first
// and the timer told afterwards.  Calls from interrupt time pass through.
class ClockChange {
public:
    explicit ClockChange(const KLock& lock) : foreground_(lock.owned()) {
        if (foreground_) SyncClock();
    }
    ~ClockChange() {
        if (foreground_) Retime();
    }
    ClockChange(const ClockChange&) = delete;
    ClockChange& operator=(const ClockChange&) = delete;

private:
    bool foreground_;
};

void SetDefaults() {
    gK.tempo = 10000;
    gK.usPerQuarter = MicrosPerQuarter(gK.tempo);
    gK.ratio = 64;
    gK.timebase = 120;
    gK.beatsPerMeasure = 4;
    gK.clocksPerBeat = 24;
    gK.metMode = 0;
    gK.metClock = 0;
    gK.metPort = 0;
    gK.metChannel = 9;
    gK.metNote = 42;
    gK.metVelocity = 110;
    gK.metLength = 1;
    gK.speakerWanted = true;
    gK.runningCount = 1;
    gK.syncOut = true;
    gK.thru = kDefaultThru;
    gK.recordFilter = 0xDB;
    gK.channelMask = 0xFFFF;
    gK.source = kClockInternal;
    gK.frameRate = 30;
    gK.offset = 0;
    gK.dropoutTolerance = 5;
}

// The clock stopped at 0, ready for the next start.  A clock set to a value
// reaches it at the next timer period, so that tick comes then and the
// following ones exactly a tick apart.
void ClockAtZero() {
    gK.acc = -Lead();
    gK.accRem = 0;
    gK.threshold = 0;
    gK.playing = false;
    gK.accepted = false;
    gK.clockRunning = gK.source != kClockMidi;
    ResetCounters();
}

}  // namespace

KernelState& Kernel() { return gK; }

KLock::KLock() : owned_(false) {
    if (tHeld) return;
    pthread_once(&gMutexOnce, InitMutex);
    acquire();
}

KLock::~KLock() {
    if (owned_) release();
}

void KLock::release() {
    // The moment's messages go on together as the routine (or foreground
    // call) that sent them lets go.
    HandOverHeld();
    tHeld = false;
    owned_ = false;
    pthread_mutex_unlock(&gMutex);
}

void KLock::acquire() {
    pthread_mutex_lock(&gMutex);
    tHeld = true;
    owned_ = true;
}

bool KernelLockHeld() { return tHeld; }

void ResetCounters() {
    gK.clockCounter = 1;
    gK.playCounter = 1;
    gK.ticksSincePlay = 0;
}

void RecomputeStep() {
    int ratio = gK.source == kClockInternal ? gK.ratio : 64;
    uint64_t units = static_cast<uint64_t>(ratio) * gK.timebase * gK.period;
    gK.nominalStep = static_cast<uint32_t>((units + 32) / 64);
    gK.step = gK.nominalStep;
}

void RunTicks(unsigned n) {
    for (unsigned i = 0; i < n; i++) Tick();
}

void SyncClock() {
    if (gK.deadline && gK.installed && gK.timerOn) AdvanceTo(gK.timer->now());
}

void Retime() {
    if (!gK.deadline || !gK.timerOn) return;
    int64_t d = NextDeadline();
    if (d < gK.wakeAt) {
        gK.wakeAt = d;
        gK.timer->wake();
    }
}

void TimerStop() {
    const TimerEntries* timer;
    {
        KLock lock;
        gK.timerOn = false;
        timer = gK.timer;
    }
    timer->stop();
}

void TimerStart() {
    const TimerEntries* timer;
    {
        KLock lock;
        gK.timerOn = true;
        gK.synced = false;
        gK.wakeAt = kNoDeadline;
        timer = gK.timer;
    }
    timer->start();
}

void WakeForeground() {
    if (void (*f)() = gForegroundWake.load(std::memory_order_acquire)) f();
}

void KernelSetForegroundWake(void (*wake)()) { gForegroundWake.store(wake, std::memory_order_release); }

bool KernelDeadlineTiming() {
    KLock lock;
    return gK.deadline;
}

void KernelTimerRoutine(unsigned periods) {
    KLock lock;
    CheckPriority();
    if (!gK.installed) return;
    RunPeriods(periods);
    bool input = ParseInput();
    HandOverHeld();
    if (input) WakeForeground();
}

void StartTransport(bool cont) {
    ResetCounters();
    gK.startTick = true;
    if (gK.source == kClockMidi) {
        gK.accepted = true;
        return;
    }
    if (gK.syncOut) SendShort(-1, cont ? 0xFB : 0xFA, -1, -1);
    if (gK.source == kClockSmpte) {
        gK.threshold = gK.startValue - gK.usPerQuarter;
    } else {
        gK.acc = gK.startValue - Lead();
        gK.accRem = 0;
        gK.threshold = gK.startValue;
        // A deadline clock's readings are rounded up to the nanosecond: the
        // start is put a nanosecond before the reading it starts at, so
        // that a tick falling exactly on a later reading's moment (a frame
        // of a frame clock) is due at that reading, however either of the
        // two was rounded.  Input stamped there gets the tick before it.
        if (gK.deadline && gK.synced) gK.lastNs -= 1;
    }
    gK.clockRunning = true;
    gK.playing = true;
}

bool InstallKernel(PlayRoutine play, RecordRoutineFn record, LocateRoutine locate) {
    KLock lock;
    if (gK.installed) return true;
    const MidiEntries* midi = MidiDriverEntries();
    const TimerEntries* timer = TimerDriverEntries();
    if (!midi || !timer) return false;
    memset(static_cast<void*>(&gK), 0, sizeof gK);
    SetDefaults();
    gK.midi = midi;
    gK.timer = timer;
    gK.play = play;
    gK.record = record;
    gK.locate = locate;
    ResetOutput();
    ResetInput();
    ResetTimeCode();
    // The drivers call back into the kernel from their own threads, which
    // take this lock: release it while they start.
    lock.release();
    if (!midi->install(KernelInputRoutine, gK.midiWork, sizeof gK.midiWork)) return false;
    bool deadline = (TimerDriverFlags() & kTimerDeadline) && timer->installDeadline && timer->now &&
                    timer->wake &&
                    timer->installDeadline(KernelDeadlineRoutine, gK.timerWork, sizeof gK.timerWork);
    if (!deadline && !timer->install(KernelTimerRoutine, gK.timerWork, sizeof gK.timerWork)) {
        midi->remove();
        return false;
    }
    lock.acquire();
    gK.deadline = deadline;
    // The driver may set its port counts at install from its parameters.
    TakeDriverPorts(&gK.outPorts, &gK.inPorts);
    gK.holdsSends = MidiDriverFlags() & kHoldsSends;
    gK.period = timer->period();
    if (gK.period == 0) gK.period = 1000;
    RecomputeStep();
    ClockAtZero();
    gK.installed = true;
    SetInputWakesKernel(deadline);
    lock.release();
    TimerStart();
    return true;
}

void RemoveKernel() {
    KLock lock;
    if (!gK.installed) return;
    gK.installed = false;
    gK.timerOn = false;
    SetInputWakesKernel(false);
    const MidiEntries* midi = gK.midi;
    const TimerEntries* timer = gK.timer;
    lock.release();
    timer->stop();
    if (timer->remove) timer->remove();
    midi->remove();
}

bool KernelInstalled() {
    KLock lock;
    return gK.installed;
}

bool KernelReady() {
    if (!KernelInstalled()) return false;
    KernelSetTempo(10000);
    KernelSetRatio(64);
    KernelSetMeter(4, 24);
    return true;
}

void KernelSetStartValue(uint64_t elapsed) {
    KLock lock;
    gK.startValue = static_cast<int64_t>(elapsed);
}

void StartClock(bool cont) {
    KLock lock;
    if (!gK.installed) return;
    ClockChange change(lock);
    StartTransport(cont);
}

void StopClock() {
    KLock lock;
    if (!gK.installed) return;
    ClockChange change(lock);
    gK.clockRunning = false;
    bool midiClock = gK.source == kClockMidi;
    if (gK.syncOut && !midiClock) SendShort(-1, 0xFC, -1, -1);
    gK.playing = false;
    if (gK.play) gK.play(static_cast<uint16_t>(gK.ticksSincePlay ? gK.ticksSincePlay - 1 : 0), false);
    gK.speaker = 0;
    MetronomeNoteOff();
    if (gK.recording) {
        gK.recording = false;
        if (gK.record) gK.record(static_cast<uint8_t>(gK.ticksSinceRecord), 0, 0xFC, 0, 0);
    }
    AllNotesOff();
    ClockAtZero();
}

void StartRecording(bool cont) {
    KLock lock;
    ClockChange change(lock);
    gK.recording = true;
    gK.ticksSinceRecord = 0;
}

void StopRecording() {
    KLock lock;
    if (!gK.recording) return;
    ClockChange change(lock);
    gK.recording = false;
    if (gK.record) gK.record(static_cast<uint8_t>(gK.ticksSinceRecord), 0, 0xFC, 0, 0);
}

void KernelSetRecordGate(bool open) {
    KLock lock;
    ClockChange change(lock);
    gK.recordGate = open;
}

bool KernelSetTempo(uint16_t tempo) {
    if (tempo < 800 || tempo > 25000) return false;
    KLock lock;
    ClockChange change(lock);
    gK.tempo = tempo;
    gK.usPerQuarter = MicrosPerQuarter(tempo);
    return true;
}

bool KernelSetRatio(int ratio) {
    if (ratio < 1 || ratio > 255) return false;
    KLock lock;
    if (gK.source != kClockInternal) return false;
    ClockChange change(lock);
    gK.ratio = ratio;
    RecomputeStep();
    return true;
}

bool KernelSetTimebase(int timebase) {
    if (timebase % 24 != 0 || timebase < 48 || timebase > 480) return false;
    KLock lock;
    ClockChange change(lock);
    gK.timebase = timebase;
    RecomputeStep();
    if (gK.clockCounter > timebase / 24) gK.clockCounter = timebase / 24;
    return true;
}

bool KernelSetMeter(int beatsPerMeasure, int clocksPerBeat) {
    if (beatsPerMeasure < 1 || beatsPerMeasure > 250 || clocksPerBeat < 1 || clocksPerBeat > 250)
        return false;
    KLock lock;
    gK.beatsPerMeasure = beatsPerMeasure;
    gK.clocksPerBeat = clocksPerBeat;
    if (gK.metClock >= beatsPerMeasure * clocksPerBeat) gK.metClock = 0;
    return true;
}

bool KernelSetClockSource(int kind) {
    KLock lock;
    if (kind == kClockReinstall) kind = gK.source;
    if (kind != kClockInternal && kind != kClockMidi && kind != kClockSmpte) return false;
    ClockChange change(lock);
    gK.periodNs = 0;
    if (gK.installed && (MidiDriverFlags() & kHasSmpteEntry) && gK.midi->smpte &&
        (kind == kClockSmpte) != (gK.source == kClockSmpte))
        gK.midi->smpte(kind == kClockSmpte);
    gK.source = kind;
    gK.armed = false;
    gK.countedClocks = 0;
    TimeCodeArm(false);
    RecomputeStep();
    ClockAtZero();
    return true;
}

void KernelArmSync(bool on) {
    KLock lock;
    gK.armed = on;
    gK.countedClocks = 0;
    if (!on) gK.accepted = false;
    TimeCodeArm(on && gK.source == kClockSmpte);
}

bool KernelSetFrameRate(int rate) {
    if (rate != 24 && rate != 25 && rate != 29 && rate != 30) return false;
    KLock lock;
    gK.frameRate = rate;
    return true;
}

void KernelSetOffset(uint32_t frames) {
    KLock lock;
    gK.offset = frames;
}

void KernelSetDropout(int n) {
    KLock lock;
    gK.dropoutTolerance = n < 1 ? 1 : n > 50 ? 50 : n;
}

bool KernelSetMetronome(int mode, int clockInMeasure) {
    if (mode < 0 || mode > 2 || clockInMeasure < 0) return false;
    KLock lock;
    ClockChange change(lock);
    if (mode == 0) {
        gK.speaker = 0;
        MetronomeNoteOff();
    }
    gK.metMode = mode;
    gK.metClock = clockInMeasure % (gK.beatsPerMeasure * gK.clocksPerBeat);
    return true;
}

bool KernelSetMetronomeNote(int port, int channel, int note, int velocity, int length,
                            bool speaker) {
    if (port < 0 || port >= kMaxPorts || channel < 0 || channel > 15 || note < -1 || note > 127 ||
        velocity < 0 || velocity > 127 || length < 1 || length > 255)
        return false;
    KLock lock;
    MetronomeNoteOff();
    gK.metPort = port;
    gK.metChannel = channel;
    gK.metNote = note;
    gK.metVelocity = velocity;
    gK.metLength = length;
    gK.speakerWanted = speaker;
    if (!speaker) gK.speaker = 0;
    return true;
}

void KernelSetSyncOut(bool on) {
    KLock lock;
    ClockChange change(lock);
    gK.syncOut = on;
}

bool KernelSyncOut() {
    KLock lock;
    return gK.syncOut;
}

bool KernelSetRunningStatus(int count) {
    if (count < 1 || count > 127) return false;
    KLock lock;
    gK.runningCount = count;
    return true;
}

int KernelRunningStatus() {
    KLock lock;
    return gK.runningCount;
}

int KernelNoteBalance(bool reset) {
    KLock lock;
    int b = gK.noteBalance;
    if (reset) gK.noteBalance = 0;
    return b;
}

uint8_t KernelLastRecordStatus() {
    KLock lock;
    return gK.lastRecordStatus;
}

uint16_t KernelSongPosition() {
    KLock lock;
    return gK.songPosition;
}

bool KernelPositionReceived(bool clear) {
    KLock lock;
    bool r = gK.positionReceived;
    if (clear) gK.positionReceived = false;
    return r;
}

uint8_t KernelSongSelect() {
    KLock lock;
    return gK.songSelect;
}

unsigned KernelSyncStatus() {
    KLock lock;
    return gK.syncStatus;
}

void KernelClearSyncStatus() {
    KLock lock;
    gK.syncStatus = 0;
    gK.positionReceived = false;
}

bool KernelLocked() {
    KLock lock;
    return TimeCodeLocked();
}

uint16_t KernelTempo() {
    KLock lock;
    return gK.tempo;
}

int KernelRatio() {
    KLock lock;
    return gK.ratio;
}

int KernelTimebase() {
    KLock lock;
    return gK.timebase;
}

int KernelBeatsPerMeasure() {
    KLock lock;
    return gK.beatsPerMeasure;
}

int KernelClocksPerBeat() {
    KLock lock;
    return gK.clocksPerBeat;
}

int KernelClockSource() {
    KLock lock;
    return gK.source;
}

int KernelFrameRate() {
    KLock lock;
    return gK.frameRate;
}

int KernelOutputPorts() {
    KLock lock;
    return gK.outPorts;
}

int KernelInputPorts() {
    KLock lock;
    return gK.inPorts;
}

uint16_t KernelTimerPeriod() {
    KLock lock;
    return gK.period;
}

bool KernelPlaying() {
    KLock lock;
    return gK.playing;
}

bool KernelRecording() {
    KLock lock;
    return gK.recording;
}

uint32_t KernelClockStep() {
    KLock lock;
    return gK.step;
}

int64_t KernelAccumulator() {
    KLock lock;
    return gK.acc;
}

TimeCode KernelTimeCode() {
    KLock lock;
    return gK.timeCode;
}

int KernelSpeaker() {
    KLock lock;
    return gK.speaker;
}

SlowThreads KernelTakeSlowThreads() {
    KLock lock;
    SlowThreads s = gK.slow;
    gK.slow = SlowThreads{};
    return s;
}

bool ThreadIsRealtime() {
    int policy = sched_getscheduler(0);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

int KernelFoldKey(int key) {
    if (key < 0) return (key + 132) % 12;
    if (key > 127) return (key - 8) % 12 + 116;
    return key;
}
