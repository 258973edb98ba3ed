// Shared by the song-file fuzz targets: a heap and a new song set up once,
// reports counted instead of shown, and the test that a failed load left a
// new song and nothing of the file.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "core/heapmem.h"
#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/tempo.h"
#include "edit/region.h"
#include "files/comments.h"
#include "files/songfile.h"
#include "sysx/sysx.h"

namespace fuzz {

inline int gReports = 0;

inline void Count(const char*, const char*) { ++gReports; }
inline void CountInternal(const char*, const char*, int) { ++gReports; }
inline const ReportBackend kCounting = {Count, Count, CountInternal};

// Stops the run, naming the check that failed.
inline void CheckAt(bool ok, const char* what, int line) {
    if (ok) return;
    std::fprintf(stderr, "check failed at line %d: %s\n", line, what);
    std::abort();
}
#define FUZZ_CHECK(x) fuzz::CheckAt((x), #x, __LINE__)

// Once per process: a heap of 8 MiB (a file may ask for more; that is one
// of the failures under test) and a new song.
inline void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    SetReportBackend(&kCounting);
    initHeap(1, (8u << 20) / kParagraph, 0);
    StartSongData();
}

inline bool IsNewSong() {
    for (const Track& t : gSong.tracks)
        if (t.events.count || t.name || t.name2 || t.loop != 1 || t.patch != -1 || t.offset) return false;
    for (const SysxBank& b : gBanks)
        if (b.length || b.name) return false;
    for (const Region& r : gRegions)
        if (r.name || r.from || r.thru) return false;
    return gTempoMap.count == 1 && TempoEntries(gTempoMap)[0].tempo == kDefaultTempo && gMeterMap.count == 1 &&
           CommentsLength() == 2 && gSong.now == 0 && gSong.from == 0 && gSong.thru == 0 && !gSongModified;
}

// Free bytes with the gaps closed (free blocks have headers of their own).
inline uint32_t CompactFree() {
    compactHeap();
    return heapFreeBytes();
}

// The heap still holds exactly the blocks of a new song: nothing leaked.
inline void CheckHeapIsANewSongs(uint32_t freeBytesOfNewSong) {
    FUZZ_CHECK(heapCheck());
    compactHeap();
    FUZZ_CHECK(heapFreeBytes() == freeBytesOfNewSong);
}

}  // namespace fuzz
