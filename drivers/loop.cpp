// The loop MIDI driver, for tests and demos.
//
// Output: every send is one record stamped with the monotonic clock in
// microseconds; a send to every port (-1) is one record per output port.
// The driver holds sends (kHoldsSends): the messages of one moment wait in
// a small array and go into the log's ring together at the hand-over, all
// stamped with one reading of the clock taken then (a chord's messages
// carry one time, as they leave together).  The ring is preallocated
// (nothing is allocated or written at interrupt time) and a writer thread
// appends its records to the log file every 20 ms while records come (it
// sleeps while none do, so an idle program is not woken), one line each:
//
//     <microseconds> <port> <byte> [<byte> [<byte>]]
//
// with the port in decimal from 0 and the bytes as two upper-case hex
// digits, exactly as they were sent (a message under running status has no
// status byte).  The log is WREN_LOOP_LOG; without it nothing is written.
//
// Input: the FIFO named by WREN_LOOP_FIFO (created when missing) takes text
// lines "<port> <hex byte> ...", for example "0 90 3C 64"; the word ERR
// stands for a driver error, '#' starts a comment.  The input thread hands
// each line's bytes to the kernel's input routine.
//
// Parameters: "Output ports" and "Input ports" (1..16; WREN_LOOP_OUTPUTS,
// WREN_LOOP_INPUTS override them).
#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "drivers/loopdrv.h"
#include "realtime/driverabi.h"

