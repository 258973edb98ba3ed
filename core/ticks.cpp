// The timebase value and the tick arithmetic (see ticks.h).
#include "core/ticks.h"

const int16_t kTimebaseChoices[kTimebaseChoiceCount] = {48, 72, 96, 120, 144, 168, 192, 216, 240, 360, 384, 480};

int16_t gTimebase = kDefaultTimebase;

bool TimebaseAllowed(int value) { return value >= 48 && value <= 480 && value % 24 == 0; }

uint32_t ScaleTicks(uint32_t t, uint32_t a, uint32_t b) {
    if (a == 0) return t;
    uint64_t v = uint64_t(t) * b / a;
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
}
