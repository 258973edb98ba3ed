// Timing accuracy of the kernel on the POSIX timer and the loop driver,
// both loaded from their driver files.
//
// A dense pattern plays for --seconds (default 60): 16 channels of
// sixteenth notes, each note half a sixteenth long, so a burst of 16
// note-ons every sixteenth and 16 note-offs between; by default at
// 250 BPM, Timebase 480 (--tempo BPMx100, --timebase, --ratio in 64ths:
// 88 is 1.37).  The loop driver stamps every message when it is sent; the
// error of a message is its stamp minus its ideal time, t0 + tick x the
// tick's length, with t0 chosen so that the earliest message has error 0
// (so the figures are lateness, the spread included).  --load N starts N
// busy processes for the run; --period sets the timer period;
// WREN_TIMER_NORT=1 keeps the timer at normal priority; WREN_TIMER_PERIODIC=1
// runs the POSIX timer as the period timer it used to be.  Prints p50, p99
// and max of the error, the spread of each moment (its last message's
// stamp minus its first's: a burst's 16 messages) and the CPU the timer
// thread used.
//
// --thru N instead sends N note-ons into the loop driver's FIFO, 10 ms
// apart, with the transport stopped, and measures MIDI Thru: the time from
// the write into the FIFO to the echo's stamp.
//
// --song plays a real song through the whole path instead (the play
// routine, its play list and note-off queue, the kernel, the timer and the
// loop driver): 16 tracks of sixteenths, one channel each, notes half a
// sixteenth long, at 250 BPM Timebase 480 with the tempo falling to 200 and
// 180 and back every 8 measures.  A message's ideal time is its tick's
// elapsed time in the song's tempo map.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/heapmem.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "files/songfile.h"
#include "realtime/drvload.h"
#include "realtime/kernel.h"
#include "realtime/play.h"
#include "realtime/settings.h"

namespace {

constexpr int kChannels = 16;
uint32_t gHalfSixteenth = 60;   // ticks: Timebase / 8

uint32_t gNow = 0;
uint32_t gNext = 0;
int gBurst = 0;

uint16_t Play(uint16_t elapsed, bool playing) {
    if (!playing) return 1;
    gNow += elapsed;
    while (gNow >= gNext) {
        bool on = gBurst % 2 == 0;
        int key = 48 + (gBurst / 2) % 24;
        for (int ch = 0; ch < kChannels; ch++) SendShort(0, 0x90 | ch, key, on ? 100 : 0);
        gBurst++;
        gNext += gHalfSixteenth;
    }
    return static_cast<uint16_t>(gNext - gNow);
}

std::string ExeDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string s = buf;
    return s.substr(0, s.rfind('/'));
}

// CPU time in nanoseconds of the thread with this name.
uint64_t ThreadCpu(const char* name) {
    DIR* d = opendir("/proc/self/task");
    uint64_t ns = 0;
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::ifstream(base + "/comm") >> comm;
        if (comm != name) continue;
        std::ifstream(base + "/schedstat") >> ns;
    }
    closedir(d);
    return ns;
}

constexpr uint32_t kSixteenth = 120;   // ticks at Timebase 480
constexpr uint32_t kHalfSixteenth = kSixteenth / 2;
constexpr uint32_t kMeasure = 16 * kSixteenth;
constexpr uint16_t kSongTempos[4] = {25000, 20000, 25000, 18000};

// The song of --song, long enough for the run.
bool MakeSong(double seconds) {
    if (!initHeap(4000, kDefaultArenaParas, 0)) return false;
    StartSongData();
    SetTimebase(480, false);
    uint32_t sixteenths = static_cast<uint32_t>(seconds * 250 / 60 * 4) + 64;
    uint32_t measures = sixteenths / 16 + 1;
    for (uint32_t m = 0; m < measures; m += 8) SetTempoAt(gTempoMap, m * kMeasure, kSongTempos[m / 8 % 4], false);
    for (int t = 0; t < kChannels; t++) {
        Track& tr = gSongStore.tracks[t];
        Event* p = AllocStream(tr.events, sixteenths);
        if (!p) return false;
        for (uint32_t i = 0; i < sixteenths; i++)
            p[i] = MakeEvent(i * kSixteenth, static_cast<uint8_t>(0x90 | t), static_cast<uint8_t>(48 + i % 24), 100,
                             kHalfSixteenth);
        tr.flags &= static_cast<uint8_t>(~kTrackMuted);
    }
    ComputeEndTime();
    return true;
}

uint64_t MonotonicUs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

double Percentile(std::vector<double>& v, double p) {
    size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
    return v[i];
}

