// wrenconv: converts songs between work files and Standard MIDI Files, and
// prints a song as text.
//
//   wrenconv IN OUT      the format of each side from its extension
//   wrenconv --backup IN OUT   the same, keeping an old OUT as OUT.BAK
//   wrenconv --dump IN   the whole song as text on standard output
//
// Every failure is one line on the error output and a non-zero exit; what a
// load could not keep as the file has it is a "warning:" line, and the
// conversion goes on.  The output file is written through a temporary file,
// so a failed conversion leaves no partial file (and an old OUT as it was),
// nor does a conversion ended by a signal.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/heapmem.h"
#include "core/report.h"
#include "files/filemsg.h"
#include "files/filerules.h"
#include "files/songdump.h"
#include "files/songfile.h"
#include "platform/readfile.h"
#include "platform/safefile.h"

namespace {

const char kVersion[] = "wrenconv (WRENPRO) 4.0";
const char* gFile = "";  // the file a report is about
bool gFailed = false;

void Line(const char* heading, const char* t1, const char* t2) {
    std::string s = "wrenconv: ";
    if (*gFile) s += std::string(gFile) + ": ";
    if (*heading) s += heading;
    s += t1;
    // The file name as the second line, or at its start ("FILE: reason"),
    // says nothing the prefix did not.  A first line that ends in a colon
    // ("Cannot save:") is not given another.
    size_t named = std::strlen(gFile);
    if (*gFile && std::strncmp(t2, gFile, named) == 0 && std::strncmp(t2 + named, ": ", 2) == 0) t2 += named + 2;
    if (*t2 && std::strcmp(t2, gFile) != 0) {
        size_t n = std::strlen(t1);
        s += std::string(n == 0 ? "" : t1[n - 1] == ':' ? " " : ": ") + t2;
    }
    std::fprintf(stderr, "%s\n", s.c_str());
}

void OnError(const char* t1, const char* t2) {
    gFailed = true;
    Line("", t1, t2);
}
void OnFatal(const char* t1, const char* t2) { Line("fatal: ", t1, t2); }
void OnInternal(const char* text, const char* module, int line) {
    std::string where = std::string(module) + ":" + std::to_string(line);
    Line("internal error: ", *text ? text : "(no text)", where.c_str());
}
const ReportBackend kBackend = {OnError, OnFatal, OnInternal};
// What a load could not keep is said, but the conversion goes on.
void OnWarning(const char* text) { Line("warning: ", text, ""); }

int Usage(FILE* out, int status) {
    std::fprintf(out,
                 "usage: wrenconv IN OUT\n"
                 "       wrenconv --backup IN OUT\n"
                 "       wrenconv --dump IN\n"
                 "Converts songs between WRENPRO work files (.wrk) and Standard MIDI Files (.mid),\n"
                 "chosen by each file's extension in either case (a backup NAME.wrk.BAK or\n"
                 "NAME.mid.BAK is of the kind of NAME), or prints a song as text.\n"
                 "  --backup   keep the file OUT replaces as OUT.BAK, as the sequencer does\n"
                 "  --dump     print the song: timebase, settings, tempo and meter maps, tracks\n"
                 "             with their events, banks, regions and comments\n"
                 "  --help     show this text\n"
                 "  --version  show the version\n");
    return status;
}

enum Kind { kUnknown, kWork, kMidi };

// A backup (NAME.EXT.BAK) is of the kind of NAME.EXT.
Kind KindOf(const char* path) {
    std::string ext = KindExtension(path);
    if (strcasecmp(ext.c_str(), "wrk") == 0) return kWork;
    if (strcasecmp(ext.c_str(), "mid") == 0 || strcasecmp(ext.c_str(), "midi") == 0) return kMidi;
    return kUnknown;
}

// What the file says it is, for the first line of the dump.
std::string Header(const char* path) {
    uint8_t b[14] = {};
    int fd = OpenReadFile(path);
    ssize_t n = fd >= 0 ? ::read(fd, b, sizeof b) : 0;
    if (fd >= 0) ::close(fd);
    char s[96];
    if (n >= 11 && std::memcmp(b, "WRENFOLD\x1A", 9) == 0)
        std::snprintf(s, sizeof s, "file work-file version 0x%04X", b[9] | (b[10] << 8));
    else if (n >= 14 && std::memcmp(b, "MThd", 4) == 0)
        std::snprintf(s, sizeof s, "file midi-file format %u tracks %u division %u", (b[8] << 8) | b[9],
                      (b[10] << 8) | b[11], (b[12] << 8) | b[13]);
    else if (n >= 1 && (b[0] == 0x10 || b[0] == 0x11))
        std::snprintf(s, sizeof s, "file work-file release %s", b[0] == 0x10 ? "1.0" : "1.1");
    else
        std::snprintf(s, sizeof s, "file unknown");
    return s;
}

bool Load(const char* in) {
    gFile = in;
    if (KindOf(in) == kUnknown) {
        Line("", "unknown file type", "use .wrk or .mid");
        return false;
    }
    gFailed = false;
    bool ok = LoadSongFile(in);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    SetReportBackend(&kBackend);
    SafeFileCatchSignals();
    SetFileWarningHook(OnWarning);
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Usage(stdout, 0);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", kVersion);
        return 0;
    }
    bool backup = argc == 4 && std::strcmp(argv[1], "--backup") == 0;
    if (backup) {
        --argc;
        ++argv;
    }
    bool dump = !backup && argc == 3 && std::strcmp(argv[1], "--dump") == 0;
    if (!dump && (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-')) return Usage(stderr, 2);
    if (!initHeap(1, kDefaultArenaParas, 0)) {
        Line("", "Not enough memory", "");
        return 1;
    }
    StartSongData();
    if (dump) {
        if (!Load(argv[2])) return 1;
        DumpSong(stdout, Header(argv[2]).c_str());
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            gFile = "";
            Line("", "cannot write the dump", std::strerror(errno));
            return 1;
        }
        return 0;
    }
    const char* in = argv[1];
    const char* out = argv[2];
    if (KindOf(out) == kUnknown) {
        gFile = out;
        Line("", "unknown file type", "use .wrk or .mid");
        return 1;
    }
    if (!Load(in)) return 1;
    gFile = out;
    return SaveSongFile(out, backup) ? 0 : 1;
}
