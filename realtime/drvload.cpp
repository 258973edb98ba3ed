// Driver file loading: dlopen, header checks, the kept image and its
// parameter list.  Everything here runs in the foreground at start-up or in
// the setup program.
#include "realtime/drvload.h"

#include "shell/findfile.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "platform/readfile.h"
#include "platform/safefile.h"

namespace {

// The program's two drivers as loaded (or the images it uses instead).
LoadedDriver gMidiDriver;
LoadedDriver gTimerDriver;

std::string gDetail;
std::string gDriverWriteTarget;  // the file the last WriteDriverImage wrote or tried

// Carries the question into the dl_iterate_phdr callback and the answer out; offset starts at -1
// and stays so when no segment matches.
struct SegmentSearch {
    uintptr_t base;
    uintptr_t addr;
    long offset;
};

// Finds the file offset of an address inside a loaded object from the
// object's program headers.
int FindSegment(struct dl_phdr_info* info, size_t, void* data) {
    auto* s = static_cast<SegmentSearch*>(data);
    // Returning 0 makes dl_iterate_phdr go on to the next object; only the one loaded at our base
    // is examined.
    if (info->dlpi_addr != s->base) return 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        uintptr_t vaddr = s->addr - s->base;
        // Bounded by p_filesz, not the size in memory: bytes past it are zero-filled at load and
        // have no place in the file.
        if (vaddr >= ph.p_vaddr && vaddr < ph.p_vaddr + ph.p_filesz) {
            // With p_vaddr 0x3000 and p_offset 0x2000, an image at vaddr 0x3040 lies at file
            // offset 0x2040.
            s->offset = static_cast<long>(ph.p_offset + (vaddr - ph.p_vaddr));
            return 1;
        }
    }
    return 0;
}

// Asks the loader for the object's load base, then searches that object's segments for the image.
// Gives -1 when either step fails.
long ImageFileOffset(void* handle, void* image) {
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return -1;
    SegmentSearch s{map->l_addr, reinterpret_cast<uintptr_t>(image), -1};
    dl_iterate_phdr(FindSegment, &s);
    return s.offset;
}

// Succeeds only when all size bytes were read; a file that ends early counts as a failure, though
// out has been overwritten by then.
bool ReadFileBytes(const std::string& path, long offset, size_t size, std::string& out) {
    int fd = OpenReadFile(path.c_str());
    if (fd < 0) return false;
    out.assign(size, '\0');
    ssize_t got = pread(fd, out.data(), size, offset);
    close(fd);
    return got == static_cast<ssize_t>(size);
}

char* MidiText() {
    if (!gMidiDriver.image) return nullptr;
    return static_cast<MidiDriverImage*>(gMidiDriver.image)->text.data();
}

// The parameter text in the copy of the image read from disk, which WriteDriverImage puts back;
// null when the image has no place in a file.
char* FileText() {
    if (gMidiDriver.fileOffset < 0) return nullptr;
    return gMidiDriver.fileBytes.data() + offsetof(MidiDriverImage, text);
}

// A malformed list counts as no parameters, so callers can use the result directly as a bound on
// their index.
int ScanParams(DriverParamRef* refs) {
    char* text = MidiText();
    if (!text) return 0;
    int n = ScanDriverParams(text, kDriverTextSize, refs);
    return n < 0 ? 0 : n;
}

// Ports are stored one less than their number, so 0x21 means 2 outputs and 3 inputs. A timer gets
// zeros here, its port byte having no meaning; its flags are read from the header itself by
// TimerDriverFlags.
void TakeHeader(LoadedDriver& d) {
    auto* h = static_cast<DriverHeader*>(d.image);
    d.flags = d.midi ? h->flags : 0;
    d.outPorts = d.midi ? static_cast<uint8_t>((h->ports & 0x0F) + 1) : 0;
    d.inPorts = d.midi ? static_cast<uint8_t>((h->ports >> 4) + 1) : 0;
}

bool HeaderIsGood(const void* image, bool midi, std::string* why) {
    auto* h = static_cast<const DriverHeader*>(image);
    if (memcmp(h->signature, midi ? "IPD" : "ITD", 3) != 0) {
        *why = "wrong signature";
        return false;
    }
    // Only the high nibble decides: 0x13 is accepted, 0x20 refused.
    if ((h->version >> 4) != 1) {
        *why = "unsupported version";
        return false;
    }
    return true;
}

}  // namespace

