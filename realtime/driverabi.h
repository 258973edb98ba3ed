// The layout of a driver file image, shared by the drivers and the loader.
//
// A driver file (MIDIPORT.DRV, TIMER.DRV) is a shared object that exports one
// image named `wren_driver_image`.  The image begins with an 8-byte header:
//
//   0  3  "IPD" (MIDI driver) or "ITD" (timer driver)
//   3  1  version; the high nibble must be 1
//   4  1  MIDI only: low nibble = output ports - 1, high nibble = input ports - 1
//   5  1  MIDI only: bit 0 = entry 7 present, bit 1 = entry 6 present
//
// The entry table follows at offset 8, then the interface name (NUL-ended)
// and, directly after it, the parameter list: up to 16 entries, each a
// NUL-ended label followed by a 16-bit little-endian value; an empty label
// ends the list.  A label containing "hex" marks a value shown in
// hexadecimal.  The setup program edits these values and writes them back
// into the file, so a driver reads its settings from its own image at
// install time, never from constants.
//
// Entry contracts.  MIDI driver: 0 install(input routine, work area, length)
// -> non-zero on success; the driver calls the input routine from its own
// input thread whenever input arrives, and the routine calls read() until it
// returns -1.  1 remove().  3 send(port, b1, b2, b3) with -1 for an absent
// byte and port -1 for every port.  5 read() -> -1 no input, -2 error, else
// the data byte | input port << 8.  6 name(&text): the interface name; a
// driver may add a newline and one line of note for the user (how it runs,
// for example where its sound goes), which the program shows once on the
// message line.  7 smpte(on).  Entries 2
// and 4 are not used.  Timer driver: 0 install(timer routine, work area,
// length 384) -> non-zero on success; the driver's thread calls the routine
// with the number of periods elapsed since the last call.  1 remove() (joins
// the thread).  2 period() -> the period in microseconds.  3 start(),
// 4 stop().
//
// Held sends.  A MIDI driver whose header flags have kHoldsSends may keep
// what entry 3 is sent and hand it all on at once (one clock reading, one
// write to the system) when entry 3 is called with port kHandOverPort (the
// bytes -1).  The program makes that call after the last message of each
// moment: everything one run of the timer or input routine sends, or one
// call of the foreground's.  Without the flag every send goes out as it is
// made.
//
// Deadline timers.  A timer driver whose header flags (byte 5) have
// kTimerDeadline set also has entries 5 to 7, and the kernel installs it
// through entry 5 instead of entry 0:
//   5 installDeadline(deadline routine, work area, length 384) -> non-zero
//     on success, 0 to be installed through entry 0 after all (a period
//     timer).  Once started, the driver's thread calls the routine with its
//     clock (nanoseconds, monotonic); the routine runs everything due up to
//     then and answers the clock value at which it wants its next call, or
//     kNoDeadline for none.  The thread sleeps until that moment (absolute,
//     never rounded to a period) or until entry 7 is called, and then calls
//     the routine again.  A routine may be called early; it then does
//     nothing and answers the same deadline.
//   6 now() -> the driver's clock in nanoseconds, callable from any thread.
//   7 wake(): from any thread: the routine is called again as soon as
//     possible (the kernel calls it when its next deadline moved earlier).
// period() still gives a period: the time-code clock steps by it.
//
// A shared transport.  A timer driver whose header flags have
// kTimerTransport set (the JACK timer) also has entries 9 and 10, both for
// the foreground only:
//   9 transportQuery(&micros) -> 1 when the shared transport rolls, 0 when
//     it stands, -1 when there is none (the server went away); micros gets
//     its position in microseconds from its start.  Never blocks: the
//     driver keeps the state its own clock thread last read.
//   10 transportMove(roll, micros): moves the shared transport to the
//     position, then starts it (roll 1), stops it (roll 0) or leaves it as
//     it runs (roll -1: a locate only).
#pragma once

#include <pthread.h>
#include <sched.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

