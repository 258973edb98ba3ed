// C1CAPI.DRV: a stand-in for the C1's time-code driver that stripes and
// reads linear time code (SMPTE LTC, as tape machines record it) for real.
//
// Striping encodes LTC with libltc at the chosen rate and start offset into
// a WAV file (libsndfile), one frame at a time, and queues one quarter-frame
// report (0x90) per quarter frame, paced to the clock.  The file is written
// under a temporary name beside the target and renamed over it only when
// the stripe ends, so that an earlier stripe is never lost to a broken one.
// Reading decodes LTC from a WAV file (any file libsndfile reads; the first
// channel) with libltc, paced to the clock, and queues a format byte and the
// four time bytes (frames first) per good frame, 0xA0 when half a second
// of sound brought no good frame (noise, silence, the end of the file), and
// 0xB0 after bytes were lost to a full queue.  Only a regular file is
// read, and its open never waits (a FIFO would wait for a writer): the
// same rule as the programs' own readers, kept here because a driver
// links nothing of them.
//
// The worker thread only queues bytes; the handlers run in the caller's
// thread, from within the main-loop call (61h), never from the worker.
//
// Parameters (environment, read when the striper or the reader starts):
//   WREN_C1_OUT      the file to stripe into (default STRIPE.WAV)
//   WREN_C1_IN       the file to read (default: the striper's file)
//   WREN_C1_RATE     sample rate of the stripe (default 48000)
//   WREN_C1_SECONDS  stripe length in seconds; 0 or unset: until stopped
//   WREN_C1_PACE     0: not paced to the clock; the worker goes as fast as
//                    the reports are taken (tests, making files)
//
// Its note (72h, its own call) says where a stripe was written once it has
// ended, or why a start was refused (the file libsndfile cannot open and
// its reason).
#include "drivers/capiabi.h"

#include <fcntl.h>
#include <limits.h>
#include <ltc.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kQueueSize = 1024;
constexpr int kSetupDone = 5;

struct Rate {
    double fps;       // frames per second of the clock
    int nominal;      // frames per second of the labels
    LTC_TV_STANDARD standard;
};

bool RateOf(int code, Rate* r) {
    switch (code) {
    case kFormat30: *r = {30.0, 30, LTC_TV_525_60}; return true;
    case kFormatDF: *r = {30000.0 / 1001.0, 30, LTC_TV_525_60}; return true;
    case kFormat25: *r = {25.0, 25, LTC_TV_625_50}; return true;
    case kFormat24: *r = {24.0, 24, LTC_TV_FILM_24}; return true;
    default: return false;
    }
}

std::string EnvText(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

double EnvNumber(const char* name, double fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    double d = std::strtod(v, &end);
    return end && *end == '\0' ? d : fallback;
}

// The report queue, shared by the worker and the caller.
std::mutex gLock;
std::condition_variable gSpace;
uint8_t gQueue[kQueueSize];
int gHead = 0, gCount = 0;
bool gOverflowed = false;
int32_t gValues[9];
bool gHasValue[9];
std::string gNote;   // under gLock
char gNoteOut[1024];  // what 72h hands out (the caller's thread only)

std::atomic<bool> gStop{false};
bool gPaced = true;

void PutLocked(uint8_t b) {
    gQueue[(gHead + gCount) % kQueueSize] = b;
    ++gCount;
}

// Queues one report byte.  A paced worker loses bytes to a full queue (the
// caller is told by 0xB0 once there is room again); an unpaced one waits.
void Push(uint8_t b) {
    std::unique_lock<std::mutex> lock(gLock);
    if (!gPaced) gSpace.wait(lock, [] { return gCount < kQueueSize - 1 || gStop.load(); });
    if (gOverflowed && gCount < kQueueSize) {
        PutLocked(kReportOverflow);
        gOverflowed = false;
    }
    if (gCount == kQueueSize) {
        gOverflowed = true;
        return;
    }
    PutLocked(b);
}

int Pop() {
    std::lock_guard<std::mutex> lock(gLock);
    if (gCount == 0) return -1;
    int b = gQueue[gHead];
    gHead = (gHead + 1) % kQueueSize;
    --gCount;
    gSpace.notify_all();
    return b;
}

void SetNote(const std::string& note) {
    std::lock_guard<std::mutex> lock(gLock);
    gNote = note;
}

// The file's full name, for saying where it is.
std::string FullName(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

void PostValue(int kind, int32_t value) {
    std::lock_guard<std::mutex> lock(gLock);
    gValues[kind] = value;
    gHasValue[kind] = true;
}

void WaitUntil(Clock::time_point start, double seconds) {
    if (!gPaced) return;
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds)));
}

