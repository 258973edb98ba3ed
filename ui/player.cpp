// The headless player (see player.h).
//
// The song plays from its start (or --from) to its end as after F4; the
// loop polls the transport every 10 ms as the program's idle pass does
// while playing.  A signal only raises a flag; the loop stops the
// transport and leaves through the exit handlers.
#include "ui/player.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/exits.h"
#include "core/meter.h"
#include "core/trackcmd.h"
#include "core/report.h"
#include "core/song.h"
#include "core/tempo.h"
#include "files/songfile.h"
#include "realtime/play.h"
#include "realtime/settings.h"
#include "realtime/transport.h"
#include "sysx/sysx.h"
#include "ui/startup.h"

namespace {

const char kUsage[] = "usage: wrenpro --play SONG [--port N] [--from M:B:T]\n";

// The handler may run between any two instructions, so it does no more than store into this type,
// which the language allows there. A later signal replaces an earlier one, and the exit status
// then tells the later.
volatile sig_atomic_t gSignal = 0;
void OnSignal(int sig) { gSignal = sig; }

std::string gFileName;  // the file a report is about

// Builds one line such as "wrenpro: SONG: fatal: text: detail". The detail is left out when it is
// empty or equals the song's name, which the prefix has already given.
void Say(const char* heading, const char* t1, const char* t2) {
    std::string s = "wrenpro: ";
    if (!gFileName.empty()) s += gFileName + ": ";
    s += std::string(heading) + t1;
    if (*t2 && gFileName != t2) s += std::string(": ") + t2;
    std::fprintf(stderr, "%s\n", s.c_str());
}
void OnError(const char* t1, const char* t2) { Say("", t1, t2); }
void OnFatal(const char* t1, const char* t2) { Say("fatal: ", t1, t2); }
void OnInternal(const char* text, const char* module, int line) {
    // The joined module and line text is a temporary that lives until Say returns, so passing its
    // characters is valid.
    Say("internal error: ", text, (std::string(module) + ":" + std::to_string(line)).c_str());
}
const ReportBackend kBackend = {OnError, OnFatal, OnInternal};

// Ends with plain exit because ParseArgs runs before StartHeadless: no driver is loaded and no
// song is playing yet.
[[noreturn]] void UsageError(const char* why) {
    std::fprintf(stderr, "wrenpro: %s\n%s", why, kUsage);
    std::exit(1);
}

struct PlayArgs {
    const char* song = nullptr;
    int port = 0;  // from 1; 0 = each track's own
    bool from = false;
    uint32_t measure = 1, beat = 1, tick = 0;
};

PlayArgs ParseArgs(int argc, char** argv) {
    PlayArgs a;
    // Starts at 2 because argv[1] is "--play".
    for (int i = 2; i < argc; ++i) {
        std::string s = argv[i];
        // An option that is the last word has no value, fails this test and ends as "unexpected
        // --port" below.
        if (s == "--port" && i + 1 < argc) {
            char* end;
            long n = std::strtol(argv[++i], &end, 10);
            // An empty word leaves end at its start, and "3x" leaves it at the x; both are
            // refused. A number too large for long comes back as the largest long and fails the
            // upper limit.
            if (*end || end == argv[i] || n < 1 || n > 16) UsageError("--port needs a port number from 1 to 16");
            a.port = int(n);
        } else if (s == "--from" && i + 1 < argc) {
            if (!ReadMbtText(argv[++i], &a.measure, &a.beat, &a.tick))
                UsageError("--from needs a time as M:B:T (measure and beat from 1)");
            a.from = true;
        } else if (s == "--" && i + 2 == argc) {
            // After "--" exactly one word must follow, so a song whose name begins with a dash can
            // be given.
            a.song = argv[++i];
        } else if (s.rfind("-", 0) == 0 || a.song) {
            // Refuses unknown options as well as a second song name.
            UsageError(("unexpected " + s).c_str());
        } else {
            a.song = argv[i];
        }
    }
    if (!a.song) UsageError("--play needs a song");
    return a;
}

void CatchSignals() {
    // With no flags set, system calls are not restarted after a signal.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// Now, once a second, on a terminal that shows the error output.
void ShowPosition(time_t* shown) {
    // Whole seconds are compared, so of the roughly hundred calls a second one prints. The caller
    // starts with 0, which makes the first call print at once.
    time_t now = std::time(nullptr);
    if (now == *shown) return;
    *shown = now;
    // The carriage return writes over the last position, and the space at the end clears one cell
    // left by a longer text.
    std::fprintf(stderr, "\r%s ", FormatMbt(gTempoMap, gMeterMap, gSong.now));
}

}  // namespace

void PlayerMain(int argc, char** argv) {
    PlayArgs a = ParseArgs(argc, argv);
    SetReportBackend(&kBackend);
    // Signals are caught before any driver is loaded. One that arrives during loading skips the
    // play loop, and the transport is then stopped below.
    CatchSignals();
    if (!StartHeadless(argv[0])) {
        Say("", "Cannot find a MIDI interface", "");
        ExitProgram(1);
    }
    SendLocalOff();
    // Set after the start of the drivers, so their errors carry no song name, and before loading,
    // so the loader's errors do.
    gFileName = a.song;
    if (!LoadSongFile(a.song)) ExitProgram(1);
    SendAutoBanks();
    SendSongSettings();
    // ParseArgs can check only the range 1 to 16. With a driver of 2 outputs, --port 3 passes
    // there and is refused here.
    if (a.port > gOutputPorts) {
        Say("", ("--port " + std::to_string(a.port) + ": the MIDI driver has " + std::to_string(gOutputPorts) +
                 " output ports").c_str(), "");
        ExitProgram(1);
    }
    // Must follow the load, since it overrides the ports of the loaded song's tracks. The file
    // itself is not written.
    if (a.port)
        for (int t = 0; t < kTracks; ++t) SetTrackParam(t, kParamPort, a.port);
    // M:B:T becomes ticks through the song's own meter map, so this too must wait until the song
    // is loaded.
    SetSongNow(a.from ? MbtToTicks(gMeterMap, a.measure, a.beat, a.tick) : 0);
    gPositionChanged = true;
    if (!PlayCommand()) {
        Say("", "Cannot play", "");
        ExitProgram(1);
    }
    bool show = isatty(2);
    time_t shown = 0;
    while (Playing() && !gSignal) {
        // Ten million nanoseconds are 10 ms. A signal cuts the sleep short, and the loop ends
        // after one more pass.
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        PlaybackIdle();
        if (show) ShowPosition(&shown);
    }
    // Still playing here means a signal ended the loop; at the song's end the transport has
    // already stopped.
    if (Playing()) StopPlay(false);
    if (show) std::fprintf(stderr, "\r%s\n", FormatMbt(gTempoMap, gMeterMap, gSong.now));
    // The exit handlers send the note-offs and unload the drivers.
    ExitProgram(gSignal ? 128 + gSignal : 0);
}
