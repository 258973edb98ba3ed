// The start-up settings and the command-line options.
#include "core/cmdline.h"

#include "core/timebase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/exits.h"

// Built from the built-in configuration here, not from gConfig, whose
// initialisation in another file may not have run yet.
StartupSettings gStartup = [] {
    Config cfg;
    ConfigDefaults(&cfg);
    StartupSettings s;
    InitStartupSettings(&s, cfg);
    return s;
}();

namespace {

// "/X" is an option group; "/home/me/song.wrk" and "/song.wrk" (when it
// exists) are files.
bool IsSlashPath(const char* arg) {
    struct stat st;
    return std::strchr(arg + 1, '/') != nullptr || ::stat(arg, &st) == 0;
}

bool IsOptionGroup(const char* arg) {
    return arg[0] == '-' || (arg[0] == '/' && !IsSlashPath(arg));
}

// The leading decimal digits of text; -1 when there are none.  Saturates.
long LeadingNumber(const char* text) {
    if (!std::isdigit(static_cast<unsigned char>(*text))) return -1;
    long n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        n = n * 10 + (*text - '0');
        if (n > INT_MAX) n = INT_MAX;
    }
    return n;
}

int AtMost16Bits(long n) { return n > 65535 ? 65535 : int(n); }

// Handles the letters of one group.
void OptionGroup(const char* group, StartupSettings* s) {
    for (const char* p = group + 1; *p;) {
        char letter = *p;
        switch (std::toupper(static_cast<unsigned char>(letter))) {
        case '4':
            if (p[1] == '3') s->screenLines = 43, ++p;
            ++p;
            continue;
        case '5':
            if (p[1] == '0') s->screenLines = 50, ++p;
            ++p;
            continue;
        case 'B': s->spaceToViews = true; break;
        case 'C': s->breakHandlers = false; break;
        case 'E': s->syncOutput = false; break;
        case 'K': break;
        case 'M': s->mouseWanted = false; break;
        case 'O': s->noteOffAsNoteOff = true; break;
        case 'S': s->runSetup = true; break;
        case 'X': s->skipDumpRequests = true; break;
        case 'D': {
            long n = LeadingNumber(p + 1);
            s->sysxPacing = n <= 0 ? kDefaultSysxPacing : AtMost16Bits(n);
            return;
        }
        case 'H': {
            long n = LeadingNumber(p + 1);
            s->heapReserve = n <= 0 ? kDefaultHeapReserve : AtMost16Bits(n);
            return;
        }
        case 'Q': {
            long n = LeadingNumber(p + 1);
            if (n < 0) return;  // a bare -Q does nothing
            // Only the multiples of 24 that the clock can run at.
            if (TimebaseAllowed(int(n < 0x7FFFFFFF ? n : 0x7FFFFFFF))) s->timebase = int(n);
            else std::fprintf(stderr, "Bad timebase value %d ignored\a\n", int(n));
            return;
        }
        case 'R': {
            long n = LeadingNumber(p + 1);
            s->runningStatus = n <= 0 ? 1 : int(n);
            return;
        }
        default:
            std::fprintf(stderr, "Unknown option: %c\a\n", letter);
            std::fflush(stderr);
            ExitProgram(1);
        }
        ++p;
    }
}

}  // namespace

void InitStartupSettings(StartupSettings* s, const Config& cfg) {
    std::memset(s, 0, sizeof *s);
    s->timebase = cfg.timebase;
    s->sysxPacing = cfg.sysxDelay;
    s->heapReserve = kDefaultHeapReserve;
    s->runningStatus = kDefaultRunningStatus;
    s->screenLines = cfg.screenLines;
    s->breakHandlers = true;
    s->mouseWanted = true;
    s->syncOutput = true;
    if (!::getcwd(s->startDirectory, sizeof s->startDirectory)) s->startDirectory[0] = 0;
}

void ParseCommandLine(int argc, char** argv, StartupSettings* s, const char** fileArg) {
    *fileArg = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!IsOptionGroup(arg)) {
            *fileArg = arg;  // the file ends the options; later arguments are ignored
            return;
        }
        OptionGroup(arg, s);
    }
}

int ApplyRunningStatusCount(int requested, void (*driverSet)(int count)) {
    int count = requested >= 1 && requested <= 127 ? requested : 1;
    if (driverSet) driverSet(count);
    return count;
}
