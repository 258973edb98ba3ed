// Search and Interpolate: finding events by filter criteria, and mapping
// the values of the matching events from the search ranges onto the
// replacement ranges.
//
// The search and replacement records are filter records of their own; they
// get the filter's initial values the first time one of the commands asks
// for them (SearchRecords) and keep what the user entered afterwards.
#pragma once

#include <cstdint>

#include "edit/filter.h"

FilterRecord& SearchRecord();
FilterRecord& ReplaceRecord();

// The first working track (in track order) with a matching event wins: its
// first match from `now` on, else its first match before `now`.  With
// skipAtNow a match exactly at `now` does not count (Search Again).  False
// when no working track has a match.
bool FindMatch(const FilterRecord& search, uint32_t now, bool skipAtNow, uint32_t* found);

// A value of the search range [smin, smax] on the replacement range.
int32_t MapValue(int32_t v, const FilterCriterion& search, const FilterCriterion& repl);

// Replaces the values of every event From..Thru of the working tracks that
// passes the search record; prepares the undo first (false when cancelled).
bool InterpolateEvents(uint32_t from, uint32_t thru, const FilterRecord& search, const FilterRecord& repl,
                       const char* name);
