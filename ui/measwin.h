// The measure view: one row per track, one cell per measure telling
// whether the track has an event in it, over fifty measures.  The cursor
// moves over tracks and measures; tracks are selected, soloed and muted;
// a drag over the grid marks From and Thru; a whole measure is inserted in
// or deleted from the current track.  It is view 2 of the command loop.
//
// What must stay true: the current track is visible (top <= current <
// top + rows), the cursor column is 0..49 and the left measure (cursor
// measure - cursor column) is never negative; the bars show the top track
// and the left measure.
#pragma once

#include <cstdint>
#include <string>

#include "ui/mainwin.h"

extern const ViewOps kMeasureViewOps;

bool MeasureViewOpen();
void MeasureViewClose();
void MeasureViewRedraw();
void MeasureViewRedrawRow();
int16_t MeasureViewRun();
void MeasureViewTrackDown();

constexpr int kMeasureCells = 50;
constexpr int kMeasureGridCol = 25;

// The fifty cells of a track from a left measure (0 = the song's first):
// 254 where the track has an event in that measure, else 249.
std::string MeasureCells(int track, uint32_t leftMeasure);

struct MeasureCursor {
    int top;
    uint32_t measure;  // from 0
    int column;
};
MeasureCursor MeasureViewCursor();
uint32_t MeasureBarTotal();
