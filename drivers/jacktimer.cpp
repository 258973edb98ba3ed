// The JACK timer: the kernel's clock counted from JACK's frames.  The shared
// client's service thread (drivers/jackcore.h) walks the frames a cycle
// behind the process callback and, for every frame, calls the timer routine
// with the number of timer periods that end within it, so that the song
// clock, MIDI output and audio keep one clock and every tick is sent at the
// first frame at or after the end of its period.
//
// Parameter: "Period (us)", default 8 (WREN_JACK_PERIOD): a multiple of 8
// keeps the kernel's step exact at every tempo ratio and Timebase, and 8 us
// is well under one frame at every common sample rate.
// Install fails cleanly when no JACK server runs.
#include "drivers/jackcore.h"
#include "drivers/jackdrv.h"

namespace {

bool gOpen = false;
uint16_t gPeriodUs = 8;

void JackTimerRemove();

int JackTimerInstall(TimerRoutine routine, void*, uint16_t) {
    JackTimerRemove();
    gPeriodUs = DriverSetting(gJackTimer.text, "Period (us)", "WREN_JACK_PERIOD", 8);
    if (gPeriodUs < 1) gPeriodUs = 8;
    if (!JackCoreOpen()) return 0;
    gOpen = true;
    JackCoreSetTimer(routine, gPeriodUs);
    return 1;
}

void JackTimerRemove() {
    if (!gOpen) return;
    gOpen = false;
    JackCoreSetTimer(nullptr, gPeriodUs);
    JackCoreClose();
}

uint16_t JackTimerPeriod() { return gPeriodUs; }
void JackTimerStart() { JackCoreStartTimer(true); }
void JackTimerStop() { JackCoreStartTimer(false); }

}  // namespace

extern "C" {

TimerDriverImage gJackTimer = {
    {{'I', 'T', 'D'}, 0x10, 0, 0, {0, 0}},
    {JackTimerInstall, JackTimerRemove, JackTimerPeriod, JackTimerStart, JackTimerStop},
    DriverText("JACK timer", {{"Period (us)", 8}}),
};

}  // extern "C"

WREN_EXPORT_DRIVER(TimerDriverImage, gJackTimer)
