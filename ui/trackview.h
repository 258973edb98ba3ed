// The track view: the home screen, one row per track with all its
// parameters, a cursor on one cell of the current track, and editing of
// every parameter in place.  It is view 0 of the command loop.  Besides
// editing it selects, solos and mutes tracks and inserts or deletes them.
//
// The view draws into the command loop's view window (V rows) with its
// header on the frame line above and a scroll bar on the frame to the
// right.  What must stay true: the current track is always visible, that
// is top <= current < top + V, and 0 <= top <= 256 - V; the scroll bar's
// value is the top track.  The view keeps its top track and its column
// while other views are open; the current track belongs to the song.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/mainwin.h"

// The columns of a row: index, first column in the view window, width.
enum TrackColumn {
    kColNum = 0,
    kColName = 1,
    kColName2 = 2,
    kColPlay = 3,
    kColLoop = 4,
    kColKeyPlus = 5,
    kColVelPlus = 6,
    kColOffset = 7,
    kColPort = 8,
    kColChannel = 9,
    kColPatch = 10,
    kTrackColumns = 11,
};
struct TrackColumnPlace {
    uint8_t col, width;
};
extern const TrackColumnPlace kTrackColumnPlaces[kTrackColumns];

extern const char* const kTrackViewHeader;
extern const ViewOps kTrackViewOps;

bool TrackViewOpen();
void TrackViewClose();
void TrackViewRedraw();
void TrackViewRedrawRow();
int16_t TrackViewRun();
void TrackViewDown();

// The row text of a track (0-based), 77 characters; out holds at least
// kTrackRowSize bytes.
constexpr size_t kTrackRowSize = 80;
void FormatTrackRow(int track, char* out);
// The column a pointer at window column x chooses.
int TrackColumnAt(int x);

// Where the view stands: its top track and its column.  Setting them keeps
// the rules above (the current track is made visible).
int TrackViewTop();
int TrackViewColumn();
void TrackViewSetPlace(int top, int column);

// The Program Change that a patch edit sends at once goes through this
// function: port 0..15, status 0xC0 + channel, data1 the patch, data2 -1
// (one data byte).  The default is the real-time link's SendShortNow; null
// sends nothing.
using ProgramSender = void (*)(int port, int status, int data1, int data2);
void TrackViewSetProgramSender(ProgramSender send);
