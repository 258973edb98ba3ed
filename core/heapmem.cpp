// The handle heap (see heapmem.h for the model and its invariants).
#include "core/heapmem.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "core/report.h"

namespace {

struct Header {
    uint32_t size;     // data paragraphs after the header
    uint32_t next;     // free blocks: next free block, 0 = end of list
    int8_t lockCount;  // < 1: the block may move
    uint8_t spare;     // cleared when handed out
    uint8_t unused[6];
};
static_assert(sizeof(Header) == kParagraph);

uint8_t* gMem = nullptr;     // mapping; paragraph p lives at gMem + 16·p
size_t gMapBytes = 0;
uint32_t gBase = 0;          // first paragraph of the arena
uint32_t gArenaParas = 0;    // size of the arena
uint32_t gFreeHead = 0;
uint32_t gSlots[kHandleSlots];
int gHighWater = 0;
bool gDebugMove = false;

// Heap-shell state.
uint32_t gReleased = 0;      // free block whose pages were given back, 0 = none
Header gReleasedHeader;

constexpr const char* kModule = "heapmem";
#define HEAP_ERROR(msg) InternalError(msg, kModule, __LINE__)

inline Header* Hdr(uint32_t p) { return reinterpret_cast<Header*>(gMem + size_t(p) * kParagraph); }
inline uint8_t* Data(uint32_t p) { return gMem + (size_t(p) + 1) * kParagraph; }
inline uint32_t End() { return gBase + gArenaParas; }
inline uint32_t Paras(uint32_t bytes) { return uint32_t((uint64_t(bytes) + kParagraph - 1) / kParagraph); }

// Checks a handle as every operation does; 0 when it is unusable.
uint32_t CheckHandle(Handle h) {
    if (h == kNoHandle) {
        HEAP_ERROR("Attempt to use null handle");
        return 0;
    }
    if (h < 0 || h >= kHandleSlots || gSlots[h] == 0) {
        HEAP_ERROR("Attempt to access null segment");
        return 0;
    }
    return gSlots[h];
}

// Finds the free block at address a; returns its predecessor through prev
// (0 when a is the head).  False when a is not on the list.
bool FindFree(uint32_t a, uint32_t* prev) {
    uint32_t pv = 0;
    for (uint32_t f = gFreeHead; f && f <= a; f = Hdr(f)->next) {
        if (f == a) {
            *prev = pv;
            return true;
        }
        pv = f;
    }
    return false;
}

void Link(uint32_t prev, uint32_t p) {
    if (prev)
        Hdr(prev)->next = p;
    else
        gFreeHead = p;
}

// Puts block p on the free list in address order and merges it with free
// neighbours on both sides.
void FreeBlock(uint32_t p) {
    Header* h = Hdr(p);
    if (gDebugMove) std::memset(Data(p), 0xDB, size_t(h->size) * kParagraph);
    uint32_t prev = 0, f = gFreeHead;
    while (f && f < p) {
        prev = f;
        f = Hdr(f)->next;
    }
    h->next = f;
    h->lockCount = 0;
    Link(prev, p);
    if (f && p + 1 + h->size == f) {
        h->size += Hdr(f)->size + 1;
        h->next = Hdr(f)->next;
    }
    if (prev && prev + 1 + Hdr(prev)->size == p) {
        Hdr(prev)->size += h->size + 1;
        Hdr(prev)->next = h->next;
    }
}

uint32_t FirstFit(uint32_t paras) {
    uint32_t prev = 0;
    for (uint32_t f = gFreeHead; f; f = Hdr(f)->next) {
        Header* h = Hdr(f);
        if (h->size >= paras) {
            if (h->size == paras) {
                Link(prev, h->next);
            } else {
                uint32_t rest = f + 1 + paras;
                Header* r = Hdr(rest);
                r->size = h->size - paras - 1;
                r->next = h->next;
                r->lockCount = 0;
                r->spare = 0;
                Link(prev, rest);
                h->size = paras;
            }
            h->next = 0;
            return f;
        }
        prev = f;
    }
    return 0;
}

// Carves a block of at least the given number of bytes, compacting once when
// the first search fails.
uint32_t allocB(uint32_t bytes) {
    uint32_t paras = Paras(bytes);
    uint32_t p = FirstFit(paras);
    if (!p) {
        compactHeap();
        p = FirstFit(paras);
    }
    if (!p) return 0;
    if (p + 1 + Hdr(p)->size > End()) {
        HEAP_ERROR("bad allocB()");
        return 0;
    }
    return p;
}

// Cuts k paragraphs off the end of block p; they become a free block.
void shrinkBlock(uint32_t p, uint32_t k) {
    Header* h = Hdr(p);
    if (k > h->size) {
        HEAP_ERROR("Excessive shrink");
        return;
    }
    if (k == 0) return;
    if (k == h->size) ReportError("shrinkBlock()", "warning: Total shrink");
    h->size -= k;
    uint32_t cut = p + 1 + h->size;
    Header* c = Hdr(cut);
    c->size = k - 1;
    c->next = 0;
    c->lockCount = 0;
    c->spare = 0;
    FreeBlock(cut);
}

// Grows block p in place into the free block right after it, by d
// paragraphs.  False when that block is absent or too small.
bool GrowInPlace(uint32_t p, uint32_t d) {
    Header* h = Hdr(p);
    uint32_t after = p + 1 + h->size;
    uint32_t prev;
    if (after >= End() || !FindFree(after, &prev)) return false;
    Header* f = Hdr(after);
    uint32_t total = f->size + 1;
    if (total > d) {
        Header moved = *f;
        moved.size -= d;
        uint32_t to = after + d;
        *Hdr(to) = moved;
        Link(prev, to);
        h->size += d;
        return true;
    }
    if (total == d) {
        Link(prev, f->next);
        h->size += d;
        return true;
    }
    return false;
}

int SlotOf(uint32_t p) {
    for (int i = 0; i < gHighWater; ++i)
        if (gSlots[i] == p) return i;
    return -1;
}

// The debug switch: move every unlocked block to a new place.  The new block
// is carved while the old one is still in use, so the address always
// changes when there is room.
void DebugMoveAll() {
    for (int i = 0; i < gHighWater; ++i) {
        uint32_t old = gSlots[i];
        if (!old || Hdr(old)->lockCount >= 1) continue;
        uint32_t paras = Hdr(old)->size;
        uint32_t n = FirstFit(paras);
        if (!n) continue;
        hugeMove(Data(n), Data(old), paras * kParagraph);
        Hdr(n)->lockCount = 0;
        Hdr(n)->spare = Hdr(old)->spare;
        FreeBlock(old);
        gSlots[i] = n;
    }
}

}  // namespace

