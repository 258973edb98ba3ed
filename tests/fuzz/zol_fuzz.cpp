// The ZOL reader and evaluator against any program text, run over a small
// song.  Every run must end (a step budget stands in for the user's Esc),
// report exactly one error box when it fails and none when it does not,
// and leave every track sorted with only well-formed events, the tracks
// it may not touch as they were, and the heap whole.
#include <cstdint>
#include <cstring>

#include "core/song.h"
#include "core/songstore.h"
#include "core/stream.h"
#include "fuzz/songcheck.h"
#include "zol/zol.h"

namespace {

int gPolls = 0;
// About 10,000 evaluations per input: enough for loops to run a while,
// little enough for inserts into a long track to stay quick.
bool Budget() { return ++gPolls > 40; }
int Key() { return 13; }
int AskInt(int16_t* v, const char*, int, int) {
    *v = 3;
    return 1;
}
int AskTime(uint32_t* v, const char*) { return 0; }

const ZolHost kHost = {nullptr, Key, Budget, AskInt, AskTime, nullptr, nullptr, nullptr, nullptr};

void Fill(int track, uint32_t n, bool sysx) {
    Stream& s = gSongStore.tracks[track].events;
    FreeStream(s);
    Event* p = AllocStream(s, n);
    FUZZ_CHECK(p != nullptr);
    for (uint32_t i = 0; i < n; ++i)
        p[i] = sysx ? MakeEvent(i * 10, 0xF0, 0, 0, 0)
                    : MakeEvent(i * 10, uint8_t(0x90 + ((i % 6) << 4) + track), uint8_t(i % 128), uint8_t(64), 20);
}

bool WellFormed(const Stream& s) {
    const Event* p = StreamEvents(s);
    for (uint32_t i = 0; i < s.count; ++i) {
        if (p[i].Kind() > kSysx) return false;
        if (p[i].data1 > 127 || p[i].data2 > 127) return false;
        if (i && p[i].Time() < p[i - 1].Time()) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Start();
    SetZolHost(&kHost);
    ZolSetLimits(64, 16);
    for (int t = 0; t < kTracks; ++t) FreeStream(gSongStore.tracks[t].events);
    Fill(0, 40, false);
    Fill(1, 40, false);
    Fill(2, 30, false);
    Fill(3, 5, true);
    SelectAll(false);
    SetSelected(1, true);
    gCurrentTrack = 0;
    gSongStore.from = 50;
    gSongStore.thru = 300;
    gSongStore.now = 0;
    gPolls = 0;
    fuzz::gReports = 0;

    ZolOutcome o = ZolRunProgram(reinterpret_cast<const char*>(data), size);

    FUZZ_CHECK(o.code == 0 ? fuzz::gReports == 0 : fuzz::gReports == 1);
    FUZZ_CHECK((o.code >= 0 && o.code <= kZolEscape) || o.code == kZolTooLong);
    for (int t = 0; t < 4; ++t) FUZZ_CHECK(WellFormed(gSong.tracks[t].events));
    FUZZ_CHECK(gSong.tracks[2].events.count == 30 && gSong.tracks[3].events.count == 5);
    const Event* sx = StreamEvents(gSong.tracks[3].events);
    for (int i = 0; i < 5; ++i) FUZZ_CHECK(sx[i].status == 0xF0 && sx[i].Time() == uint32_t(i) * 10);
    for (int t = 4; t < kTracks; ++t) FUZZ_CHECK(gSong.tracks[t].events.count == 0);
    FUZZ_CHECK(heapCheck());
    return 0;
}
