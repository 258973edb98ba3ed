// The drivers themselves: ALSA and the synth fail their install cleanly
// where there is no sequencer or audio device, the synth renders sound into
// a WAV file that is valid while it grows and holds only what sounds, the
// loop driver takes input from its FIFO, and the POSIX
// timer drives the kernel from its own thread (run under ThreadSanitizer in
// the tsan tree).
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <thread>

#include "drivers/alsadrv.h"
#include "core/tempo.h"
#include "drivers/posixdrv.h"
#include "drivers/stepdrv.h"
#include "drivers/synthdrv.h"
#include "kernelrig.h"
#include "support/scratch.h"
#include "realtime/drvload.h"
#include "realtime/kernel.h"
#include "ui/startup.h"

namespace fs = std::filesystem;

namespace {

void NoInput() {}

int ThreadCount() {
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// ALSA's configuration here names no sequencer at all, so the open fails on
// every machine, with a sequencer or without one, as it does where there is
// no /dev/snd/seq.
TEST(Drivers, AlsaInstallFailsCleanlyWithoutASequencer) {
    ScratchDir dir;
    dir.write("asound.conf", "# no sequencer\n");
    EnvGuard config("ALSA_CONFIG_PATH", dir.file("asound.conf").c_str());
    testing::internal::CaptureStderr();
    uint8_t work[128];
    EXPECT_EQ(AlsaDriverImage()->entries.install(NoInput, work, sizeof work), 0);
    AlsaDriverImage()->entries.remove();
    // Through the kernel: the install is refused and nothing stays installed.
    UseDriverImages(AlsaDriverImage(), StepTimerImage());
    EXPECT_FALSE(InstallKernel(nullptr, nullptr, nullptr));
    EXPECT_FALSE(KernelInstalled());
    EXPECT_FALSE(KernelReady());
    SendShort(0, 0x90, 60, 100);   // harmless when not installed
    UnloadDrivers();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

struct Wav {
    bool ok = false;
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;
    double Rms(size_t from = 0) const {
        double sum = 0;
        for (size_t i = from; i < samples.size(); i++) sum += double(samples[i]) * samples[i];
        return samples.size() > from ? std::sqrt(sum / double(samples.size() - from)) : 0;
    }
};

Wav ReadWav(const std::string& path) {
    Wav w;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 44 || memcmp(b.data(), "RIFF", 4) != 0 || memcmp(b.data() + 8, "WAVEfmt ", 8) != 0) return w;
    auto u16 = [&](size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at) | uint32_t(u16(at + 2)) << 16); };
    w.channels = u16(22);
    w.rate = static_cast<int>(u32(24));
    uint32_t bytes = u32(40);
    if (memcmp(b.data() + 36, "data", 4) != 0 || 44 + bytes != b.size()) return w;
    w.samples.resize(bytes / 2);
    memcpy(w.samples.data(), b.data() + 44, bytes);
    w.ok = true;
    return w;
}

class Synth : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wren-synth-XXXXXX";
        dir = mkdtemp(tmpl);
        wav = dir + "/out.wav";
        unsetenv("WREN_SOUNDFONT");
    }
    void TearDown() override {
        unsetenv("WREN_SYNTH_WAV");
        unsetenv("WREN_SOUNDFONT");
        fs::remove_all(dir);
    }
    // Plays the given messages for a moment each into the WAV file.
    Wav Render(const std::vector<std::vector<int>>& messages) {
        setenv("WREN_SYNTH_WAV", wav.c_str(), 1);
        uint8_t work[128];
        EXPECT_EQ(SynthDriverImage()->entries.install(NoInput, work, sizeof work), 1);
        for (const auto& m : messages) {
            SynthDriverImage()->entries.send(m[0], m[1], m[2], m[3]);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        SynthDriverImage()->entries.remove();
        return ReadWav(wav);
    }
    std::string dir, wav;
};

// FluidSynth loads the SoundFont in parallel loops: the pool of threads that
// ran them (one a core) stays idle for the rest of the process unless one
// thread loads it.  Only the renderer is left while the synth is installed.
// (Before any other test here loads a SoundFont: a pool made earlier would
// be in the count already.)
TEST_F(Synth, LoadingTheSoundFontLeavesNoThreadPool) {
    setenv("WREN_SYNTH_WAV", wav.c_str(), 1);
    std::thread([] {}).join();   // the thread sanitizer starts a thread of its own at the first
    int threads = ThreadCount();
    uint8_t work[128];
    ASSERT_EQ(SynthDriverImage()->entries.install(NoInput, work, sizeof work), 1);
    int during = ThreadCount();
    SynthDriverImage()->entries.remove();
    EXPECT_EQ(during, threads + 1);
    EXPECT_EQ(ThreadCount(), threads);
}

