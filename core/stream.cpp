// Event streams (see stream.h for the model and its invariants).
#include "core/stream.h"

#include <cstring>

#include "core/report.h"

namespace {

// Keeps each stream as one heap block of events in time order, with the count in step. Insertion
// and deletion resize the block around a move of its tail, while the searches, shifts and the sort
// work in place. A heap call may move blocks, so event pointers are fetched again after one. A bad
// index goes to InternalError, but a request past the event limit just returns null or false.
constexpr const char* kModule = "stream";
constexpr uint32_t kRoomReserve = 4096;

inline Event* Ev(const Stream& s) { return static_cast<Event*>(derefHandle(s.handle)); }

inline void AddTime(Event& e, uint32_t d) { e.SetTime((e.Time() + d) & kTimeMask); }

// True when a stream claims events but has no block: a broken record.
bool Broken(const Stream& s) { return s.count > 0 && s.handle == kNoHandle; }

}  // namespace

Event MakeEvent(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2, uint16_t dur) {
    Event e;
    e.SetTime(time & kTimeMask);
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    e.dur = dur;
    return e;
}

void InitStream(Stream& s) {
    s.handle = kNoHandle;
    s.count = 0;
}

// Takes an empty stream and n of at least 1. The count is n at once, so the caller must fill the
// whole block.
Event* AllocStream(Stream& s, uint32_t n) {
    if (s.handle != kNoHandle || n == 0) {
        InternalError("AllocStream", kModule, __LINE__);
        return nullptr;
    }
    if (n > kMaxStreamEvents) return nullptr;
    Handle h = allocHandle(n * sizeof(Event));
    if (h == kNoHandle) return nullptr;
    s.handle = h;
    s.count = uint16_t(n);
    return Ev(s);
}

// Null is the normal answer for n = 0, after the stream is freed. On a failure to resize, the
// stream keeps its old count. Earlier event pointers must not be used after a success.
Event* ResizeStream(Stream& s, uint32_t n) {
    if (n == 0) {
        FreeStream(s);
        return nullptr;
    }
    if (n > kMaxStreamEvents) return nullptr;
    if (s.handle == kNoHandle) {
        if (Broken(s)) {
            InternalError("", kModule, __LINE__);
            return nullptr;
        }
        return AllocStream(s, n);
    }
    if (!resizeHandle(s.handle, n * sizeof(Event))) return nullptr;
    s.count = uint16_t(n);
    return Ev(s);
}

void FreeStream(Stream& s) {
    if (Broken(s)) {
        InternalError("FreeStream", kModule, __LINE__);
        return;
    }
    if (s.handle != kNoHandle) freeHandle(s.handle);
    InitStream(s);
}

bool CloneStream(const Stream& src, Stream& dst) {
    if (src.count == 0 || src.handle == kNoHandle) {
        InternalError("CloneStream", kModule, __LINE__);
        return false;
    }
    if (&src == &dst) return true;
    uint32_t n = src.count;
    // The destination's old block is reused rather than freed first.
    Event* d = dst.handle != kNoHandle ? ResizeStream(dst, n) : AllocStream(dst, n);
    if (!d) return false;
    // Both addresses are taken after the resize, which may have moved the source's block too.
    hugeMove(Ev(dst), Ev(src), n * sizeof(Event));
    return true;
}

