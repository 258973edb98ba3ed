// Following and leading the host's shared transport (see hosttransport.h).
//
// What must stay true: the driver is only asked from here (the foreground),
// and each side acts on an edge it has not yet acted on, so that following
// never fights a start the user made here and leading never repeats itself.
#include "realtime/hosttransport.h"

#include <ctime>

#include "core/song.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "realtime/drvload.h"
#include "realtime/kernel.h"
#include "realtime/play.h"
#include "realtime/settings.h"
#include "realtime/transport.h"

namespace {

HostTransport gMode = HostTransport::Off;

// What following last saw of the transport.
bool gSeen = false;
int gSeenState = 0;
uint64_t gSeenMicros = 0;
int64_t gSeenAt = 0;   // monotonic microseconds of that reading

// A rolling transport that stands this far from where its last reading and
// the time since put it was located.
constexpr int64_t kJumpMicros = 250000;

int64_t MonoMicros() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// What leading last told it.
bool gToldRolling = false;
uint32_t gToldNow = 0;

// The tempo map's elapsed times are microseconds x the song's Timebase.
uint64_t Timebase() { return uint64_t(gTimebase > 0 ? gTimebase : 120); }

bool Rolling() { return CurrentTransport() == TransportState::Playing || Recording(); }

void Locate(uint32_t tick) {
    SetSongNow(tick);
    gPositionChanged = true;
}

void Follow() {
    uint64_t micros = 0;
    int state = DriverTransportQuery(&micros);
    if (state < 0 || gSettings.clockSource != kClockInternal) {
        gSeen = false;
        return;
    }
    bool started = state == 1 && (!gSeen || gSeenState != 1);
    bool stopped = state == 0 && gSeen && gSeenState == 1;
    bool moved = state == 0 && (!gSeen || micros != gSeenMicros);
    int64_t at = MonoMicros();
    int64_t drift = int64_t(micros) - int64_t(gSeenMicros) - (at - gSeenAt);
    bool jumped = state == 1 && !started && (drift > kJumpMicros || drift < -kJumpMicros);
    gSeen = true;
    gSeenState = state;
    gSeenMicros = micros;
    gSeenAt = at;
    if (Recording()) return;   // a take is never cut short from outside
    uint32_t tick = TickAtMicros(micros);
    if (started || jumped) {
        if (Playing()) StopPlay(false);
        Locate(tick);
        StartPlay(false);
    } else if (stopped || moved) {
        if (Playing()) StopPlay(false);
        Locate(tick);
    }
}

void Lead() {
    bool rolling = Rolling();
    if (rolling != gToldRolling) {
        gToldRolling = rolling;
        gToldNow = rolling ? PlayPosition() : gSong.now;
        DriverTransportMove(rolling ? 1 : 0, MicrosAtTick(gToldNow));
        return;
    }
    if (!rolling && gSong.now != gToldNow) {
        gToldNow = gSong.now;
        DriverTransportMove(-1, MicrosAtTick(gToldNow));
    }
}

}  // namespace

void SetHostTransport(HostTransport mode) {
    gMode = mode;
    gSeen = false;
    // Leading starts by putting the transport where Now is.
    gToldRolling = !Rolling();
    gToldNow = gSong.now;
}

HostTransport CurrentHostTransport() { return gMode; }

bool HostTransportFollowing() { return gMode == HostTransport::Follow && KernelInstalled() && DriverHasTransport(); }

void HostTransportIdle() {
    if (gMode == HostTransport::Off || !KernelInstalled() || !DriverHasTransport()) return;
    if (gMode == HostTransport::Follow)
        Follow();
    else
        Lead();
}

// Rounded up: the microsecond at or after the tick's moment, which turns
// back into the same tick.
uint64_t MicrosAtTick(uint32_t tick) { return (ElapsedAtTick(gTempoMap, tick) + Timebase() - 1) / Timebase(); }

uint32_t TickAtMicros(uint64_t micros) {
    if (gTempoMap.handle == kNoHandle || gTempoMap.count == 0) return 0;
    U64 elapsed = micros * Timebase();
    int i = TempoIndexAtElapsed(gTempoMap, elapsed);
    if (i < 0) i = 0;
    const TempoEntry& e = TempoEntries(gTempoMap)[i];
    U64 into = elapsed > e.elapsed ? elapsed - e.elapsed : 0;
    U64 ticks = into / MicrosPerQuarter(e.tempo);
    U64 tick = e.tick + ticks;
    return tick > UINT32_MAX ? UINT32_MAX : uint32_t(tick);
}
