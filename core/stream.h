// Events and event streams.
//
// An Event is one 8-byte record, the same in memory, in the clipboard and in
// work files: a 24-bit time (bytes 0-2, low 16 bits first), a status byte
// (kind in the high nibble, channel in the low one), two data bytes and a
// 16-bit note duration.  Times compare as 24-bit numbers; changing a time
// rewrites bytes 0-2 only and keeps byte 3; additions wrap modulo 2^24.
//
// A Stream is {handle, count}: a time-ordered array of Events in one block of
// the handle heap.  count = 0 exactly when handle = -1; events are in
// non-decreasing time order, equal times in insertion order (SortStream may
// reorder them); at most 65,535 events.  Pointers returned here are the
// block's address and stay valid only until the next heap call that can
// move blocks.
#pragma once

#include <cstdint>

#include "core/heapmem.h"

enum EventKind : uint8_t {
    kNote = 0,
    kKeyAft = 1,
    kControl = 2,
    kPatch = 3,
    kChanAft = 4,
    kWheel = 5,
    kSysx = 6,
};

constexpr uint32_t kTimeMask = 0x00FFFFFF;
constexpr uint32_t kMaxStreamEvents = 65535;

struct Event {
    uint8_t time[3];  // 24-bit time, low byte first
    uint8_t status;   // 0x90..0xE0 + channel, or exactly 0xF0 for Sysx
    uint8_t data1;
    uint8_t data2;
    uint16_t dur;     // note duration in ticks (little-endian host)

    uint32_t Time() const { return time[0] | (uint32_t(time[1]) << 8) | (uint32_t(time[2]) << 16); }
    void SetTime(uint32_t t) {
        time[0] = uint8_t(t);
        time[1] = uint8_t(t >> 8);
        time[2] = uint8_t(t >> 16);
    }
    // 0..6 as EventKind; 7 for a status byte that is no event kind.
    uint8_t Kind() const {
        uint8_t hi = status >> 4;
        if (hi == 0xF) return status == 0xF0 ? kSysx : 7;
        return hi >= 9 ? uint8_t(hi - 9) : 7;
    }
    uint8_t Chan() const { return status & 0x0F; }
    int WheelVal() const { return ((int(data2) << 7) | data1) - 8192; }
    void SetWheelVal(int v) {
        data1 = uint8_t((v + 8192) & 0x7F);
        data2 = uint8_t(((v + 8192) >> 7) & 0x7F);
    }
};
static_assert(sizeof(Event) == 8);

// Status byte of a kind on a channel (Sysx has no channel).
inline uint8_t KindStatus(uint8_t kind, uint8_t chan) {
    return kind == kSysx ? 0xF0 : uint8_t(0x90 + (kind << 4) + (chan & 0x0F));
}

Event MakeEvent(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2, uint16_t dur);

struct Stream {
    Handle handle = kNoHandle;
    uint16_t count = 0;
};

// The events of a Stream, or null when it is empty (derefHandle rules apply).
inline Event* StreamEvents(const Stream& s) { return static_cast<Event*>(derefHandle(s.handle)); }

void InitStream(Stream& s);
Event* AllocStream(Stream& s, uint32_t n);
Event* ResizeStream(Stream& s, uint32_t n);
void FreeStream(Stream& s);
bool CloneStream(const Stream& src, Stream& dst);
bool MergeStreams(Stream& dst, Stream& src1, bool consume1, Stream& src2, bool consume2, uint32_t offset);
bool InsertEvent(Stream& s, uint32_t index, const Event& e);
void DeleteEvent(Stream& s, uint32_t index);
bool InsertStream(Stream& dst, uint32_t index, const Stream& src);
void DeleteEvents(Stream& s, uint32_t from, uint32_t to);
uint32_t FindTime(const Stream& s, uint32_t time);
uint32_t FindAfterTime(const Stream& s, uint32_t time);
void ShiftLater(Stream& s, uint32_t fromTime, uint32_t delta);
void ShiftEarlier(Stream& s, uint32_t fromTime, uint32_t delta);
void SortStream(Stream& s);
uint32_t FreeEventRoom();
uint32_t LargestEventRoom(bool compactFirst);
