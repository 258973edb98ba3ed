// Starting and stopping playback, the external-clock standby, the song
// position and controller sends, the block locks and the idle checks (see
// play.h and transport.h).
//
// The rule for the foreground's Now while playing: the play routine
// advances its own position; the idle pass copies it into gSong.now, and
// StopPlay takes the final one.  Interrupt time never writes gSong.
#include "realtime/transport.h"

#include <ctime>

#include "core/config.h"
#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/statusbits.h"
#include "core/tempo.h"
#include "core/timelink.h"
#include "realtime/kernel.h"
#include "realtime/play.h"
#include "realtime/record.h"
#include "realtime/settings.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/message.h"

namespace {

constexpr const char* kModule = "record";

// Set per track by LockSongBlocks only when a lock was obtained, so UnlockSongBlocks releases
// exactly those locks even after a partial failure.
bool gTrackLocked[kTracks];
bool gTempoLocked = false;
bool gMeterLocked = false;
uint32_t gPlayStart = 0;   // Now when playback started

// Two milliseconds, given in nanoseconds, so the standby loop polls some hundreds of times a
// second without taking the whole processor.
void Nap() {
    struct timespec ts = {0, 2 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

bool ExternalClock() { return gSettings.clockSource == kClockMidi || gSettings.clockSource == kClockSmpte; }

// Mode 0, which StopPlay sends, turns the metronome off; so the two running modes begin at 1.
int MetronomeMode() { return gSettings.metro.accent ? 2 : 1; }

// The metronome from a tick: its MIDI clock within the measure.
void StartMetronomeAt(uint32_t tick) {
    // MIDI counts 24 clocks to a quarter note. With a Timebase of 192 one clock is 8 ticks, and a
    // start 100 ticks into the measure gives clock 12. A Timebase below 24 would give 0, hence the
    // divisor of at least 1 further down.
    int perClock = KernelTimebase() / 24;
    uint32_t into = tick - MeasureStart(gMeterMap, tick);
    KernelSetMetronome(MetronomeMode(), int(into / uint32_t(perClock > 0 ? perClock : 1)));
}

const char* RateName(int rate) {
    switch (rate) {
    case 24: return "24 Frame";
    case 25: return "25 Frame";
    case 29: return "30 Frame Drop";
    default: return "30 Frame Non-Drop";
    }
}

// "Chasing..." with the incoming time; a time before midnight counts back.
void ShowChasing() {
    TimeCode tc = KernelTimeCode();
    // Five bits hold the hours 0 to 23; any higher bits in that byte are left out of the display.
    unsigned h = tc.hours & 0x1F, m = tc.minutes, s = tc.seconds, f = tc.frames;
    StatusPrintf("%32sChasing...%02u:%02u:%02u:%02u", "", h, m, s, f);
}

// The rewind time wins over the stop time. Without auto-rewind an overshoot is taken back: with
// the stop at 1920, a Now of 1923 becomes 1920, while a stop by hand at 1500 stays there.
void MoveNowAfterStop() {
    bool rewind = gSong.flags & kShuttleRewinds;
    bool stops = gSong.flags & kShuttleStops;
    if (rewind)
        SetSongNow(gSong.shuttleRewind);
    else if (stops && gSong.now > gSong.shuttleStop)
        SetSongNow(gSong.shuttleStop);
}

}  // namespace

int16_t TakeKey() {
    // The mask is narrowed to keys and the queue tested first, so EventWait has a key ready and
    // does not hold up the standby loop. The pop restores the caller's mask.
    EventMaskPush();
    EventMaskSet(kEventKey);
    int16_t key = EventPending() ? EventWait() : 0;
    EventMaskPop();
    return key;
}

// ---- locks ----

bool LockSongBlocks() {
    // A failed lock does not end the loop or undo the earlier ones; the rest are still tried and
    // UnlockSongBlocks sorts out what was taken. A track without a block is no failure, but a
    // missing tempo or meter map is.
    bool ok = true;
    for (int i = 0; i < kTracks; ++i) {
        Handle h = gSong.tracks[i].events.handle;
        gTrackLocked[i] = false;
        if (h == kNoHandle) continue;
        if (lockHandle(h))
            gTrackLocked[i] = true;
        else
            ok = false;
    }
    gTempoLocked = gTempoMap.handle != kNoHandle && lockHandle(gTempoMap.handle);
    gMeterLocked = gMeterMap.handle != kNoHandle && lockHandle(gMeterMap.handle);
    if (!gTempoLocked || !gMeterLocked) ok = false;
    if (PlaySysx() && PlaySysx()->lockBanks) PlaySysx()->lockBanks(true);
    if (!ok) InternalError("Block lock failed", kModule, __LINE__);
    return ok;
}

void UnlockSongBlocks() {
    for (int i = 0; i < kTracks; ++i) {
        // The handle is read from the song again, so a track must keep the same block between
        // locking and unlocking. Clearing the flags keeps a second call from releasing a handle
        // twice.
        if (gTrackLocked[i]) unlockHandle(gSong.tracks[i].events.handle);
        gTrackLocked[i] = false;
    }
    if (gTempoLocked) unlockHandle(gTempoMap.handle);
    if (gMeterLocked) unlockHandle(gMeterMap.handle);
    gTempoLocked = gMeterLocked = false;
    if (PlaySysx() && PlaySysx()->lockBanks) PlaySysx()->lockBanks(false);
}

// ---- sends ----

void SendSongPosition(bool round) {
    // Under MIDI clock the position comes from the master, so none is sent back. Under SMPTE it
    // still goes out, which StandBy relies on.
    if (!gSettings.sendSpp || gSettings.clockSource == kClockMidi) return;
    uint32_t sixteenth = uint32_t(KernelTimebase() / 4);
    // The MIDI song position counts sixteenths. With a Timebase of 192 a sixteenth is 48 ticks, so
    // Now 1000 gives position 20, and rounding moves Now back to 960 so that both sides start at
    // the same place.
    uint32_t position = gSong.now / sixteenth;
    if (round) SetSongNow(position * sixteenth);
    // The position goes out as two seven-bit halves, low half first: 200 is sent as 72 and 1.
    // Fourteen bits reach 16383 sixteenths; higher bits are dropped.
    SendShort(-1, 0xF2, int(position & 0x7F), int((position >> 7) & 0x7F));
    if (gSettings.locateDelay > 0) WaitTicks(gSettings.locateDelay);
}

void ZeroControllers() {
    for (int ch = 0; ch < 16; ++ch) {
        // On each of the 16 channels pitch bend goes to its centre (64 * 128 = 8192), modulation
        // and the sustain pedal to 0, and then Reset All Controllers is sent.
        SendShort(-1, 0xE0 | ch, 0, 64);
        SendShort(-1, 0xB0 | ch, 1, 0);
        SendShort(-1, 0xB0 | ch, 64, 0);
        SendShort(-1, 0xB0 | ch, 121, 0);
    }
}

// ---- the external-clock standby ----

StandbyEnd StandBy(const StandbyHooks& hooks) {
    // Both lists are made ready before sync is armed: the start list at 0 for a Start, the rewind
    // list at Now for a Continue. Building them after the master's message would delay the first
    // notes.
    ActivateStartList(0);
    PrepareRewindList(gSong.now);   // the list at Now, for a Continue
    bool smpte = gSettings.clockSource == kClockSmpte;
    if (smpte)
        StatusPrintf("\aStanding by for %s SMPTE/MTC...", RateName(KernelFrameRate()));
    else
        StatusPrintf("\aStanding by for MIDI Start or Continue...");
    // Old status bits are cleared before arming, so that a Start or Stop left from an earlier run
    // does not end this standby at once.
    KernelClearSyncStatus();
    KernelArmSync(true);
    bool positioned = false, locked = false;
    StandbyEnd end;
    for (;;) {
        if (KernelPositionReceived(true)) {
            // Under MIDI clock the position is in sixteenths and is turned into ticks; under SMPTE
            // the kernel's locate has already worked out the tick.
            uint32_t tick = smpte ? LocateResult() : uint32_t(KernelSongPosition()) * uint32_t(KernelTimebase() / 4);
            SetSongNow(tick);
            gPositionChanged = true;
            PrepareRewindList(tick);
            ActivateRewindList();
            positioned = true;
            locked = locked || smpte;
            if (hooks.onPosition) hooks.onPosition(tick, hooks.ctx);
            if (smpte) SendSongPosition(false);
        }
        unsigned status = KernelSyncStatus();
        if (status & kSyncStart) {
            SetSongNow(0);
            if (hooks.onPosition) hooks.onPosition(0, hooks.ctx);
            if (!smpte) StartClock(false);
            if (hooks.metronome) KernelSetMetronome(MetronomeMode(), 0);
            end = StandbyEnd::Start;
            break;
        }
        if (status & kSyncContinue) {
            // A position message has already activated its own list; without one, the list
            // prepared at entry for the old Now is used.
            if (!positioned) ActivateRewindList();
            if (!smpte) StartClock(true);
            if (hooks.metronome) StartMetronomeAt(gSong.now);
            end = StandbyEnd::Continue;
            break;
        }
        // The state is left at standby when a key ends the wait; the caller must stop the
        // transport, as StartPlay does through StopPlay.
        if (TakeKey()) {
            end = StandbyEnd::Key;
            break;
        }
        if (smpte && locked) ShowChasing();
        // The position window and the status window go on being kept.
        EventIdle();
        Nap();
    }
    StatusPrintf("%s", "");
    if (end != StandbyEnd::Key)
        SetTransport(CurrentTransport() == TransportState::RecordStandby ? TransportState::Recording : TransportState::Playing);
    return end;
}

// ---- starting and stopping ----

bool StartPlay(bool restart) {
    if (Playing()) {
        InternalError("Playback already is ON", kModule, __LINE__);
        return false;
    }
    if (gSong.now >= ComputeEndTime() && gConfig.rewindAtEnd) SetSongNow(0);
    // The state changes before anything is locked, so a refused step (for example while recording)
    // returns with nothing to undo.
    if (!SetTransport(ExternalClock() ? TransportState::PlayStandby : TransportState::Playing)) return false;
    gStatusDirty |= StatusItems::Transport;
    LockSongBlocks();
    gPlayStart = gSong.now;
    if (ExternalClock()) {
        StandbyHooks hooks = {nullptr, nullptr, gSettings.metro.onPlay};
        if (StandBy(hooks) == StandbyEnd::Key) {
            // StopPlay undoes the start made so far: it disarms sync, unlocks the blocks and
            // returns the state to Stopped.
            StopPlay(false);
            return false;
        }
        // Standing by may have moved Now through a position message or a Start, so the start point
        // is taken again.
        gPlayStart = gSong.now;
        return true;
    }
    SendSongPosition(true);
    if (restart) {
        // On a restart the rewind list must already be prepared, as StopPlay does; activating it
        // yields the position where playback begins.
        gPlayStart = ActivateRewindList();
    } else {
        ActivateStartList(gSong.now);
        gPlayStart = gSong.now;
    }
    // Continue is sent only away from the beginning; at Now 0 a Start is sent whatever the
    // setting.
    StartClock(gSettings.useContinue && gSong.now != 0);
    if (gSettings.metro.onPlay) StartMetronomeAt(gSong.now);
    return true;
}

void StopPlay(bool reachedEnd) {
    if (!Playing()) {
        InternalError("Playback already is OFF", kModule, __LINE__);
        return;
    }
    // The clock must stand still first: after that the play position is final and the blocks can
    // be unlocked.
    StopClock();
    KernelSetMetronome(0, 0);
    KernelArmSync(false);
    SetTransport(TransportState::Stopped);
    KernelClearSyncStatus();
    if (gSettings.zeroControllers) ZeroControllers();
    UnlockSongBlocks();
    SetSongNow(PlayPosition());
    if (!ExternalClock()) MoveNowAfterStop();
    // What was played since the start leaves the instruments elsewhere.
    if (gSong.now != gPlayStart || PlayPosition() != gPlayStart) gPositionChanged = true;
    // The play routine sent tempo and meter behind the link's back.
    ForgetKernelSends();
    // With the remembered sends forgotten, tempo and meter at the new Now are sent afresh, after
    // MoveNowAfterStop has settled where Now is.
    SendTempoAt(gTempoMap, gSong.now, true);
    SendMeterAt(gMeterMap, gSong.now, true);
    gStatusDirty |= StatusItems::Transport | StatusItems::Tempo | StatusItems::Meter;
    // Looping needs the program's own clock, a stop at the end rather than by a command, and the
    // restart flag. The state is already Stopped here, so StartPlay is allowed to begin again;
    // without auto-rewind it starts at Now.
    if (!ExternalClock() && reachedEnd && (gSong.flags & kShuttleRestarts)) {
        bool rewind = gSong.flags & kShuttleRewinds;
        if (rewind) PrepareRewindList(gSong.shuttleRewind);
        StartPlay(rewind);
    }
}

bool PlaybackIdle() {
    // Standby is left out, since StandBy runs its own loop.
    if (CurrentTransport() != TransportState::Playing) return false;
    uint32_t before = gSong.now;
    FollowTrackValues();   // mute, solo or Key+ changed while playing
    SetSongNow(PlayPosition());
    if (TakePlayRefresh()) gStatusDirty |= StatusItems::Tempo | StatusItems::Meter;
    // Under an external clock the master decides when to stop; neither the end of the song nor the
    // shuttle stop is looked at.
    if (ExternalClock()) {
        if (KernelSyncStatus() & kSyncStop) StopPlay(false);
    } else if (PlayFinished()) {
        StopPlay(true);
    } else if ((gSong.flags & kShuttleStops) && gSong.now >= gSong.shuttleStop) {
        StopPlay(true);
    }
    return gSong.now != before;
}

// ---- the commands ----

bool PlayToggle(bool rewindFirst) {
    // A missing interface or kernel prevents a start but not a stop.
    if (!Playing() && (!InterfacePresent() || !KernelInstalled())) return false;
    if (Playing()) {
        StopPlay(false);
        return true;
    }
    if (rewindFirst) {
        SetSongNow(0);
        gPositionChanged = true;
    }
    bool rewind = gSong.flags & kShuttleRewinds;
    if (rewind) PrepareRewindList(gSong.shuttleRewind);
    StartPlay(false);
    // True means the command was carried out, even when StartPlay returned false because a key
    // ended the standby.
    return true;
}


bool PlayCommand() { return PlayToggle(false); }
bool RecordCommand() { return RecordToggle(false); }

void RewindCommand() {
    // Stopping may itself move Now, so the rewind position is set afterwards. Passing false keeps
    // the shuttle from restarting playback.
    if (Playing()) StopPlay(false);
    if (Recording()) StopRecord(false, false);
    bool rewind = gSong.flags & kShuttleRewinds;
    SetSongNow(rewind ? gSong.shuttleRewind : 0);
    gPositionChanged = true;
}