std::string FindDriverFile(const char* name) {
    // $WREN_DRIVER_DIR first (an installation's or a test's own drivers),
    // then the program's file search.  The current folder is not searched:
    // a song folder must never supply code that the program loads.
    char path[PATH_MAX];
    if (const char* env = getenv("WREN_DRIVER_DIR"))
        if (*env && FindFileInFolder(env, name, path, sizeof path)) return path;
    if (FindProgramFile(name, path, sizeof path)) return path;
    return "";
}

bool LoadDriverFile(const char* path, bool midi, LoadedDriver& out, std::string* why) {
    out = LoadedDriver{};
    out.midi = midi;
    out.path = path;
    // RTLD_NOW makes an unresolved function fail here rather than at its first call during play.
    // RTLD_LOCAL keeps each driver's symbols to itself, as both files export the same image name.
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        *why = dlerror();
        return false;
    }
    void* image = dlsym(h, "wren_driver_image");
    if (!image) {
        *why = "no driver image";
        dlclose(h);
        return false;
    }
    if (!HeaderIsGood(image, midi, why)) {
        dlclose(h);
        return false;
    }
    // The handle is stored only once the header has passed; the failures above close it
    // themselves, so UnloadDrivers has nothing left to close for them.
    out.handle = h;
    out.image = image;
    TakeHeader(out);
    if (midi) {
        out.fileOffset = ImageFileOffset(h, image);
        // The bytes are read from disk because the image in memory cannot be written back: its
        // entry table holds addresses adjusted at load. For the same reason only the header, which
        // has no pointers, is compared to confirm that the offset is right.
        if (out.fileOffset < 0 ||
            !ReadFileBytes(path, out.fileOffset, sizeof(MidiDriverImage), out.fileBytes) ||
            memcmp(out.fileBytes.data(), image, sizeof(DriverHeader)) != 0) {
            *why = "driver image not found in the file";
            dlclose(h);
            out = LoadedDriver{};
            return false;
        }
    }
    return true;
}

bool LoadDrivers() {
    UnloadDrivers();
    gDetail.clear();
    std::string midiPath = FindDriverFile("MIDIPORT.DRV");
    std::string timerPath = FindDriverFile("TIMER.DRV");
    // Stays as the reason when a search came back empty, since the && chain below then never
    // reaches a load that would replace it.
    std::string why = "not found";
    bool ok = !midiPath.empty() && !timerPath.empty() &&
              LoadDriverFile(midiPath.c_str(), true, gMidiDriver, &why) &&
              LoadDriverFile(timerPath.c_str(), false, gTimerDriver, &why);
    if (!ok) {
        gDetail = why;
        // Both drivers or neither: a MIDI driver that loaded is dropped again when the timer
        // fails.
        UnloadDrivers();
        ReportError("Cannot find MIDIPORT.DRV and/or TIMER.DRV drivers", "");
    }
    return ok;
}

// Entry tables and parameter labels handed out earlier point into the images, so they must not be
// used after this.
void UnloadDrivers() {
    for (LoadedDriver* d : {&gMidiDriver, &gTimerDriver}) {
        if (d->handle) dlclose(d->handle);
        *d = LoadedDriver{};
    }
}

void UseDriverImages(MidiDriverImage* midi, TimerDriverImage* timer) {
    UnloadDrivers();
    gMidiDriver.midi = true;
    gMidiDriver.image = midi;
    gMidiDriver.path = "(built in)";
    TakeHeader(gMidiDriver);
    gTimerDriver.image = timer;
    gTimerDriver.path = "(built in)";
}

bool UseDriverFile(const char* path, bool midi, std::string* why) {
    return LoadDriverFile(path, midi, midi ? gMidiDriver : gTimerDriver, why);
}

const LoadedDriver& LoadedMidiDriver() { return gMidiDriver; }
const LoadedDriver& LoadedTimerDriver() { return gTimerDriver; }

uint8_t MidiDriverFlags() { return gMidiDriver.flags; }

