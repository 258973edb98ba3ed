// Real-time settings data (see settings.h).
#include "realtime/settings.h"

namespace {

RealtimeSettings StartValues() {
    RealtimeSettings s = {};
    // ResetRealtimeSettings carries this flag over instead of setting it, so its first value has
    // to come from here.
    s.transmitClock = true;
    return s;
}
}  // namespace

RealtimeSettings gSettings = StartValues();
int gOutputPorts = 1;

void ResetRealtimeSettings() {
    bool transmit = gSettings.transmitClock;
    RealtimeSettings s = {};
    s.clockSource = kClockInternal;
    s.metro = MetronomeSettings{true, false, true, 1, 0, 9, 42, 110, 1, gConfig.metroBeep};
    s.recChannelMask = 0xFFFF;
    s.transmitClock = transmit;
    s.useContinue = true;
    s.sendSpp = true;
    s.locateDelay = 0;
    s.zeroControllers = false;
    s.chase = false;
    s.thru = gConfig.thru;
    // 0xDB leaves out bits 0x04 and 0x20, so key and channel aftertouch are not recorded in a new
    // song.
    s.recordFilter = kDefaultRecordFilter;
    s.useChannelTable = false;
    // Channel c+1 goes to track c, one track per channel.
    for (int c = 0; c < 16; ++c) s.channelTable[c] = uint16_t(c);
    s.autoSaveMinutes = 0;
    s.hostTransport = kHostOff;
    gSettings = s;
}

void ApplyConfiguredThru() { gSettings.thru = gConfig.thru; }
