// The note view: a piano roll of the current track.  A keyboard strip on
// the left names the pitches, the grid to its right shows time in columns
// of X ticks (the zoom) with beat and measure lines and an octave line at
// the key's tonic.  Notes are inserted from a template, picked up, moved
// and lengthened with single keys, found in a direction and auditioned
// one after another.  It is view 3 of the command loop.
//
// What must stay true: 0 <= bottom pitch <= top pitch <= 127 with top -
// bottom = grid rows - 1 (or top = 127 when the grid is taller than the
// range), the left time is a multiple of X, and Now lies in the grid's
// time span whenever the view is idle.
#pragma once

#include <cstdint>
#include <string>

#include "core/stream.h"
#include "ui/mainwin.h"

extern const ViewOps kNoteViewOps;

bool NoteViewOpen();
void NoteViewClose();
void NoteViewRedraw();
void NoteViewRedrawRow();
int16_t NoteViewRun();

constexpr int kNoteStripWidth = 6;

struct NoteViewPlace {
    int topPitch;
    int cursorRow;
    int x;             // ticks per column
    uint32_t left;     // tick at the first column
    int cursorColumn;
    int gridRows, gridColumns;
};
NoteViewPlace NoteViewState();
void NoteViewSetPlace(int topPitch, int cursorRow, uint32_t left);
// The template Ins puts in; valid after the first Ins or "*".
Event NoteViewTemplate();
// A grid row as character codes (row 0 = the top pitch).
std::string NoteGridRow(int row);
