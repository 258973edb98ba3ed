// The handle heap: one large arena for all bulk song data, managed by the
// program itself.
//
// The arena is counted in 16-byte paragraphs.  Block headers tile it
// completely: every paragraph belongs to exactly one block, used or free,
// and each block starts with a one-paragraph header.  Used blocks are
// reached through one of 512 handles, so the heap may move them (to close
// gaps, or to let a block grow); a locked block never moves.  Free blocks
// form one list in ascending address order, and two free blocks are never
// neighbours except for a moment inside compaction.  Compaction is lazy: it
// runs when a first-fit search fails, when asked for the largest free block
// with compaction, and inside the neighbour-moving growth step.
//
// Paragraph addresses are 32-bit offsets into the arena, starting at 1 so
// that 0 can mean "none" in the slot table and the free list.
//
// A pointer from derefHandle stays valid only until the next call that can
// move blocks (allocating, resizing, compacting).  With the debug switch on,
// every allocating call moves every unlocked block and poisons the old
// place, so a stale pointer shows at once in tests.
//
// Only the main flow calls the heap, except derefHandle, which the playback
// routine may call on locked blocks.
#pragma once

#include <cstdint>

using Handle = int16_t;

constexpr int kHandleSlots = 512;
constexpr Handle kNoHandle = -1;
constexpr uint32_t kParagraph = 16;
// The arena taken when no maximum is given: 256 MiB of address space, of
// which only the pages in use cost memory.  Enough for every track full.
constexpr uint32_t kDefaultArenaParas = (256u << 20) / kParagraph;

bool initHeap(uint32_t minParas, uint32_t maxParas, uint32_t reserveParas);
void shutdownHeap();  // gives the arena back; initHeap may then run again

Handle allocHandle(uint32_t bytes);
bool freeHandle(Handle h);
bool resizeHandle(Handle h, uint32_t bytes);
void* derefHandle(Handle h);
void* lockHandle(Handle h);
bool unlockHandle(Handle h);
void trimHandleFront(Handle h, uint32_t bytes);
void compactHeap();
// The handles not in use: how many more blocks may be allocated at most.
int heapFreeHandles();
uint32_t heapFreeBytes();
uint32_t heapLargestFree(bool compactFirst);
void* allocFixed(uint32_t bytes);
void freeFixed(void* p);
void compressHeap();
bool uncompressHeap();
void hugeMove(void* dst, const void* src, uint32_t bytes);

// Inspection, for the status display, the tests and the fuzz targets.
uint32_t heapBlockBytes(Handle h);      // data room of the block (16 × size)
int heapLockCount(Handle h);
uint32_t heapBlockAddress(Handle h);    // paragraph address of the header, 0 = none
uint32_t heapArenaParas();
int heapHighWater();
int heapFreeList(uint32_t* addrs, uint32_t* sizes, int max);  // returns the list length
bool heapCheck();                       // tiling, ordering and merge invariants
void heapSetDebugMove(bool on);
