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
// Install fails cleanly when no JACK server runs.  When the server goes
// away later the clock stops: the timer sets kInterfaceLost in its header
// and its note (entry 8) says so, as the JACK MIDI driver's name does.
// Entries 9 and 10 are JACK's transport, which the program follows or
// leads as its settings say.
#include <cstdlib>

#include "drivers/jackcore.h"
#include "drivers/jackdrv.h"

namespace {

// The image, defined at the end of the file.
TimerDriverImage& Image();

bool gOpen = false;
uint16_t gPeriodUs = 8;

void JackTimerRemove();

// Opens the shared client with the period setting; the caller then hands
// it the routine of its kind.
bool Open() {
    JackTimerRemove();
    Image().header.flags = static_cast<uint8_t>(Image().header.flags & ~kInterfaceLost);
    gPeriodUs = DriverSetting(Image().text, "Period (us)", "WREN_JACK_PERIOD", 8);
    if (gPeriodUs < 1) gPeriodUs = 8;
    gOpen = JackCoreOpen();
    if (gOpen) JackCoreSetGoneFlag(kJackTimerUser, &Image().header.flags);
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
    JackCoreSetGoneFlag(kJackTimerUser, nullptr);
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

const char* JackTimerNote() {
    return __atomic_load_n(&Image().header.flags, __ATOMIC_ACQUIRE) & kInterfaceLost ? kJackGoneNote : "";
}

}  // namespace

extern "C" {

WREN_DRIVER_IMAGE(TimerDriverImage, gJackTimer) = {
    {{'I', 'T', 'D'}, 0x10, 0, kTimerDeadline | kTimerNote | kTimerTransport, {0, 0}},
    {JackTimerInstall, JackTimerRemove, JackTimerPeriod, JackTimerStart, JackTimerStop, JackTimerInstallDeadline,
     JackCoreNowNs, JackCoreWake, JackTimerNote, JackCoreTransportQuery, JackCoreTransportMove},
    DriverText("JACK timer", {{"Period (us)", 8}}),
};

}  // extern "C"

namespace {
TimerDriverImage& Image() { return gJackTimer; }
}  // namespace

WREN_EXPORT_DRIVER(TimerDriverImage, gJackTimer, JackTimerImage)
