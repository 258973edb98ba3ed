// Handle heap: allocation, freeing with merges, compaction around locks,
// growth in place and by moving neighbours, shrinking, trimming, handle
// exhaustion, checks and their messages, and hugeMove.
#include "core/heapmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "support/capture.h"

namespace {

// Returns each free block as an (address, size) pair, both in paragraphs of 16 bytes, with the
// header left out of the size. The copy loop is bounded by 600 as well as by n, so it stays inside
// the arrays whatever count comes back.
std::vector<std::pair<uint32_t, uint32_t>> FreeBlocks() {
    uint32_t a[600], s[600];
    int n = heapFreeList(a, s, 600);
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (int i = 0; i < n && i < 600; ++i) v.push_back({a[i], s[i]});
    return v;
}

// Writes the whole block, including the bytes that rounding up to paragraphs added. The step of 7
// is odd, so the pattern repeats only after 256 bytes, and a block moved by a few paragraphs with
// wrong contents shows up.
void Fill(Handle h, uint8_t seed) {
    auto* p = static_cast<uint8_t*>(derefHandle(h));
    for (uint32_t i = 0; i < heapBlockBytes(h); ++i) p[i] = uint8_t(seed + i * 7);
}

// Looks the address up again through the handle, because the block may have moved since Fill. The
// caller gives the length, so that after a resize only the part that must survive is compared.
bool Holds(Handle h, uint8_t seed, uint32_t bytes) {
    auto* p = static_cast<uint8_t*>(derefHandle(h));
    for (uint32_t i = 0; i < bytes; ++i)
        if (p[i] != uint8_t(seed + i * 7)) return false;
    return true;
}

// Each test gets a new arena of 1000 paragraphs, which is why the tests can expect absolute
// addresses. The first block's header is paragraph 0 and its data starts at address 1.
class HeapTest : public ::testing::Test {
protected:
    void SetUp() override { FreshHeap(1000); }
    ReportCapture cap;
};

}  // namespace

TEST_F(HeapTest, FreshArenaIsOneFreeBlock) {
    auto f = FreeBlocks();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, 999u);  // arena minus its header
    EXPECT_EQ(heapFreeBytes(), 999u * 16);
    EXPECT_TRUE(heapCheck());
}

TEST_F(HeapTest, ZeroByteBlockIsHeaderOnly) {
    Handle h = allocHandle(0);
    ASSERT_NE(h, kNoHandle);
    EXPECT_EQ(heapBlockBytes(h), 0u);
    EXPECT_NE(derefHandle(h), nullptr);
    // Even an empty block costs one paragraph for its header: 999 - 1 = 998.
    EXPECT_EQ(FreeBlocks()[0].second, 998u);
    EXPECT_TRUE(freeHandle(h));
    EXPECT_TRUE(heapCheck());
    EXPECT_TRUE(cap.reports().empty());
}

TEST_F(HeapTest, RoundsUpToParagraphs) {
    Handle a = allocHandle(1), b = allocHandle(16), c = allocHandle(17);
    EXPECT_EQ(heapBlockBytes(a), 16u);
    EXPECT_EQ(heapBlockBytes(b), 16u);
    EXPECT_EQ(heapBlockBytes(c), 32u);
    // First fit from the bottom: blocks follow one another.
    EXPECT_EQ(heapBlockAddress(b), heapBlockAddress(a) + 2);
    // The distance of 2 is b's single data paragraph plus the header of c.
    EXPECT_EQ(heapBlockAddress(c), heapBlockAddress(b) + 2);
}

TEST_F(HeapTest, FreeingBetweenTwoFreeBlocksMergesAllThree) {
    // d stays allocated to separate c from the free space at the top. Without it, freeing c would
    // merge with the top and the count below would be 2, not 3.
    Handle a = allocHandle(160), b = allocHandle(160), c = allocHandle(160), d = allocHandle(160);
    freeHandle(a);
    freeHandle(c);
    ASSERT_EQ(FreeBlocks().size(), 3u);  // a, c and the top
    freeHandle(b);
    auto f = FreeBlocks();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].first, 1u);
    EXPECT_EQ(f[0].second, 3u * 11 - 1);  // three blocks of 1 + 10 paragraphs, less one header
    EXPECT_TRUE(heapCheck());
    (void)d;
}

