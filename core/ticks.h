// The timebase value (ticks per quarter note) and the tick arithmetic that
// the tempo map, the meter map and the rescale share.  Nothing here knows
// the song, so the maps can read the timebase without depending on the
// module that converts the whole song when it changes (core/timebase.h).
//
// The Timebase is always a multiple of 24 from 48 to 480, so that ticks per
// MIDI clock (Timebase / 24) is a whole number.
#pragma once

#include <cstdint>

constexpr int16_t kDefaultTimebase = 120;
constexpr int kTimebaseChoiceCount = 12;
// The values offered by the "Timebase" list, entries "A:48" to "L:480".
extern const int16_t kTimebaseChoices[kTimebaseChoiceCount];

extern int16_t gTimebase;

inline int TicksPerClock() { return gTimebase / 24; }
bool TimebaseAllowed(int value);  // a multiple of 24 within 48..480

// b × t / a with the product kept whole and truncated; results past 32 bits
// are held at 0xFFFFFFFF.
uint32_t ScaleTicks(uint32_t t, uint32_t a, uint32_t b);
