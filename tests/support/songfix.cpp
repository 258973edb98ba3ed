/*
 * Gives a test a new heap with a new song in it, cleans up afterwards, and turns the whole song
 * into text so that two states can be compared as strings. FreshSong first lets go of what an
 * earlier test left in the globals, then replaces the heap, then builds the song; DropSong frees
 * the contents while that heap is still live. The remaining helpers make temporary folders, read
 * and write whole files and say where two byte strings part.
 */
#include "support/songfix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/config.h"
#include "core/heapmem.h"
#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "core/undo.h"
#include "edit/clipboard.h"
#include "edit/region.h"
#include "files/comments.h"
#include "files/songdump.h"
#include "files/songfile.h"
#include "realtime/settings.h"
#include "support/capture.h"
#include "sysx/sysx.h"

void FreshSong(uint32_t paras, bool debugMove) {
    // Names are run-time heap strings: free them.  The blocks of the
    // previous test go with its heap: forget them.
    for (Track& t : gSongStore.tracks) {
        SetTrackString(&t.name, nullptr);
        SetTrackString(&t.name2, nullptr);
        InitStream(t.events);
    }
    for (SysxBank& b : gBanks) SetTrackString(&b.name, nullptr);
    // The undo store and the clipboard hold blocks of that heap too.
    InitUndo();
    for (Stream& s : gClipboard) InitStream(s);
    ClearRegions();
    // The order matters: what lies above drops references into the old heap, and what lies below
    // is set up against the new one.
    FreshHeap(paras, debugMove);
    // The maps are overwritten, not freed, because their old blocks went with the previous heap
    // and a handle to them would now name something else.
    gTempoMap = TempoMap();
    gMeterMap = MeterMap();
    ForgetComments();
    InitBanks();
    ConfigDefaults(&gConfig);
    gOutputPorts = 1;
    SetTimebase(kDefaultTimebase, false);
    // Runs last, with the configuration defaults, the port count and the timebase already in
    // place.
    StartSongData();
}

void DropSong() {
    FreeAllTracks(gSongStore);
    ClearUndo();
    ClearClipboard();
    FreeTempoMap(gTempoMap);
    FreeMeterMap(gMeterMap);
    ClearBanks(0, kSysxBanks - 1);
    ClearRegions();
    FreeComments();
    SetTimebase(kDefaultTimebase, false);
    SetFrameRate(30);
    SetSmpteOffset(0);
    SetKeySignature(0);
    // Block moving is a setting of the heap as a whole, so it is switched off here and not passed
    // on to a test that makes its own heap.
    heapSetDebugMove(false);
}

// The last two bytes are the version, low byte first: 0x00 0x02 reads as 0x0200.
Bytes WorkHeader() { return Bytes().text("WRENFOLD").raw({0x1A, 0x00, 0x02}); }

// The readable dump comes first, followed by the raw values, so a difference that the dump would
// not show still changes the string.
std::string SongSnapshot() {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    DumpSong(f, "snapshot");
    std::fprintf(f, "flags 0x%02X selected %u\n", gSong.flags, gSong.selectedCount);
    for (int i = 0; i < kTracks; ++i) {
        const Track& t = gSong.tracks[i];
        std::fprintf(f, "t%d flags 0x%02X:", i, t.flags);
        for (uint32_t k = 0; k < t.events.count; ++k) {
            // An event is printed as its eight bytes in memory order. The time comes first, low
            // byte first, so an event at time 0x000102 begins with 020100.
            const uint8_t* e = reinterpret_cast<const uint8_t*>(StreamEvents(t.events) + k);
            for (int j = 0; j < 8; ++j) std::fprintf(f, "%02X", e[j]);
            std::fputc(' ', f);
        }
        std::fputc('\n', f);
    }
    for (int i = 0; i < gTempoMap.count; ++i) {
        const TempoEntry& e = TempoEntries(gTempoMap)[i];
        std::fprintf(f, "tempo %u %u %llu\n", e.tick, e.tempo, (unsigned long long)e.elapsed);
    }
    for (int i = 0; i < gMeterMap.count; ++i) {
        const MeterEntry& e = MeterEntries(gMeterMap)[i];
        std::fprintf(f, "meter %u %u %u %u %u %u\n", e.tick, e.measure, e.numerator, e.denominator, e.beatLength,
                     e.measureLength);
    }
    for (int i = 0; i < kSysxBanks; ++i) {
        std::fprintf(f, "bank %d flags %u:", i, gBanks[i].flags);
        const uint8_t* p = BankBytes(i);
        // A bank without data may have no block; the test of p then leaves just its flags on the
        // line.
        for (uint32_t k = 0; p && k < gBanks[i].length; ++k) std::fprintf(f, "%02X", p[k]);
        std::fputc('\n', f);
    }
    std::fprintf(f, "comments %u:", CommentsLength());
    const char* c = CommentsText();
    for (uint32_t k = 0; k < CommentsLength(); ++k) std::fprintf(f, "%02X", uint8_t(c[k]));
    std::fprintf(f, "\nkey %d\n", gKeySignature);
    // buf and size are certain to be up to date only after the stream is flushed or closed, so the
    // string is built after this. The buffer then belongs to the caller and is released with free.
    std::fclose(f);
    std::string s(buf, size);
    std::free(buf);
    return s;
}

// A differing byte is reported ahead of a differing length. With got {1, 2} and want {1, 2, 3} the
// common part agrees, so the answer is "sizes differ: got 2, want 3".
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; ++i)
        if (got[i] != want[i]) {
            char b[96];
            std::snprintf(b, sizeof b, "first difference at offset %zu: got %02X, want %02X", i, got[i], want[i]);
            return b;
        }
    if (got.size() != want.size())
        return "sizes differ: got " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
    return "equal";
}

TempDir::TempDir() {
    char t[] = "/tmp/wrenfilesXXXXXX";
    // mkdtemp writes the name into t itself, and path keeps a copy because t ends with the
    // constructor.
    path = mkdtemp(t);
}

TempDir::~TempDir() {
    // The calls below report through ec and do not throw file system errors, which must not escape
    // from a destructor.
    std::error_code ec;
    // Read-only folders made by a test must not keep their contents.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