TEST_F(HeapTest, CompactionWithoutLocksLeavesOneFreeBlockAtTheTop) {
    std::vector<Handle> hs;
    for (int i = 0; i < 10; ++i) {
        hs.push_back(allocHandle(32 * (i + 1)));
        Fill(hs.back(), uint8_t(i));
    }
    for (int i = 0; i < 10; i += 2) freeHandle(hs[i]);
    compactHeap();
    auto f = FreeBlocks();
    ASSERT_EQ(f.size(), 1u);
    uint32_t used = 0;
    // The survivors have 4, 8, 12, 16 and 20 data paragraphs, each with a header: 5 + 9 + 13 + 17
    // + 21 = 65. The free block's header is then paragraph 65 and its data starts at 66.
    for (int i = 1; i < 10; i += 2) used += 1 + 2 * (i + 1);
    EXPECT_EQ(f[0].first, 1 + used);
    for (int i = 1; i < 10; i += 2) EXPECT_TRUE(Holds(hs[i], uint8_t(i), 32 * (i + 1)));
    EXPECT_TRUE(heapCheck());
}

TEST_F(HeapTest, CompactionKeepsLockedBlockInPlace) {
    Handle a = allocHandle(160), b = allocHandle(160), c = allocHandle(160), d = allocHandle(160);
    Fill(c, 3);
    Fill(d, 4);
    freeHandle(a);
    freeHandle(b);
    lockHandle(c);
    uint32_t cAddr = heapBlockAddress(c);
    compactHeap();
    EXPECT_EQ(heapBlockAddress(c), cAddr);
    auto f = FreeBlocks();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].first, 1u);               // the gap just below the locked block
    // The freed a and b form one gap of 22 paragraphs, 21 without its header: 1 + 21 + 1 = 23, the
    // address of c.
    EXPECT_EQ(f[0].first + f[0].second + 1, cAddr);
    EXPECT_EQ(heapBlockAddress(d), cAddr + 11);  // d slid down onto c
    EXPECT_EQ(f[1].first, cAddr + 22);       // and the rest at the top
    EXPECT_TRUE(Holds(c, 3, 160));
    EXPECT_TRUE(Holds(d, 4, 160));
    EXPECT_TRUE(heapCheck());
}

TEST_F(HeapTest, GrowInPlaceByExactlyTheNextFreeBlockAbsorbsIt) {
    Handle a = allocHandle(160), b = allocHandle(160), c = allocHandle(160);
    freeHandle(b);  // 11 paragraphs in all after a
    uint32_t addr = heapBlockAddress(a);
    // The free block behind a is 10 paragraphs and a header. Growing by all 11 uses up the header
    // too, so a reaches 10 + 11 = 21 paragraphs and no free block is left between a and c.
    ASSERT_TRUE(resizeHandle(a, 160 + 11 * 16));
    EXPECT_EQ(heapBlockAddress(a), addr);
    EXPECT_EQ(heapBlockBytes(a), 21u * 16);
    EXPECT_EQ(FreeBlocks().size(), 1u);  // only the top one remains
    EXPECT_TRUE(heapCheck());
    (void)c;
}

TEST_F(HeapTest, GrowInPlaceByOneParagraphLessLeavesSizeZeroFreeBlock) {
    Handle a = allocHandle(160), b = allocHandle(160), c = allocHandle(160);
    freeHandle(b);
    uint32_t addr = heapBlockAddress(a);
    // One paragraph less than the whole gap leaves just enough for a header. It has to stay in the
    // chain as a free block of size 0, at 1 + 20 + 1 = 22, so that the blocks still follow one
    // another without a hole.
    ASSERT_TRUE(resizeHandle(a, 160 + 10 * 16));
    EXPECT_EQ(heapBlockAddress(a), addr);
    auto f = FreeBlocks();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].first, addr + 1 + 20);
    EXPECT_EQ(f[0].second, 0u);
    EXPECT_TRUE(heapCheck());
    (void)c;
}

TEST_F(HeapTest, GrowingAMovableBlockMovesItAndKeepsItsData) {
    Handle a = allocHandle(160), b = allocHandle(160);
    Fill(a, 9);
    // b lies directly above a and there is no gap to grow into. As a is not locked, it may go
    // elsewhere, and pointers taken before the call are no longer valid.
    ASSERT_TRUE(resizeHandle(a, 800));
    EXPECT_NE(heapBlockAddress(a), 1u);
    EXPECT_TRUE(Holds(a, 9, 160));
    EXPECT_TRUE(heapCheck());
    (void)b;
}

