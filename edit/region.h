// Region memory: ten remembered editing regions of the song.
//
// Each region is a snapshot of the From and Thru markers together with the
// set of selected tracks, with an optional name (a run-time heap string,
// null for none).  A new song clears all ten; the work file stores them.
// The track set is 256 bits: bit (t mod 16) of word (t div 16) for track t.
//
// Memorize takes the markers and the selection into a region; Recall puts
// them back as they were stored (the markers directly, without the From <=
// Thru rule of the marker setters).  The "Region memory" window does both
// and names the regions.
#pragma once

#include <cstdint>

constexpr int kRegions = 10;
constexpr int kRegionNameWidth = 35;

struct Region {
    char* name;          // null = no name
    uint32_t from;       // remembered From marker
    uint32_t thru;       // remembered Thru marker
    uint16_t tracks[16]; // remembered selection
};

extern Region gRegions[kRegions];

// Frees the names and zeroes all ten regions.
void ClearRegions();
// Region i (0..kRegions-1) as the work file saves it.
const Region& RegionAt(int i);
// Region i as a work file holds it (the name copied, null = none); false
// when there is no memory for the name.
bool SetRegion(int i, const char* name, uint32_t from, uint32_t thru, const uint16_t (&tracks)[16]);

inline bool RegionHasTrack(const Region& r, int t) { return (r.tracks[t >> 4] >> (t & 15)) & 1; }
inline void RegionSetTrack(Region& r, int t, bool on) {
    uint16_t bit = uint16_t(1u << (t & 15));
    r.tracks[t >> 4] = on ? uint16_t(r.tracks[t >> 4] | bit) : uint16_t(r.tracks[t >> 4] & ~bit);
}

// The song's markers and selection into region i, and back.  Recall sets
// the selected flags only; the caller recounts the selection
// (RecountSelected) and redraws.
void MemorizeRegion(int i);
void RecallRegion(int i);
// A new name for region i: leading blanks go, an empty name is none.
void NameRegion(int i, const char* text);

// The menu command: the window, which remembers its current region.
void RegionMemoryWindow();
