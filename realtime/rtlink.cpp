/*
 * Passes values of the song to the kernel through the function table set by SetRealtimeLink; a
 * call is skipped when the table or its entry is null. Thru is the one setting with a memory:
 * SendThruToKernel keeps a copy of what it sent, and ThruIdlePass compares the song's values with
 * that copy and sends again only on a difference. SendSettingsToKernel runs the single senders in
 * turn, so that one call brings a newly linked kernel up to date.
 */
#include "realtime/rtlink.h"

#include "core/song.h"
#include "realtime/settings.h"

namespace {
const RealtimeLink* gLink = nullptr;
bool gThruSent = false;   // gSentThru holds what the kernel was last handed
ThruSettings gSentThru;

// The song's Thru values as the kernel takes them: the Thru port reduced
// to the interface's ports, as track ports are at sending time.
ThruSettings KernelThruValues(const ThruSettings& song) {
    ThruSettings t = song;
    // With 4 ports, port 5 becomes 1; a negative port passes unchanged, and the song keeps its own
    // number.
    if (t.port >= 0 && gOutputPorts > 0) t.port = int16_t(t.port % gOutputPorts);
    return t;
}
}  // namespace

void SetRealtimeLink(const RealtimeLink* link) {
    gLink = link;
    // Nothing has been sent through the new table yet, so the next idle pass sends Thru even if
    // the values are the same.
    gThruSent = false;
}

void SendThruToKernel() {
    if (!gLink || !gLink->sendThru) return;
    gSentThru = KernelThruValues(gSettings.thru);
    gThruSent = true;
    gLink->sendThru(gSentThru);
}

void ThruIdlePass(const Track& followed) {
    ThruSettings& t = gSettings.thru;
    if (t.mode == kThruModeAuto) {
        t.port = followed.port;
        t.channel = followed.channel;
        t.keyPlus = followed.keyPlus;
        t.velPlus = followed.velPlus;
    }
    // Reduced values are compared, so a port change that lands on the same kernel port sends
    // nothing.
    if (!gThruSent || KernelThruValues(t) != gSentThru) SendThruToKernel();
}

void SelectTempoRatio(int index) {
    if (index < 0 || index > 2) return;
    bool changed = gSong.tempoRatioSel != index;
    SetCurrentRatio(index);
    if (gLink && gLink->sendRatio) gLink->sendRatio(gSong.tempoRatios[index]);
    gStatusDirty |= StatusItems::Tempo;
    // The choice is the song's, kept in its work file.
    if (changed) MarkSongModified();
}

void SendShortNow(int port, int status, int data1, int data2) {
    if (gLink && gLink->sendShort) gLink->sendShort(port, status, data1, data2);
}

void SendCurrentRatio() {
    int ratio = gSong.tempoRatios[gSong.tempoRatioSel % 3];
    if (ratio >= 1 && gLink && gLink->sendRatio) gLink->sendRatio(ratio);
}

bool SendClockSource(int source) {
    if (!gLink || !gLink->setClockSource) return true;
    return gLink->setClockSource(source);
}

void SendMetronomeSound() {
    if (!gLink || !gLink->setMetronomeNote) return;
    const MetronomeSettings& m = gSettings.metro;
    gLink->setMetronomeNote(m.port, m.channel, m.key, m.velocity, m.duration, m.speakerClick);
}

void SendMetronomeAudition(bool on) {
    if (!gLink || !gLink->setMetronome) return;
    gLink->setMetronome(on ? (gSettings.metro.accent ? 2 : 1) : 0, 0);
}

void SendRecordSettings() {
    if (!gLink) return;
    if (gLink->setChannelMask) gLink->setChannelMask(gSettings.recChannelMask);
    if (gLink->setRecordFilter) gLink->setRecordFilter(gSettings.recordFilter);
}

void SendSyncOut() {
    if (gLink && gLink->setSyncOut) gLink->setSyncOut(gSettings.transmitClock);
}

void SendSettingsToKernel() {
    SendThruToKernel();
    SendCurrentRatio();
    // A stored obsolete source runs as internal.
    SendClockSource(gSettings.clockSource == kClockFsk ? kClockInternal : gSettings.clockSource);
    SendMetronomeSound();
    SendRecordSettings();
    SendSyncOut();
}
