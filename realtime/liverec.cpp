// The live record intake (see liverec.h for the model and its rules).
//
// The record routine runs on the timer thread under the kernel lock; the
// foreground opens and closes the buffer and reads the count and the flags.
// The fields the two sides share are atomics: the count is published with
// release order after its Event is written, so a reader that sees the count
// sees the Events below it.  Open and close happen only while the kernel
// does not call the routine (no recording, gate closed), so the buffer's
// layout fields are plain.
#include "realtime/liverec.h"

#include <atomic>
#include <cstring>

#include "core/heapmem.h"
#include "core/report.h"
#include "realtime/kernel.h"

namespace {

constexpr const char* kModule = "liverec";
constexpr int kNoteSlots = 16 * 128;
constexpr uint32_t kLeastRoom = 100;
constexpr uint32_t kHeartbeatTicks = 240;

struct RecordBuffer {
    Stream* stream = nullptr;
    Event* events = nullptr;   // the locked block
    uint16_t capacity = 0;
    uint16_t* notes = nullptr;   // held notes by channel x 128 + key: event index + 1, 0 = none; null in step mode
    bool stepMode = false;
    std::atomic<bool> open{false};
    std::atomic<uint16_t> count{0};
    std::atomic<uint32_t> time{0};
    std::atomic<uint16_t> stepDur{0};
    std::atomic<bool> stopSeen{false};
};

RecordBuffer gRec;

// The number of Events a new buffer gets, 0 when it cannot be had.
uint32_t Capacity(int32_t asked) {
    if (asked < 0) {
        uint32_t room = LargestEventRoom(true);
        if (room < kLeastRoom) return 0;
        return room > kMaxStreamEvents ? kMaxStreamEvents : room;
    }
    uint32_t n = uint32_t(asked);
    if (n == 0 || n > kMaxStreamEvents) return 0;
    if (FreeEventRoom() < n && LargestEventRoom(false) < n) return 0;
    return n;
}

bool Open(Stream& stream, int32_t capacity, uint32_t startTime, bool step, uint16_t duration) {
    if (gRec.open.load()) {
        InternalError("OpenLiveRecord", kModule, __LINE__);
        return false;
    }
    // The note table first, so that the room measured below is the room left.
    uint16_t* notes = nullptr;
    if (!step) {
        notes = static_cast<uint16_t*>(allocFixed(kNoteSlots * sizeof(uint16_t)));
        if (!notes) return false;
        std::memset(notes, 0, kNoteSlots * sizeof(uint16_t));
    }
    uint32_t n = Capacity(capacity);
    InitStream(stream);
    if (n == 0 || !AllocStream(stream, n)) {
        if (notes) freeFixed(notes);
        return false;
    }
    Event* events = static_cast<Event*>(lockHandle(stream.handle));
    if (!events) {
        FreeStream(stream);
        if (notes) freeFixed(notes);
        return false;
    }
    gRec.stream = &stream;
    gRec.events = events;
    gRec.capacity = uint16_t(n);
    gRec.notes = notes;
    gRec.stepMode = step;
    gRec.count.store(0);
    gRec.time.store(startTime);
    gRec.stepDur.store(duration);
    gRec.stopSeen.store(false);
    gRec.open.store(true, std::memory_order_release);
    return true;
}

// Ends a held note at the current time.
void EndNote(int slot, uint32_t now) {
    uint16_t held = gRec.notes[slot];
    if (held == 0) return;
    Event& e = gRec.events[held - 1];
    e.dur = uint16_t(now - e.Time());
    gRec.notes[slot] = 0;
}

// Appends one Event; false when the buffer is full.  A truncation by the
// foreground between the read and the publish wins: the Event is dropped.
Event* Append(uint32_t now, uint8_t status, uint8_t data1, uint8_t data2, uint16_t dur) {
    uint16_t n = gRec.count.load(std::memory_order_relaxed);
    if (n >= gRec.capacity) return nullptr;
    Event* e = gRec.events + n;
    *e = MakeEvent(now, status, data1, data2, dur);
    if (!gRec.count.compare_exchange_strong(n, uint16_t(n + 1), std::memory_order_release)) return nullptr;
    return e;
}

}  // namespace

bool OpenLiveRecord(Stream& stream, int32_t capacity, uint32_t startTime) {
    return Open(stream, capacity, startTime, false, 0);
}

bool OpenStepRecord(Stream& stream, uint32_t startTime, uint16_t duration) {
    return Open(stream, -1, startTime, true, duration);
}

void SetStepPosition(uint32_t time, uint16_t duration) {
    if (!gRec.open.load() || !gRec.stepMode) {
        InternalError("SetStepPosition", kModule, __LINE__);
        return;
    }
    gRec.time.store(time);
    gRec.stepDur.store(duration);
}

void RecordRoutine(uint8_t delta, uint8_t, uint8_t status, uint8_t data2, uint8_t data1) {
    if (!gRec.open.load(std::memory_order_acquire)) return;
    uint32_t now = gRec.time.load(std::memory_order_relaxed);
    if (delta == kRecordHeartbeat) {
        if (!gRec.stepMode) gRec.time.store(now + kHeartbeatTicks, std::memory_order_relaxed);
        return;
    }
    if (!gRec.stepMode) {
        now += delta;
        gRec.time.store(now, std::memory_order_relaxed);
    }
    if (status == 0xFC) {
        gRec.stopSeen.store(true, std::memory_order_release);
        return;
    }
    int kind = status & 0xF0;
    int slot = (status & 0x0F) * 128 + (data1 & 0x7F);
    if (kind == 0xC0 || kind == 0xD0) {
        Append(now, status, data1, 0, 0);
        return;
    }
    if (kind < 0x80 || kind > 0xE0) return;
    if (kind == 0x80 || (kind == 0x90 && data2 == 0)) {
        if (!gRec.stepMode) EndNote(slot, now);
        return;
    }
    if (kind == 0xB0 && data1 == 123) return;
    if (kind == 0x90) {
        if (gRec.stepMode) {
            Append(now, status, data1, data2, gRec.stepDur.load(std::memory_order_relaxed));
            return;
        }
        EndNote(slot, now);
        Event* e = Append(now, status, data1, data2, 0);
        if (e) gRec.notes[slot] = uint16_t(e - gRec.events + 1);
        return;
    }
    Append(now, status, data1, data2, 0);
}

uint16_t CloseLiveRecord(Stream& stream) {
    if (!gRec.open.load() || gRec.stream != &stream) {
        InternalError("CloseLiveRecord", kModule, __LINE__);
        return 0;
    }
    gRec.open.store(false);
    uint32_t now = gRec.time.load();
    if (gRec.notes) {
        for (int i = 0; i < kNoteSlots; ++i) EndNote(i, now);
        freeFixed(gRec.notes);
        gRec.notes = nullptr;
    }
    unlockHandle(stream.handle);
    gRec.stream = nullptr;
    gRec.events = nullptr;
    return gRec.count.load();
}

uint16_t RecordCount() { return gRec.count.load(std::memory_order_acquire); }

bool RecordFull() { return gRec.count.load() >= gRec.capacity; }

bool StopSeen() { return gRec.stopSeen.load(std::memory_order_acquire); }

void TruncateRecord(uint16_t n) {
    uint16_t c = gRec.count.load();
    while (c > n && !gRec.count.compare_exchange_weak(c, n)) {
    }
}

bool RecordOpen() { return gRec.open.load(); }

uint32_t RecordTime() { return gRec.time.load(); }