bool initHeap(uint32_t minParas, uint32_t maxParas, uint32_t reserveParas) {
    if (gMem) shutdownHeap();
    // The host has no "largest free block"; the default arena stands in for
    // it, and the reserve is taken off it as before.
    uint32_t largest = kDefaultArenaParas;
    if (largest < minParas + reserveParas) return false;
    uint32_t size = largest - reserveParas;
    if (maxParas < size) size = maxParas;
    if (size < 1) return false;
    gMapBytes = (size_t(size) + 1) * kParagraph;
    void* m = mmap(nullptr, gMapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (m == MAP_FAILED) {
        gMapBytes = 0;
        return false;
    }
    gMem = static_cast<uint8_t*>(m);
    gBase = 1;
    gArenaParas = size;
    Header* h = Hdr(gBase);
    std::memset(h, 0, sizeof *h);
    h->size = size - 1;
    gFreeHead = gBase;
    std::memset(gSlots, 0, sizeof gSlots);
    gHighWater = 0;
    gReleased = 0;
    return true;
}

void shutdownHeap() {
    if (gMem) munmap(gMem, gMapBytes);
    gMem = nullptr;
    gMapBytes = 0;
    gArenaParas = 0;
    gFreeHead = 0;
    std::memset(gSlots, 0, sizeof gSlots);
    gHighWater = 0;
}

Handle allocHandle(uint32_t bytes) {
    int slot = -1;
    for (int i = 0; i < kHandleSlots; ++i)
        if (gSlots[i] == 0) {
            slot = i;
            break;
        }
    if (slot < 0) {
        HEAP_ERROR("Out of handles");
        return kNoHandle;
    }
    if (gDebugMove) DebugMoveAll();
    uint32_t p = allocB(bytes);
    if (!p) return kNoHandle;
    if (slot >= gHighWater) gHighWater = slot + 1;
    gSlots[slot] = p;
    Hdr(p)->lockCount = 0;
    Hdr(p)->spare = 0;
    return Handle(slot);
}

bool freeHandle(Handle h) {
    uint32_t p = CheckHandle(h);
    if (!p) return false;
    FreeBlock(p);
    gSlots[h] = 0;
    return true;
}

bool resizeHandle(Handle h, uint32_t bytes) {
    uint32_t p = CheckHandle(h);
    if (!p) return false;
    if (gDebugMove) {
        DebugMoveAll();
        p = gSlots[h];
    }
    uint32_t want = Paras(bytes);
    uint32_t cur = Hdr(p)->size;
    if (want < cur) {
        shrinkBlock(p, cur - want);
        return true;
    }
    if (want == cur) return true;
    uint32_t d = want - cur;
    if (!gFreeHead) return false;
    if (GrowInPlace(p, d)) return true;

    if (Hdr(p)->lockCount < 1) {
        uint32_t n = allocB(bytes);
        if (n) {
            p = gSlots[h];  // the search may have compacted the heap
            uint32_t keep = cur * kParagraph;
            hugeMove(Data(n), Data(p), keep < bytes ? keep : bytes);
            Hdr(n)->lockCount = Hdr(p)->lockCount;
            Hdr(n)->spare = Hdr(p)->spare;
            FreeBlock(p);
            gSlots[h] = n;
            return true;
        }
    }

    // Make room by moving the blocks between this one and the next free
    // block up by that free block's size.
    compactHeap();
    p = gSlots[h];
    uint32_t regionStart = p + 1 + Hdr(p)->size;
    uint32_t prev = 0, f = gFreeHead;
    while (f && f < regionStart) {
        prev = f;
        f = Hdr(f)->next;
    }
    if (!f) return false;
    for (int i = 0; i < gHighWater; ++i) {
        uint32_t b = gSlots[i];
        if (b >= regionStart && b < f && Hdr(b)->lockCount >= 1) return false;
    }
    Header fh = *Hdr(f);
    uint32_t total = fh.size + 1;
    if (total < d) return false;
    if (f > regionStart) {
        hugeMove(gMem + size_t(regionStart + total) * kParagraph, gMem + size_t(regionStart) * kParagraph,
                 (f - regionStart) * kParagraph);
        for (int i = 0; i < gHighWater; ++i)
            if (gSlots[i] >= regionStart && gSlots[i] < f) gSlots[i] += total;
        *Hdr(regionStart) = fh;
        Link(prev, regionStart);
    }
    if (!GrowInPlace(p, d)) {
        HEAP_ERROR("");
        return false;
    }
    return true;
}

void* derefHandle(Handle h) {
    if (h < 0 || h >= kHandleSlots || !gSlots[h]) return nullptr;
    return Data(gSlots[h]);
}

void* lockHandle(Handle h) {
    uint32_t p = CheckHandle(h);
    if (!p) return nullptr;
    Hdr(p)->lockCount++;
    return Data(p);
}

bool unlockHandle(Handle h) {
    uint32_t p = CheckHandle(h);
    if (!p) return false;
    if (Hdr(p)->lockCount <= 0) {
        HEAP_ERROR("Unlock of unlocked block");
        Hdr(p)->lockCount = 0;
        return false;
    }
    Hdr(p)->lockCount--;
    return true;
}

void trimHandleFront(Handle h, uint32_t bytes) {
    uint32_t p = CheckHandle(h);
    if (!p) return;
    uint32_t r = Paras(bytes);
    uint32_t size = Hdr(p)->size;
    if (r <= size && size - r > 0) hugeMove(Data(p), Data(p) + size_t(r) * kParagraph, (size - r) * kParagraph);
    shrinkBlock(p, r);
}

void compactHeap() {
    if (!gFreeHead) return;
    gFreeHead = 0;
    uint32_t tail = 0;
    auto append = [&tail](uint32_t at, uint32_t size) {
        Header* h = Hdr(at);
        std::memset(h, 0, sizeof *h);
        h->size = size;
        if (tail)
            Hdr(tail)->next = at;
        else
            gFreeHead = at;
        tail = at;
    };
    uint32_t cursor = gBase;
    for (;;) {
        int best = -1;
        for (int i = 0; i < gHighWater; ++i) {
            uint32_t b = gSlots[i];
            if (b >= cursor && (best < 0 || b < gSlots[best])) best = i;
        }
        if (best < 0) break;
        uint32_t b = gSlots[best];
        if (b > cursor) {
            if (Hdr(b)->lockCount < 1) {
                hugeMove(Hdr(cursor), Hdr(b), (Hdr(b)->size + 1) * kParagraph);
                gSlots[best] = cursor;
            } else {
                append(cursor, b - cursor - 1);
                cursor = b;
            }
        }
        cursor += Hdr(cursor)->size + 1;
    }
    if (cursor < End()) append(cursor, End() - cursor - 1);
}

uint32_t heapFreeBytes() {
    uint64_t sum = 0;
    for (uint32_t f = gFreeHead; f; f = Hdr(f)->next) sum += uint64_t(Hdr(f)->size) * kParagraph;
    return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(sum);
}

uint32_t heapLargestFree(bool compactFirst) {
    if (compactFirst) compactHeap();
    uint64_t best = 0;
    for (uint32_t f = gFreeHead; f; f = Hdr(f)->next)
        if (Hdr(f)->size > best) best = Hdr(f)->size;
    best *= kParagraph;
    return best > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(best);
}

void* allocFixed(uint32_t bytes) {
    Handle h = allocHandle(bytes);
    if (h == kNoHandle) return nullptr;
    return lockHandle(h);
}

void freeFixed(void* p) {
    for (int i = 0; i < gHighWater; ++i)
        if (gSlots[i] && Data(gSlots[i]) == p) {
            freeHandle(Handle(i));
            return;
        }
    HEAP_ERROR("Bad free");
}

// The host cannot shrink the mapping under live pointers, but it can drop
// the pages of the free top, which gives the memory back in the same way.
void compressHeap() {
    gReleased = 0;
    compactHeap();
    uint32_t last = 0;
    for (uint32_t f = gFreeHead; f; f = Hdr(f)->next) last = f;
    if (!last) return;
    for (int i = 0; i < gHighWater; ++i)
        if (gSlots[i] >= last) return;
    gReleasedHeader = *Hdr(last);
    uint8_t* from = Data(last);
    size_t pageSize = 4096;
    uintptr_t start = (reinterpret_cast<uintptr_t>(from) + pageSize - 1) & ~(pageSize - 1);
    uintptr_t stop = reinterpret_cast<uintptr_t>(gMem + gMapBytes) & ~(pageSize - 1);
    if (stop > start && madvise(reinterpret_cast<void*>(start), stop - start, MADV_DONTNEED) != 0)
        HEAP_ERROR("");
    gReleased = last;
}

bool uncompressHeap() {
    if (!gReleased) return true;
    *Hdr(gReleased) = gReleasedHeader;
    gReleased = 0;
    return true;
}

void hugeMove(void* dst, const void* src, uint32_t bytes) {
    // A flat address space needs no chunking: one overlap-safe move does
    // what the chunked copy did, in either direction.
    if (dst == src || bytes == 0) return;
    std::memmove(dst, src, bytes);
}

uint32_t heapBlockBytes(Handle h) {
    if (h < 0 || h >= kHandleSlots || !gSlots[h]) return 0;
    return Hdr(gSlots[h])->size * kParagraph;
}

int heapLockCount(Handle h) {
    if (h < 0 || h >= kHandleSlots || !gSlots[h]) return 0;
    return Hdr(gSlots[h])->lockCount;
}

uint32_t heapBlockAddress(Handle h) {
    if (h < 0 || h >= kHandleSlots) return 0;
    return gSlots[h];
}

uint32_t heapArenaParas() { return gArenaParas; }
int heapHighWater() { return gHighWater; }

int heapFreeHandles() {
    int n = kHandleSlots - gHighWater;
    for (int i = 0; i < gHighWater; ++i) n += gSlots[i] == 0;
    return n;
}

int heapFreeList(uint32_t* addrs, uint32_t* sizes, int max) {
    int n = 0;
    for (uint32_t f = gFreeHead; f; f = Hdr(f)->next, ++n)
        if (n < max) {
            if (addrs) addrs[n] = f;
            if (sizes) sizes[n] = Hdr(f)->size;
        }
    return n;
}

bool heapCheck() {
    if (!gMem) return false;
    // Walk the tiling; every block is either on the free list or in a slot.
    uint32_t f = gFreeHead;
    uint32_t prevFree = 0;
    bool lastWasFree = false;
    for (uint32_t p = gBase; p < End();) {
        bool isFree = (p == f);
        bool used = SlotOf(p) >= 0;
        if (isFree == used) return false;
        if (isFree) {
            if (lastWasFree) return false;  // neighbouring free blocks
            prevFree = f;
            f = Hdr(f)->next;
            if (f && f <= prevFree) return false;
        }
        lastWasFree = isFree;
        uint64_t next = uint64_t(p) + 1 + Hdr(p)->size;
        if (next > End()) return false;
        p = uint32_t(next);
    }
    return f == 0;
}

void heapSetDebugMove(bool on) { gDebugMove = on; }
