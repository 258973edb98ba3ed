// Fuzz target for the MIDI file reader: any bytes either load, and then
// export and import again without loss, or fail with a message, after which
// clearing leaves a new song.  The clipboard form (Merge) runs on the same
// bytes.  "Without loss": every non-empty track comes back (in order, as
// the export numbers them afresh) with the same events, and the tempo and
// meter maps come back the same.  Only note durations may change, where
// notes of one key overlap: a file cannot say which note-off ends which.
#include <cstdint>
#include <string>
#include <vector>

#include "core/songstore.h"
#include "core/timebase.h"
#include "files/binfile.h"
#include "files/midifile.h"
#include "fuzz/songcheck.h"

namespace {

bool Import(const uint8_t* data, size_t size) {
    InFile in;
    in.OpenMemory(data, size);
    int tb = 0;
    bool ok = ReadMidi(in, MidiTracks{gSongStore.tracks, nullptr}, &gTempoMap, &gMeterMap, &tb);
    FUZZ_CHECK(TimebaseAllowed(gTimebase));
    return ok;
}

std::vector<uint8_t> Export() {
    std::vector<uint8_t> v;
    OutFile out;
    out.OpenMemory(&v);
    WriteMidi(out, MidiTracks{gSongStore.tracks, nullptr}, &gTempoMap, &gMeterMap, gTimebase);
    FUZZ_CHECK(!out.failed());
    return v;
}

// The song as the round trip must keep it.
std::string Contents() {
    std::string s;
    for (const Track& t : gSong.tracks) {
        if (t.events.count == 0) continue;
        s += "track\n";
        for (uint32_t i = 0; i < t.events.count; ++i) {
            Event e = StreamEvents(t.events)[i];
            if (e.Kind() == kNote) e.dur = 0;
            s.append(reinterpret_cast<const char*>(&e), sizeof e);
        }
    }
    s.append(reinterpret_cast<const char*>(TempoEntries(gTempoMap)), gTempoMap.count * sizeof(TempoEntry));
    s.append(reinterpret_cast<const char*>(MeterEntries(gMeterMap)), gMeterMap.count * sizeof(MeterEntry));
    return s + std::to_string(gTimebase);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Start();
    static uint32_t newSongFree = fuzz::CompactFree();
    fuzz::gReports = 0;
    ClearSongData();
    if (!Import(data, size)) {
        FUZZ_CHECK(fuzz::gReports > 0);
    } else {
        for (const Track& t : gSong.tracks) {
            const Event* e = StreamEvents(t.events);
            for (uint32_t i = 1; i < t.events.count; ++i) FUZZ_CHECK(e[i - 1].Time() <= e[i].Time());
        }
        std::string before = Contents();
        std::vector<uint8_t> exported = Export();
        ClearSongData();
        FUZZ_CHECK(Import(exported.data(), exported.size()));
        FUZZ_CHECK(Contents() == before);
    }
    ClearSongData();
    FUZZ_CHECK(fuzz::IsNewSong());
    SetTimebase(kDefaultTimebase, false);

    Stream clip[kTracks] = {};
    InFile in;
    in.OpenMemory(data, size);
    bool merged = ReadMidi(in, MidiTracks{nullptr, clip}, nullptr, nullptr, nullptr);
    for (const Stream& s : clip) {
        if (!merged) break;  // the caller empties the clipboard
        const Event* e = StreamEvents(s);
        for (uint32_t i = 1; i < s.count; ++i) FUZZ_CHECK(e[i - 1].Time() <= e[i].Time());
    }
    for (Stream& s : clip) FreeStream(s);
    fuzz::CheckHeapIsANewSongs(newSongFree);
    return 0;
}
