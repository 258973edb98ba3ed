// Recording (see record.h for the model).
//
// StartRecord opens the take's intake at Now, locks the song's blocks and
// starts the clock: under the internal clock after an optional count-in
// (the record gate lets notes played during it in, stamped at the start),
// under an external clock after the standby of the playback code.
// StopRecord stops the clock, waits until the intake has seen the Stop,
// closes it and decides what becomes of the take.  What must stay true:
// the punch backup is either back in the track or thrown away for a kept
// take when StopRecord returns, and a take never reaches the song unless
// the user kept it.
#include "realtime/record.h"

#include <cstdio>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/tempo.h"
#include "core/timelink.h"
#include "core/timebase.h"
#include "platform/keyboard.h"
#include "realtime/kernel.h"
#include "realtime/liverec.h"
#include "realtime/markers.h"
#include "realtime/play.h"
#include "realtime/settings.h"
#include "realtime/tstate.h"
#include "screen/event.h"
#include "screen/message.h"
#include "screen/screen.h"

bool gMultiTake = false;

namespace {

constexpr const char* kModule = "record";

int gRecordTrack = 0;          // the track being recorded
uint32_t gRecordStart = 0;     // the tick the take started at
uint16_t gTakeCount = 0;       // the kept takes of the multi-take run

Stream gTake;          // the take being recorded
Stream gPunchBackup;   // the record track's events of the punch range
bool gHaveBackup = false;
uint32_t gActualStart = 0;   // where an external clock really started
void (*gWaitTurn)() = nullptr;
void (*gStartShown)() = nullptr;

void WaitTurn() {
    if (gWaitTurn)
        gWaitTurn();
    else
        KeyboardPump(2);
}

bool External() { return gSettings.clockSource != kClockInternal; }

void AskRedraw() { gStatusDirty |= StatusItems::Transport | StatusItems::Changed | StatusItems::Counts; }

// The MIDI clock within the measure at a tick: where the metronome starts.
int ClockInMeasure(uint32_t t) {
    int per = TicksPerClock();
    return per > 0 ? int((t - MeasureStart(gMeterMap, t)) / uint32_t(per)) : 0;
}

void StartMetronome(uint32_t at) {
    if (!gSettings.metro.onRecord) return;
    KernelSetMetronome(gSettings.metro.accent ? 2 : 1, ClockInMeasure(at));
}

void OnStandbyPosition(uint32_t tick, void*) { gActualStart = tick; }

// Keeps only the events from t1 up to t2 - 1.
void KeepRange(Stream& s, uint32_t t1, uint32_t t2) {
    uint32_t end = FindTime(s, t2);
    DeleteEvents(s, end, s.count);
    DeleteEvents(s, 0, FindTime(s, t1));
}

// Merges src into a track and frees it; false when the result could not
// be held, with the track as it was.  Neither side is consumed during the
// merge, so a failure half-way loses nothing of the track.
bool MergeIntoTrack(int track, Stream& src) {
    Stream& events = TrackEvents(track);
    Stream merged;
    if (!MergeStreams(merged, events, false, src, false, 0)) {
        FreeStream(merged);
        return false;
    }
    FreeStream(events);
    FreeStream(src);
    events = merged;
    return true;
}

// The end of a recording under the internal clock with auto-shuttle.
void Shuttle(bool reachedEnd, bool aborted, bool* again) {
    *again = false;
    uint8_t f = gSong.flags;
    if (External() || !(aborted || (f & (kShuttleRewinds | kShuttleStops | kShuttleRestarts)))) return;
    if (f & kShuttleRewinds)
        SetSongNow(gSong.shuttleRewind);
    else if ((f & kShuttleStops) && gSong.now > gSong.shuttleStop)
        SetSongNow(gSong.shuttleStop);
    *again = (f & kShuttleRestarts) && reachedEnd && !gMultiTake;
}

// Waits for the count-in; false when a key ended it (the key is read).
bool CountIn(uint32_t now) {
    uint32_t ticks = uint32_t(gSettings.metro.countIn) * MeasureLengthAt(gMeterMap, now);
    SetCountIn(int16_t(ticks > 32767 ? 32767 : ticks));
    KernelSetRecordGate(true);
    StartMetronome(now);   // whole measures before it: the same place in the measure
    StatusPrintf("\a Count-In....");
    bool keyed = false;
    while (CountInLeft() > 0) {
        if (EventPending()) {
            EventWait();
            keyed = true;
            break;
        }
        WaitTurn();
    }
    return !keyed;
}

}  // namespace

