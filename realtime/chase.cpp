// The search-back before playback and "Chase mode" (see play.h).
//
// The search walks each track backward from the last event at or before
// the start, so among events at one time the earlier one within a track
// wins, and the later track in the list wins over an earlier track.  Times
// are compared as play times (event time + track offset + loop offset), the
// times at which the events would have sounded.
#include <ctime>

#include "core/report.h"
#include "core/song.h"
#include "realtime/kernel.h"
#include "realtime/play.h"
#include "realtime/settings.h"
#include "realtime/transport.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace {

enum Kept { kKeptPatch, kKeptWheel, kKeptMod, kKeptSustain, kKeptVolume, kKeptKinds };
constexpr uint8_t kKeptControllers[kKeptKinds] = {0, 0, 1, 64, 7};

struct KeptValue {
    bool found;
    int64_t time;
    uint8_t data1, data2;
};

// The kind an event is kept as, or -1.
int KeptKind(const Event& e) {
    switch (e.Kind()) {
    case kPatch: return kKeptPatch;
    case kWheel: return kKeptWheel;
    case kControl:
        if (e.data1 == 1) return kKeptMod;
        if (e.data1 == 64) return kKeptSustain;
        if (e.data1 == 7) return kKeptVolume;
        return -1;
    default: return -1;
    }
}

void Nap() {
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

}  // namespace

void SearchBack(int port, const PlayList& list) {
    StatusPrintf("Patch/wheel/controller search-back.....searching....");
    KeptValue kept[16][kKeptKinds] = {};
    const int ports = PlayOutputPorts();
    for (int i = 0; i < list.slotCount; ++i) {
        const PlaySlot& s = list.slots[i];
        const Track& t = gSong.tracks[s.track];
        if (t.port % ports != port || (t.flags & (kTrackMuted | kTrackArchived))) continue;
        if (t.events.count == 0 || s.done) continue;
        const Event* ev = StreamEvents(t.events);
        // The start in the track's own times.
        int64_t local = int64_t(list.start) - s.loopOffset - t.offset;
        if (local < 0 || int64_t(ev[0].Time()) > local) continue;
        int last = int(FindAfterTime(t.events, uint32_t(local))) - 1;
        for (int j = last; j >= 0; --j) {
            const Event& e = ev[j];
            int kind = KeptKind(e);
            if (kind < 0) continue;
            int channel = t.channel >= 0 ? t.channel : e.Chan();
            int64_t at = int64_t(e.Time()) + t.offset + s.loopOffset;
            KeptValue& k = kept[channel][kind];
            if (k.found && at < k.time) continue;
            k = KeptValue{true, at, e.data1, e.data2};
        }
    }
    for (int ch = 0; ch < 16; ++ch) {
        const KeptValue* k = kept[ch];
        if (k[kKeptPatch].found) SendShort(port, 0xC0 | ch, k[kKeptPatch].data1, -1);
        if (k[kKeptWheel].found) SendShort(port, 0xE0 | ch, k[kKeptWheel].data1, k[kKeptWheel].data2);
        for (int kind = kKeptMod; kind < kKeptKinds; ++kind)
            if (k[kind].found) SendShort(port, 0xB0 | ch, kKeptControllers[kind], k[kind].data2);
    }
    StatusPrintf("%s", "");
}

void ChaseMode() {
    bool switched = false;
    if (gSettings.clockSource != kClockMidi && gSettings.clockSource != kClockSmpte) {
        if (AskYesNo("Change the Source Clock to MIDI?", 1) != 1) return;
        gSettings.clockSource = kClockMidi;
        KernelSetClockSource(kClockMidi);
        switched = true;
    }
    Window* w = WinCreate(3, 20, ScreenRows / 2 - 1, 30);
    if (!w) {
        InternalError("Chase mode window", "record", __LINE__);
    } else {
        w->flags &= uint8_t(~kWinScroll);
        WinClear(w);
        WinBox(w, 'S', 0);
        WinPrintfAt(w, 0, 5, "%s", "CHASE MODE");
        ScreenRedraw();
    }
    for (;;) {
        if (Playing()) {
            EventIdle();
            if (TakeKey()) {
                if (Playing()) StopPlay(false);
            } else {
                Nap();
            }
            continue;
        }
        if (w) {
            WinPrintfAt(w, 1, 5, "%s", " Standby ");
            ScreenRedraw();
        }
        if (!StartPlay(false)) break;
        if (w) {
            WinPrintfAt(w, 1, 5, "%s", " Playing ");
            ScreenRedraw();
        }
    }
    if (switched) {
        gSettings.clockSource = kClockInternal;
        KernelSetClockSource(kClockInternal);
    }
    StatusPrintf("%s", "");
    if (w) WinDelete(w);
    ScreenRedraw();
}
