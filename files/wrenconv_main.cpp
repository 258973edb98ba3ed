// wrenconv: converts songs between work files and Standard MIDI Files,
// prints a song as text, and runs ZOL programs over songs.
//
//   wrenconv IN OUT      the format of each side from its extension
//   wrenconv --backup IN OUT   the same, keeping an old OUT as OUT.BAK
//   wrenconv --dump IN   the whole song as text on standard output
//   wrenconv --zol PROG [--from T] [--thru T] [--tracks LIST] IN OUT
//                        the program run over the song on its way
//   wrenconv [--zol PROG] --out-dir DIR IN...   many songs, one by one
//
// A file name "-" is standard input or output; its format comes from
// --from-format / --to-format, else from the content (input) or the input's
// format (output).  "--" ends the options.
//
// Every failure is one line on the error output and a non-zero exit (1 the
// command line, 2 a file that cannot be read, 3 an output that cannot be
// written, 4 a program that stopped with an error; many songs: the worst);
// what a load could not keep as the file has it is a "warning:" line, and
// the conversion goes on.  The output file is written through a temporary
// file, so a failed conversion leaves no partial file (and an old OUT as it
// was), nor does a conversion ended by a signal; a program that fails
// leaves OUT unwritten.
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/heapmem.h"
#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "files/filemsg.h"
#include "files/filerules.h"
#include "files/songdump.h"
#include "files/songfile.h"
#include "platform/readfile.h"
#include "platform/safefile.h"
#include "realtime/markers.h"
#include "zol/zol.h"
#include "zol/zolrun.h"

