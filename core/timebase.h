// The change of the timebase (ticks per quarter note) and the conversion of
// the whole song that goes with it (module timebase; the value itself and
// the tick arithmetic are in core/ticks.h).
//
// The timebase dialog offers twelve values; the kernel may accept the others
// too.  Changing it with rescale multiplies every time the song holds by
// new / old, truncating, so that the music keeps its place in measures and
// beats.
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "core/ticks.h"

// Refused (false) unless the value is allowed, the kernel accepts it and,
// with rescale, the song's events still fit 24-bit times afterwards.
// Otherwise stores it, tells the kernel (timebase, ticks per clock, then the
// tempo at Now again) and with rescale converts the song.
bool SetTimebase(int value, bool rescale);

// The times the song core does not hold (the clipboard, the region
// memories, the punch-in window) are converted by a step the program hands
// in; null: none.  It runs after the tracks and maps and before the song is
// marked modified.
using RescaleHook = void (*)(uint32_t a, uint32_t b);
void SetRescaleHook(RescaleHook hook);
// Every event time and duration of the stream scaled by b / a (the rescale's
// rule; times past 24 bits are held at the largest).
void RescaleStream(const Stream& s, uint32_t a, uint32_t b);

// The list index of the current Timebase.  A value not in the list is the
// internal error "Strange timebase - assuming 120" and gives the index of 120.
int TimebaseChoiceIndex();
// The "Timebase" command: pick(preselected index) runs the list window and
// returns the chosen index or -1 for Escape.  The choice goes to SetTimebase
// with rescale; a refusal is reported as "Sorry" / "Cannot support that
// timebase on your system".  True when the timebase was changed.
bool ChooseTimebase(int (*pick)(int preselected));