// --- striping ---------------------------------------------------------

struct Stripe {
    SNDFILE* file = nullptr;
    LTCEncoder* encoder = nullptr;
    std::string target, temp;
    Rate rate{};
    double seconds = 0;
    int sampleRate = 48000;
    short last = 0;  // the last sample written
};

bool WriteSamples(Stripe& s) {
    ltcsnd_sample_t* buf = nullptr;
    int n = ltc_encoder_get_bufferptr(s.encoder, &buf, 1);
    if (n <= 0) return true;
    std::vector<short> pcm(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) pcm[size_t(i)] = static_cast<short>((int(buf[i]) - 128) * 256);
    s.last = pcm.back();
    return sf_write_short(s.file, pcm.data(), n) == n;
}

// The closing transition of the last frame (half a bit at the other
// level), without which a decoder cannot end the frame's last bit.
bool CloseStripe(Stripe& s) {
    int n = std::max(1, int(s.sampleRate / (s.rate.fps * 80) / 2));
    std::vector<short> pcm(static_cast<size_t>(n), short(-s.last));
    return sf_write_short(s.file, pcm.data(), n) == n;
}

void StripeRun(Stripe s) {
    long limit = s.seconds > 0 ? long(std::ceil(s.seconds * s.rate.fps - 1e-9)) : -1;
    long n = 0;
    bool ok = true;
    Clock::time_point start = Clock::now();
    while (!gStop.load() && (limit < 0 || n < limit) && ok) {
        ltc_encoder_encode_frame(s.encoder);
        ok = WriteSamples(s);
        for (int q = 0; q < 4 && ok; ++q) {
            WaitUntil(start, double(n * 4 + q) / (4 * s.rate.fps));
            Push(kReportQuarterFrame);
        }
        ltc_encoder_inc_timecode(s.encoder);
        ++n;
    }
    if (ok && n > 0) ok = CloseStripe(s);
    ok = sf_close(s.file) == 0 && ok;
    ltc_encoder_free(s.encoder);
    bool renamed = ok && std::rename(s.temp.c_str(), s.target.c_str()) == 0;
    if (renamed)
        SetNote("Stripe written to " + FullName(s.target));
    else
        SetNote("Stripe not written to " + s.target + ": " + (ok ? std::strerror(errno) : "the sound could not be written"));
    if (!renamed) std::remove(s.temp.c_str());
    PostValue(kCapiValueFramesStriped, int32_t(n));
}

// --- reading ----------------------------------------------------------

struct Reading {
    SNDFILE* file = nullptr;
    SF_INFO info{};
};

int FormatOfFrame(const LTCFrameExt& fx, int sampleRate) {
    if (fx.ltc.dfbit) return kFormatDF;
    double len = double(fx.off_end - fx.off_start + 1);
    double fps = len > 0 ? sampleRate / len : 0;
    if (fps < 24.5) return kFormat24;
    if (fps < 27.5) return kFormat25;
    return kFormat30;
}

bool TimeIsGood(const SMPTETimecode& t, int code) {
    int fps = code == kFormat25 ? 25 : code == kFormat24 ? 24 : 30;
    return t.hours <= 23 && t.mins <= 59 && t.secs <= 59 && t.frame < fps;
}

void ReadRun(Reading r) {
    const int rate = r.info.samplerate;
    const int channels = r.info.channels;
    const int chunk = rate / 100 > 0 ? rate / 100 : 1;
    LTCDecoder* decoder = ltc_decoder_create(rate / 25, 32);
    std::vector<float> frames(size_t(chunk) * size_t(channels));
    std::vector<float> mono(static_cast<size_t>(chunk));
    long long pos = 0, lastGood = 0;
    bool errorSent = false, atEnd = false;
    int32_t framesRead = 0;
    Clock::time_point start = Clock::now();
    while (!gStop.load() && decoder) {
        sf_count_t got = atEnd ? 0 : sf_readf_float(r.file, frames.data(), chunk);
        if (got <= 0) {
            // Past the end the tape is silent.
            atEnd = true;
            got = chunk;
            std::fill(mono.begin(), mono.end(), 0.0f);
        } else {
            for (sf_count_t i = 0; i < got; ++i) mono[size_t(i)] = frames[size_t(i * channels)];
        }
        ltc_decoder_write_float(decoder, mono.data(), size_t(got), pos);
        pos += got;
        LTCFrameExt fx;
        while (ltc_decoder_read(decoder, &fx)) {
            SMPTETimecode t;
            ltc_frame_to_time(&t, &fx.ltc, 0);
            int code = FormatOfFrame(fx, rate);
            if (!TimeIsGood(t, code)) continue;
            Push(uint8_t(0x80 | code));
            Push(t.frame);
            Push(t.secs);
            Push(t.mins);
            Push(t.hours);
            lastGood = pos;
            errorSent = false;
            ++framesRead;
        }
        if (!errorSent && pos - lastGood > rate / 2) {
            Push(kReportReadError);
            errorSent = true;
        }
        WaitUntil(start, double(pos) / rate);
    }
    if (decoder) ltc_decoder_free(decoder);
    sf_close(r.file);
    PostValue(kCapiValueFramesRead, framesRead);
}