void SetRecordWaitTurn(void (*turn)()) { gWaitTurn = turn; }
void SetRecordStartShown(void (*show)()) { gStartShown = show; }

bool BackUpPunch(int track) {
    Stream& events = TrackEvents(track);
    FreeStream(gPunchBackup);
    gHaveBackup = true;
    uint32_t first = FindTime(events, gPunch.in), end = FindTime(events, gPunch.out);
    if (first >= end) return true;
    if (!AllocStream(gPunchBackup, end - first)) {
        gHaveBackup = false;
        return false;
    }
    const Event* src = StreamEvents(events) + first;
    Event* dst = StreamEvents(gPunchBackup);
    for (uint32_t i = 0; i < end - first; ++i) dst[i] = src[i];
    DeleteEvents(events, first, end);
    return true;
}

void RestorePunch(int track) {
    if (!gHaveBackup) return;
    gHaveBackup = false;
    if (gPunchBackup.count == 0) return;
    if (!MergeIntoTrack(track, gPunchBackup)) {
        ReportError("Part or all of recorded material lost", "");
        FreeStream(gPunchBackup);
    }
}

bool KeepTake(Stream& take, int track) {
    bool whole = true;
    if (gHaveBackup) {
        FreeStream(gPunchBackup);
        gHaveBackup = false;
        KeepRange(take, gPunch.in, gPunch.out);
    }
    if (!gSettings.useChannelTable) {
        whole = MergeIntoTrack(track, take);
        SetMuted(track, false);
    } else {
        for (int ch = 0; ch < 16; ++ch) {
            Stream part;
            uint32_t n = 0;
            const Event* e = StreamEvents(take);
            for (uint32_t i = 0; i < take.count; ++i) n += e[i].Chan() == ch && e[i].Kind() != kSysx;
            const int to = gSettings.channelTable[ch] % kTracks;
            SetMuted(to, false);
            if (n == 0) continue;
            Event* p = AllocStream(part, n);
            if (!p) {
                whole = false;
                continue;
            }
            e = StreamEvents(take);
            for (uint32_t i = 0, k = 0; i < take.count; ++i)
                if (e[i].Chan() == ch && e[i].Kind() != kSysx) p[k++] = e[i];
            if (!MergeIntoTrack(to, part)) {
                whole = false;
                FreeStream(part);
            }
        }
        FreeStream(take);
    }
    if (!whole) {
        FreeStream(take);
        ReportError("Part or all of recorded material lost", "");
    }
    MarkSongModified();
    ComputeEndTime();
    gStatusDirty |= StatusItems::Counts;
    return whole;
}

bool NextTake(int track) {
    char name[16];
    std::snprintf(name, sizeof name, "take %d", int(gTakeCount));
    SetTrackName(track, false, name);
    SetMuted(track, true);
    int next = track + 1;
    while (next < kTracks && gSong.tracks[next].events.count > 0) ++next;
    if (next >= kTracks) {
        ReportError("Out of empty tracks", "");
        gTakeCount = 0;
        return false;
    }
    SetTrackParams(next, gSong.tracks[track]);  // the new take inherits the settings
    gRecordTrack = next;
    gCurrentTrack = next;
    return true;
}

bool StartRecord(int track) {
    if (Recording()) {
        InternalError("Recording already is ON", kModule, __LINE__);
        return false;
    }
    gRecordTrack = track < 0 ? gCurrentTrack : track;
    if (gPunch.enabled && !BackUpPunch(gRecordTrack)) {
        ReportError("Couldn't back up punch region", "");
        return false;
    }
    if (!External()) SendSongPosition(true);
    if (!OpenLiveRecord(gTake, -1, gSong.now)) {
        ReportError(gMessages[kMsgNoMemory], "");
        RestorePunch(gRecordTrack);
        return false;
    }
    gRecordStart = gActualStart = gSong.now;
    SetTransport(External() ? TransportState::RecordStandby : TransportState::Recording);
    AskRedraw();
    if (gStartShown) gStartShown();
    if (!LockSongBlocks()) {
        // Already reported; the take cannot run without its blocks.
        UnlockSongBlocks();
        CloseLiveRecord(gTake);
        FreeStream(gTake);
        SetTransport(TransportState::Stopped);
        RestorePunch(gRecordTrack);
        return false;
    }
    if (External()) {
        StandbyHooks hooks{OnStandbyPosition, nullptr, gSettings.metro.onRecord};
        StandbyEnd end = StandBy(hooks);
        if (end == StandbyEnd::Key) {
            StopRecord(false, true);
            return false;
        }
        if (end == StandbyEnd::Start) gActualStart = 0;
        StartRecording(end == StandbyEnd::Continue);
        return true;
    }
    uint32_t now = gSong.now;
    ActivateStartList(now);
    bool cont = gSettings.useContinue && now != 0;
    if (gSettings.metro.countIn > 0) {
        bool ok = CountIn(now);
        if (ok) {
            StartRecording(cont);
            StartClock(cont);
        }
        KernelSetRecordGate(false);
        StatusPrintf("%s", "");
        if (!ok) {
            StopRecord(false, true);
            return false;
        }
    } else {
        StartRecording(cont);
        StartClock(cont);
        StartMetronome(now);
    }
    return true;
}