// Merges by time, with offset added to src2's times. A consumed source gives up its memory and is
// empty after success. dst is freed first, so it must be neither of the sources.
bool MergeStreams(Stream& dst, Stream& src1, bool consume1, Stream& src2, bool consume2, uint32_t offset) {
    // A result past the stream limit cannot be held: refuse before touching
    // anything rather than drop events.
    if (uint32_t(src1.count) + src2.count > kMaxStreamEvents) return false;
    FreeStream(dst);
    if (src1.count == 0) {
        if (src2.count == 0) return true;
        if (consume2) {
            dst = src2;
            // The block now belongs to dst; keeping the handle here as well would give it two
            // owners.
            InitStream(src2);
        } else if (!CloneStream(src2, dst)) {
            return false;
        }
        // The offset applies to src2 alone, so the case of an empty src2 further down has no
        // shift.
        if (offset != 0) ShiftLater(dst, 0, offset);
        return true;
    }
    if (src2.count == 0) {
        if (consume1) {
            dst = src1;
            InitStream(src1);
        } else if (!CloneStream(src1, dst)) {
            return false;
        }
        return true;
    }

    // A consumed source counts as nothing because its own space is handed back during the merge:
    // 300 consumed and 200 kept need 200.
    uint32_t need = (consume1 ? 0 : src1.count) + (consume2 ? 0 : src2.count);
    if (LargestEventRoom(true) < need) return false;
    // Takes the largest block on offer, up to the stream limit; the unused end is cut off after
    // the loop.
    uint32_t room = LargestEventRoom(false);
    if (room == 0) return false;
    if (room > kMaxStreamEvents) room = kMaxStreamEvents;
    if (!AllocStream(dst, room)) return false;

    uint32_t j = 0, i = 0, k = 0;
    Event* a = Ev(src1);
    Event* b = Ev(src2);
    Event* out = Ev(dst);
    for (;;) {
        bool more1 = j < src1.count, more2 = i < src2.count;
        if (!more1 && !more2) break;
        if (k == dst.count) {
            // Out of room: hand back what the consumed sources have given,
            // then grow the destination by that much.
            uint32_t c = 0;
            Stream* srcs[2] = {&src1, &src2};
            uint32_t* idx[2] = {&j, &i};
            bool consume[2] = {consume1, consume2};
            for (int n = 0; n < 2; ++n) {
                Stream& s = *srcs[n];
                uint32_t used = *idx[n];
                if (!consume[n] || used == 0) continue;
                if (used >= s.count) {
                    freeHandle(s.handle);
                    InitStream(s);
                } else {
                    // Whole events only: cutting whole paragraphs off the
                    // front would drop one unconsumed event when an odd
                    // number were consumed.
                    Event* p = Ev(s);
                    uint32_t left = s.count - used;
                    hugeMove(p, p + used, left * sizeof(Event));
                    resizeHandle(s.handle, left * sizeof(Event));
                    s.count = uint16_t(left);
                }
                c += used;
                *idx[n] = 0;
            }
            bool grown = false;
            // Tries the full gain first, then one event less each time. If nothing was handed
            // back, c is 0 and the loop does not run.
            for (uint32_t g = c; g >= 1; --g) {
                if (ResizeStream(dst, dst.count + g)) {
                    grown = true;
                    break;
                }
            }
            if (!grown) {
                ResizeStream(dst, k);
                InternalError("MergeStreams: out of memory", kModule, __LINE__);
                return false;
            }
            // The blocks may have moved, and a shortened source now starts at index 0, so the old
            // pointers are stale. This round has taken no event yet.
            a = Ev(src1);
            b = Ev(src2);
            out = Ev(dst);
            continue;
        }
        // On equal times src2 goes first: 96 in src1 against 86 + 10 in src2 fails the test 96 <
        // 96.
        bool take1 = more1 && (!more2 || a[j].Time() < b[i].Time() + offset);
        if (take1) {
            out[k++] = a[j++];
        } else {
            Event e = b[i++];
            AddTime(e, offset);
            out[k++] = e;
        }
    }
    ResizeStream(dst, k);
    if (consume1) FreeStream(src1);
    if (consume2) FreeStream(src2);
    return true;
}

// The index alone decides the place, so the caller must pick one that keeps time order;
// FindAfterTime gives the place behind equal times.
bool InsertEvent(Stream& s, uint32_t index, const Event& e) {
    if (Broken(s)) {
        InternalError("", kModule, __LINE__);
        return false;
    }
    if (index > s.count) {
        InternalError("range error", kModule, __LINE__);
        return false;
    }
    if (s.count >= kMaxStreamEvents) return false;
    Event copy = e;  // e may live inside the block that is about to move
    uint32_t n = s.count;
    Event* p = n == 0 ? AllocStream(s, 1) : ResizeStream(s, n + 1);
    if (!p) return false;
    if (index < n) hugeMove(p + index + 1, p + index, (n - index) * sizeof(Event));
    p[index] = copy;
    return true;
}

void DeleteEvent(Stream& s, uint32_t index) {
    if (Broken(s)) {
        InternalError("", kModule, __LINE__);
        return;
    }
    if (index >= s.count) {
        InternalError("range error", kModule, __LINE__);
        return;
    }
    uint32_t n = s.count;
    if (n == 1) {
        FreeStream(s);
        return;
    }
    Event* p = Ev(s);
    if (index + 1 < n) hugeMove(p + index, p + index + 1, (n - index - 1) * sizeof(Event));
    // Shrinking never fails; the count follows.
    resizeHandle(s.handle, (n - 1) * sizeof(Event));
    s.count = uint16_t(n - 1);
}

bool InsertStream(Stream& dst, uint32_t index, const Stream& src) {
    if (Broken(dst) || Broken(src)) {
        InternalError("", kModule, __LINE__);
        return false;
    }
    if (src.count == 0) return true;
    if (index > dst.count) {
        InternalError("range error", kModule, __LINE__);
        return false;
    }
    uint32_t n = dst.count, m = src.count;
    if (n + m > kMaxStreamEvents) return false;
    if (n == 0) return CloneStream(src, dst);
    Event* p = ResizeStream(dst, n + m);
    if (!p) return false;
    if (index < n) hugeMove(p + index + m, p + index, (n - index) * sizeof(Event));
    // The source address is read after the resize, since growing dst may move src's block.
    hugeMove(p + index, Ev(src), m * sizeof(Event));
    return true;
}