namespace {

const char kVersion[] = "wrenconv (WRENPRO) 4.0";
const char kStdin[] = "standard input";
const char kStdout[] = "standard output";

// The exit statuses; many songs end with the worst.
enum Status { kDone = 0, kUsage = 1, kCannotRead = 2, kCannotWrite = 3, kProgramFailed = 4 };

std::string gFile;  // the file a report is about

// Whether a file name as a message shows it names the file reported on.
bool NamesFile(const std::string& shown) {
    if (shown == gFile) return true;
    if (shown.rfind("...", 0) != 0) return false;
    std::string tail = shown.substr(3);
    return gFile.size() >= tail.size() && gFile.compare(gFile.size() - tail.size(), tail.size(), tail) == 0;
}

void Line(const char* heading, const char* t1, const char* t2) {
    std::string s = "wrenconv: ";
    if (!gFile.empty()) s += gFile + ": ";
    if (*heading) s += heading;
    s += t1;
    // The file name as the second line, or at its start ("FILE: reason",
    // the name perhaps cut at its start to fit a screen line), says nothing
    // the prefix did not.  A first line that ends in a colon ("Cannot
    // save:") is not given another.
    if (const char* colon = std::strstr(t2, ": "); colon && !gFile.empty() && NamesFile(std::string(t2, colon)))
        t2 = colon + 2;
    if (*t2 && gFile != t2) {
        size_t n = std::strlen(t1);
        s += std::string(n == 0 ? "" : t1[n - 1] == ':' ? " " : ": ") + t2;
    }
    std::fprintf(stderr, "%s\n", s.c_str());
}

void OnError(const char* t1, const char* t2) { Line("", t1, t2); }
void OnFatal(const char* t1, const char* t2) { Line("fatal: ", t1, t2); }
void OnInternal(const char* text, const char* module, int line) {
    std::string where = std::string(module) + ":" + std::to_string(line);
    Line("internal error: ", *text ? text : "(no text)", where.c_str());
}
const ReportBackend kBackend = {OnError, OnFatal, OnInternal};
// What a load could not keep is said, but the conversion goes on.
void OnWarning(const char* text) { Line("warning: ", text, ""); }

const char kUsageText[] =
    "usage: wrenconv [--backup] IN OUT\n"
    "       wrenconv --dump IN\n"
    "       wrenconv --zol PROGRAM.ZOL [--from M:B:T] [--thru M:B:T] [--tracks LIST] IN OUT\n"
    "       wrenconv [--zol PROGRAM.ZOL ...] --out-dir DIR IN...\n"
    "Converts songs between WRENPRO work files (.wrk) and Standard MIDI Files (.mid),\n"
    "chosen by each file's extension in either case (a backup NAME.wrk.BAK or\n"
    "NAME.mid.BAK is of the kind of NAME), prints a song as text, or runs a\n"
    "ZOL program over songs as the sequencer's Run ZOL program does.\n"
    "  --backup         keep the file OUT replaces as OUT.BAK, as the sequencer does\n"
    "  --dump           print the song: timebase, settings, tempo and meter maps, tracks\n"
    "                   with their events, banks, regions and comments\n"
    "  --zol PROGRAM    run the program over the song before it is written\n"
    "  --from M:B:T     the program's From (default: the song's own; a MIDI file: 1:1:0)\n"
    "  --thru M:B:T     the program's Thru (default: the song's own; a MIDI file: its end)\n"
    "  --tracks LIST    the tracks it visits, as 1,3,5-8 (default: the selected and the\n"
    "                   current track; a MIDI file: all)\n"
    "  --out-dir DIR    write each IN to DIR under its own name; go on after a failure\n"
    "  --from-format F  read IN as F (wrk or mid), whatever its name\n"
    "  --to-format F    write OUT as F; with --out-dir, the new extension\n"
    "  --               the end of the options\n"
    "  -                as IN or OUT: standard input or output\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "Exit status: 0 done, 1 wrong command line, 2 a file cannot be read, 3 an output\n"
    "cannot be written, 4 the program stopped with an error (nothing written).\n"
    "Example: wrenconv --zol transpose.zol --out-dir up/ songs/*.wrk\n";

int UsageError(const std::string& why) {
    std::fprintf(stderr, "wrenconv: %s\n%s", why.c_str(), kUsageText);
    return kUsage;
}

enum Kind { kUnknown, kWork, kMidi };

// A backup (NAME.EXT.BAK) is of the kind of NAME.EXT.
Kind KindOf(const char* path) {
    std::string ext = KindExtension(path);
    if (strcasecmp(ext.c_str(), "wrk") == 0) return kWork;
    if (strcasecmp(ext.c_str(), "mid") == 0 || strcasecmp(ext.c_str(), "midi") == 0) return kMidi;
    return kUnknown;
}

Kind FormatNamed(const char* name) {
    if (strcasecmp(name, "wrk") == 0) return kWork;
    if (strcasecmp(name, "mid") == 0 || strcasecmp(name, "midi") == 0) return kMidi;
    return kUnknown;
}

bool IsPipe(const char* name) { return std::strcmp(name, "-") == 0; }

// The first bytes of a song file.
struct Head {
    uint8_t b[14] = {};
    ssize_t n = 0;
};

Head ReadHead(const char* path) {
    Head h;
    int fd = OpenReadFile(path);
    if (fd >= 0) {
        h.n = ::read(fd, h.b, sizeof h.b);
        ::close(fd);
    }
    return h;
}

// What the content says the file is.
Kind Sniff(const Head& h) {
    if (h.n >= 4 && std::memcmp(h.b, "MThd", 4) == 0) return kMidi;
    if (h.n >= 9 && std::memcmp(h.b, "WRENFOLD\x1A", 9) == 0) return kWork;
    if (h.n >= 1 && (h.b[0] == 0x10 || h.b[0] == 0x11)) return kWork;  // the first release's files
    return kUnknown;
}

// What the file says it is, for the first line of the dump.
std::string Header(const char* path) {
    Head h = ReadHead(path);
    const uint8_t* b = h.b;
    char s[96];
    if (h.n >= 11 && std::memcmp(b, "WRENFOLD\x1A", 9) == 0)
        std::snprintf(s, sizeof s, "file work-file version 0x%04X", b[9] | (b[10] << 8));
    else if (h.n >= 14 && std::memcmp(b, "MThd", 4) == 0)
        std::snprintf(s, sizeof s, "file midi-file format %u tracks %u division %u", (b[8] << 8) | b[9],
                      (b[10] << 8) | b[11], (b[12] << 8) | b[13]);
    else if (h.n >= 1 && (b[0] == 0x10 || b[0] == 0x11))
        std::snprintf(s, sizeof s, "file work-file release %s", b[0] == 0x10 ? "1.0" : "1.1");
    else
        std::snprintf(s, sizeof s, "file unknown");
    return s;
}

// ---- the command line ----

// A time given on the command line, turned into a tick by the song's meter.
struct TimeArg {
    bool given = false;
    uint32_t measure = 1, beat = 1, tick = 0;
};

struct Options {
    bool backup = false;
    bool dump = false;
    const char* zol = nullptr;
    TimeArg from, thru;
    bool tracksGiven = false;
    std::vector<int> tracks;  // from 0
    const char* outDir = nullptr;
    Kind fromFormat = kUnknown, toFormat = kUnknown;
    std::vector<const char*> files;
};

// "1,3,5-8" as track numbers from 0; false for anything else.
bool ReadTrackList(const char* text, std::vector<int>* out) {
    out->clear();
    const char* p = text;
    for (;;) {
        char* end;
        long a = std::strtol(p, &end, 10);
        if (end == p || *p == '-' || *p == '+' || a < 1 || a > kTracks) return false;
        long b = a;
        if (*end == '-') {
            p = end + 1;
            b = std::strtol(p, &end, 10);
            if (end == p || *p == '-' || *p == '+' || b < a || b > kTracks) return false;
        }
        for (long t = a; t <= b; ++t) out->push_back(int(t - 1));
        if (*end == 0) return true;
        if (*end != ',') return false;
        p = end + 1;
    }
}

// Works through the arguments; a message and kUsage for a wrong command line.
int ParseArguments(int argc, char** argv, Options* o) {
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!options || a == "-" || a.rfind("-", 0) != 0) {
            o->files.push_back(argv[i]);
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        // --name=value or --name value
        const char* inlineValue = nullptr;
        size_t eq = a.find('=');
        if (eq != std::string::npos) {
            inlineValue = argv[i] + eq + 1;
            a.erase(eq);
        }
        auto take = [&](const char** out) {
            if (inlineValue)
                *out = inlineValue;
            else if (i + 1 < argc)
                *out = argv[++i];
            else
                return false;
            return true;
        };
        const char* v = nullptr;
        if (a == "--backup" && !inlineValue) {
            o->backup = true;
        } else if (a == "--dump" && !inlineValue) {
            o->dump = true;
        } else if (a == "--zol") {
            if (!take(&o->zol)) return UsageError("--zol needs a program file");
        } else if (a == "--from" || a == "--thru") {
            TimeArg& t = a == "--from" ? o->from : o->thru;
            if (!take(&v) || !ReadMbtText(v, &t.measure, &t.beat, &t.tick))
                return UsageError(a + " needs a time as M:B:T (measure and beat from 1)");
            t.given = true;
        } else if (a == "--tracks") {
            if (!take(&v) || !ReadTrackList(v, &o->tracks))
                return UsageError("--tracks needs a list of tracks from 1 to 256, as 1,3,5-8");
            o->tracksGiven = true;
        } else if (a == "--out-dir") {
            if (!take(&o->outDir) || !*o->outDir) return UsageError("--out-dir needs a folder");
        } else if (a == "--from-format" || a == "--to-format") {
            Kind& k = a == "--from-format" ? o->fromFormat : o->toFormat;
            if (!take(&v) || (k = FormatNamed(v)) == kUnknown) return UsageError(a + " needs wrk or mid");
        } else {
            return UsageError("unknown option " + std::string(argv[i]));
        }
    }
    if (o->dump && (o->zol || o->outDir || o->backup || o->toFormat))
        return UsageError("--dump takes no other option but --from-format");
    if (!o->zol && (o->from.given || o->thru.given || o->tracksGiven))
        return UsageError("--from, --thru and --tracks go with --zol");
    size_t want = o->dump || o->outDir ? 1 : 2;
    if (o->outDir ? o->files.empty() : o->files.size() != want)
        return UsageError(o->dump ? "--dump takes one file" : o->outDir ? "no file to convert" : "give IN and OUT");
    if (o->outDir)
        for (const char* f : o->files)
            if (IsPipe(f)) return UsageError("--out-dir takes files, not standard input");
    return kDone;
}