TEST_F(HeapTest, GrowingALockedBlockMovesTheNeighboursUp) {
    Handle a = allocHandle(160), b = allocHandle(160), c = allocHandle(160);
    Fill(a, 1);
    Fill(b, 2);
    Fill(c, 3);
    // With a locked, its address must not change, so room can only come from moving b and c out of
    // the way.
    lockHandle(a);
    uint32_t addr = heapBlockAddress(a);
    ASSERT_TRUE(resizeHandle(a, 160 + 100 * 16));
    EXPECT_EQ(heapBlockAddress(a), addr);
    EXPECT_EQ(heapBlockBytes(a), 110u * 16);
    EXPECT_TRUE(Holds(a, 1, 160));
    EXPECT_TRUE(Holds(b, 2, 160));
    EXPECT_TRUE(Holds(c, 3, 160));
    // a now fills 110 paragraphs from addr, the next one is at least a header, so b's data can
    // start no lower than addr + 111.
    EXPECT_GT(heapBlockAddress(b), addr + 110);
    EXPECT_TRUE(heapCheck());
}

TEST_F(HeapTest, GrowingALockedBlockFailsPastAnotherLockedBlock) {
    Handle a = allocHandle(160), b = allocHandle(160);
    lockHandle(a);
    lockHandle(b);
    // Neither block may move and nothing is free between them, so the request is refused and a
    // keeps its old size.
    EXPECT_FALSE(resizeHandle(a, 1600));
    EXPECT_EQ(heapBlockBytes(a), 160u);
    EXPECT_TRUE(heapCheck());
}

TEST_F(HeapTest, GrowthBeyondTheArenaFailsAndKeepsTheBlock) {
    Handle a = allocHandle(160);
    Fill(a, 5);
    EXPECT_FALSE(resizeHandle(a, 2000 * 16));
    EXPECT_TRUE(Holds(a, 5, 160));
    EXPECT_TRUE(heapCheck());
}

TEST_F(HeapTest, ShrinkGivesTheTailBackAndTotalShrinkWarns) {
    Handle a = allocHandle(160), b = allocHandle(16);
    ASSERT_TRUE(resizeHandle(a, 64));
    EXPECT_EQ(heapBlockBytes(a), 64u);
    EXPECT_TRUE(cap.reports().empty());
    // Shrinking to nothing succeeds with a warning. The handle stays valid and owns a block that
    // is only a header.
    ASSERT_TRUE(resizeHandle(a, 0));
    EXPECT_TRUE(cap.saw("ERROR|shrinkBlock()|warning: Total shrink"));
    EXPECT_EQ(heapBlockBytes(a), 0u);
    EXPECT_NE(derefHandle(a), nullptr);
    EXPECT_TRUE(heapCheck());
    (void)b;
}

TEST_F(HeapTest, TrimFrontKeepsTheRemainingDataAtTheStart) {
    Handle a = allocHandle(160);
    auto* p = static_cast<uint8_t*>(derefHandle(a));
    for (int i = 0; i < 160; ++i) p[i] = uint8_t(i);
    // 40 bytes become 48, so 160 - 48 = 112 bytes remain and the old byte 48 is now byte 0. The
    // pointer is fetched again afterwards, since the start of the data has changed.
    trimHandleFront(a, 40);  // rounds up to 3 paragraphs
    EXPECT_EQ(heapBlockBytes(a), 112u);
    p = static_cast<uint8_t*>(derefHandle(a));
    for (int i = 0; i < 112; ++i) ASSERT_EQ(p[i], uint8_t(i + 48));
    // Trimming more than the 112 bytes left is reported and changes nothing.
    trimHandleFront(a, 200);
    EXPECT_TRUE(cap.saw("INTERNAL|Excessive shrink|heapmem"));
    EXPECT_EQ(heapBlockBytes(a), 112u);
    EXPECT_TRUE(heapCheck());
}

TEST(HeapHandles, The513thAllocationIsRefused) {
    // The arena must be large enough for the handles to run out before the memory does. Each
    // 16-byte block takes 2 paragraphs, so the fixture's 1000 would hold at most 500 of them.
    FreshHeap(1 << 16);
    ReportCapture cap;
    std::vector<Handle> hs;
    for (int i = 0; i < kHandleSlots; ++i) {
        Handle h = allocHandle(16);
        ASSERT_EQ(h, i);
        *static_cast<int*>(derefHandle(h)) = i;
        hs.push_back(h);
    }
    EXPECT_EQ(allocHandle(16), kNoHandle);
    EXPECT_TRUE(cap.saw("INTERNAL|Out of handles|heapmem"));
    for (int i = 0; i < kHandleSlots; ++i) EXPECT_EQ(*static_cast<int*>(derefHandle(hs[i])), i);
    EXPECT_EQ(heapHighWater(), kHandleSlots);
    // A freed slot is handed out again, the lowest first.
    freeHandle(hs[300]);
    // Freed in the order 300, 7 but handed out as 7, 300: the slot number decides, not the order
    // of freeing.
    freeHandle(hs[7]);
    EXPECT_EQ(allocHandle(0), 7);
    EXPECT_EQ(allocHandle(0), 300);
}

