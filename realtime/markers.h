// Song positions the user sets: the From and Thru markers (kept in the
// Song record) with their setters, and the punch-in window.
//
// Invariant kept by the setters: From <= Thru.  Reading a work file stores
// the markers as they are; the setters are for commands.  The auto-shuttle
// flags and times live in the Song record (song flags bits 1-3,
// shuttleRewind, shuttleStop).
#pragma once

#include <cstdint>

struct PunchSettings {
    bool enabled;
    uint32_t in;   // ticks
    uint32_t out;  // ticks
};

extern PunchSettings gPunch;

// New-song values: punch off, both times 0.
void ResetPunch();
// From = t; Thru follows when it would lie before From.
void SetFrom(uint32_t t);
// Thru = t; From follows when it would lie after Thru.
void SetThru(uint32_t t);