// Without an audio output the synth still installs: it plays into a WAV
// file in TMPDIR and its name entry says which, after the interface name.
// Every output it tries is one that cannot be there (a JACK server of a name
// nobody runs, no sound server socket, an ALSA device that does not exist),
// so the test takes this path on machines with sound as well.
TEST_F(Synth, WithoutAnAudioDeviceItPlaysIntoAFileAndSaysWhich) {
    unsetenv("WREN_SYNTH_WAV");
    std::string jack = "wren-no-server-" + std::to_string(getpid());
    EnvGuard noJack("JACK_DEFAULT_SERVER", jack.c_str());
    EnvGuard noPulse("PULSE_SERVER", nullptr);
    EnvGuard noRuntime("XDG_RUNTIME_DIR", dir.c_str());
    EnvGuard noAlsa("WREN_SYNTH_ALSA", "hw:CARD=WrenNoSuchCard");
    const char* oldTmp = getenv("TMPDIR");
    std::string keepTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", dir.c_str(), 1);
    testing::internal::CaptureStderr();
    UseDriverImages(SynthDriverImage(), StepTimerImage());
    uint8_t work[128];
    int ok = SynthDriverImage()->entries.install(NoInput, work, sizeof work);
    std::string note = DriverNote(), name = DriverInterfaceName();
    if (ok) {
        SynthDriverImage()->entries.send(0, 0x90, 60, 127);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    SynthDriverImage()->entries.remove();
    UnloadDrivers();
    std::string err = testing::internal::GetCapturedStderr();
    if (oldTmp)
        setenv("TMPDIR", keepTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(err, "");
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(name, "Built-in synth (FluidSynth)");
    // The process id in the name: two programs never write the same file.
    std::string file = dir + "/wrenpro-synth-" + std::to_string(getpid()) + ".wav";
    EXPECT_EQ(note, "No audio output: the synth plays into " + file);
    Wav w = ReadWav(file);
    ASSERT_TRUE(w.ok);
    EXPECT_GT(w.Rms(), 300.0) << "the note is in the file";
}

// The render file as players read it, through libsndfile: its header names
// the frames it holds.
struct Take {
    bool ok = false;
    int rate = 0;
    std::vector<short> samples;   // stereo frames
    size_t Frames() const { return samples.size() / 2; }
    // The first frame from `from` on where either side is louder than level.
    size_t Onset(size_t from = 0, int level = 1000) const {
        for (size_t i = 2 * from; i < samples.size(); i++)
            if (std::abs(samples[i]) > level) return i / 2;
        return Frames();
    }
};

Take ReadTake(const std::string& path) {
    Take t;
    SF_INFO info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return t;
    t.rate = info.samplerate;
    t.samples.resize(static_cast<size_t>(info.frames) * 2);
    t.ok = info.channels == 2 && sf_readf_short(f, t.samples.data(), info.frames) == info.frames;
    sf_close(f);
    return t;
}

// While the synth plays, the file is a WAV file that any player reads up to
// what was rendered; and only what sounds is in it: silence before the first
// note, and between notes, stops being stored after a second, so an idle
// synth's file stops growing (timing clock makes no sound).
TEST_F(Synth, TheRenderFileIsValidWhileItGrowsAndStoresOnlyWhatSounds) {
    using std::chrono::milliseconds;
    setenv("WREN_SYNTH_WAV", wav.c_str(), 1);
    uint8_t work[128];
    ASSERT_EQ(SynthDriverImage()->entries.install(NoInput, work, sizeof work), 1);
    std::this_thread::sleep_for(milliseconds(2500));   // idle at the start
    SynthDriverImage()->entries.send(0, 0x90, 60, 127);
    std::this_thread::sleep_for(milliseconds(400));
    Take playing = ReadTake(wav);
    SynthDriverImage()->entries.send(0, 0x80, 60, 0);
    std::this_thread::sleep_for(milliseconds(4000));   // idle between notes
    auto idle1 = fs::file_size(wav);
    for (int i = 0; i < 40; i++) {   // timing clock, as MIDI clock out sends it
        SynthDriverImage()->entries.send(-1, 0xF8, -1, -1);
        std::this_thread::sleep_for(milliseconds(25));
    }
    auto idle2 = fs::file_size(wav);
    SynthDriverImage()->entries.send(0, 0x90, 67, 127);
    std::this_thread::sleep_for(milliseconds(300));
    SynthDriverImage()->entries.send(0, 0x80, 67, 0);
    SynthDriverImage()->entries.remove();
    Take take = ReadTake(wav);

    ASSERT_TRUE(playing.ok);
    EXPECT_EQ(playing.rate, 44100);
    EXPECT_GT(playing.Onset(), 44100u / 2) << "the leading second of silence is there";
    EXPECT_LT(playing.Onset(), playing.Frames()) << "the sounding note is read while it plays";
    EXPECT_EQ(idle1, idle2) << "the file grew while nothing sounded";

    ASSERT_TRUE(take.ok);
    // 8.2 s went by; stored are at most a second before the first note, the
    // first note and a second after it ended, and the second note.
    size_t first = take.Onset(), second = take.Onset(first + 44100);
    EXPECT_GT(first, 44100u * 9 / 10);
    EXPECT_LT(first, 44100u * 12 / 10) << "leading silence beyond a second was stored";
    EXPECT_LT(second, take.Frames());
    EXPECT_LT(second - first, 44100u * 3) << "the silence between the notes was stored";
    EXPECT_LT(take.Frames(), 44100u * 5);
}

TEST_F(Synth, WithoutASoundFontTheInstallFailsCleanly) {
    testing::internal::CaptureStderr();
    uint8_t work[128];
    setenv("WREN_SOUNDFONT", (dir + "/none.sf2").c_str(), 1);
    setenv("WREN_SYNTH_WAV", wav.c_str(), 1);
    EXPECT_EQ(SynthDriverImage()->entries.install(NoInput, work, sizeof work), 0);
    SynthDriverImage()->entries.remove();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Detection tries the install up to five times.  Without a SoundFont every
// try fails before FluidSynth loads anything, and no thread stays behind.
TEST_F(Synth, AFailedDetectionLoadsNoSoundFontAndLeavesNoThreads) {
    unsetenv("WREN_SYNTH_WAV");
    setenv("WREN_SOUNDFONT", (dir + "/none.sf2").c_str(), 1);
    testing::internal::CaptureStderr();
    int threads = ThreadCount();
    int loads = SynthSoundFontLoads();
    UseDriverImages(SynthDriverImage(), StepTimerImage());
    bool found = DetectInterface();
    if (found) RemoveKernel();
    UnloadDrivers();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(found);
    EXPECT_FALSE(KernelInstalled());
    EXPECT_EQ(SynthSoundFontLoads(), loads);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(err, "");
}

TEST_F(Synth, WritesAWavFileWithThePlayedNotes) {
    int loads = SynthSoundFontLoads();
    Wav quiet = Render({{0, 0xB0, 7, 100}});
    EXPECT_EQ(SynthSoundFontLoads(), loads + 1);
    ASSERT_TRUE(quiet.ok);
    EXPECT_EQ(quiet.channels, 2);
    EXPECT_EQ(quiet.rate, 44100);
    EXPECT_GT(quiet.samples.size(), 44100u / 10);
    EXPECT_LT(quiet.Rms(), 2.0);   // FluidSynth dithers its 16-bit output

    // A piano note, then a second under running status, then a snare on
    // the drum channel of port 3.
    Wav loud = Render({{0, 0x90, 60, 127}, {0, 64, 127, -1}, {0, 0x80, 60, 0}, {3, 0x99, 38, 127}});
    ASSERT_TRUE(loud.ok);
    EXPECT_GT(loud.Rms(), 300.0);
    size_t third = loud.samples.size() * 3 / 4;   // the snare's part
    EXPECT_GT(loud.Rms(third), 100.0);
}

TEST(Drivers, LoopFifoFeedsTheKernel) {
    char tmpl[] = "/tmp/wren-fifo-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string fifo = dir + "/in";
    {
        KernelRig rig(2, 2, 1000, fifo.c_str());
        ASSERT_TRUE(rig.installed());
        KernelSetRecordGate(true);
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        std::string text = "# a comment\n1 90 3C 64\n0 ERR\n1 B0 07\n1 40\n";
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (rig.record.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            rig.Advance(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(rig.record.size(), 2u);
        EXPECT_EQ(rig.record[0].port, 1);
        EXPECT_EQ(rig.record[0].status, 0x90);
        EXPECT_EQ(rig.record[0].data1, 0x3C);
        EXPECT_EQ(rig.record[1].status, 0xB0);   // split over two lines
        EXPECT_EQ(rig.record[1].data2, 0x40);
        EXPECT_EQ(KernelReadErrors(true), kErrDriver);
    }
    fs::remove_all(dir);
}

// The kernel on the POSIX timer's thread while the foreground sends and
// changes settings: every note goes out with its end, in time order.
TEST(Drivers, PosixTimerDrivesTheKernel) {
    KernelRig rig(2, 2, 500, nullptr, PosixTimerImage());
    ASSERT_TRUE(rig.installed());
    EXPECT_EQ(KernelTimerPeriod(), 500);
    KernelSetTimebase(480);
    KernelSetTempo(12500);
    static int tick;
    tick = 0;
    rig.playAnswer = 10;
    rig.onPlay = [](uint16_t, bool playing) {
        if (!playing) return;
        int key = 40 + (tick++ % 20);
        SendShort(0, 0x90, key, 100);
        SendShort(0, 0x90, key, 0);
    };
    KernelSetStartValue(0);
    StartClock(false);
    for (int i = 0; i < 300; i++) {
        SendShort(1, 0xB0, 7, i & 0x7F);
        KernelSetTempo(static_cast<uint16_t>(12000 + i));
        (void)KernelSyncStatus();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    StopClock();
    RemoveKernel();
    std::vector<LogLine> lines = rig.Take(true);
    int ons = 0, offs = 0;
    uint64_t last = 0;
    for (const LogLine& l : lines) {
        EXPECT_GE(l.usec, last);
        last = l.usec;
        if (l.port != 0 || l.bytes.size() != 8 || l.bytes[0] != '9') continue;
        (l.bytes.substr(6) == "00" ? offs : ons)++;
    }
    EXPECT_GT(ons, 10);
    EXPECT_EQ(ons, offs);
    if (!PosixTimerRealtime()) {
        EXPECT_NE(KernelTakeSlowThreads().timer, 0);
    }
    EXPECT_EQ(KernelTakeSlowThreads().timer, 0);   // said once
}

// The policy and the fair scheduler's slice (sched_runtime) of the
// thread named `name` of this process; policy -1 when there is none.
struct ThreadSched {
    int policy = -1;
    uint64_t sliceNs = 0;
};

ThreadSched SchedOf(const char* name) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::ifstream(task.path() / "comm") >> comm;
        if (comm != name) continue;
        struct {
            uint32_t size, policy;
            uint64_t flags;
            int32_t nice;
            uint32_t priority;
            uint64_t runtime, deadline, period;
        } a = {};
        long tid = std::stol(task.path().filename().string());
        if (syscall(SYS_sched_getattr, tid, &a, sizeof a, 0) != 0) return {};
        return {static_cast<int>(a.policy), a.runtime};
    }
    return {};
}

// Without real-time priority the timer's thread runs with a 100 us slice
// of the fair scheduler; with it, the slice's request never takes the
// priority back.
TEST(Drivers, PosixTimerTakesAShortSliceOnlyWithoutRealtimePriority) {
    for (bool noRt : {true, false}) {
        SCOPED_TRACE(noRt ? "without real-time rights" : "with the process's own rights");
        if (noRt) setenv("WREN_TIMER_NORT", "1", 1);
        KernelRig rig(1, 1, 500, nullptr, PosixTimerImage());
        unsetenv("WREN_TIMER_NORT");
        ASSERT_TRUE(rig.installed());
        ThreadSched t = SchedOf("wren-timer");
        if (noRt) {
            EXPECT_FALSE(PosixTimerRealtime());
        }
        if (PosixTimerRealtime()) {
            EXPECT_EQ(t.policy, SCHED_FIFO);
        } else {
            EXPECT_EQ(t.policy, SCHED_OTHER);
            EXPECT_EQ(t.sliceNs, 100000u);
        }
        RemoveKernel();
    }
}

// While the next thing due is far off, the timer's thread at normal
// priority still wakes at least every nap (5 ms), which keeps it let run
// at once beside busy programs; with real-time priority it sleeps to the
// deadline.
TEST(Drivers, PosixTimerNapsWhileADeadlineIsFarOnlyWithoutRealtimePriority) {
    for (bool noRt : {true, false}) {
        SCOPED_TRACE(noRt ? "without real-time rights" : "with the process's own rights");
        if (noRt) setenv("WREN_TIMER_NORT", "1", 1);
        KernelRig rig(1, 1, 500, nullptr, PosixTimerImage());
        unsetenv("WREN_TIMER_NORT");
        ASSERT_TRUE(rig.installed());
        KernelSetSyncOut(false);
        rig.playAnswer = 60000;   // 5 minutes of 5 ms ticks away
        static std::atomic<int> plays;
        plays = 0;
        rig.onPlay = [](uint16_t, bool playing) { plays += playing; };
        StartClock(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(plays.load(), 1);
        long before = VoluntarySwitches("wren-timer");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        long wakes = VoluntarySwitches("wren-timer") - before;
        if (!PosixTimerRealtime())
            EXPECT_GE(wakes, 20) << "100 naps of 5 ms are due in 0.5 s";
        else
            EXPECT_LE(wakes, 5);
        StopClock();
        RemoveKernel();
    }
}

// At 97 BPM and Timebase 120 a tick lasts 5154.6 us, off every period
// grid: each message still leaves at its own moment (the POSIX timer sleeps
// to the tick's deadline), at ratio 1.00 and 1.37, and never before it.
// A wrong tempo, ratio or deadline moves most messages, so most must be
// within 2 ms: nine in ten with real-time priority, half without it (a user
// without the rights, a container, where a loaded machine delays the timer
// by milliseconds).  A busy machine (sanitizers, parallel tests) may hold
// one burst up even with the rights, so the worst need only be within a
// loose bound.  The precise figures are bench/timing_bench's.
TEST(Drivers, PosixTimerSendsEveryMessageAtItsTickAt97Bpm) {
    KernelRig rig(1, 1, 500, nullptr, PosixTimerImage());
    ASSERT_TRUE(rig.installed());
    ASSERT_TRUE(KernelDeadlineTiming());
    KernelSetSyncOut(false);
    ASSERT_TRUE(KernelSetTimebase(120));
    ASSERT_TRUE(KernelSetTempo(9700));
    static uint32_t now;
    static std::vector<uint32_t> sentAt;
    for (int ratio : {64, 88}) {
        SCOPED_TRACE(ratio);
        ASSERT_TRUE(KernelSetRatio(ratio));
        now = 0;
        sentAt.clear();
        rig.playAnswer = 3;
        rig.onPlay = [](uint16_t elapsed, bool playing) {
            if (!playing) return;
            now += elapsed;
            sentAt.push_back(now);
            SendShort(0, 0xB0, 7, static_cast<int>(sentAt.size() & 0x7F));
        };
        rig.Take(true);
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        double t0 = static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
        KernelSetStartValue(0);
        StartClock(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        StopClock();
        rig.onPlay = nullptr;
        std::vector<LogLine> lines;
        for (const LogLine& l : rig.Take()) {
            if (l.bytes.rfind("B0 07", 0) == 0 || (l.bytes.size() == 5 && l.bytes[0] == '0'))
                lines.push_back(l);   // the controller, with or without its status byte
        }
        ASSERT_GE(sentAt.size(), 30u);
        ASSERT_EQ(lines.size(), sentAt.size());
        double tickUs = MicrosPerQuarter(9700) * 64.0 / (120.0 * ratio);
        // Lateness counts from the first message (tick 0), which leaves as
        // soon as the foreground's start has woken the timer.
        double first = static_cast<double>(lines[0].usec) - t0;
        std::vector<double> lateness;
        for (size_t i = 0; i < lines.size(); i++) {
            double late = static_cast<double>(lines[i].usec) - (t0 + sentAt[i] * tickUs);
            EXPECT_GT(late, -20.0) << "message " << i << " early";
            lateness.push_back(late - first);
        }
        std::sort(lateness.begin(), lateness.end());
        double share = PosixTimerRealtime() ? 0.9 : 0.5;
        EXPECT_LT(lateness[static_cast<size_t>(static_cast<double>(lateness.size() - 1) * share)], 2000.0);
        EXPECT_LT(lateness.back(), 50000.0);
    }
    RemoveKernel();
}

}  // namespace
