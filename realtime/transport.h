// The transport's state as the rest of the program sees it: playing,
// recording, and whether a MIDI interface answered at start-up.
//
// Playback and recording themselves are not here yet: nothing sets the
// playing or recording flag outside tests, Play and Record change nothing
// and answer false, and the caller tells the user.  Rewind moves Now.
#pragma once

extern bool gPlaying;
extern bool gRecording;

inline bool Playing() { return gPlaying; }
inline bool Recording() { return gRecording; }
inline bool Idle() { return !gPlaying && !gRecording; }
bool InterfacePresent();

// Play (F4) and Record (F3): true when the command ran; today always
// false, with nothing changed.
bool PlayCommand();
bool RecordCommand();
// Now = the auto-shuttle rewind time when auto-rewind is on, else 0.
void RewindCommand();
