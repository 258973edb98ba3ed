// The link to the real-time kernel (see timelink.h).
#include "core/timelink.h"

namespace {

const KernelTimeLink* gLink = nullptr;
int gSentTempo = -1;  // -1: nothing known to be running
int gSentBeats = -1;
int gSentClocks = -1;

}  // namespace

void SetKernelTimeLink(const KernelTimeLink* link) {
    gLink = link;
    ForgetKernelSends();
}

void ForgetKernelSends() {
    gSentTempo = -1;
    gSentBeats = -1;
    gSentClocks = -1;
}

bool KernelSendTempo(uint16_t tempo, bool force) {
    if (!gLink || !gLink->setTempo) return false;
    // The remembered tempo is an int, so its -1 equals no 16-bit tempo and cannot suppress a send.
    if (!force && gSentTempo == tempo) return false;
    if (!gLink->setTempo(tempo)) {
        // After a refusal nothing is taken as known, so the next send goes out even without force.
        gSentTempo = -1;
        return false;
    }
    gSentTempo = tempo;
    return true;
}

bool KernelSendMeter(int beatsPerMeasure, int clocksPerBeat, bool force) {
    if (!gLink || !gLink->setMeter) return false;
    if (!force && gSentBeats == beatsPerMeasure && gSentClocks == clocksPerBeat) return false;
    if (!gLink->setMeter(beatsPerMeasure, clocksPerBeat)) {
        // Both are forgotten together, since the test above skips a send only when the pair
        // matches.
        gSentBeats = gSentClocks = -1;
        return false;
    }
    gSentBeats = beatsPerMeasure;
    gSentClocks = clocksPerBeat;
    return true;
}

bool KernelAcceptTimebase(int timebase) {
    if (!gLink || !gLink->setTimebase) return true;
    // The kernel gets the ticks per MIDI clock as well, 5 for a timebase of 120.
    return gLink->setTimebase(timebase, timebase / 24);
}

bool KernelSendFrameRate(int rate) {
    if (!gLink || !gLink->setFrameRate) return false;
    return gLink->setFrameRate(rate);
}

bool KernelSendSmpteOffset(uint32_t frames) {
    if (!gLink || !gLink->setSmpteOffset) return false;
    // This entry returns nothing, so true only means that the offset was handed over.
    gLink->setSmpteOffset(frames);
    return true;
}