uint8_t TimerDriverFlags() { return static_cast<const DriverHeader*>(gTimerDriver.image)->flags; }

// Reads the live header again instead of trusting the counts taken at load, and brings those kept
// counts into line with it.
void TakeDriverPorts(int* outPorts, int* inPorts) {
    auto* header = static_cast<const DriverHeader*>(gMidiDriver.image);
    *outPorts = (header->ports & 0x0F) + 1;
    *inPorts = (header->ports >> 4) + 1;
    gMidiDriver.outPorts = static_cast<uint8_t>(*outPorts);
    gMidiDriver.inPorts = static_cast<uint8_t>(*inPorts);
}

const std::string& DriverLoadDetail() { return gDetail; }

const MidiEntries* MidiDriverEntries() {
    if (!gMidiDriver.image) return nullptr;
    return &static_cast<MidiDriverImage*>(gMidiDriver.image)->entries;
}

const TimerEntries* TimerDriverEntries() {
    if (!gTimerDriver.image) return nullptr;
    return &static_cast<TimerDriverImage*>(gTimerDriver.image)->entries;
}

namespace {
// The name entry's whole text, or null.
const char* NameEntryText() {
    const MidiEntries* e = MidiDriverEntries();
    if (!e || !(gMidiDriver.flags & kHasNameEntry) || !e->name) return nullptr;
    // Starts null so that an entry which sets nothing is treated like a missing one.
    const char* name = nullptr;
    e->name(&name);
    return name;
}
std::string gNameLine;
}  // namespace

// Gives the first line only: "Synth\nPlays aloud" yields "Synth". The cut line is kept in
// gNameLine, so the pointer holds only until a later call rebuilds it.
const char* DriverInterfaceName() {
    const char* text = NameEntryText();
    if (!text) return "PS/1";
    const char* nl = std::strchr(text, '\n');
    if (!nl) return text;
    gNameLine.assign(text, size_t(nl - text));
    return gNameLine.c_str();
}

// Points just past the first newline of the driver's own text, or to an empty string when there is
// no second line.
const char* DriverNote() {
    const char* text = NameEntryText();
    const char* nl = text ? std::strchr(text, '\n') : nullptr;
    return nl ? nl + 1 : "";
}

namespace {
// Looks at the live header, not the flags copied at load, because the driver may set the bit at
// any time after install. The acquire load lets what the driver wrote before a releasing store of
// the bit be seen with it.
bool Lost(const LoadedDriver& d) {
    if (!d.image) return false;
    auto* header = static_cast<DriverHeader*>(d.image);
    return __atomic_load_n(&header->flags, __ATOMIC_ACQUIRE) & kInterfaceLost;
}
}  // namespace

bool DriverInterfaceLost() { return Lost(gMidiDriver) || Lost(gTimerDriver); }

// The MIDI driver's note wins when both drivers are lost. A timer needs both the flag and a
// non-null entry before its note is called.
const char* DriverLostNote() {
    if (Lost(gMidiDriver)) return DriverNote();
    const TimerEntries* t = TimerDriverEntries();
    if (!Lost(gTimerDriver) || !t || !t->note) return "";
    // A timer's flags are read where the kernel reads them, in its header.
    if (static_cast<const DriverHeader*>(gTimerDriver.image)->flags & kTimerNote) return t->note();
    return "";
}

namespace {
// The one gate for the shared transport: null without a timer, after the timer is lost, or when
// the flag or either entry is absent. DriverTransportQuery then answers -1 and DriverTransportMove
// does nothing.
const TimerEntries* TransportEntries() {
    const TimerEntries* t = TimerDriverEntries();
    if (!t || !gTimerDriver.image || Lost(gTimerDriver)) return nullptr;
    if (!(static_cast<const DriverHeader*>(gTimerDriver.image)->flags & kTimerTransport)) return nullptr;
    return t->transportQuery && t->transportMove ? t : nullptr;
}
}  // namespace

bool DriverHasTransport() { return TransportEntries() != nullptr; }

int DriverTransportQuery(uint64_t* micros) {
    const TimerEntries* t = TransportEntries();
    return t ? t->transportQuery(micros) : -1;
}

