#include "realtime/rtlink.h"

#include "core/song.h"

namespace {
const RealtimeLink* gLink = nullptr;
}

void SetRealtimeLink(const RealtimeLink* link) { gLink = link; }

void SendThruToKernel() {
    if (gLink && gLink->sendThru) gLink->sendThru();
}

void SelectTempoRatio(int index) {
    if (index < 0 || index > 2) return;
    bool changed = gSong.tempoRatioSel != index;
    gSong.tempoRatioSel = uint8_t(index);
    if (gLink && gLink->sendRatio) gLink->sendRatio(gSong.tempoRatios[index]);
    gStatusDirty |= StatusItems::Tempo;
    // The choice is the song's, kept in its work file.
    if (changed) MarkSongModified();
}

void SendShortNow(int port, int status, int data1, int data2) {
    if (gLink && gLink->sendShort) gLink->sendShort(port, status, data1, data2);
}
