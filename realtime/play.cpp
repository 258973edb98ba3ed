// The play lists, the play routine and the note-off queue (see play.h).
//
// What the play routine shares with the foreground: the current list, the
// note-off queue and the interrupt-time tempo and meter cursors are written
// by the foreground only while the clock is stopped and under the kernel
// lock (which the play routine always runs inside); the track values in
// the slots are refreshed under the same lock while playing; the position
// and the counts are atomics, so the foreground may read them at any time.
// The play routine never reads a track record itself.  The
// event, tempo and meter addresses are taken at activation from blocks that
// stay locked for the whole of playback.
#include "realtime/play.h"

#include "core/cmdline.h"
#include "core/meter.h"
#include "core/song.h"
#include "core/tempo.h"
#include "realtime/kernel.h"
#include "realtime/settings.h"
#include "realtime/tstate.h"

namespace {

// The list for a normal start and the one prepared for restarts.
PlayList gStartList;
PlayList gRewindList;

const PlaySysxLink* gPlaySysx = nullptr;

struct NoteOff {
    uint32_t time;
    uint8_t key;
    uint8_t port;      // the track's port before reduction
    uint8_t channel;
};

PlayList gCurrent;
std::atomic<uint32_t> gNow{0};
std::atomic<int> gActive{0};
std::atomic<int> gQueued{0};
NoteOff gQueue[kNoteOffSlots];
int16_t gCountIn = 0;
std::atomic<bool> gRefresh{false};
std::atomic<uint32_t> gLocateResult{0};

// Interrupt-time copies taken at activation.
const TempoEntry* gTempo = nullptr;
uint16_t gTempoCount = 0;
uint16_t gTempoNext = 0;
const MeterEntry* gMeter = nullptr;
uint16_t gMeterCount = 0;
uint16_t gMeterNext = 0;
int gPorts = 1;
int gTicksPerClock = 5;
uint32_t gSongEnd = 0;
bool gTrueNoteOff = false;

// ---- the note-off heap ----

bool Earlier(int a, int b) { return gQueue[a].time < gQueue[b].time; }

void Swap(int a, int b) {
    NoteOff t = gQueue[a];
    gQueue[a] = gQueue[b];
    gQueue[b] = t;
}

void PopNoteOff() {
    int n = gQueued.load(std::memory_order_relaxed) - 1;
    gQueue[0] = gQueue[n];
    gQueued.store(n, std::memory_order_relaxed);
    int i = 0;
    for (;;) {
        int l = 2 * i + 1, r = l + 1, m = i;
        if (l < n && Earlier(l, m)) m = l;
        if (r < n && Earlier(r, m)) m = r;
        if (m == i) break;
        Swap(i, m);
        i = m;
    }
}

void SendNoteOff(int port, int channel, int key) {
    if (gTrueNoteOff)
        SendShort(port, 0x80 | channel, key, 64);
    else
        SendShort(port, 0x90 | channel, key, 0);
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// One event of a track, with the track's channel, port, Key+ and Vel+.
void SendEvent(const PlayTrackValues& t, const Event& e, uint32_t now) {
    int channel = t.channel >= 0 ? t.channel : e.Chan();
    int port = t.port % gPorts;
    switch (e.Kind()) {
    case kNote: {
        int key = KernelFoldKey(e.data1 + t.keyPlus);
        int vel = e.data2;
        if (t.velPlus != 0 && vel != 0) vel = Clamp(vel + t.velPlus, 1, 127);
        SendShort(port, 0x90 | channel, key, vel);
        if (e.dur == 0 || !QueueNoteOff(now + e.dur, uint8_t(key), t.port, uint8_t(channel)))
            SendShort(port, 0x90 | channel, key, 0);
        break;
    }
    case kKeyAft: {
        int key = t.keyPlus != 0 ? KernelFoldKey(e.data1 + t.keyPlus) : e.data1;
        SendShort(port, 0xA0 | channel, key, e.data2);
        break;
    }
    case kControl: SendShort(port, 0xB0 | channel, e.data1, e.data2); break;
    case kWheel: SendShort(port, 0xE0 | channel, e.data1, e.data2); break;
    case kPatch: SendShort(port, 0xC0 | channel, e.data1, -1); break;
    case kChanAft: SendShort(port, 0xD0 | channel, e.data1, -1); break;
    case kSysx:
        // data1 names a bank of the librarian, which sends it whole.
        if (gPlaySysx && gPlaySysx->sendBank) gPlaySysx->sendBank(e.data1);
        break;
    default: break;
    }
}

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

int64_t PlayTime(const PlaySlot& s) {
    int64_t at = int64_t(s.event->Time()) + s.values.offset + s.loopOffset;
    return at < 0 ? 0 : at;
}

// Plays what is due in one slot; returns the ticks to its next event, or
// 0xFFFFFFFF when it has finished.
uint32_t PlaySlotDue(PlaySlot& s, uint32_t now) {
    const PlayTrackValues& t = s.values;
    const uint16_t count = t.count;
    for (;;) {
        if (s.index >= count) {
            if (t.loop > 1 && s.loopLength > 0 && count > 0) {
                s.loopOffset += s.loopLength;
                s.loopsDone++;
                bool endless = t.loop == 9999;
                if ((!endless && s.loopsDone >= t.loop) || (endless && s.loopOffset >= gSongEnd && !KernelRecording())) {
                    s.done = true;
                } else {
                    s.event -= s.index;
                    s.index = 0;
                    continue;
                }
            } else {
                s.done = true;
            }
            gActive.fetch_sub(1, std::memory_order_relaxed);
            return 0xFFFFFFFF;
        }
        int64_t at = PlayTime(s);
        if (at > int64_t(now)) {
            int64_t wait = at - now;
            return uint32_t(wait > 32767 ? 32767 : wait);
        }
        if (!t.muted) SendEvent(t, *s.event, now);
        s.index++;
        s.event++;
    }
}

PlayTrackValues ValuesOf(const Track& t) {
    PlayTrackValues v{};
    static_cast<TrackParams&>(v) = t;
    v.count = t.events.count;
    v.muted = (t.flags & kTrackMuted) != 0;
    return v;
}

void SendMeterEntry(const MeterEntry& m) {
    int perClock = gTicksPerClock > 0 ? gTicksPerClock : 1;
    KernelSetMeter(m.numerator, int(m.beatLength / perClock));
}

}  // namespace

// ---- the note-off queue ----

bool QueueNoteOff(uint32_t time, uint8_t key, uint8_t port, uint8_t channel) {
    int n = gQueued.load(std::memory_order_relaxed);
    if (n >= kNoteOffSlots) return false;
    gQueue[n] = NoteOff{time, key, port, channel};
    int i = n;
    while (i > 0) {
        int p = (i - 1) / 2;
        if (!Earlier(i, p)) break;
        Swap(i, p);
        i = p;
    }
    gQueued.store(n + 1, std::memory_order_relaxed);
    return true;
}

void ClearNoteOffs() {
    KLock lock;
    gQueued.store(0, std::memory_order_relaxed);
}

int QueuedNoteOffs() { return gQueued.load(std::memory_order_relaxed); }
int ActiveSlots() { return gActive.load(std::memory_order_relaxed); }
bool PlayFinished() { return ActiveSlots() == 0 && QueuedNoteOffs() == 0; }
uint32_t PlayPosition() { return gNow.load(std::memory_order_relaxed); }
int PlayOutputPorts() { return gPorts; }

void SetCountIn(int16_t ticks) {
    KLock lock;
    gCountIn = ticks;
}

int16_t CountInLeft() {
    KLock lock;
    return gCountIn;
}

bool TakePlayRefresh() { return gRefresh.exchange(false); }

// ---- building and activating ----

void SetPlaySysxLink(const PlaySysxLink* link) { gPlaySysx = link; }
const PlaySysxLink* PlaySysx() { return gPlaySysx; }

void BuildPlayList(PlayList& list, uint32_t t) {
    list.start = t;
    list.tempoIndex = uint16_t(TempoIndexAtTick(gTempoMap, t));
    list.meterIndex = uint16_t(MeterIndexAtTick(gMeterMap, t));
    int n = 0;
    for (int i = 0; i < kTracks && n < kPlaySlots; ++i) {
        const Track& tr = gSong.tracks[i];
        if (tr.flags & kTrackArchived) continue;
        PlaySlot s{};
        s.track = uint8_t(i);
        if (tr.events.count > 0) {
            if (tr.loop > 1) {
                uint32_t last = StreamEvents(tr.events)[tr.events.count - 1].Time();
                s.loopLength = NextMeasure(gMeterMap, last);
                uint32_t done = t / s.loopLength;
                if (done >= uint32_t(tr.loop)) continue;
                s.loopsDone = uint16_t(done);
                s.loopOffset = done * s.loopLength;
            }
            int64_t from = int64_t(t) - s.loopOffset - tr.offset;
            s.index = uint16_t(FindTime(tr.events, from < 0 ? 0 : uint32_t(from)));
        } else if ((tr.flags & kTrackMuted) || tr.patch < 0) {
            continue;
        }
        list.slots[n++] = s;
    }
    list.slotCount = uint16_t(n);
}

void ActivateStartList(uint32_t t) {
    BuildPlayList(gStartList, t);
    ActivatePlayList(gStartList);
}

void PrepareRewindList(uint32_t t) { BuildPlayList(gRewindList, t); }

uint32_t ActivateRewindList() {
    ActivatePlayList(gRewindList);
    return gRewindList.start;
}

void ActivatePlayList(const PlayList& list) {
    KLock lock;
    gQueued.store(0, std::memory_order_relaxed);
    gCurrent = list;
    gPorts = KernelOutputPorts() > 0 ? KernelOutputPorts() : 1;
    gTicksPerClock = KernelTimebase() / 24;
    gTrueNoteOff = gStartup.noteOffAsNoteOff;
    gSongEnd = gSong.endTime;
    int active = 0;
    for (int i = 0; i < gCurrent.slotCount; ++i) {
        PlaySlot& s = gCurrent.slots[i];
        const Track& tr = gSong.tracks[s.track];
        const Event* base = StreamEvents(tr.events);
        s.event = base ? base + s.index : nullptr;
        s.values = ValuesOf(tr);
        // A slot past its last event has finished unless another pass of
        // its loop is still to come.
        s.done = tr.events.count == 0 || (s.index >= tr.events.count && tr.loop <= 1);
        if (!s.done) active++;
    }
    gActive.store(active, std::memory_order_relaxed);
    gNow.store(list.start, std::memory_order_relaxed);

    gTempo = TempoEntries(gTempoMap);
    gTempoCount = gTempo ? gTempoMap.count : 0;
    gMeter = MeterEntries(gMeterMap);
    gMeterCount = gMeter ? gMeterMap.count : 0;
    gTempoNext = 0;
    if (gTempoCount > 0) {
        uint16_t ti = list.tempoIndex < gTempoCount ? list.tempoIndex : uint16_t(gTempoCount - 1);
        KernelSetTempo(gTempo[ti].tempo);
        KernelSetStartValue(ElapsedAtTick(gTempoMap, list.start));
        gTempoNext = uint16_t(ti + 1);
    }
    gMeterNext = list.meterIndex;
    lock.release();

    for (int i = 0; i < gCurrent.slotCount; ++i) {
        const Track& tr = gSong.tracks[gCurrent.slots[i].track];
        if (tr.patch < 0 || (tr.flags & kTrackMuted)) continue;
        int channel = tr.channel;
        if (channel < 0 && tr.events.count > 0) channel = StreamEvents(tr.events)[0].Chan();
        if (channel < 0) continue;
        SendShort(tr.port % gPorts, 0xC0 | channel, tr.patch, -1);
    }
    if (gSettings.chase && gPositionChanged && list.start != 0)
        for (int port = gPorts - 1; port >= 0; --port) SearchBack(port, gCurrent);
    gPositionChanged = false;
}

void FollowTrackValues() {
    KLock lock;
    for (int i = 0; i < gCurrent.slotCount; ++i) {
        PlaySlot& s = gCurrent.slots[i];
        // The events and the loop count cannot change while playing.
        PlayTrackValues v = ValuesOf(gSong.tracks[s.track]);
        v.count = s.values.count;
        v.loop = s.values.loop;
        s.values = v;
    }
}

// ---- the play routine ----

uint16_t PlayTick(uint16_t elapsed, bool playing) {
    uint32_t w = uint32_t(KernelTimebase() / 24);   // the longest wait
    if (!playing) {
        if (gCountIn > 0) {
            gCountIn = int16_t(gCountIn - elapsed);
            return 1;
        }
        return uint16_t(w);
    }
    uint32_t now = gNow.load(std::memory_order_relaxed) + elapsed;
    gNow.store(now, std::memory_order_relaxed);

    bool changed = false;
    while (gTempoNext < gTempoCount && gTempo[gTempoNext].tick <= now) {
        KernelSetTempo(gTempo[gTempoNext].tempo);
        gTempoNext++;
        changed = true;
    }
    if (gTempoNext < gTempoCount) w = Min(w, gTempo[gTempoNext].tick - now);
    while (gMeterNext < gMeterCount && gMeter[gMeterNext].tick <= now) {
        SendMeterEntry(gMeter[gMeterNext]);
        gMeterNext++;
        changed = true;
    }
    if (gMeterNext < gMeterCount) w = Min(w, gMeter[gMeterNext].tick - now);
    if (changed) gRefresh.store(true);

    while (gQueued.load(std::memory_order_relaxed) > 0 && gQueue[0].time <= now) {
        NoteOff off = gQueue[0];
        PopNoteOff();
        SendNoteOff(off.port % gPorts, off.channel, off.key);
    }
    if (gQueued.load(std::memory_order_relaxed) > 0) w = Min(w, gQueue[0].time - now);

    for (int i = 0; i < gCurrent.slotCount; ++i) {
        PlaySlot& s = gCurrent.slots[i];
        if (s.done) continue;
        w = Min(w, PlaySlotDue(s, now));
    }
    // The notes just sent queued note-offs of their own: the next call must
    // come in time for the earliest.
    if (gQueued.load(std::memory_order_relaxed) > 0) w = Min(w, gQueue[0].time - now);
    return uint16_t(w);
}

// ---- locate ----

uint32_t LocateFrames(int32_t frames) {
    uint32_t ticks = FramesToTicks(gTempoMap, uint32_t(frames < 0 ? 0 : frames), kRoundUp);
    uint32_t sixteenth = uint32_t(KernelTimebase() / 4);
    if (sixteenth == 0) sixteenth = 1;
    ticks = (ticks + sixteenth - 1) / sixteenth * sixteenth;
    gLocateResult.store(ticks);
    return ticks / sixteenth;
}

uint32_t LocateResult() { return gLocateResult.load(); }