double NowUs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// MIDI Thru through the loop driver: note-ons written into its FIFO while
// the transport is stopped, each echo matched by its key.
std::vector<double> ThruLatency(const char* fifo, const char* logPath, int notes) {
    ThruSettings t = KernelThru();
    t.mode = 1;
    t.port = 0;
    KernelSetThru(t);
    std::vector<double> sent;
    int fd = open(fifo, O_WRONLY | O_NONBLOCK);
    if (fd < 0) return {};
    for (int i = 0; i < notes; i++) {
        char line[32];
        int n = snprintf(line, sizeof line, "0 90 %02X 40\n", 20 + i % 100);
        sent.push_back(NowUs());
        if (write(fd, line, static_cast<size_t>(n)) != n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RemoveKernel();
    std::ifstream in(logPath);
    std::vector<double> lat;
    std::string line;
    size_t i = 0;
    while (std::getline(in, line) && i < sent.size()) {
        unsigned long long us;
        int port;
        unsigned st, key, vel;
        if (sscanf(line.c_str(), "%llu %d %x %x %x", &us, &port, &st, &key, &vel) != 5) continue;
        if (st != 0x90 || vel != 0x40) continue;
        lat.push_back(static_cast<double>(us) - sent[i++]);
    }
    return lat;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int load = 0;
    int period = 500;
    bool song = false;
    int tempo = 25000, timebase = 480, ratio = 64, thru = 0;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--song")) {
            song = true;
            continue;
        }
        if (!strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = atof(argv[++i]);
        else if (!strcmp(argv[i], "--load") && i + 1 < argc) load = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--period") && i + 1 < argc) period = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--tempo") && i + 1 < argc) tempo = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--timebase") && i + 1 < argc) timebase = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--ratio") && i + 1 < argc) ratio = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--thru") && i + 1 < argc) thru = atoi(argv[++i]);
        else {
            fprintf(stderr,
                    "usage: %s [--song] [--seconds N] [--load PROCESSES] [--period US] [--tempo BPMx100] "
                    "[--timebase N] [--ratio 64THS] [--thru NOTES]\n",
                    argv[0]);
            return 2;
        }
    }
    gHalfSixteenth = static_cast<uint32_t>(timebase / 8);
    const double tickUs = MicrosPerQuarter(static_cast<uint16_t>(tempo)) * 64.0 / (timebase * ratio);
    std::string dir = ExeDir() + "/../drivers/";
    char logPath[] = "/tmp/wren-timing-XXXXXX";
    int fd = mkstemp(logPath);
    if (fd < 0) return 1;
    close(fd);
    setenv("WREN_LOOP_LOG", logPath, 1);
    setenv("WREN_LOOP_OUTPUTS", "1", 1);
    setenv("WREN_TIMER_PERIOD", std::to_string(period).c_str(), 1);
    std::string fifo = std::string(logPath) + ".fifo";
    if (thru > 0)
        setenv("WREN_LOOP_FIFO", fifo.c_str(), 1);
    else
        unsetenv("WREN_LOOP_FIFO");
    std::string why;
    if (!UseDriverFile((dir + "midiport_loop.so").c_str(), true, &why) ||
        !UseDriverFile((dir + "timer_posix.so").c_str(), false, &why)) {
        fprintf(stderr, "cannot load the drivers from %s: %s\n", dir.c_str(), why.c_str());
        return 1;
    }
    if (song && !MakeSong(seconds)) {
        fprintf(stderr, "cannot make the song\n");
        return 1;
    }
    if (!InstallKernel(song ? PlayTick : Play, nullptr, nullptr) || !KernelReady()) {
        fprintf(stderr, "kernel install failed\n");
        return 1;
    }
    KernelSetSyncOut(false);
    if (!KernelSetTimebase(timebase) || !KernelSetTempo(static_cast<uint16_t>(tempo)) ||
        !KernelSetRatio(ratio)) {
        fprintf(stderr, "tempo, timebase or ratio out of range\n");
        return 2;
    }
    KernelSetRunningStatus(1);

    std::vector<pid_t> hogs;
    for (int i = 0; i < load; i++) {
        pid_t p = fork();
        if (p == 0) {
            volatile unsigned long x = 0;
            for (;;) x = x + 1;
        }
        hogs.push_back(p);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    auto realtime = reinterpret_cast<bool (*)()>(dlsym(LoadedTimerDriver().handle, "PosixTimerRealtime"));
    if (thru > 0) {
        bool deadline = KernelDeadlineTiming();
        std::vector<double> lat = ThruLatency(fifo.c_str(), logPath, thru);
        bool rt = realtime && realtime();
        for (pid_t p : hogs) kill(p, SIGKILL);
        for (pid_t p : hogs) waitpid(p, nullptr, 0);
        unlink(logPath);
        unlink(fifo.c_str());
        if (lat.size() < 2) {
            fprintf(stderr, "too few echoes (%zu)\n", lat.size());
            return 1;
        }
        printf("MIDI Thru, %s timer, real-time priority %s, %d load processes, %zu notes\n",
               deadline ? "deadline" : "period", rt ? "yes" : "no", load, lat.size());
        printf("latency us: p50 %.1f  p99 %.1f  max %.1f\n", Percentile(lat, 50), Percentile(lat, 99),
               *std::max_element(lat.begin(), lat.end()));
        UnloadDrivers();
        return 0;
    }
    uint64_t cpu0 = ThreadCpu("wren-timer");
    auto wall0 = std::chrono::steady_clock::now();
    if (song) {
        gSettings.sendSpp = false;
        gSettings.metro.onPlay = false;
        gSongStore.now = 0;
        StartPlay(false);
    } else {
        KernelSetStartValue(0);
        StartClock(false);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    uint64_t cpu1 = ThreadCpu("wren-timer");
    auto wall1 = std::chrono::steady_clock::now();
    bool rt = realtime && realtime();
    bool warned = KernelTakeSlowThreads().timer != 0;
    bool deadlineTimer = KernelDeadlineTiming();
    uint64_t stopped = MonotonicUs();   // what the stop sends is not the song's
    if (song)
        StopPlay(false);
    else
        StopClock();
    RemoveKernel();
    for (pid_t p : hogs) kill(p, SIGKILL);
    for (pid_t p : hogs) waitpid(p, nullptr, 0);

    // Messages in order: bursts of 16, burst b at tick 60 b.  In the song,
    // the n-th note-on of a channel is at sixteenth n, its note-off half a
    // sixteenth later.
    std::ifstream in(logPath);
    std::vector<double> stamp;
    std::vector<double> ideal;   // microseconds from the start
    std::string line;
    size_t n = 0;
    uint32_t ons[kChannels] = {}, offs[kChannels] = {};
    while (std::getline(in, line)) {
        unsigned long long us;
        int port;
        unsigned st, key, vel;
        if (sscanf(line.c_str(), "%llu %d %x %x %x", &us, &port, &st, &key, &vel) != 5) continue;
        if ((st & 0xF0) != 0x90 || (song && us >= stopped)) continue;
        stamp.push_back(static_cast<double>(us));
        if (song) {
            unsigned c = st & 0x0F;
            uint32_t tick = vel ? ons[c]++ * kSixteenth : offs[c]++ * kSixteenth + kHalfSixteenth;
            ideal.push_back(static_cast<double>(ElapsedAtTick(gTempoMap, tick)) / 480.0);
        } else {
            ideal.push_back(static_cast<double>(n / kChannels * gHalfSixteenth) * tickUs);
        }
        n++;
    }
    unlink(logPath);
    // Only the bursts the play routine sent (the stop adds note-offs).
    if (!song) n = std::min(n, static_cast<size_t>(gBurst) * kChannels);
    if (n < 2 * kChannels) {
        fprintf(stderr, "too few messages (%zu)\n", n);
        return 1;
    }
    double t0 = 1e300;
    for (size_t i = 0; i < n; i++) t0 = std::min(t0, stamp[i] - ideal[i]);
    std::vector<double> err(n);
    for (size_t i = 0; i < n; i++) err[i] = stamp[i] - (t0 + ideal[i]);
    // The spread of each moment: its last message's stamp minus its first's
    // (the messages of one moment have one ideal time and come together).
    std::vector<double> spread;
    for (size_t i = 0; i < n;) {
        size_t j = i;
        double lo = stamp[i], hi = stamp[i];
        for (; j < n && ideal[j] == ideal[i]; j++) {
            lo = std::min(lo, stamp[j]);
            hi = std::max(hi, stamp[j]);
        }
        if (j - i > 1) spread.push_back(hi - lo);
        i = j;
    }
    double wallNs = std::chrono::duration<double, std::nano>(wall1 - wall0).count();
    printf("%s, %s timer (period %d us), %.2f BPM x %d, ratio %d/64, real-time priority %s%s, %.0f s, "
           "%d load processes\n",
           song ? "song (play routine)" : "bursts", deadlineTimer ? "deadline" : "period", period, tempo / 100.0,
           timebase, ratio, rt ? "yes" : "no", warned ? " (the kernel noticed)" : "", seconds, load);
    printf("messages %zu\n", n);
    printf("error us: p50 %.1f  p99 %.1f  max %.1f\n", Percentile(err, 50), Percentile(err, 99),
           *std::max_element(err.begin(), err.end()));
    if (!spread.empty())
        printf("moment spread us: p50 %.1f  p99 %.1f  max %.1f  (%zu moments)\n", Percentile(spread, 50),
               Percentile(spread, 99), *std::max_element(spread.begin(), spread.end()), spread.size());
    printf("timer thread CPU: %.2f %%\n", 100.0 * static_cast<double>(cpu1 - cpu0) / wallNs);
    UnloadDrivers();
    return 0;
}
