// The event filter: criteria on event kind, channel, position in the beat
// and the values of each kind, the test of one event against them, and the
// "Event Filter" dialog that edits a record.
//
// A value passes a criterion when it lies between min and max inclusive,
// whichever of the two is smaller, inverted when the criterion's "not" flag
// is set.  A key criterion whose min is 128 or more is a pitch class
// (128 + 0..11): the note name in any octave.  The program holds three
// records: gEditFilter, shared by the editing commands, and the search and
// replacement records of the search commands.
#pragma once

#include <cstdint>

#include "core/stream.h"

enum FilterCriterionIndex : int {
    kFltNoteKey = 0,
    kFltNoteVel = 1,
    kFltNoteDur = 2,
    kFltAftKey = 3,
    kFltAftVal = 4,
    kFltCtlNum = 5,
    kFltCtlVal = 6,
    kFltPatch = 7,
    kFltChanAft = 8,
    kFltWheel = 9,   // stored + 8192: 0..16383
    kFltChannel = 10,  // 0..15
    kFltBeat = 11,     // 1..99
    kFltTick = 12,     // tick within the beat, 0..1919
    kFilterCriteria = 13,
};

struct FilterCriterion {
    int32_t min, max;
    bool invert;
};

struct FilterRecord {
    uint8_t kinds;  // bit n = EventKind n (Note .. Wheel); bits 6 and 7 have no effect
    FilterCriterion c[kFilterCriteria];
};

extern FilterRecord gEditFilter;

void FilterReset(FilterRecord& f);
bool FilterPasses(const FilterCriterion& c, int32_t v);
bool FilterMatch(const Event& e, const FilterRecord& f);
// Shows "Event Filter" with the prompt as its title; true when accepted.
// The record changes only when the dialog is accepted.
bool FilterDialog(FilterRecord& f, const char* prompt);
