// The JACK timer: the kernel's clock counted from JACK's frames.  The shared
// client's service thread (drivers/jackcore.h) walks the frames a cycle
// behind the process callback.  As a deadline timer (the normal way) its
// clock is the start of the frame being walked, and the kernel's deadline
// routine runs at the first frame whose start reaches the moment it asked
// for: every tick is sent at the first frame at or after its exact moment,
// and the song clock, MIDI output and audio keep one clock.  With
// WREN_TIMER_PERIODIC=1 it is a period timer instead: the timer routine
// gets the periods that end by each frame.
//
// Parameter: "Period (us)", default 8 (WREN_JACK_PERIOD): the period timer's
// step, and the time-code clock's in either kind; a multiple of 8 keeps the
// kernel's step exact at every tempo ratio and Timebase, and 8 us is well
// under one frame at every common sample rate.
// Install fails cleanly when no JACK server runs.
#include <cstdlib>

#include "drivers/jackcore.h"
#include "drivers/jackdrv.h"

namespace {

bool gOpen = false;
uint16_t gPeriodUs = 8;

void JackTimerRemove();

// Opens the shared client with the period setting; the caller then hands
// it the routine of its kind.
bool Open() {
    JackTimerRemove();
    gPeriodUs = DriverSetting(gJackTimer.text, "Period (us)", "WREN_JACK_PERIOD", 8);
    if (gPeriodUs < 1) gPeriodUs = 8;
    gOpen = JackCoreOpen();
    return gOpen;
}

int JackTimerInstall(TimerRoutine routine, void*, uint16_t) {
    if (!Open()) return 0;
    JackCoreSetTimer(routine, gPeriodUs);
    return 1;
}

void JackTimerRemove() {
    if (!gOpen) return;
    gOpen = false;
    JackCoreSetTimer(nullptr, gPeriodUs);   // no routine of either kind
    JackCoreClose();
}

int JackTimerInstallDeadline(DeadlineRoutine routine, void*, uint16_t) {
    const char* periodic = getenv("WREN_TIMER_PERIODIC");
    if (periodic && *periodic == '1') return 0;
    if (!Open()) return 0;
    JackCoreSetDeadline(routine, gPeriodUs);
    return 1;
}

uint16_t JackTimerPeriod() { return gPeriodUs; }
void JackTimerStart() { JackCoreStartTimer(true); }
void JackTimerStop() { JackCoreStartTimer(false); }

}  // namespace

extern "C" {

TimerDriverImage gJackTimer = {
    {{'I', 'T', 'D'}, 0x10, 0, kTimerDeadline, {0, 0}},
    {JackTimerInstall, JackTimerRemove, JackTimerPeriod, JackTimerStart, JackTimerStop, JackTimerInstallDeadline,
     JackCoreNowNs, JackCoreWake},
    DriverText("JACK timer", {{"Period (us)", 8}}),
};

}  // extern "C"

WREN_EXPORT_DRIVER(TimerDriverImage, gJackTimer)
