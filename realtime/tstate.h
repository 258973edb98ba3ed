// The transport's one state, as playback, recording and the rest of the
// program see it: playing, recording or standing by, whether a MIDI
// interface answered at start-up, and the position-changed flag.
//
// It stands below playback and recording, which both step it; the
// commands that start and stop them are in transport.h.
#pragma once

#include <cstdint>

// The transport's one state.  Playback and recording each start at once,
// or under an external clock stand by until its Start or Continue; a stop
// (a command, the end, a key while standing by) goes back to Stopped:
//
//   Stopped -> Playing | PlayStandby | Recording | RecordStandby
//   PlayStandby -> Playing | Stopped      RecordStandby -> Recording | Stopped
//   Playing -> Stopped                    Recording -> Stopped
//
// SetTransport is the one place the state changes; any other step is an
// internal error and changes nothing.
enum class TransportState : uint8_t { Stopped, PlayStandby, Playing, RecordStandby, Recording };
TransportState CurrentTransport();
bool SetTransport(TransportState to);

// Set whenever Now changes; the search-back before playback runs only when
// it is set, and clears it.
extern bool gPositionChanged;

// Playing and Recording hold while standing by as well.
inline bool Playing() { return CurrentTransport() == TransportState::Playing || CurrentTransport() == TransportState::PlayStandby; }
inline bool Recording() {
    return CurrentTransport() == TransportState::Recording || CurrentTransport() == TransportState::RecordStandby;
}
inline bool Idle() { return CurrentTransport() == TransportState::Stopped; }
inline bool StandingBy() {
    return CurrentTransport() == TransportState::PlayStandby || CurrentTransport() == TransportState::RecordStandby;
}
bool InterfacePresent();