constexpr int kDriverTextSize = 512;   // name plus parameter list
constexpr int kMaxDriverParams = 16;

using InputRoutine = void (*)();
using TimerRoutine = void (*)(unsigned periods);
using DeadlineRoutine = int64_t (*)(int64_t now);   // -> clock value of the next call

constexpr int64_t kNoDeadline = INT64_MAX;

struct DriverHeader {
    char signature[3];
    uint8_t version;
    uint8_t ports;   // MIDI: out - 1 | (in - 1) << 4
    uint8_t flags;   // MIDI: bit 0 entry 7, bit 1 entry 6
    uint8_t reserved[2];
};
static_assert(sizeof(DriverHeader) == 8);

constexpr uint8_t kHasSmpteEntry = 0x01;
constexpr uint8_t kHasNameEntry = 0x02;
constexpr uint8_t kHoldsSends = 0x08;   // MIDI header: sends wait for kHandOverPort
constexpr int kHandOverPort = -2;
constexpr uint8_t kTimerDeadline = 0x01;   // timer header: entries 5..7 present
constexpr uint8_t kTimerNote = 0x02;       // timer header: entry 8 present
constexpr uint8_t kTimerTransport = 0x04;  // timer header: entries 9 and 10 present
// Set by a driver (MIDI or timer), at any time after its install, in the
// live image's header flags when its interface or clock has gone (a sound
// server that quit): the program then stops the transport, says the
// driver's note (a MIDI driver's name entry, a timer's entry 8) and goes on
// without play and record.
constexpr uint8_t kInterfaceLost = 0x80;
// Set by a MIDI driver when a peer port connected to one of its ports went
// away (a keyboard unplugged): the program clears it and says the name
// entry's note, once, on the message line, and goes on.
constexpr uint8_t kPeerNews = 0x40;

struct MidiEntries {
    int (*install)(InputRoutine input, void* work, uint16_t length);
    void (*remove)();
    void (*unused2)();
    void (*send)(int port, int b1, int b2, int b3);
    void (*unused4)();
    int (*read)();
    void (*name)(const char** text);
    void (*smpte)(int on);
};

struct TimerEntries {
    int (*install)(TimerRoutine routine, void* work, uint16_t length);
    void (*remove)();
    uint16_t (*period)();
    void (*start)();
    void (*stop)();
    // Deadline timers only (kTimerDeadline); null in a period timer.
    int (*installDeadline)(DeadlineRoutine routine, void* work, uint16_t length) = nullptr;
    int64_t (*now)() = nullptr;
    void (*wake)() = nullptr;
    // kTimerNote only: why the timer stopped once kInterfaceLost is set
    // ("" otherwise).
    const char* (*note)() = nullptr;
    // kTimerTransport only: the shared transport (see above).
    int (*transportQuery)(uint64_t* micros) = nullptr;
    void (*transportMove)(int roll, uint64_t micros) = nullptr;
};

struct MidiDriverImage {
    DriverHeader header;
    MidiEntries entries;
    std::array<char, kDriverTextSize> text;
};

struct TimerDriverImage {
    DriverHeader header;
    TimerEntries entries;
    std::array<char, kDriverTextSize> text;
};

static_assert(offsetof(MidiDriverImage, entries) == 8);
static_assert(offsetof(TimerDriverImage, entries) == 8);

struct DriverParamInit {
    const char* label;
    uint16_t value;
};

// Builds the name and parameter list at compile time.
template <size_t N>
constexpr std::array<char, kDriverTextSize> DriverText(const char* name,
                                                       const DriverParamInit (&params)[N]) {
    std::array<char, kDriverTextSize> out{};
    size_t at = 0;
    auto put = [&](const char* s) {
        while (*s) out[at++] = *s++;
        out[at++] = 0;
    };
    put(name);
    for (size_t i = 0; i < N; i++) {
        put(params[i].label);
        out[at++] = static_cast<char>(params[i].value & 0xFF);
        out[at++] = static_cast<char>(params[i].value >> 8);
    }
    out[at++] = 0;   // empty label ends the list
    return out;
}

