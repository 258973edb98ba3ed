// The clock tick of the PC: the BIOS time-of-day counter advanced 18.2
// times a second (1193180 / 65536 Hz).  Waits that the program counts in
// ticks (the double-click interval, a button's flash, the title screen) are
// measured on it.
//
// The counter comes from the monotonic clock, so it never runs backwards.
// Tests switch it to manual: it then stands still until TicksAdvance moves
// it, which makes every tick wait deterministic and instant.
#pragma once

#include <cstdint>

constexpr double kTicksPerSecond = 1193180.0 / 65536.0;

uint32_t TickCount();
// Milliseconds until the counter next advances (0 in manual mode).
int MsToNextTick();

void TicksSetManual(bool on);
bool TicksManual();
void TicksAdvance(uint32_t n);

// Waits n clock ticks; keys and mouse reports keep arriving meanwhile (in
// manual mode all the input there is is taken and the clock moves on n).
void WaitTicks(int n);