// --- the driver's state -----------------------------------------------

struct Worker {
    std::thread thread;
    ~Worker() { Stop(); }
    void Stop() {
        gStop = true;
        gSpace.notify_all();
        if (thread.joinable()) thread.join();
        gStop = false;
    }
    bool Running() const { return thread.joinable(); }
};

Worker gWorker;
bool gStriping = false, gReading = false;
int gSetup = 0;
int32_t gSession = 0;
uint8_t gBlock[5] = {0x10, 0, 0, 0, 0};
CapiHandler gValueHandler = nullptr, gReportHandler = nullptr;

bool BlockIsGood(const uint8_t* b) {
    Rate r;
    if (b[0] < 0x10 || !RateOf(b[0] - 0x10, &r)) return false;
    if (b[1] > 23 || b[2] > 59 || b[3] > 59 || b[4] >= r.nominal) return false;
    // Drop-frame labels skip frames 0 and 1 of every minute but each tenth.
    if (b[0] - 0x10 == kFormatDF && b[2] % 10 != 0 && b[3] == 0 && b[4] < 2) return false;
    return true;
}

void StopAll() {
    gWorker.Stop();
    gStriping = gReading = false;
}

int32_t StartStriper() {
    if (gSetup < kSetupDone || gStriping || gReading) return -1;
    Stripe s;
    RateOf(gBlock[0] - 0x10, &s.rate);
    s.target = EnvText("WREN_C1_OUT", "STRIPE.WAV");
    s.temp = s.target + ".striping";
    s.seconds = EnvNumber("WREN_C1_SECONDS", 0);
    int rate = int(EnvNumber("WREN_C1_RATE", 48000));
    if (rate < 8000 || rate > 192000) return -1;
    gPaced = EnvNumber("WREN_C1_PACE", 1) != 0;
    s.sampleRate = rate;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    s.file = sf_open(s.temp.c_str(), SFM_WRITE, &info);
    if (!s.file) {
        SetNote("Cannot write " + s.temp + ": " + sf_strerror(nullptr));
        return -1;
    }
    s.encoder = ltc_encoder_create(rate, s.rate.fps, s.rate.standard, 0);
    if (!s.encoder) {
        sf_close(s.file);
        std::remove(s.temp.c_str());
        return -1;
    }
    SMPTETimecode t{};
    std::strcpy(t.timezone, "+0000");
    t.hours = gBlock[1];
    t.mins = gBlock[2];
    t.secs = gBlock[3];
    t.frame = gBlock[4];
    ltc_encoder_set_timecode(s.encoder, &t);
    LTCFrame f;
    ltc_encoder_get_frame(s.encoder, &f);
    f.dfbit = gBlock[0] - 0x10 == kFormatDF ? 1 : 0;
    ltc_frame_set_parity(&f, s.rate.standard);
    ltc_encoder_set_frame(s.encoder, &f);
    gWorker.thread = std::thread(StripeRun, s);
    gStriping = true;
    return 0;
}