void StopRecord(bool reachedEnd, bool aborted) {
    if (!Recording()) {
        InternalError("Recording already is OFF", kModule, __LINE__);
        return;
    }
    bool external = External();
    StopRecording();
    StopClock();
    KernelSetMetronome(0, 0);
    KernelArmSync(false);
    KernelSetRecordGate(false);
    SetTransport(TransportState::Stopped);
    KernelClearSyncStatus();
    if (!aborted) SetSongNow(PlayPosition());
    gPositionChanged = true;
    // The play routine sent tempo and meter behind the link's back.
    ForgetKernelSends();
    SendTempoAt(gTempoMap, gSong.now, true);
    SendMeterAt(gMeterMap, gSong.now, true);
    // The Stop goes to the intake at once; the wait is bounded all the same.
    for (int i = 0; !aborted && i < 100 && !StopSeen() && !RecordFull(); ++i) WaitTurn();
    if (gSettings.zeroControllers) ZeroControllers();
    UnlockSongBlocks();
    uint16_t n = CloseLiveRecord(gTake);
    AskRedraw();
    bool kept = false;
    if (n > 0 && !ResizeStream(gTake, n)) InternalError("Stream reallocation", kModule, __LINE__);
    if (n > 0 && gTake.count == n) {
        kept = AskYesNo("Keep take?", 1) == 1;
        if (kept) {
            if (external && gActualStart != gRecordStart) {
                if (gActualStart > gRecordStart)
                    ShiftLater(gTake, 0, gActualStart - gRecordStart);
                else
                    ShiftEarlier(gTake, 0, gRecordStart - gActualStart);
            }
            KeepTake(gTake, gRecordTrack);
        }
    }
    if (!kept) {
        FreeStream(gTake);
        RestorePunch(gRecordTrack);
    }
    bool again = false;
    Shuttle(reachedEnd, aborted, &again);
    if (again) {
        StartRecord(-1);
        return;
    }
    if (!gMultiTake || external || aborted) return;
    if (!kept) {
        if (AskYesNo("Try another take?", 1) == 1) {
            SetSongNow(gRecordStart);
            StartRecord(gRecordTrack);
            return;
        }
        if (gTakeCount > 0) SetTrackParams(gRecordTrack, kEmptyTrackParams);
        gTakeCount = 0;
        SetSongNow(gRecordStart);
        return;
    }
    ++gTakeCount;
    if (!NextTake(gRecordTrack)) return;
    SetSongNow(gRecordStart);
    StartRecord(gRecordTrack);
}

int RecordTrack() { return gRecordTrack; }

uint16_t KeptTakes() { return gTakeCount; }

bool RecordToggle(bool rewindFirst) {
    if (Recording()) {
        StopRecord(false, false);
        return true;
    }
    if (!InterfacePresent() || !KernelInstalled() || Playing()) return false;
    if (rewindFirst) {
        SetSongNow(0);
        gPositionChanged = true;
    }
    StartRecord(-1);
    return true;
}

void ToggleMultiTake() {
    gMultiTake = !gMultiTake;
    gTakeCount = 0;
}

bool RecordingIdle() {
    if (!Recording()) return false;
    SetSongNow(PlayPosition());
    if (External()) {
        if (!(KernelSyncStatus() & kSyncStop)) return false;
        StopRecord(false, false);
        return true;
    }
    if (RecordFull()) {
        ScreenBell();
        ScreenBell();
        StopRecord(false, false);
        return true;
    }
    if ((gSong.flags & kShuttleStops) && gSong.now >= gSong.shuttleStop) {
        StopRecord(true, false);
        return true;
    }
    return false;
}
