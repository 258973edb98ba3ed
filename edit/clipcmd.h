// Cut, Copy and Paste on the song and the clipboard, with their parameters
// given (the dialogs are edit/editmenu's).
//
// The working tracks are the selected tracks and the current track.  A
// range From..Thru holds both ends.  Clipboard times are relative to the
// From time of the Cut or Copy that filled it.  Sharp edges cut a note that
// ends after Thru so that it ends at Thru; jagged edges keep durations.
// Every change recomputes the end time and marks the song modified; Copy
// changes neither the song nor the modified flag.
#pragma once

#include <cstdint>

enum CutHole : int { kLeaveHole = 0, kDeleteHole = 1, kHoleFilter = 2 };
enum PasteHole : int { kHoleSelected = 0, kHoleAll = 1, kHoleMerge = 2, kHoleReplace = 3 };

// False when the command stopped (a No to the slow-way question, an
// internal error of the slow way).
bool CutEvents(uint32_t from, uint32_t thru, int hole, bool sharp);
// False when memory ran out ("Not enough memory" is reported).
bool CopyEvents(uint32_t from, uint32_t thru, bool sharp, bool useFilter);

struct PasteParams {
    uint32_t start;
    int repetitions;   // 1..32767
    int hole;          // PasteHole
    bool align;        // each repetition starts on a measure
    bool oneTrack;     // Paste to one track
    const char* name;  // the menu label, for the undo entry
};
// False when nothing or not everything was pasted (reported), or the
// command was cancelled.
bool PasteClipboard(const PasteParams& p);

// The clipboard's length: the latest time of any clipboard stream.
uint32_t ClipboardLength();
