// MIDI input: the input routine and ring, the parser, Thru, the hand-over to
// the record routine, MIDI-clock sync and the sysx dump capture.
//
// The input routine runs on the MIDI driver's input thread.  It reads words
// from the driver until there are none and stores them in a ring of 4096
// words with one producer (that thread) and one consumer (the parser, run
// from the timer routine under the kernel lock); a full ring drops the word
// and sets the overflow error.  In dump mode it stores system exclusive
// straight into the caller's buffer instead, under a small lock of its own
// that the foreground takes to switch the mode.
//
// The parser keeps per input port the running status, the first data byte
// and the kind of message being read.  Real-time bytes may come anywhere,
// even inside another message, and leave its state alone.  System common
// messages end running status.
#include <atomic>
#include <mutex>

#include <unistd.h>

#include "realtime/kernel.h"
#include "realtime/kstate.h"

namespace {

constexpr int kInputSlots = 4096;

// Parser state per input port.
enum class InMode : uint8_t { Idle, Channel, QuarterFrame, SongPosition, SongSelect, Sysx, SysxSkip };

struct InputPort {
    uint8_t status;   // running status, 0 = none
    uint8_t need;     // data bytes of the running status
    uint8_t have;
    uint8_t data1;
    InMode mode;
    uint8_t sysxLen;
    uint8_t sysx[8];
};

InputPort gPorts[kMaxPorts];   // the parser's, under the kernel lock

// The ring and the error bits are shared with the input thread without the lock.
std::atomic<unsigned> gKernelErrors{0};
int16_t gRing[kInputSlots];
std::atomic<uint32_t> gRingHead{0};   // written by the producer
std::atomic<uint32_t> gRingTail{0};   // written by the consumer
std::atomic<bool> gInputWakesKernel{false};

// Dump capture.
std::mutex gDumpMutex;
std::atomic<bool> gDumpMode{false};
uint8_t* gDumpBuffer = nullptr;
uint32_t gDumpCapacity = 0;
std::atomic<uint32_t>* gDumpCount = nullptr;
int gDumpPort = -1;
bool gDumpTaking = false;

void StoreWord(int word) {
    uint32_t head = gRingHead.load(std::memory_order_relaxed);
    uint32_t tail = gRingTail.load(std::memory_order_acquire);
    if (head - tail >= kInputSlots) {
        gKernelErrors.fetch_or(kErrOverflow);
        return;
    }
    gRing[head % kInputSlots] = static_cast<int16_t>(word);
    gRingHead.store(head + 1, std::memory_order_release);
}

void DumpWord(int word) {
    if (word == kInputError) {
        gKernelErrors.fetch_or(kErrDriver);
        return;
    }
    if (word < 0 || !gDumpBuffer) return;
    uint8_t byte = static_cast<uint8_t>(word & 0xFF);
    int port = (word >> 8) & 0x0F;
    if (gDumpPort < 0) {
        if (byte != 0xF0) return;
        gDumpPort = port;
    }
    if (port != gDumpPort) return;
    if (byte == 0xF8 || byte == 0xFE) return;
    if (byte == 0xF0)
        gDumpTaking = true;
    else if (byte >= 0x80 && byte != 0xF7)
        gDumpTaking = false;
    if (!gDumpTaking) return;
    uint32_t n = gDumpCount->load(std::memory_order_relaxed);
    if (n >= gDumpCapacity) return;
    gDumpBuffer[n] = byte;
    gDumpCount->store(n + 1, std::memory_order_release);
}

void Thru(int status, int d1, int d2) {
    KernelState& k = Kernel();
    const ThruSettings& t = k.thru;
    int ch = status & 0x0F, kind = status & 0xF0;
    if (t.mode == 0 || !(k.channelMask & (1u << ch))) return;
    if (t.localOnPort >= 0 && (t.port == t.localOnPort || t.port < 0) &&
        !(t.channel >= 0 && t.channel != ch))
        return;
    int outCh = t.channel >= 0 ? t.channel : ch;
    if (kind == 0x80 || kind == 0x90 || kind == 0xA0) d1 = KernelFoldKey(d1 + t.keyPlus);
    if (kind == 0x90 && d2 > 0) {
        d2 += t.velPlus;
        d2 = d2 < 1 ? 1 : d2 > 127 ? 127 : d2;
    }
    bool oneByte = kind == 0xC0 || kind == 0xD0;
    SendShort(t.port, kind | outCh, d1, oneByte ? -1 : d2);
}

void ChannelMessage(int port, int status, int d1, int d2) {
    KernelState& k = Kernel();
    Thru(status, d1, d2);
    int kind = status & 0xF0, ch = status & 0x0F;
    if (!(k.recording || k.recordGate)) return;
    if (!(k.recordFilter & (1u << ((kind >> 4) - 8))) || !(k.channelMask & (1u << ch))) return;
    if (kind == 0x90 && d2 > 0)
        k.noteBalance++;
    else if (kind == 0x80 || kind == 0x90)
        k.noteBalance--;
    k.lastRecordStatus = static_cast<uint8_t>(status);
    uint8_t delta = static_cast<uint8_t>(k.ticksSinceRecord);
    k.ticksSinceRecord = 0;
    if (k.record)
        k.record(delta, static_cast<uint8_t>(port), static_cast<uint8_t>(status), static_cast<uint8_t>(d2),
                 static_cast<uint8_t>(d1));
}

void Realtime(uint8_t byte) {
    KernelState& k = Kernel();
    switch (byte) {
    case 0xF8:
        InputMidiClock();
        break;
    case 0xFA:
    case 0xFB:
        k.syncStatus |= byte == 0xFA ? kSyncStart : kSyncContinue;
        k.countedClocks = 0;
        break;
    case 0xFC:
        k.syncStatus |= kSyncStop;
        if (k.source == kClockMidi) {
            k.playing = false;
            k.accepted = false;
        }
        break;
    default:
        break;
    }
}

// The only system exclusive the parser knows: the MTC full message
// F0 7F|7E dev(0|7F) 01 01 hh mm ss ff F7.
void SysxData(InputPort& p, uint8_t byte) {
    static const uint8_t kAny = 0xFF;
    static const uint8_t kPattern[4] = {kAny, kAny, 0x01, 0x01};
    int i = p.sysxLen;
    bool ok = i < 8;
    if (ok && i == 0) ok = byte == 0x7F || byte == 0x7E;
    if (ok && i == 1) ok = byte == 0x00 || byte == 0x7F;
    if (ok && i >= 2 && i < 4) ok = byte == kPattern[i];
    if (!ok) {
        p.mode = InMode::SysxSkip;
        return;
    }
    p.sysx[i] = byte;
    p.sysxLen++;
}

void ParseWord(int word) {
    KernelState& k = Kernel();
    if (word == kInputError) {
        gKernelErrors.fetch_or(kErrDriver);
        return;
    }
    if (word == kInputOverflow) {
        gKernelErrors.fetch_or(kErrOverflow);
        return;
    }
    if (word < 0) return;
    uint8_t byte = static_cast<uint8_t>(word & 0xFF);
    int port = (word >> 8) & 0x0F;
    InputPort& p = gPorts[port];
    if (byte >= 0xF8) {
        Realtime(byte);
        return;
    }
    if (byte >= 0x80) {
        if (byte == 0xF7) {
            if (p.mode == InMode::Sysx && p.sysxLen == 8) TimeCodeFull(p.sysx + 4);
            p.mode = InMode::Idle;
            return;
        }
        if (byte < 0xF0) {
            p.status = byte;
            p.need = (byte & 0xE0) == 0xC0 ? 1 : 2;   // 0xCn and 0xDn carry one
            p.have = 0;
            p.mode = InMode::Channel;
            return;
        }
        p.status = 0;
        p.have = 0;
        switch (byte) {
        case 0xF0: p.mode = InMode::Sysx; p.sysxLen = 0; break;
        case 0xF1: p.mode = InMode::QuarterFrame; break;
        case 0xF2: p.mode = InMode::SongPosition; break;
        case 0xF3: p.mode = InMode::SongSelect; break;
        default: p.mode = InMode::Idle; break;
        }
        return;
    }
    switch (p.mode) {
    case InMode::Channel:
        if (p.have == 0 && p.need == 2) {
            p.data1 = byte;
            p.have = 1;
        } else {
            int d1 = p.need == 2 ? p.data1 : byte;
            int d2 = p.need == 2 ? byte : 0;
            p.have = 0;
            ChannelMessage(port, p.status, d1, d2);
        }
        break;
    case InMode::QuarterFrame:
        p.mode = InMode::Idle;
        TimeCodePiece(byte);
        break;
    case InMode::SongPosition:
        if (p.have == 0) {
            p.data1 = byte;
            p.have = 1;
        } else {
            k.songPosition = static_cast<uint16_t>(p.data1 | byte << 7);
            k.positionReceived = true;
            p.have = 0;
            p.mode = InMode::Idle;
        }
        break;
    case InMode::SongSelect:
        k.songSelect = byte;
        p.mode = InMode::Idle;
        break;
    case InMode::Sysx:
        SysxData(p, byte);
        break;
    default:
        break;
    }
}

}  // namespace

