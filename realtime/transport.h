// The transport's state as the rest of the program sees it: playing,
// recording, whether a MIDI interface answered at start-up, the
// position-changed flag, and the Play and Rewind commands.
//
// Playback itself (the play lists, the play routine, starting, stopping
// and the idle checks) is in realtime/play.h, recording in
// realtime/record.h.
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

// Play (F4): stops playback when it runs, else starts it (with auto-rewind
// on, the rewind list is built first).  Record (F3): stops recording when
// it runs, else starts it on the current track.  True when the command ran.
bool PlayCommand();
bool RecordCommand();
// Stops playback or recording when it runs, then Now = the auto-shuttle rewind time
// when auto-rewind is on, else 0.
void RewindCommand();
