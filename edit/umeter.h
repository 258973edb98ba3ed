// The "Meter Map" window: the song's meter map shown and edited entry by
// entry (module umeter).
//
// Changes take effect at once: the map is recalculated (a meter always
// starts on a measure), the meter at Now is sent to the metronome, the
// status window is asked for its meter and the song is marked modified.
// The operations below are the window's commands without their dialogs.
#pragma once

#include <cstdint>

// A meter (numerator 1..99, denominator a power of two) from a measure on;
// the index of its entry, or -1 when the map cannot take it.
int MeterAddChange(uint32_t measure, int numerator, int denominator);
// Removes entry index; refused with "Cannot delete." for the only entry.
// When entry 0 goes, the next meter starts at measure 1.
bool MeterDeleteEntry(int index);
// Copies the meters in force over measures from..thru to measure `to`,
// `repetitions` times one after another; the measure after the copies
// keeps the meter it had.  The index of the entry at `to`, or -1 after a
// refusal.
int MeterCopy(uint32_t from, uint32_t thru, uint32_t to, uint16_t repetitions);

// The menu command.
void MeterMapWindow();