// ---- reading and writing ----

// A pipe's whole content in a file of its own, so that it loads as a file
// does: a memory file, named through /proc.
bool CopyStdinToMemory(std::string* path, Kind* sniffed) {
    int fd = memfd_create("wrenconv-stdin", MFD_CLOEXEC);
    if (fd < 0) {
        Line("", "Cannot read", std::strerror(errno));
        return false;
    }
    char buf[65536];
    Head h;
    for (;;) {
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Line("", "Cannot read", std::strerror(errno));
            return false;
        }
        if (n == 0) break;
        if (h.n < ssize_t(sizeof h.b)) {
            size_t k = std::min(size_t(n), sizeof h.b - size_t(h.n));
            std::memcpy(h.b + h.n, buf, k);
            h.n += ssize_t(k);
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(fd, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                Line("", "Cannot read", std::strerror(errno));
                return false;
            }
            done += w;
        }
    }
    *sniffed = Sniff(h);
    *path = "/proc/self/fd/" + std::to_string(fd);  // left open for the rest of the run
    return true;
}

// Loads IN; *kind gets the format it was read as.
bool LoadInput(const char* in, Kind asked, Kind* kind, std::string* dumpHeader) {
    std::string path = in;
    Kind k = asked;
    if (IsPipe(in)) {
        gFile = kStdin;
        Kind sniffed;
        if (!CopyStdinToMemory(&path, &sniffed)) return false;
        if (k == kUnknown) k = sniffed;
        if (k == kUnknown) {
            Line("", "unknown file type", "use --from-format wrk or mid");
            return false;
        }
    } else {
        gFile = in;
        if (k == kUnknown) k = KindOf(in);
        if (k == kUnknown) {
            Line("", "unknown file type", "use .wrk or .mid");
            return false;
        }
    }
    *kind = k;
    if (dumpHeader) *dumpHeader = Header(path.c_str());
    return LoadSongFileAs(path.c_str(), k == kMidi);
}

