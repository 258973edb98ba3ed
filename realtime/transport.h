// The transport as the rest of the program sees it: its state (tstate.h)
// and the Play, Record and Rewind commands.
//
// Playback itself (the play lists, the play routine, starting, stopping
// and the idle checks) is in realtime/play.h, recording in
// realtime/record.h.
#pragma once

#include "realtime/tstate.h"

// Play (F4): stops playback when it runs, else starts it (with auto-rewind
// on, the rewind list is built first).  Record (F3): stops recording when
// it runs, else starts it on the current track.  True when the command ran.
bool PlayCommand();
bool RecordCommand();
// Stops playback or recording when it runs, then Now = the auto-shuttle rewind time
// when auto-rewind is on, else 0.
void RewindCommand();