TEST_F(HeapTest, HandleChecksReportAndFail) {
    struct Case {
        Handle h;
        const char* msg;
    } cases[] = {{kNoHandle, "INTERNAL|Attempt to use null handle|heapmem"},
                 {5, "INTERNAL|Attempt to access null segment|heapmem"}};
    // Handle 5 is a possible slot number, but nothing has been allocated in this test. Each of the
    // four calls must fail with exactly one report.
    for (const Case& c : cases) {
        cap.clear();
        EXPECT_FALSE(freeHandle(c.h));
        EXPECT_FALSE(resizeHandle(c.h, 10));
        EXPECT_EQ(lockHandle(c.h), nullptr);
        EXPECT_FALSE(unlockHandle(c.h));
        ASSERT_EQ(cap.reports().size(), 4u);
        for (const std::string& r : cap.reports()) EXPECT_EQ(r, c.msg);
    }
}

TEST_F(HeapTest, UnlockOfUnlockedBlockIsReported) {
    Handle a = allocHandle(16);
    // Locks are counted and nest. An unlock at zero is reported and leaves the count at 0, so the
    // two locks that follow still give 2.
    EXPECT_FALSE(unlockHandle(a));
    EXPECT_TRUE(cap.saw("INTERNAL|Unlock of unlocked block|heapmem"));
    EXPECT_EQ(heapLockCount(a), 0);
    lockHandle(a);
    lockHandle(a);
    EXPECT_EQ(heapLockCount(a), 2);
    EXPECT_TRUE(unlockHandle(a));
    EXPECT_EQ(heapLockCount(a), 1);
}

TEST_F(HeapTest, FixedBlocksAndBadFree) {
    void* p = allocFixed(100);
    ASSERT_NE(p, nullptr);
    // The caller of a fixed block holds a plain address and no handle, so p must still be valid
    // for freeFixed after a compaction.
    compactHeap();
    int x;
    freeFixed(&x);
    EXPECT_TRUE(cap.saw("INTERNAL|Bad free|heapmem"));
    freeFixed(p);
    EXPECT_EQ(FreeBlocks().size(), 1u);
}

TEST_F(HeapTest, LargestFreeCompactsWhenAsked) {
    Handle a = allocHandle(160), b = allocHandle(160), c = allocHandle(160);
    freeHandle(b);
    (void)a;
    (void)c;
    uint32_t before = heapLargestFree(false);
    uint32_t after = heapLargestFree(true);
    // Compaction joins b's 10 paragraphs and its header to the free space at the top, a gain of 11
    // paragraphs in bytes.
    EXPECT_EQ(after, before + 11 * 16);
}

TEST_F(HeapTest, AllocationCompactsWhenFirstFitFails) {
    std::vector<Handle> hs;
    for (int i = 0; i < 9; ++i) hs.push_back(allocHandle(100 * 16));
    for (int i = 0; i < 9; i += 2) freeHandle(hs[i]);
    // Five holes of 101 paragraphs, none big enough for 300.
    Handle big = allocHandle(300 * 16);
    // The last block freed borders the 90 free paragraphs at the top, which makes 191, still too
    // few. Compacting around the four remaining blocks leaves 1000 - 4 * 101 - 1 = 595, and 300
    // fit.
    EXPECT_NE(big, kNoHandle);
    EXPECT_TRUE(heapCheck());
}

TEST_F(HeapTest, CompressAndUncompressKeepTheHeapUsable) {
    Handle a = allocHandle(160);
    Fill(a, 6);
    compressHeap();
    EXPECT_TRUE(uncompressHeap());
    EXPECT_TRUE(Holds(a, 6, 160));
    Handle b = allocHandle(4000);
    ASSERT_NE(b, kNoHandle);
    Fill(b, 1);
    EXPECT_TRUE(Holds(b, 1, 4000));
    EXPECT_TRUE(heapCheck());
}

