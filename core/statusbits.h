// The items of the status window as a set of bits, each asking for the
// redraw of its item.  The status window's redraw takes such a set, and so
// do the requests that code below the screen (the song, the time maps, the
// file name, the track commands) leaves in gStatusDirty for the idle pass.
//
// The set is a type of its own: neither a plain number nor another bit set
// (track flags, song flags) passes for it, and it gives no number back
// except by an explicit cast.
#pragma once

#include <cstdint>

enum class StatusItems : uint16_t {
    None = 0,
    Counts = 0x01,     // Main, Scrap and Free
    Key = 0x02,        // key signature
    Meter = 0x04,      // meter at Now
    Tempo = 0x08,      // tempo at Now and the tempo ratio
    Transport = 0x10,  // P while playing, R while recording
    Changed = 0x20,    // the changed mark and the file name
    Punch = 0x40,      // punch-in marks
    Shuttle = 0x80,    // auto-shuttle marks
    Solo = 0x200,      // SOLO
    Macro = 0x400,     // MACRO while a keyboard macro is recorded
    All = 0xFFFF,
};

constexpr StatusItems operator|(StatusItems a, StatusItems b) {
    return StatusItems(uint16_t(uint16_t(a) | uint16_t(b)));
}
constexpr StatusItems operator&(StatusItems a, StatusItems b) {
    return StatusItems(uint16_t(uint16_t(a) & uint16_t(b)));
}
constexpr StatusItems& operator|=(StatusItems& a, StatusItems b) { return a = a | b; }
// True when the set holds any item of b.
constexpr bool Has(StatusItems set, StatusItems b) { return (set & b) != StatusItems::None; }

// Redraws asked for by code below the screen, handed on and cleared by the
// status window in the idle pass.
extern StatusItems gStatusDirty;