// Copies a finished file to standard output.
bool CopyToStdout(int fd) {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(1, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return false;
            done += w;
        }
    }
    return true;
}

// Standard output gets the song written whole to a private folder first, so
// that a failed save sends nothing at all.
bool SaveToStdout(Kind kind) {
    gFile = kStdout;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/wrenconv.XXXXXX";
    if (!mkdtemp(dir.data())) {
        Line("", "Cannot save", std::strerror(errno));
        return false;
    }
    std::string path = dir + (kind == kMidi ? "/out.mid" : "/out.wrk");
    bool ok = SaveSongFileAs(path.c_str(), kind == kMidi);
    int fd = ok ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
    if (!ok) return false;
    bool sent = fd >= 0 && CopyToStdout(fd);
    int err = errno;
    if (fd >= 0) ::close(fd);
    if (!sent) Line("", "Cannot save", std::strerror(err));
    return sent;
}

// ---- the program's run ----

// From, Thru and the tracks a run visits: the options, else the song's own
// (a MIDI file keeps none: the whole song, every track).
void SetRunRange(const Options& o, Kind kind) {
    if (kind == kMidi) {
        SetFrom(0);
        SetThru(gSong.endTime);
        if (!o.tracksGiven)
            SelectAll(true);
    }
    if (o.tracksGiven) {
        SelectAll(false);
        for (int t : o.tracks) SetSelected(t, true);
        gCurrentTrack = o.tracks.front();  // the current track is always visited
    }
    if (o.from.given) SetFrom(MbtToTicks(gMeterMap, o.from.measure, o.from.beat, o.from.tick));
    if (o.thru.given) SetThru(MbtToTicks(gMeterMap, o.thru.measure, o.thru.beat, o.thru.tick));
    RecountSelected();
}