// The file for reading, or -1: regular files only, opened without waiting.
int OpenRegular(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
                    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

int32_t StartReader() {
    if (gSetup < kSetupDone || gStriping || gReading) return -1;
    std::string path = EnvText("WREN_C1_IN", EnvText("WREN_C1_OUT", "STRIPE.WAV").c_str());
    gPaced = EnvNumber("WREN_C1_PACE", 1) != 0;
    Reading r;
    errno = 0;
    int fd = OpenRegular(path);
    if (fd < 0) {
        // stat and open say why in errno; a file of another kind does not.
        SetNote("Cannot read " + path + ": " + (errno != 0 ? std::strerror(errno) : "Not a regular file"));
        return -1;
    }
    // libsndfile owns the descriptor from here, and closes it on failure too.
    r.file = sf_open_fd(fd, SFM_READ, &r.info, SF_TRUE);
    if (!r.file) {
        SetNote("Cannot read " + path + ": " + sf_strerror(nullptr));
        return -1;
    }
    if (r.info.samplerate < 8000 || r.info.channels < 1) {
        sf_close(r.file);
        SetNote("Cannot read " + path + ": its sample rate is below 8000 Hz");
        return -1;
    }
    gWorker.thread = std::thread(ReadRun, r);
    gReading = true;
    return 0;
}

// The main-loop call: hands queued values and reports to the handlers.
int32_t Service() {
    for (int kind = 1; kind <= 8; ++kind) {
        int32_t value = 0;
        bool has;
        {
            std::lock_guard<std::mutex> lock(gLock);
            has = gHasValue[kind];
            value = gValues[kind];
            gHasValue[kind] = false;
        }
        if (has && gValueHandler) gValueHandler(kind, value);
    }
    bool pending;
    {
        std::lock_guard<std::mutex> lock(gLock);
        pending = gCount > 0 || gOverflowed;
    }
    if (pending && gReportHandler) {
        std::lock_guard<std::mutex> lock(gLock);
        if (gOverflowed && gCount < kQueueSize) {
            PutLocked(kReportOverflow);
            gOverflowed = false;
        }
    }
    if (pending && gReportHandler) gReportHandler(0, 0);
    return 0;
}

int32_t Release() {
    StopAll();
    std::lock_guard<std::mutex> lock(gLock);
    gHead = gCount = 0;
    gOverflowed = false;
    std::memset(gHasValue, 0, sizeof gHasValue);
    gNote.clear();
    gSetup = 0;
    gSession = 0;
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t wren_capi(CapiRegs* r) {
    if (!r || r->ax != kCapiAx || (r->bx >> 8) != kCapiBh) return kCapiNotMine;
    const int32_t* a = r->arg;
    switch (r->bx & 0xFF) {
    case kCapiPresence:
        r->ptr = const_cast<char*>(kCapiSignature);
        return 0;
    case kCapiInit:
        if (gSetup != 0 || a[0] != 5 || a[1] != 15) return -1;
        gSetup = 1;
        return 0;
    case kCapiClock:
        if (gSetup != 1 || a[0] <= 0) return -1;
        gSetup = 2;
        return 0;
    case kCapiPorts:
        if (gSetup != 2) return -1;
        gSetup = 3;
        return 0;
    case kCapiOpen:
        if (gSetup != 3) return -1;
        gSetup = 4;
        gSession = 1;
        return gSession;
    case kCapiAttach:
        if (gSetup != 4 || a[0] != gSession) return -1;
        gSetup = kSetupDone;
        return 0;
    case kCapiInstall:
        if (a[1] == kCapiValueSlot) gValueHandler = reinterpret_cast<CapiHandler>(r->ptr);
        else if (a[1] == kCapiReportSlot) gReportHandler = reinterpret_cast<CapiHandler>(r->ptr);
        else return -1;
        return 0;
    case kCapiSetStriper: {
        const auto* b = static_cast<const uint8_t*>(r->ptr);
        if (!b || gStriping || !BlockIsGood(b)) return 1;
        std::memcpy(gBlock, b, 5);
        return 0;
    }
    case kCapiStartStriper: return StartStriper();
    case kCapiStopStriper:
        if (!gStriping) return -1;
        StopAll();
        return 0;
    case kCapiStartReader: return StartReader();
    case kCapiStopReader:
        if (!gReading) return -1;
        StopAll();
        return 0;
    case kCapiReadReport: return Pop();
    case kCapiService: return Service();
    case kCapiClose: StopAll(); return 0;
    case kCapiDetach:
        if (gSetup == kSetupDone) gSetup = 4;
        return 0;
    case kCapiUnclock:
    case kCapiDone: return 0;
    case kCapiRemoveHandlers:
        gValueHandler = gReportHandler = nullptr;
        return 0;
    case kCapiRelease: return Release();
    case kCapiNote: {
        std::lock_guard<std::mutex> lock(gLock);
        std::snprintf(gNoteOut, sizeof gNoteOut, "%s", gNote.c_str());
        r->ptr = gNoteOut;
        return 0;
    }
    default: return -1;
    }
}
