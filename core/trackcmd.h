// The Track menu's work on the track table: one parameter set on every
// target track (the selected tracks plus the current one), mute and
// archive toggles, clone, kill, wipe and sort.  The questions are asked by
// the menu layer; these functions take the answers.  None of them is
// undoable.  Each marks the song modified; the caller redraws the view.
#pragma once

#include "core/song.h"

enum TrackParam {
    kParamLoop,     // 1..9999
    kParamKeyPlus,  // -127..127
    kParamVelPlus,  // -127..127
    kParamOffset,   // -32767..32767
    kParamPort,     // answer 1..16, stored 0..15
    kParamChannel,  // answer 0..16, stored -1..15
    kParamPatch,    // -1..127
};

struct ParamRange {
    int min, max, initial;
};
ParamRange TrackParamRange(TrackParam p);

// One track's parameter as the answer shows it (port 1..16, channel
// 0..16), and setting it from such an answer.
int TrackParamAnswer(const Track& t, TrackParam p);
void SetTrackParam(Track& t, TrackParam p, int answer);
// Applies an answer in the range above to every target track.
void SetTargetsParam(TrackParam p, int answer);
// Name or secondary name, trimmed; an empty result clears it.
void SetTargetsName(bool secondary, const char* text);
void ToggleTargetsMuted();
void ToggleTargetsArchived();

// The first track after the source that has no events (0-based), or the
// source itself when there is none up to the last track.
int ProposeCloneDest(int source);
// Clones the source onto the destination; the two error boxes are reported
// here and leave the destination unchanged.  False on an error.
bool CloneTrack(int source, int dest, bool events, bool params);

void KillTargets();
void WipeTargets();

enum SortKey { kSortName, kSortName2, kSortEvents, kSortPort, kSortChannel, kSortSelected };
void SortTracks(SortKey key, bool descending);