// ---- one song ----

int ConvertOne(const Options& o, const char* in, const char* out, const std::string* program) {
    Kind outKind = o.toFormat;
    if (outKind == kUnknown && !IsPipe(out)) {
        outKind = KindOf(out);
        if (outKind == kUnknown) {
            gFile = out;
            Line("", "unknown file type", "use .wrk or .mid");
            return kCannotWrite;
        }
    }
    Kind inKind;
    gCurrentTrack = 0;
    if (!LoadInput(in, o.fromFormat, &inKind, nullptr)) return kCannotRead;
    if (program) {
        SetRunRange(o, inKind);
        UseStreamZolHost("wrenconv: " + gFile + ": ", o.zol);
        ZolOutcome r = ZolRunProgram(program->data(), program->size());
        SetZolHost(nullptr);
        if (r.code != kZolOk) {
            Line("", "not written: the program stopped with an error", "");
            return kProgramFailed;
        }
    }
    if (outKind == kUnknown) outKind = inKind;
    if (IsPipe(out)) return SaveToStdout(outKind) ? kDone : kCannotWrite;
    gFile = out;
    return SaveSongFileAs(out, outKind == kMidi, o.backup) ? kDone : kCannotWrite;
}

int Dump(const Options& o) {
    Kind kind;
    std::string header;
    if (!LoadInput(o.files[0], o.fromFormat, &kind, &header)) return kCannotRead;
    DumpSong(stdout, header.c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        gFile = "";
        Line("", "cannot write the dump", std::strerror(errno));
        return kCannotWrite;
    }
    return kDone;
}

// The name IN gets in the output folder: its own, with the extension of
// --to-format when one is given.
std::string OutDirName(const Options& o, const char* in) {
    const char* slash = std::strrchr(in, '/');
    std::string base = slash ? slash + 1 : in;
    if (o.toFormat != kUnknown) {
        size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot > 0) base.erase(dot);
        base += o.toFormat == kMidi ? ".mid" : ".wrk";
    }
    std::string dir = o.outDir;
    if (dir.back() != '/') dir += '/';
    return dir + base;
}

}  // namespace

int main(int argc, char** argv) {
    SetReportBackend(&kBackend);
    SafeFileCatchSignals();
    SetFileWarningHook(OnWarning);
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsageText, stdout);
        return kDone;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", kVersion);
        return kDone;
    }
    Options o;
    if (int r = ParseArguments(argc, argv, &o)) return r;
    if (!initHeap(1, kDefaultArenaParas, 0)) {
        Line("", "Not enough memory", "");
        return kCannotRead;
    }
    StartSongData();
    if (o.dump) return Dump(o);
    std::string program;
    if (o.zol) {
        gFile = o.zol;
        if (!ReadZolFile(o.zol, &program)) return kCannotRead;
    }
    const std::string* run = o.zol ? &program : nullptr;
    if (!o.outDir) return ConvertOne(o, o.files[0], o.files[1], run);
    struct stat st;
    errno = 0;
    if (::stat(o.outDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        gFile = o.outDir;
        Line("", "Cannot write to the folder", errno ? std::strerror(errno) : "Not a directory");
        return kCannotWrite;
    }
    int worst = kDone;
    for (const char* in : o.files) {
        std::string out = OutDirName(o, in);
        int r = ConvertOne(o, in, out.c_str(), run);
        if (r > worst) worst = r;
    }
    return worst;
}
