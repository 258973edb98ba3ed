#include "realtime/rtlink.h"

#include "core/song.h"
#include "realtime/settings.h"

namespace {
const RealtimeLink* gLink = nullptr;
}

void SetRealtimeLink(const RealtimeLink* link) { gLink = link; }

void SendThruToKernel() {
    if (gLink && gLink->sendThru) gLink->sendThru(gSettings.thru);
}

void SelectTempoRatio(int index) {
    if (index < 0 || index > 2) return;
    gSong.tempoRatioSel = uint8_t(index);
    if (gLink && gLink->sendRatio) gLink->sendRatio(gSong.tempoRatios[index]);
    gStatusDirty |= kStatusTempo;
}

void SendShortNow(int port, int status, int data1, int data2) {
    if (gLink && gLink->sendShort) gLink->sendShort(port, status, data1, data2);
}