void DriverTransportMove(int roll, uint64_t micros) {
    if (const TimerEntries* t = TransportEntries()) t->transportMove(roll, micros);
}

bool TakeDriverPeerNews() {
    if (!gMidiDriver.image) return false;
    auto* header = static_cast<DriverHeader*>(gMidiDriver.image);
    // Clears and tests the bit in one atomic step, so each piece of news is taken once and a
    // kInterfaceLost set at the same moment is not overwritten by a stale byte.
    return __atomic_fetch_and(&header->flags, uint8_t(~kPeerNews), __ATOMIC_ACQ_REL) & kPeerNews;
}

int DriverParamCount() {
    DriverParamRef refs[kMaxDriverParams];
    return ScanParams(refs);
}

// The label points into the loaded image; an index out of range gives an empty string, which
// DriverParamIsHex can search like any other.
const char* DriverParamLabel(int i) {
    DriverParamRef refs[kMaxDriverParams];
    int n = ScanParams(refs);
    return i >= 0 && i < n ? refs[i].label : "";
}

bool DriverParamIsHex(int i) { return strstr(DriverParamLabel(i), "hex") != nullptr; }

// Returns 0 for an index out of range, which cannot be told from a stored 0; check against
// DriverParamCount first where it matters.
uint16_t DriverParamGet(int i) {
    DriverParamRef refs[kMaxDriverParams];
    int n = ScanParams(refs);
    return i >= 0 && i < n ? DriverParamValue(MidiText(), refs[i]) : 0;
}

void DriverParamSet(int i, uint16_t value) {
    DriverParamRef refs[kMaxDriverParams];
    int n = ScanParams(refs);
    if (i < 0 || i >= n) return;
    SetDriverParamValue(MidiText(), refs[i], value);
    // The live image serves the driver's next install, the file copy the next WriteDriverImage.
    // Offsets found in one fit the other, because setting a value changes two bytes in place and
    // never moves a label.
    if (char* file = FileText()) SetDriverParamValue(file, refs[i], value);
}

const std::string& DriverWriteTarget() { return gDriverWriteTarget; }

// Saves the edited parameters into a whole driver file. On false, errno tells why and
// DriverWriteTarget names the file concerned.
bool WriteDriverImage() {
    // Set before anything can fail, so an early error names the loaded file; it changes to the
    // real target once that is known.
    gDriverWriteTarget = gMidiDriver.path;
    if (gMidiDriver.fileOffset < 0) {
        errno = EINVAL;
        return false;
    }
    const char* path = gMidiDriver.path.c_str();
    // A driver the user may not replace (an installed one) stays as it is;
    // the changed copy goes to the user's own folder, which the search
    // looks in before the installed folders.
    char target[PATH_MAX];
    if (!PlaceForWriting(path, "MIDIPORT.DRV", target, sizeof target, true)) return false;
    gDriverWriteTarget = target;
    // The whole file is written anew beside the old one and renamed over
    // it, so a failure at any point leaves the driver that loads.
    std::string file;
    // Reads the loaded file, not target, which may be a copy that does not exist yet.
    FILE* in = OpenReadStream(path);
    if (!in) return false;
    char chunk[8192];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) file.append(chunk, n);
    // A read error ends the loop just as the end of the file does, so it must be asked for before
    // the stream is closed.
    bool readOk = !std::ferror(in);
    std::fclose(in);
    const std::string& bytes = gMidiDriver.fileBytes;
    size_t at = static_cast<size_t>(gMidiDriver.fileOffset);
    // The file may have been replaced by a shorter one since it was loaded; without this check the
    // replace below could run past its end.
    if (!readOk || at + bytes.size() > file.size()) {
        errno = EIO;
        return false;
    }
    // Puts back exactly as many bytes as it takes out, so the file keeps its length and everything
    // after the image keeps its offset.
    file.replace(at, bytes.size(), bytes);
    SafeFile f;
    bool ok = SafeWriteBegin(&f, target) && SafeWrite(&f, file.data(), file.size()) && SafeWriteCommit(&f);
    // Set last, from the error kept in f, so the caller sees the cause of the failed step, or 0 on
    // success.
    errno = ok ? 0 : f.error;
    return ok;
}