void ResetInput() {
    gKernelErrors = 0;
    for (InputPort& p : gPorts) p = InputPort{};
    gRingTail.store(gRingHead.load());
}

// A MIDI driver's input thread without real-time priority is reported to
// the foreground once, so that it can ask for priority for it.
static void CheckInputPriority() {
    static thread_local bool checked = false;
    if (checked) return;
    checked = true;
    if (ThreadIsRealtime()) return;
    pid_t tid = static_cast<pid_t>(gettid());
    KLock lock;
    for (pid_t& slot : Kernel().slow.input) {
        if (slot == 0 || slot == tid) {
            slot = tid;
            break;
        }
    }
    WakeForeground();
}

void KernelInputRoutine() {
    KernelState& k = Kernel();
    CheckInputPriority();
    const MidiEntries* midi = k.midi;
    bool stored = false;
    for (;;) {
        int word = midi->read();
        if (word == kInputNone) break;
        if (gDumpMode.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> g(gDumpMutex);
            if (gDumpMode.load(std::memory_order_relaxed)) {
                DumpWord(word);
                continue;
            }
        }
        StoreWord(word);
        stored = true;
    }
    if (!stored || !gInputWakesKernel.load(std::memory_order_acquire)) return;
    // The ticks due before the input run first, so that the record routine
    // gets the delta of the moment it arrived.
    KLock lock;
    if (!k.installed || !k.deadline) return;
    SyncClock();
    bool input = ParseInput();
    HandOverHeld();   // the echo goes before anything is woken
    if (input) WakeForeground();
    Retime();
}

