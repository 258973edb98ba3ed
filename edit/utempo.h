// The "Tempo Map" window: the song's tempo map shown and edited entry by
// entry (module utempo).
//
// Every change takes effect at once: the map is recalculated, the tempo at
// Now is sent to the kernel, the status window is asked for its tempo and
// the song is marked modified.  None of it can be undone.  The operations
// below are the window's commands without their dialogs; each reports its
// own refusals and keeps the map's invariants (entry 0 at tick 0, ticks
// increasing, at most 4662 entries, every tempo in 8.00..250.00).
#pragma once

#include <cstdint>

// The tempo of entry index changed by delta hundredths of a BPM; false
// (nothing changed) when the result would leave 8.00..250.00.
bool TempoNudge(int index, int delta);
// A tempo change at a tick (an entry already there changes); the index of
// the entry, or -1 after "Not enough memory".
int TempoAddChange(uint32_t tick, uint16_t tempo);
// Removes entry index; refused with "Cannot delete." for the only entry.
bool TempoDeleteEntry(int index);
// Steps of tempo from start to end over from..thru, replacing the changes
// after from and not after thru.  The index of the entry at from, or -1
// after a refusal ("Please re-enter" ones: the dialog is shown again).
int TempoFill(uint16_t start, uint16_t end, uint32_t from, uint32_t thru, uint16_t step);
// Copies the changes in force over from..thru to `to`, `repetitions` times
// one after another.  The index of the entry at `to`, or -1 after a
// refusal.
int TempoCopy(uint32_t from, uint32_t thru, uint32_t to, uint16_t repetitions);

// The menu command.
void TempoMapWindow();
