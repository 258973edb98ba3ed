// The Fit commands: reconciling musical time with clock time by rewriting
// the tempo map.
//
// Fit-to-time scales every tempo in force between a start and an end tick
// by (end - start) / (newEnd - start), so that the passage lasts as long
// as start..newEnd did; an entry at end + 1 keeps the old tempo after it.
// Events keep their ticks.
//
// Improvisation builds a tempo map from a reference track played freely,
// one event per beat: beat k of the new map sounds when reference event k
// did.  Every other track's events are moved onto the new grid so that they
// keep their clock times; the reference track itself keeps its ticks.
//
// Neither command can be undone.  Each checks everything it can before it
// changes anything; what it reports is worded here.
#pragma once

#include <cstdint>

enum class FitResult {
    kDone,
    kReenter,      // a value the user must type again was reported
    kTooSlow,      // a tempo would fall below 8.00 BPM; nothing changed
    kTooFast,      // a tempo would pass 250.00 BPM; nothing changed
    kNoRoom,       // the tempo map could not grow; reported
    kNoReference,  // the selection names no reference track; nothing done
    kTooFewEvents, // the reference track has fewer than two events
    kSameTick,     // two reference events share a tick; default map left
    kOutOfRange,   // a beat would need a tempo outside 8.00..250.00
    kDeclined,     // the user answered No
};

// The tempo map and the song's modified flag; reports every refusal.
FitResult FitToTime(uint32_t start, uint32_t end, uint32_t newEnd);

// The reference track by the selection rule: the current track when no
// track is selected, or the only selected track when it is the current
// one; -1 otherwise.
int ImproviseReference();
// Improvisation from the reference track; confirm asks the user and gives
// false for No (null: no question).
FitResult Improvise(int reference, bool (*confirm)());

// The "Fit" menu command: the choice of the two, their dialogs and
// questions.
void FitCommand();