void SetInputWakesKernel(bool on) { gInputWakesKernel.store(on, std::memory_order_release); }

bool ParseInput() {
    uint32_t tail = gRingTail.load(std::memory_order_relaxed);
    uint32_t head = gRingHead.load(std::memory_order_acquire);
    bool any = tail != head;
    while (tail != head) {
        int word = gRing[tail % kInputSlots];
        tail++;
        gRingTail.store(tail, std::memory_order_release);
        ParseWord(word);
    }
    return any;
}

void InputMidiClock() {
    KernelState& k = Kernel();
    if (k.source != kClockMidi) return;
    unsigned perClock = static_cast<unsigned>(k.timebase / 24);
    if (k.playing) {
        RunTicks(perClock);
    } else if (k.accepted) {
        k.accepted = false;
        k.playing = true;
        unsigned clocks = k.countedClocks + 1;
        k.countedClocks = 0;
        RunTicks(clocks * perClock);
    } else if (k.armed) {
        k.countedClocks++;
    }
}

void KernelDumpCapture(bool on, uint32_t capacity, std::atomic<uint32_t>* count, uint8_t* buffer) {
    KernelState& k = Kernel();
    if (on) {
        {
            KLock lock;
            if (!k.installed) return;
            k.clockRunning = false;
        }
        TimerStop();
        std::lock_guard<std::mutex> g(gDumpMutex);
        gDumpBuffer = buffer;
        gDumpCapacity = capacity;
        gDumpCount = count;
        gDumpPort = -1;
        gDumpTaking = false;
        gDumpMode.store(true, std::memory_order_release);
        return;
    }
    {
        std::lock_guard<std::mutex> g(gDumpMutex);
        gDumpMode.store(false, std::memory_order_release);
        gDumpBuffer = nullptr;
        gDumpCount = nullptr;
    }
    if (!KernelInstalled()) return;
    KernelSetClockSource(kClockReinstall);
    TimerStart();
}

namespace {

template <typename T>
bool TakeSetting(T value, int lo, int hi, T& field) {
    if (value < lo || value > hi) return false;
    field = value;
    return true;
}

}  // namespace

bool KernelSetThru(const ThruSettings& t) {
    KLock lock;
    ThruSettings& k = Kernel().thru;
    bool ok = TakeSetting(t.mode, 0, 2, k.mode);
    ok &= TakeSetting(t.port, -1, kMaxPorts - 1, k.port);
    ok &= TakeSetting(t.channel, -1, 15, k.channel);
    ok &= TakeSetting(t.keyPlus, -127, 127, k.keyPlus);
    ok &= TakeSetting(t.velPlus, -127, 127, k.velPlus);
    ok &= TakeSetting(t.localOnPort, -1, kMaxPorts - 1, k.localOnPort);
    return ok;
}

ThruSettings KernelThru() {
    KLock lock;
    return Kernel().thru;
}

void KernelSetRecordFilter(uint8_t filter) {
    KLock lock;
    Kernel().recordFilter = filter;
}

uint8_t KernelRecordFilter() {
    KLock lock;
    return Kernel().recordFilter;
}

void KernelSetChannelMask(uint16_t mask) {
    KLock lock;
    Kernel().channelMask = mask;
}

uint16_t KernelChannelMask() {
    KLock lock;
    return Kernel().channelMask;
}

unsigned KernelReadErrors(bool clear) {
    return clear ? gKernelErrors.exchange(0) : gKernelErrors.load();
}