TEST(HeapDebugMove, EveryAllocatingCallMovesUnlockedBlocks) {
    FreshHeap(1 << 12, true);
    Handle a = allocHandle(64), l = allocHandle(64);
    Fill(a, 1);
    lockHandle(l);
    // Plain addresses are kept here on purpose, to compare where the blocks lie before and after
    // each call. There is ample free space, so a moves only because debug moving is on.
    void* before = derefHandle(a);
    void* lockedBefore = derefHandle(l);
    Handle b = allocHandle(16);
    EXPECT_NE(derefHandle(a), before);
    EXPECT_EQ(derefHandle(l), lockedBefore);
    EXPECT_TRUE(Holds(a, 1, 64));
    EXPECT_NE(*static_cast<uint8_t*>(before), uint8_t(1));  // the old place is poisoned
    before = derefHandle(a);
    resizeHandle(b, 32);
    EXPECT_NE(derefHandle(a), before);
    EXPECT_TRUE(heapCheck());
    heapSetDebugMove(false);
}

TEST(HugeMove, OverlappingCopiesBothWaysMatchMemmove) {
    const uint32_t n = 200000;
    // Each shift is smaller than n, so source and destination always overlap. Positive shifts need
    // copying from the end and negative ones from the start.
    for (int shift : {1, 15, 16, 4097, 70000, -1, -16, -4097, -70000}) {
        // The room is exact for the extremes: a shift of -70000 writes from offset 0, and +70000
        // ends at 140000 + 200000, the end of the buffer.
        std::vector<uint8_t> buf(n + 140000), ref;
        // i * 31 alone would repeat every 256 bytes and hide errors of that distance; the i >> 9
        // term changes the pattern every 512 bytes.
        for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 31 + (i >> 9));
        ref = buf;
        size_t src = 70000, dst = size_t(long(src) + shift);
        hugeMove(buf.data() + dst, buf.data() + src, n);
        std::memmove(ref.data() + dst, ref.data() + src, n);
        EXPECT_EQ(buf, ref) << "shift " << shift;
    }
}

// Random operations against a model of the block contents.
TEST(HeapRandom, RandomOperationsKeepEveryBlockIntact) {
    for (bool debug : {false, true}) {
        FreshHeap(1 << 14, debug);
        ReportCapture cap;
        struct Live {
            Handle h;
            uint8_t seed;
            uint32_t bytes;
        };
        std::vector<Live> live;
        uint32_t rnd = 99;
        // A generator with a fixed start, so a failing step number can be reproduced. The low 8
        // bits are dropped because they repeat after short periods.
        auto next = [&rnd] { return rnd = rnd * 1103515245u + 12345u, rnd >> 8; };
        for (int step = 0; step < 3000; ++step) {
            uint32_t op = next() % 10;
            // Of ten values, four allocate, two free, two resize, one toggles a lock and one
            // compacts. An empty list always allocates, which keeps the modulo by live.size()
            // below from dividing by zero.
            if (op < 4 || live.empty()) {
                uint32_t bytes = next() % 3000;
                Handle h = allocHandle(bytes);
                // A full heap is an expected outcome here, not a failure; the model simply gains
                // no entry.
                if (h == kNoHandle) continue;
                uint8_t seed = uint8_t(next());
                Fill(h, seed);
                live.push_back({h, seed, bytes});
            } else if (op < 6) {
                size_t i = next() % live.size();
                ASSERT_TRUE(Holds(live[i].h, live[i].seed, live[i].bytes));
                freeHandle(live[i].h);
                live.erase(live.begin() + long(i));
            } else if (op < 8) {
                Live& l = live[next() % live.size()];
                uint32_t bytes = 16 + next() % 5000;
                if (resizeHandle(l.h, bytes)) {
                    // Only the shorter of the old and new lengths has defined contents. The block
                    // is then filled again so that a grown tail can be checked too. After a
                    // refused resize the model keeps its old entry, and later checks expect the
                    // old contents.
                    ASSERT_TRUE(Holds(l.h, l.seed, std::min(bytes, l.bytes)));
                    Fill(l.h, l.seed);
                    l.bytes = bytes;
                }
            } else if (op == 8) {
                Live& l = live[next() % live.size()];
                if (heapLockCount(l.h) > 0)
                    unlockHandle(l.h);
                else
                    lockHandle(l.h);
            } else {
                compactHeap();
            }
            ASSERT_TRUE(heapCheck()) << "step " << step;
        }
        for (const Live& l : live) EXPECT_TRUE(Holds(l.h, l.seed, l.bytes));
        // Any other report, such as one about a bad handle or an unlock too many, means the heap
        // and the model disagree.
        for (const std::string& r : cap.reports()) EXPECT_EQ(r, "ERROR|shrinkBlock()|warning: Total shrink");
        heapSetDebugMove(false);
    }
}
