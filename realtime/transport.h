// The transport's state as the rest of the program sees it: playing,
// recording, and whether a MIDI interface answered at start-up.  Play and
// Record themselves start and stop here.
#pragma once

extern bool gPlaying;
extern bool gRecording;

inline bool Playing() { return gPlaying; }
inline bool Recording() { return gRecording; }
inline bool Idle() { return !gPlaying && !gRecording; }
bool InterfacePresent();

// Play (F4) and Record (F3): start, or stop what runs.  Rewind: stop, then
// Now = the auto-shuttle rewind time when auto-rewind is on, else 0.
void PlayCommand();
void RecordCommand();
void RewindCommand();