constexpr std::array<char, kDriverTextSize> DriverText(const char* name) {
    std::array<char, kDriverTextSize> out{};
    size_t at = 0;
    while (*name) out[at++] = *name++;
    out[at++] = 0;
    out[at++] = 0;
    return out;
}

// One parameter found in a text block: where its value bytes are.
struct DriverParamRef {
    const char* label;
    size_t valueAt;   // offset of the value within the text block
};

// Walks the parameter list of a text block of the given size.  Returns the
// number of entries stored in refs (at most kMaxDriverParams), or -1 when
// the list is malformed (a label or value that runs off the block).
inline int ScanDriverParams(const char* text, size_t size, DriverParamRef* refs) {
    size_t at = strnlen(text, size);
    if (at >= size) return -1;
    at++;   // past the name's NUL
    int n = 0;
    while (at < size && text[at] != 0) {
        if (n == kMaxDriverParams) return -1;
        size_t len = strnlen(text + at, size - at);
        if (at + len + 3 > size) return -1;
        refs[n].label = text + at;
        refs[n].valueAt = at + len + 1;
        at += len + 3;
        n++;
    }
    if (at >= size) return -1;
    return n;
}

inline uint16_t DriverParamValue(const char* text, const DriverParamRef& ref) {
    return static_cast<uint16_t>(static_cast<uint8_t>(text[ref.valueAt]) |
                                 static_cast<uint8_t>(text[ref.valueAt + 1]) << 8);
}

inline void SetDriverParamValue(char* text, const DriverParamRef& ref, uint16_t value) {
    text[ref.valueAt] = static_cast<char>(value & 0xFF);
    text[ref.valueAt + 1] = static_cast<char>(value >> 8);
}

// A driver's own look-up of one of its values: the image's value, unless
// the environment variable names another (tests and demos).
inline uint16_t DriverSetting(const std::array<char, kDriverTextSize>& text, const char* label,
                              const char* envName, uint16_t fallback) {
    DriverParamRef refs[kMaxDriverParams];
    int n = ScanDriverParams(text.data(), text.size(), refs);
    uint16_t value = fallback;
    for (int i = 0; i < n; i++)
        if (strcmp(refs[i].label, label) == 0) value = DriverParamValue(text.data(), refs[i]);
    if (envName) {
        if (const char* env = getenv(envName)) {
            char* end = nullptr;
            long v = strtol(env, &end, 0);
            if (end != env && v > 0 && v <= 0xFFFF) value = static_cast<uint16_t>(v);
        }
    }
    return value;
}

// A MIDI driver's input thread asks for real-time priority just below the
// POSIX timer's, so that input reaches the kernel (which parses it on that
// thread under a deadline timer) without waiting behind other programs.
// Without the rights, or with WREN_TIMER_NORT=1, it stays as it is.
inline void RaiseInputThread(pthread_t thread) {
    const char* noRt = getenv("WREN_TIMER_NORT");
    if (noRt && *noRt == '1') return;
    struct sched_param sp = {};
    sp.sched_priority = sched_get_priority_max(SCHED_FIFO) - 11;
    pthread_setschedparam(thread, SCHED_FIFO, &sp);
}

// A driver's image: internal to its file (the rest of the program reaches a
// driver only through the loader), under a plain symbol name that the
// export below can alias.
#define WREN_DRIVER_IMAGE(Type, image) static Type image __asm__(#image)

// Exports an image under the one name the loader looks for.  Driver files
// are built with WREN_DRIVER_FILE; the same sources linked into the tests
// give their image through the call named by accessor instead (declared in
// the driver's header).
#ifdef WREN_DRIVER_FILE
#define WREN_EXPORT_DRIVER(Type, image, accessor) \
    extern "C" __attribute__((visibility("default"), alias(#image))) Type wren_driver_image;
#else
#define WREN_EXPORT_DRIVER(Type, image, accessor) \
    Type* accessor() { return &image; }
#endif
