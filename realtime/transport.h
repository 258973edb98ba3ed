// The transport's state as the rest of the program sees it: playing,
// recording, whether a MIDI interface answered at start-up, the
// position-changed flag, and the Play and Rewind commands.
//
// Playback itself (the play lists, the play routine, starting, stopping
// and the idle checks) is in realtime/play.h, recording in
// realtime/record.h.
#pragma once

extern bool gPlaying;
extern bool gRecording;

// Set whenever Now changes; the search-back before playback runs only when
// it is set, and clears it.
extern bool gPositionChanged;

inline bool Playing() { return gPlaying; }
inline bool Recording() { return gRecording; }
inline bool Idle() { return !gPlaying && !gRecording; }
bool InterfacePresent();

// Play (F4): stops playback when it runs, else starts it (with auto-rewind
// on, the rewind list is built first).  Record (F3): stops recording when
// it runs, else starts it on the current track.  True when the command ran.
bool PlayCommand();
bool RecordCommand();
// Stops playback or recording when it runs, then Now = the auto-shuttle rewind time
// when auto-rewind is on, else 0.
void RewindCommand();