// Removes from up to but not including to: 2 and 5 in a stream of 10 move five events down to
// index 2 and leave 7.
void DeleteEvents(Stream& s, uint32_t from, uint32_t to) {
    if (from == to || s.count == 0) return;
    if (from > to || to > s.count) {
        InternalError("range error", kModule, __LINE__);
        return;
    }
    uint32_t n = s.count;
    if (from == 0 && to == n) {
        FreeStream(s);
        return;
    }
    Event* p = Ev(s);
    if (to < n) hugeMove(p + from, p + to, (n - to) * sizeof(Event));
    ResizeStream(s, n - (to - from));
}

// Index of the first event at or after time, or the count when there is none. In 10, 20, 20, 30,
// time 20 gives 1 and time 40 gives 4.
uint32_t FindTime(const Stream& s, uint32_t time) {
    uint32_t n = s.count;
    if (n == 0) return 0;
    const Event* p = Ev(s);
    if (p[n - 1].Time() < time) return n;
    // The test above rules out n as the answer, so the search can close in on an event that is
    // sure to exist.
    uint32_t lo = 0, hi = n - 1;  // p[hi].Time() >= time
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (p[mid].Time() < time)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Index of the first event strictly later than time. In 10, 20, 20, 30, time 20 gives 3, so
// together with FindTime it encloses the run of equal times.
uint32_t FindAfterTime(const Stream& s, uint32_t time) {
    uint32_t n = s.count;
    if (n == 0) return 0;
    const Event* p = Ev(s);
    if (p[n - 1].Time() <= time) return n;
    uint32_t lo = 0, hi = n - 1;  // p[hi].Time() > time
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (p[mid].Time() <= time)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Moving a whole tail by one amount keeps the order as long as its last time plus delta stays
// within kTimeMask.
void ShiftLater(Stream& s, uint32_t fromTime, uint32_t delta) {
    if (delta == 0 || s.count == 0) return;
    Event* p = Ev(s);
    for (uint32_t i = FindTime(s, fromTime); i < s.count; ++i) AddTime(p[i], delta);
}

// Works front to back, placing each event among those already shifted. With 10, 20, 30, from 20 by
// 15: 20 becomes 5 and moves before 10, then 30 becomes 15 and stays, giving 5, 10, 15.
void ShiftEarlier(Stream& s, uint32_t fromTime, uint32_t delta) {
    if (delta == 0 || s.count == 0) return;
    for (uint32_t i = FindTime(s, fromTime); i < s.count; ++i) {
        Event* p = Ev(s);
        p[i].SetTime((p[i].Time() - delta) & kTimeMask);
        if (i > 0 && p[i - 1].Time() > p[i].Time()) {
            // Move it back to the end of the run of events at its new time.
            // Taking it out first keeps the search on sorted ground: what
            // lies before it is in order and everything after it is later.
            Event e = p[i];
            hugeMove(p + i, p + i + 1, (s.count - i - 1) * sizeof(Event));
            uint16_t saved = s.count;
            // The lowered count hides the spare last slot from the search. The block is not
            // resized, because the event goes straight back in.
            s.count = uint16_t(s.count - 1);
            uint32_t j = FindAfterTime(s, e.Time());
            s.count = saved;
            hugeMove(p + j + 1, p + j, (s.count - 1 - j) * sizeof(Event));
            p[j] = e;
        }
    }
}

// A shell sort in place, with gaps 5, 2, 1 for ten events. It makes no heap call, so p stays valid
// throughout.
void SortStream(Stream& s) {
    uint32_t n = s.count;
    if (n < 2) return;
    Event* p = Ev(s);
    for (uint32_t gap = n / 2; gap > 0; gap /= 2)
        for (uint32_t i = gap; i < n; ++i)
            for (uint32_t j = i; j >= gap && p[j - gap].Time() > p[j].Time(); j -= gap) {
                Event t = p[j];
                p[j] = p[j - gap];
                p[j - gap] = t;
            }
}

// Total free bytes less the reserve, in events: 12,288 free gives 8,192 / 8 = 1,024, and 4,096 or
// less gives 0.
uint32_t FreeEventRoom() {
    uint32_t f = heapFreeBytes();
    return f > kRoomReserve ? (f - kRoomReserve) / sizeof(Event) : 0;
}

// A stream needs one unbroken block, so this figure limits its size rather than the total from
// FreeEventRoom.
uint32_t LargestEventRoom(bool compactFirst) {
    uint32_t f = heapLargestFree(compactFirst);
    return f > kRoomReserve ? (f - kRoomReserve) / sizeof(Event) : 0;
}
