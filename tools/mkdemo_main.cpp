// mkdemo: writes the demo song, eight bars of a small band (drums, bass,
// chords and a tune, each on its own General MIDI patch), as a work file.
//
//   mkdemo OUT.WRK
#include <cstdio>

#include "core/heapmem.h"
#include "core/meter.h"
#include "core/song.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "files/songfile.h"

namespace {

constexpr uint32_t kBeat = 120;
constexpr uint32_t kBar = 4 * kBeat;
constexpr int kBars = 8;

// Takes a zero-based MIDI channel: 9 gives status 0x99, the tenth channel, where General MIDI
// keeps its drums. The insertion point is looked up by time for each note, so calls need not come
// in time order; the chord loop in main goes back to the start of the bar for each key.
void Note(int track, uint32_t at, int chan, int key, int vel, uint32_t dur) {
    Stream& s = TrackEvents(track);
    Event e = MakeEvent(at, uint8_t(0x90 + chan), uint8_t(key), uint8_t(vel), uint16_t(dur));
    InsertEvent(s, FindAfterTime(s, at), e);
}

// Starts from a copy of the track's present parameters, so those other than channel and patch keep
// their values.
void Setup(int track, const char* name, const char* name2, int chan, int patch) {
    SetTrackName(track, false, name);
    SetTrackName(track, true, name2);
    TrackParams p = gSong.tracks[track];
    p.channel = int8_t(chan);
    p.patch = int8_t(patch);
    SetTrackParams(track, p);
    SetMuted(track, false);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdemo OUT.WRK\n");
        return 2;
    }
    if (!initHeap(250, kDefaultArenaParas, 1)) return 1;
    StartSongData();
    SetTempoAt(gTempoMap, 0, 11200, false);

    Setup(0, "Drums", "GM kit", 9, 0);
    Setup(1, "Bass", "Finger bass", 1, 33);
    Setup(2, "Chords", "Electric piano", 2, 4);
    Setup(3, "Tune", "Vibraphone", 3, 11);

    // C - Am - F - G, twice.
    static const int kRoots[4] = {48, 45, 41, 43};
    // Rows pair with kRoots by index. The last two are inversions, which keeps the hand near
    // middle C: F is A-C-F (57, 60, 65).
    static const int kChords[4][3] = {{60, 64, 67}, {57, 60, 64}, {57, 60, 65}, {59, 62, 67}};
    static const int kTune[16] = {72, 74, 76, 79, 76, 74, 72, 69, 69, 72, 74, 72, 71, 74, 79, 77};
    for (int bar = 0; bar < kBars; ++bar) {
        uint32_t t0 = uint32_t(bar) * kBar;
        // Bar 5 starts at tick 2400 and takes row 1, the A minor chord.
        int c = bar % 4;
        for (int b = 0; b < 4; ++b) {
            uint32_t at = t0 + uint32_t(b) * kBeat;
            Note(0, at, 9, (b % 2) ? 38 : 36, 100, 30);           // kick and snare
            Note(0, at, 9, 42, 70, 20);                           // closed hi-hat
            Note(0, at + kBeat / 2, 9, 42, 55, 20);
            // The root sounds an octave down for three beats and as written on the fourth: bar 0
            // plays 36, 36, 36, 48. Each note ends 10 ticks before the next beat.
            Note(1, at, 1, kRoots[c] - (b == 3 ? 0 : 12), 95, kBeat - 10);
        }
        for (int k : kChords[c]) {
            Note(2, t0, 2, k, 70, 2 * kBeat - 10);
            Note(2, t0 + 2 * kBeat, 2, k, 62, 2 * kBeat - 10);
        }
        // Two notes a bar use up the 16 entries in 8 bars; the modulo matters only if kBars grows.
        Note(3, t0, 3, kTune[(bar * 2) % 16], 90, 2 * kBeat - 20);
        Note(3, t0 + 2 * kBeat, 3, kTune[(bar * 2 + 1) % 16], 84, 2 * kBeat - 20);
    }
    ComputeEndTime();
    return SaveSongFile(argv[1]) ? 0 : 1;
}
