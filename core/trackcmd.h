// The work of the track commands on the track table: one parameter set on
// every target track (the selected tracks plus the current one), mute and
// archive toggles, clone, kill, wipe and sort, and the solo, insert and
// delete of single tracks.  The questions are asked by the caller (a menu,
// a view); these functions take the answers.  None of them is undoable.
// Each marks the song modified and asks the status window for the items it
// changes (gStatusDirty); the caller redraws the view.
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
void SetTrackParam(int track, TrackParam p, int answer);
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

// Solo: only the track plays.  The first solo saves every track's mute bit
// and mutes all tracks; a solo while one is in force mutes only
// the previous solo track.
void SoloTrack(int track);
// Ends the solo in force (nothing without one): every mute bit back as
// saved, no solo track.
void EndSolo();

// Insert and delete move whole track records, and the saved mute bits of a
// solo with them.  The caller refuses both while the transport runs.
//
// A track holds something a delete would lose: events or a name.
bool TrackHasContents(const Track& t);
// An empty track at the position, the tracks from there moving down one;
// false, and nothing changes, when the last track holds something.
bool InsertTrack(int at);
// Frees the track at the position, the tracks below moving up one; the
// last slot keeps a copy of its record unless that would share a stream or
// a name.  Deleting the solo track ends the solo first.  The caller asks
// first when the track holds something.
void DeleteTrack(int at);
