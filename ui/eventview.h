// The event view: the events of the displayed tracks (the selected ones
// and the current one) merged into one time-ordered list, one event a row,
// with a closing row after the last.  Every field of an event is edited in
// place; events move between displayed tracks, are inserted, deleted and
// put back, and are auditioned.  While the transport runs the cursor
// follows Now.  It is view 1 of the command loop.
//
// The list is kept as one index per displayed track (the track's first
// event not above the list position); the cursor event is the earliest of
// the events under those indices, the lower track first on equal times.
// What must stay true: the indices always form such a cut of the merged
// list, the cursor row is never larger than the number of rows above the
// cursor, and the scroll bar's value is the list position (the sum of the
// indices).
#pragma once

#include <cstdint>
#include <string>

#include "core/stream.h"
#include "ui/mainwin.h"

extern const ViewOps kEventViewOps;
extern const char* const kEventViewHeader;

bool EventViewOpen();
void EventViewClose();
void EventViewRedraw();
void EventViewRedrawRow();
int16_t EventViewRun();

// The row text of an event of a track, 70 columns from view column 0 (the
// closing row when e is null).
std::string FormatEventRow(int track, const Event* e);

// Where the cursor stands: its track and index (-1, 0 on the closing row),
// its column 0..6 and its screen row.
struct EventCursor {
    int track;
    uint32_t index;
    int column;
    int row;
};
EventCursor EventViewCursor();
// The list positioned at a time, the cursor on the given screen row.
void EventViewPositionAt(uint32_t time, int row);
void EventViewSetColumn(int column);