namespace {

// The image, defined at the end of the file.
MidiDriverImage& Image();

struct Record {
    uint64_t usec;
    int8_t port;
    uint8_t count;
    uint8_t bytes[3];
};

constexpr uint32_t kRecords = 1u << 18;

Record gRecords[kRecords];   // untouched pages cost nothing
std::atomic<uint32_t> gHead{0};
std::atomic<uint32_t> gTail{0};
std::atomic<bool> gWriterAsleep{false};   // waiting for a record
std::atomic<uint32_t> gBell{0};           // rung to wake the writer
std::atomic<unsigned> gLost{0};
std::mutex gWriteMutex;
FILE* gLog = nullptr;

std::thread gWriter;
std::thread gReader;
std::atomic<bool> gStop{false};
int gWake[2] = {-1, -1};
int gFifo = -1;

std::mutex gInputMutex;
InputRoutine gInput = nullptr;
constexpr int kQueue = 1024;
int gQueue[kQueue];
int gQueueLen = 0, gQueueAt = 0;
int gOutPorts = 2, gInPorts = 2;
void (*gSendHook)(int port, int b1) = nullptr;

uint64_t NowMicros() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void RingWriter() {
    gBell.fetch_add(1);
    gBell.notify_all();
}

// The writer is woken once for a moment's records, after the last.
void WakeWriter() {
    if (gWriterAsleep.load(std::memory_order_seq_cst)) RingWriter();
}

void Append(uint64_t usec, int port, int b1, int b2, int b3) {
    uint32_t head = gHead.load(std::memory_order_relaxed);
    if (head - gTail.load(std::memory_order_acquire) >= kRecords) {
        gLost++;
        return;
    }
    Record& r = gRecords[head % kRecords];
    r.usec = usec;
    r.port = static_cast<int8_t>(port);
    r.count = 0;
    for (int b : {b1, b2, b3})
        if (b >= 0) r.bytes[r.count++] = static_cast<uint8_t>(b);
    gHead.store(head + 1, std::memory_order_seq_cst);
}

// The sends of the moment not yet handed over.  Only the kernel's sending
// thread of the moment touches them (the kernel lets one thread send at a
// time).
struct HeldSend {
    int port, b1, b2, b3;
};
constexpr int kHeldSends = 512;
HeldSend gHeld[kHeldSends];
int gHeldCount = 0;

void HandOver() {
    if (gHeldCount == 0) return;
    uint64_t t = NowMicros();
    for (int i = 0; i < gHeldCount; i++) {
        const HeldSend& h = gHeld[i];
        if (h.port < 0) {
            for (int p = 0; p < gOutPorts; p++) Append(t, p, h.b1, h.b2, h.b3);
        } else {
            Append(t, h.port, h.b1, h.b2, h.b3);
        }
    }
    gHeldCount = 0;
    WakeWriter();
}

void WritePending() {
    std::lock_guard<std::mutex> g(gWriteMutex);
    uint32_t tail = gTail.load(std::memory_order_relaxed);
    uint32_t head = gHead.load(std::memory_order_acquire);
    for (; tail != head; tail++) {
        const Record& r = gRecords[tail % kRecords];
        if (gLog) {
            fprintf(gLog, "%llu %d", static_cast<unsigned long long>(r.usec), r.port);
            for (int i = 0; i < r.count; i++) fprintf(gLog, " %02X", r.bytes[i]);
            fputc('\n', gLog);
        }
    }
    gTail.store(tail, std::memory_order_release);
    if (gLog) fflush(gLog);
}

void WriterLoop() {
    while (!gStop.load()) {
        uint32_t head = gHead.load(std::memory_order_acquire);
        if (head == gTail.load(std::memory_order_acquire)) {
            uint32_t bell = gBell.load();
            gWriterAsleep.store(true, std::memory_order_seq_cst);
            // A record appended before the flag was seen has moved gHead.
            if (!gStop.load() && gHead.load(std::memory_order_seq_cst) == head) gBell.wait(bell);
            gWriterAsleep.store(false, std::memory_order_relaxed);
            continue;
        }
        struct timespec ts = {0, 20 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        WritePending();
    }
}

// Hands words to the kernel's input routine, which reads them back
// through LoopRead.  Caller holds gInputMutex.
void Deliver(const int* words, int n) {
    if (n > kQueue) n = kQueue;
    memcpy(gQueue, words, sizeof(int) * static_cast<size_t>(n));
    gQueueLen = n;
    gQueueAt = 0;
    if (gInput && n > 0) gInput();
    gQueueLen = gQueueAt = 0;
}

void DeliverLine(char* line) {
    if (char* hash = strchr(line, '#')) *hash = 0;
    char* save = nullptr;
    char* tok = strtok_r(line, " \t\r\n", &save);
    if (!tok) return;
    int port = atoi(tok);
    if (port < 0 || port >= gInPorts) port = 0;
    int words[kQueue];
    int n = 0;
    while ((tok = strtok_r(nullptr, " \t\r\n", &save)) && n < kQueue) {
        if (strcmp(tok, "ERR") == 0) {
            words[n++] = -2;
            continue;
        }
        char* end = nullptr;
        long v = strtol(tok, &end, 16);
        if (end == tok || v < 0 || v > 0xFF) continue;
        words[n++] = static_cast<int>(v) | port << 8;
    }
    Deliver(words, n);
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void ReaderLoop() {
    pthread_setname_np(pthread_self(), "wren-loop-in");
    char line[512];
    size_t have = 0;
    struct pollfd fds[2] = {{gFifo, POLLIN, 0}, {gWake[0], POLLIN, 0}};
    while (!gStop.load()) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        ssize_t n = read(gFifo, line + have, sizeof line - 1 - have);
        if (n <= 0) continue;
        have += static_cast<size_t>(n);
        line[have] = 0;
        char* start = line;
        while (char* nl = strchr(start, '\n')) {
            *nl = 0;
            std::lock_guard<std::mutex> g(gInputMutex);
            DeliverLine(start);
            start = nl + 1;
        }
        have = strlen(start);
        memmove(line, start, have);
        if (have == sizeof line - 1) have = 0;   // an endless line is dropped
    }
}

void StopThreads() {
    gStop = true;
    RingWriter();
    if (gWake[1] >= 0) {
        ssize_t ignored = write(gWake[1], "x", 1);
        (void)ignored;
    }
    if (gReader.joinable()) gReader.join();
    if (gWriter.joinable()) gWriter.join();
    CloseFd(gWake[0]);
    CloseFd(gWake[1]);
    CloseFd(gFifo);
}

void LoopRemove();

int LoopInstall(InputRoutine input, void*, uint16_t) {
    LoopRemove();
    gOutPorts = DriverSetting(Image().text, "Output ports", "WREN_LOOP_OUTPUTS", 2);
    gInPorts = DriverSetting(Image().text, "Input ports", "WREN_LOOP_INPUTS", 2);
    if (gOutPorts < 1 || gOutPorts > 16) gOutPorts = 2;
    if (gInPorts < 1 || gInPorts > 16) gInPorts = 2;
    Image().header.ports = static_cast<uint8_t>((gOutPorts - 1) | (gInPorts - 1) << 4);
    gHead = gTail = 0;
    gLost = 0;
    if (const char* path = getenv("WREN_LOOP_LOG")) {
        gLog = fopen(path, "w");
        if (!gLog) return 0;
    }
    if (const char* path = getenv("WREN_LOOP_FIFO")) {
        struct stat st;
        if (stat(path, &st) != 0 && mkfifo(path, 0600) != 0) return 0;
        // Read and write, so that the FIFO never reports an end when the
        // last writer closes it.
        gFifo = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (gFifo < 0 || pipe2(gWake, O_CLOEXEC) != 0) {
            LoopRemove();
            return 0;
        }
    }
    {
        std::lock_guard<std::mutex> g(gInputMutex);
        gInput = input;
    }
    gStop = false;
    gWriter = std::thread(WriterLoop);
    if (gFifo >= 0) {
        gReader = std::thread(ReaderLoop);
        RaiseInputThread(gReader.native_handle());
    }
    return 1;
}

void LoopRemove() {
    StopThreads();
    HandOver();
    WritePending();
    {
        std::lock_guard<std::mutex> g(gInputMutex);
        gInput = nullptr;
    }
    if (gLog) fclose(gLog);
    gLog = nullptr;
}

void LoopSend(int port, int b1, int b2, int b3) {
    if (port == kHandOverPort) {
        HandOver();
        return;
    }
    if (gHeldCount == kHeldSends) HandOver();   // a moment longer than the array
    gHeld[gHeldCount++] = {port < 0 ? -1 : port, b1, b2, b3};
    if (gSendHook) gSendHook(port, b1);
}

int LoopRead() {
    if (gQueueAt >= gQueueLen) return -1;
    return gQueue[gQueueAt++];
}

void LoopName(const char** text) { *text = Image().text.data(); }

void LoopSmpte(int) {}

}  // namespace

extern "C" {

WREN_DRIVER_IMAGE(MidiDriverImage, gLoopDriver) = {
    {{'I', 'P', 'D'}, 0x10, 0x11, kHasNameEntry | kHoldsSends, {0, 0}},
    {LoopInstall, LoopRemove, nullptr, LoopSend, nullptr, LoopRead, LoopName, LoopSmpte},
    DriverText("Loop (log and FIFO)", {{"Output ports", 2}, {"Input ports", 2}}),
};

void LoopDriverFlush() { WritePending(); }

void LoopDriverInject(int port, const uint8_t* bytes, int count) {
    std::lock_guard<std::mutex> g(gInputMutex);
    int words[kQueue];
    int n = 0;
    for (int i = 0; i < count && n < kQueue; i++) words[n++] = bytes[i] | (port & 0x0F) << 8;
    Deliver(words, n);
}

void LoopDriverInjectError() {
    std::lock_guard<std::mutex> g(gInputMutex);
    int word = -2;
    Deliver(&word, 1);
}

void LoopDriverSetSendHook(void (*hook)(int port, int b1)) { gSendHook = hook; }

unsigned LoopDriverLost() { return gLost.load(); }

}  // extern "C"

namespace {
MidiDriverImage& Image() { return gLoopDriver; }
}  // namespace

WREN_EXPORT_DRIVER(MidiDriverImage, gLoopDriver, LoopDriverImage)
