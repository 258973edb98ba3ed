// Recording: starting and stopping a take, punch backup and replace,
// count-in with the record gate, "Keep take?", multi-channel recording
// through the channel table, multi-take mode and the idle checks of a
// running recording.
//
// A take is recorded by the live intake (realtime/liverec.h) into a stream
// of its own; only when it is kept does it reach the song: merged into the
// record track, or spread over the tracks of the channel table.  With punch
// on, the record track's events from punch-in up to punch-out - 1 are moved
// into a backup before recording starts and put back unless a kept take
// replaces them; of a kept take only the events of that range are kept.
// While recording every track block and both time maps stay locked (the
// play routine plays the other tracks).
#pragma once

#include <cstdint>

#include "core/stream.h"

// "Multi-take mode" (a song setting, off for a new song).
extern bool gMultiTake;
// The track being recorded (the last one recorded while stopped).
int RecordTrack();
// The takes kept so far in the multi-take run (0 once the run ends).
uint16_t KeptTakes();

// Starts recording on the track (-1 = the current track).  False when it
// did not start (the reason has been told).
bool StartRecord(int track);
// Stops recording.  reachedEnd: the stop came from the auto-shuttle stop
// time; aborted: a key ended a count-in or a standby (nothing is waited
// for).  Asks "Keep take?" when events were recorded.
void StopRecord(bool reachedEnd, bool aborted);
// "Record" (F3) and "Rewind & record" (Ctrl-F3): stops recording when it
// runs, else starts it on the current track.  True when the command ran.
bool RecordToggle(bool rewindFirst);
// "Multi-take mode".
void ToggleMultiTake();
// The idle checks while recording: an external Stop, a full buffer (two
// beeps), the auto-shuttle stop time.  Also carries the play position into
// Now.  True when it stopped the recording (the views redraw).
bool RecordingIdle();

// The pieces of a take, also used by the tests.  The punch backup of the
// record track (false: no memory; nothing moved), and putting it back.
bool BackUpPunch(int track);
void RestorePunch(int track);
// A kept take (its stream holds exactly its events) into the song: the
// punch range, the channel table or the record track; unmutes the tracks
// it went to.  The take stream is consumed.  False when part of it was
// lost (already reported).
bool KeepTake(Stream& take, int track);
// Multi-take: after a kept take, names it, mutes it and prepares the next
// empty track below it; false when there is none ("Out of empty tracks").
bool NextTake(int track);

// How a wait for the clock (count-in, the stop) spends one turn; the tests
// advance their step timer here.  Null: a short sleep on the input.
void SetRecordWaitTurn(void (*turn)());
// Called once a take's start is set (Now rewound or rounded to it), before
// any wait for the clock, so that the program shows where the take starts
// while it counts in.  Null: nothing is shown.
void SetRecordStartShown(void (*show)());
