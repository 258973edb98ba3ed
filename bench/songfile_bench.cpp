// Song file speed on a generated Standard MIDI File of 1,000,000 messages
// in 32 tracks (notes with running status and velocity-0 note-offs, some
// controllers): import and export, the parser alone from memory, load and
// save of the equivalent work file, and in the same run midicsv (an
// independent reader from Debian) reading the same file, for the ratio.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/heapmem.h"
#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "files/binfile.h"
#include "files/midifile.h"
#include "files/songfile.h"

// Times reading and writing one generated song through disk files and through memory buffers. A
// fixture built on first use holds the bytes and their copy on disk; the program's global song is
// what imports fill and exports read. The full-size reading benchmarks empty that song with the
// timer paused before every run, the writing ones load it once ahead of their loop, and the small
// parse fills streams of its own. Each benchmark does its own setup, so one can be run without the
// others.
extern char** environ;

namespace {

constexpr int kTracksUsed = 32;
constexpr int kMessagesPerTrack = 31250;  // 32 × 31,250 = 1,000,000

// The files live in a folder of their own, removed when the run ends.
struct Fixture {
    std::string dir, mid, wrk;
    std::vector<uint8_t> bytes;
    size_t messages = 0;
    ~Fixture() {
        std::error_code ec;
        // The check skips a fixture whose folder was never made. The error_code form reports a
        // filesystem error through ec, as an exception leaving a destructor would end the program.
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

void Quiet(const char*, const char*) {}
void QuietInternal(const char*, const char*, int) {}
const ReportBackend kQuiet = {Quiet, Quiet, QuietInternal};

// Splits the value into groups of seven bits, lowest first, then writes them in reverse with the
// high bit set on every byte but the last. 200 is held as 0x48 and 1 and comes out as 0x81 0x48; 0
// still gives one byte. Four groups hold 28 bits, so higher bits of a larger value are dropped.
void Vlq(std::vector<uint8_t>& b, uint32_t v) {
    uint8_t t[4];
    int n = 0;
    do t[n++] = uint8_t(v & 0x7F);
    while ((v >>= 7) && n < 4);
    while (n > 1) b.push_back(uint8_t(t[--n] | 0x80));
    b.push_back(t[0]);
}

// The file, as a sequencer of today writes it: division 480, running
// status, note-offs as note-ons of velocity 0.
Fixture& Files() {
    static Fixture f;
    // Filled bytes mark the fixture as built, so later calls reuse the same file and paths.
    if (!f.bytes.empty()) return f;
    std::string t = (std::filesystem::temp_directory_path() / "wrenbenchXXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    f.dir = mkdtemp(t.data());
    f.mid = f.dir + "/big.mid";
    f.wrk = f.dir + "/big.wrk";
    std::vector<uint8_t>& b = f.bytes;
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
    };
    // Format 1, with one track more than the music needs, for the conductor. 0x01E0 is the
    // division of 480.
    b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kTracksUsed + 1, 0x01, 0xE0};
    // The length of 11 covers seven bytes of tempo event and four of end of track. 0x07A120 is
    // 500,000 microseconds per quarter note, or 120 beats a minute.
    const uint8_t conductor[] = {'M', 'T', 'r', 'k', 0, 0, 0, 11, 0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x2F, 0};
    b.insert(b.end(), conductor, conductor + sizeof conductor);
    for (int tr = 0; tr < kTracksUsed; ++tr) {
        b.insert(b.end(), {'M', 'T', 'r', 'k'});
        size_t lengthAt = b.size();
        // The length is not known yet, so four zero bytes hold its place until the track is
        // complete.
        be32(0);
        uint8_t ch = uint8_t(tr % 16);
        int written = 0;
        uint8_t running = 0;
        // Leaves the status byte out when it equals the last one. running starts at 0 in each
        // track, which matches no status used here, so a track's first event always carries its
        // byte.
        auto status = [&](uint8_t s) {
            if (s != running) b.push_back(s);
            running = s;
        };
        // A controller and its sixteen notes make 33 messages. After 946 such groups (31,218) a
        // controller and 15 notes reach 31,249, and one more note ends the track at 31,251, since
        // a note adds two at a time.
        for (int k = 0; written < kMessagesPerTrack; ++k) {
            uint8_t key = uint8_t(36 + (k * 7 + tr) % 60);
            if (k % 16 == 0 && written + 1 < kMessagesPerTrack) {
                Vlq(b, 0);
                status(uint8_t(0xB0 | ch));
                b.push_back(7);
                b.push_back(uint8_t(k % 128));
                ++written;
            }
            Vlq(b, 30);
            status(uint8_t(0x90 | ch));
            b.push_back(key);
            // Velocity stays within 40 to 119; a 0 here would turn the note-on into a note-off.
            b.push_back(uint8_t(40 + k % 80));
            Vlq(b, 90);
            b.push_back(key);
            b.push_back(0);
            written += 2;
        }
        // Adds the count really written, so the total is 32 × 31,251 = 1,000,032.
        f.messages += size_t(written);
        b.insert(b.end(), {0, 0xFF, 0x2F, 0});
        // The chunk length leaves out its own four bytes, and is stored high byte first.
        uint32_t len = uint32_t(b.size() - lengthAt - 4);
        for (int i = 0; i < 4; ++i) b[lengthAt + size_t(i)] = uint8_t(len >> (24 - 8 * i));
    }
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // benchmark opens it.
    std::ofstream(f.mid, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return f;
}

// Every benchmark that touches the program's song code comes through here; the flag keeps later
// ones, and repetitions, from setting up the heap and song data a second time.
void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    SetReportBackend(&kQuiet);
    initHeap(1, kDefaultArenaParas, 0);
    StartSongData();
}

size_t StoredEvents() {
    size_t n = 0;
    for (const Track& t : gSong.tracks) n += t.events.count;
    return n;
}

void BM_ImportMidiFile(benchmark::State& state) {
    Start();
    Fixture& f = Files();
    for (auto _ : state) {
        state.PauseTiming();
        ClearSongData();
        state.ResumeTiming();
        if (!LoadSongFile(f.mid.c_str())) state.SkipWithError("import failed");
    }
    state.counters["messages"] = double(f.messages);
    // Counted after the loop, from the song that the last run left loaded.
    state.counters["events"] = double(StoredEvents());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}

// The parser and the note pairing alone, from memory.
void BM_ParseMidiFromMemory(benchmark::State& state) {
    Start();
    Fixture& f = Files();
    for (auto _ : state) {
        state.PauseTiming();
        ClearSongData();
        state.ResumeTiming();
        InFile in;
        in.OpenMemory(f.bytes.data(), f.bytes.size());
        // Only receives the reader's output; nothing here uses it afterwards.
        int tb = 0;
        if (!ReadMidi(in, MidiTracks{gSongStore.tracks, nullptr}, &gTempoMap, &gMeterMap, &tb))
            state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}

// A small file (a conductor and one track of one note) read as Merge reads
// it: the reader's fixed costs, which the fuzz targets pay on every input.
void BM_ParseSmallMidiFromMemory(benchmark::State& state) {
    Start();
    // The second track's 11 bytes are a note-on (4), its end 120 ticks later under running status
    // (3) and the end of track (4).
    const uint8_t small[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 120,
                             'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0,
                             'M', 'T', 'r', 'k', 0, 0, 0, 11, 0, 0x90, 60, 100, 120, 60, 0, 0, 0xFF, 0x2F, 0};
    static Stream clip[kTracks] = {};
    for (auto _ : state) {
        InFile in;
        in.OpenMemory(small, sizeof small);
        if (!ReadMidi(in, MidiTracks{nullptr, clip}, nullptr, nullptr, nullptr)) state.SkipWithError("parse failed");
        // Released on each run so that the next one starts with an empty stream.
        FreeStream(clip[0]);
    }
}

// Reloads the song even if one is present, so that what is written does not depend on which
// benchmark ran before.
void LoadOnce() {
    Start();
    Fixture& f = Files();
    ClearSongData();
    LoadSongFile(f.mid.c_str());
}

void BM_ExportMidiFile(benchmark::State& state) {
    LoadOnce();
    Fixture& f = Files();
    std::string out = f.dir + "/out.mid";
    for (auto _ : state)
        if (!SaveSongFile(out.c_str())) state.SkipWithError("export failed");
}

void BM_ExportMidiToMemory(benchmark::State& state) {
    LoadOnce();
    std::vector<uint8_t> v;
    // The generated file is about 3.06 MB, so 8 MiB leaves room for output of that order without
    // the vector growing while timed.
    v.reserve(8u << 20);
    for (auto _ : state) {
        OutFile out;
        out.OpenMemory(&v);
        WriteMidi(out, MidiTracks{gSongStore.tracks, nullptr}, &gTempoMap, &gMeterMap, gTimebase);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}

void BM_SaveWorkFile(benchmark::State& state) {
    LoadOnce();
    Fixture& f = Files();
    for (auto _ : state)
        if (!SaveSongFile(f.wrk.c_str())) state.SkipWithError("save failed");
}

void BM_LoadWorkFile(benchmark::State& state) {
    LoadOnce();
    Fixture& f = Files();
    // Writes its own input, so the benchmark does not rely on the save benchmark having run.
    SaveSongFile(f.wrk.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        ClearSongData();
        state.ResumeTiming();
        if (!LoadSongFile(f.wrk.c_str())) state.SkipWithError("load failed");
    }
    state.counters["events"] = double(StoredEvents());
}

// midicsv reading the same file and writing its text to /dev/null.
void BM_MidicsvSameFile(benchmark::State& state) {
    Fixture& f = Files();
    if (access("/usr/bin/midicsv", X_OK) != 0) {
        state.SkipWithError("midicsv is not installed");
        return;
    }
    for (auto _ : state) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("midicsv"), const_cast<char*>(f.mid.c_str()), nullptr};
        pid_t pid;
        // Starts as a failure, so a spawn that never happens is reported like a bad exit.
        int status = 1;
        if (posix_spawn(&pid, "/usr/bin/midicsv", &fa, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&fa);
        if (status != 0) state.SkipWithError("midicsv failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}

// Wall time is needed for the midicsv run, whose work is done in a child process, and it also
// counts waiting on the disk.
#define FILE_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
FILE_BENCH(BM_ImportMidiFile);
FILE_BENCH(BM_ParseMidiFromMemory);
BENCHMARK(BM_ParseSmallMidiFromMemory)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
FILE_BENCH(BM_ExportMidiFile);
FILE_BENCH(BM_ExportMidiToMemory);
FILE_BENCH(BM_SaveWorkFile);
FILE_BENCH(BM_LoadWorkFile);
FILE_BENCH(BM_MidicsvSameFile);

}  // namespace
