// Event streams: layout, insertion and deletion, searches, shifts, sort and
// merge, with the heap's moving debug switch on so that a pointer kept
// across a heap call shows at once.
#include "core/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/capture.h"

namespace {

// Events carry an id in data1/data2/dur so that loss and duplication show.
Event Ev(uint32_t time, uint32_t id, uint8_t status = 0x90) {
    // Bits 0 to 6 of the id go in data1, bits 7 to 13 in data2 and the rest in dur, so both data
    // bytes stay below 0x80. Id 5000 becomes data1 8, data2 39 and dur 0; id 40000 becomes 64, 56
    // and 2.
    return MakeEvent(time, status, uint8_t(id & 0x7F), uint8_t((id >> 7) & 0x7F), uint16_t(id >> 14));
}
uint32_t Id(const Event& e) { return e.data1 | (uint32_t(e.data2) << 7) | (uint32_t(e.dur) << 14); }

// Appends one event at a time in the order given, without sorting, and numbers them from firstId,
// so a test can tell two streams' events apart. EXPECT is used because gtest's ASSERT macros can't
// be used in a function that returns a value.
Stream Make(const std::vector<uint32_t>& times, uint32_t firstId = 0) {
    Stream s;
    for (size_t i = 0; i < times.size(); ++i) EXPECT_TRUE(InsertEvent(s, s.count, Ev(times[i], firstId + uint32_t(i))));
    return s;
}

std::vector<std::pair<uint32_t, uint32_t>> Contents(const Stream& s) {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    // The pointer may be held through the loop because only the std::vector grows there. For an
    // empty stream it is not read at all.
    const Event* p = StreamEvents(s);
    for (uint32_t i = 0; i < s.count; ++i) v.push_back({p[i].Time(), Id(p[i])});
    return v;
}

// Equal neighbours pass, and the ids are not looked at, so the order among ties needs a check of
// its own with Contents. Starting at 1 keeps an empty stream from computing count - 1.
bool Sorted(const Stream& s) {
    const Event* p = StreamEvents(s);
    for (uint32_t i = 1; i < s.count; ++i)
        if (p[i - 1].Time() > p[i].Time()) return false;
    return true;
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override { FreshHeap(1 << 16, true); }
    // The switch belongs to the heap and outlives the fixture, so it is put back for whatever test
    // runs next.
    void TearDown() override { heapSetDebugMove(false); }
    ReportCapture cap;
};

}  // namespace

TEST(EventLayout, BytesAndFields) {
    // The object is read back byte by byte: the 24-bit time comes first, low byte first, then the
    // status in the fourth byte, the two data bytes, and dur, also low byte first. The low nibble
    // of status 0x93 gives channel 3.
    Event e = MakeEvent(0x123456, 0x93, 60, 100, 0xBEEF);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&e);
    const uint8_t want[8] = {0x56, 0x34, 0x12, 0x93, 60, 100, 0xEF, 0xBE};
    EXPECT_TRUE(std::equal(b, b + 8, want));
    EXPECT_EQ(e.Kind(), kNote);
    EXPECT_EQ(e.Chan(), 3);
    // For 0x90 to 0xEF the kind is the high nibble less 9, whatever the channel: 0xA5 gives 1,
    // 0xE2 gives 5. Among the 0xF statuses the low nibble does matter, as 0xF0 is 6 but 0xF1 is 7,
    // and a note-off status, 0x80, also lands in 7.
    struct {
        uint8_t status, kind;
    } kinds[] = {{0x90, 0}, {0xA5, 1}, {0xB0, 2}, {0xCF, 3}, {0xD1, 4}, {0xE2, 5}, {0xF0, 6}, {0xF1, 7}, {0x80, 7}};
    for (auto k : kinds) EXPECT_EQ(MakeEvent(0, k.status, 0, 0, 0).Kind(), k.kind) << int(k.status);
}

// The value is data2 * 128 + data1 - 8192, so data2 64 with data1 0 is the centre. 127 and 127
// give 16383 - 8192 = 8191. Each case runs both ways, reading the value and setting it.
TEST(EventLayout, WheelValues) {
    struct {
        uint8_t d1, d2;
        int val;
    } cases[] = {{0, 64, 0}, {127, 127, 8191}, {0, 0, -8192}, {1, 64, 1}};
    for (auto c : cases) {
        Event e = MakeEvent(0, 0xE0, c.d1, c.d2, 0);
        EXPECT_EQ(e.WheelVal(), c.val);
        Event f = MakeEvent(0, 0xE0, 0, 0, 0);
        f.SetWheelVal(c.val);
        EXPECT_EQ(f.data1, c.d1);
        EXPECT_EQ(f.data2, c.d2);
    }
}

TEST_F(StreamTest, InsertAndDeleteKeepOrderAndFreeTheLastBlock) {
    Stream s = Make({10, 20, 30});
    ASSERT_TRUE(InsertEvent(s, 1, Ev(15, 99)));
    ASSERT_TRUE(InsertEvent(s, s.count, Ev(40, 98)));  // index count appends
    EXPECT_EQ(Contents(s), (std::vector<std::pair<uint32_t, uint32_t>>{{10, 0}, {15, 99}, {20, 1}, {30, 2}, {40, 98}}));
    // An index equal to count appends, but one more would leave a gap, so it is refused and count
    // stays 5.
    EXPECT_FALSE(InsertEvent(s, s.count + 1, Ev(50, 1)));
    EXPECT_TRUE(cap.saw("INTERNAL|range error|stream"));
    EXPECT_EQ(s.count, 5);
    DeleteEvent(s, 0);
    // The first deletion moved everything down by one, so index 3 is now the event at 40, the last
    // one.
    DeleteEvent(s, 3);
    EXPECT_EQ(Contents(s), (std::vector<std::pair<uint32_t, uint32_t>>{{15, 99}, {20, 1}, {30, 2}}));
    // Once no event is left the block goes too, and the handle returns to kNoHandle. The one-event
    // stream below gets there through DeleteEvent instead.
    DeleteEvents(s, 0, 3);
    EXPECT_EQ(s.handle, kNoHandle);
    EXPECT_EQ(s.count, 0);
    Stream one = Make({5});
    DeleteEvent(one, 0);
    EXPECT_EQ(one.handle, kNoHandle);
    EXPECT_EQ(one.count, 0);
    EXPECT_TRUE(heapCheck());
}

TEST_F(StreamTest, InsertEventOfAnEventInsideTheSameBlock) {
    Stream s = Make({1, 2, 3});
    // The argument lives in the block that grows (and, here, moves).
    ASSERT_TRUE(InsertEvent(s, 0, StreamEvents(s)[2]));
    // The copy must be the event as it was before the insertion. If the slot were read after the
    // others had moved up by one, index 2 would hold time 2 with id 1.
    EXPECT_EQ(Contents(s)[0], (std::pair<uint32_t, uint32_t>{3, 2}));
}

TEST_F(StreamTest, InsertStreamAndDeleteEventsInTheMiddle) {
    Stream a = Make({10, 50}), b = Make({20, 30, 40}, 10), e;
    // The ids of b start at 10 to keep the two sources apart in the result. b keeps its events,
    // and the next insertion uses it again.
    ASSERT_TRUE(InsertStream(a, 1, b));
    EXPECT_EQ(Contents(a), (std::vector<std::pair<uint32_t, uint32_t>>{{10, 0}, {20, 10}, {30, 11}, {40, 12}, {50, 1}}));
    ASSERT_TRUE(InsertStream(e, 0, b));  // an empty destination gets a copy
    EXPECT_EQ(Contents(e), Contents(b));
    // The last argument is an end index, not a number of events: 1 to 4 removes the three events
    // at 1, 2 and 3. Equal indexes, as in the call with 1 and 1, remove nothing.
    DeleteEvents(a, 1, 4);
    EXPECT_EQ(Contents(a), (std::vector<std::pair<uint32_t, uint32_t>>{{10, 0}, {50, 1}}));
    DeleteEvents(a, 1, 1);
    EXPECT_EQ(a.count, 2);
}

TEST_F(StreamTest, MisuseIsReportedAndChangesNothing) {
    Stream s = Make({1});
    // AllocStream wants a stream that holds nothing and a count above zero. Either mistake gives a
    // null pointer and the same report, which is why the reports are counted below instead of just
    // looked for.
    EXPECT_EQ(AllocStream(s, 4), nullptr);
    Stream empty;
    EXPECT_EQ(AllocStream(empty, 0), nullptr);
    EXPECT_EQ(std::count(cap.reports().begin(), cap.reports().end(), "INTERNAL|AllocStream|stream"), 2);
    Stream dst = Make({7, 8});
    EXPECT_FALSE(CloneStream(empty, dst));
    EXPECT_TRUE(cap.saw("INTERNAL|CloneStream|stream"));
    EXPECT_EQ(dst.count, 2);
    // A count without a block contradicts itself. Each of the three calls has to notice that,
    // report it once and leave the count at 3 without touching any events.
    Stream broken{kNoHandle, 3};
    cap.clear();
    FreeStream(broken);
    EXPECT_FALSE(InsertEvent(broken, 0, Ev(1, 1)));
    DeleteEvent(broken, 0);
    EXPECT_EQ(cap.reports(),
              (std::vector<std::string>{"INTERNAL|FreeStream|stream", "INTERNAL||stream", "INTERNAL||stream"}));
    EXPECT_EQ(broken.count, 3);
    // Index 1 equals count here, which is a valid place to insert but names no event to delete.
    DeleteEvent(s, 1);
    EXPECT_TRUE(cap.saw("INTERNAL|range error|stream"));
    EXPECT_EQ(s.count, 1);
}

// FindTime gives the index of the first event at or after the time, FindAfterTime the first one
// strictly later, and both give count when there is none. For 20 they return 2 and 5, which
// bracket the three events at that time.
TEST_F(StreamTest, FindTimeAndFindAfterTime) {
    Stream empty;
    EXPECT_EQ(FindTime(empty, 5), 0u);
    EXPECT_EQ(FindAfterTime(empty, 5), 0u);
    Stream s = Make({0, 10, 20, 20, 20, 30});
    struct {
        uint32_t t, find, after;
    } cases[] = {{0, 0, 1}, {5, 1, 1}, {10, 1, 2}, {20, 2, 5}, {25, 5, 5}, {30, 5, 6}, {31, 6, 6}};
    for (auto c : cases) {
        EXPECT_EQ(FindTime(s, c.t), c.find) << c.t;
        EXPECT_EQ(FindAfterTime(s, c.t), c.after) << c.t;
    }
}

TEST_F(StreamTest, ShiftLaterWrapsAndKeepsTheStatusByte) {
    Stream s;
    // The time fills 24 bits and shares a 32-bit word with the status. Adding 1 to 0xFFFFFF must
    // drop the carry; if it were let through, 0xB5 would become 0xB6.
    ASSERT_TRUE(InsertEvent(s, 0, Ev(0xFFFFFF, 1, 0xB5)));
    ShiftLater(s, 0, 1);
    const Event& e = StreamEvents(s)[0];
    EXPECT_EQ(e.Time(), 0u);
    EXPECT_EQ(e.status, 0xB5);
    Stream t = Make({10, 20, 30});
    ShiftLater(t, 20, 5);
    EXPECT_EQ(Contents(t), (std::vector<std::pair<uint32_t, uint32_t>>{{10, 0}, {25, 1}, {35, 2}}));
}

TEST_F(StreamTest, ShiftEarlierPutsMovedEventsAfterThoseAlreadyThere) {
    Stream s = Make({10, 20, 20, 50, 60, 70});
    ShiftEarlier(s, 50, 30);  // 50 and 60 land on 20 and 30, 70 on 40
    EXPECT_TRUE(Sorted(s));
    EXPECT_EQ(Contents(s), (std::vector<std::pair<uint32_t, uint32_t>>{
                               {10, 0}, {20, 1}, {20, 2}, {20, 3}, {30, 4}, {40, 5}}));
    // Subtracting alone would leave 100, 50, 150, so the moved events have to be merged back among
    // the earlier ones.
    Stream t = Make({100, 200, 300});
    ShiftEarlier(t, 200, 150);  // 200 → 50 goes before 100; 300 → 150 after it
    EXPECT_EQ(Contents(t), (std::vector<std::pair<uint32_t, uint32_t>>{{50, 1}, {100, 0}, {150, 2}}));
}

TEST_F(StreamTest, SortStreamOrdersShuffledTimes) {
    // The fixed seed gives the same times on each run. With 2000 events on at most 500 different
    // times, ties are certain.
    std::mt19937 rng(7);
    std::vector<uint32_t> times;
    for (int i = 0; i < 2000; ++i) times.push_back(rng() % 500);
    heapSetDebugMove(false);
    Stream s;
    Event* p = AllocStream(s, uint32_t(times.size()));
    for (size_t i = 0; i < times.size(); ++i) p[i] = Ev(times[i], uint32_t(i));
    SortStream(s);
    EXPECT_TRUE(Sorted(s));
    auto c = Contents(s);
    // The order among equal times is left open here. Sorting the ids and comparing them with 0 to
    // 1999 shows that none was lost or doubled.
    std::vector<uint32_t> ids;
    for (auto& x : c) ids.push_back(x.second);
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], i);
}

TEST_F(StreamTest, MergeWithAnEmptySource) {
    Stream a = Make({10, 20}), empty, dst;
    // The flag after each source says whether it is consumed. With false, a keeps its two events;
    // with true, further down, its handle ends as kNoHandle. The offset is added to the second
    // source only.
    ASSERT_TRUE(MergeStreams(dst, empty, false, a, false, 100));
    EXPECT_EQ(Contents(dst), (std::vector<std::pair<uint32_t, uint32_t>>{{110, 0}, {120, 1}}));
    EXPECT_EQ(a.count, 2);
    Stream d2;
    ASSERT_TRUE(MergeStreams(d2, a, true, empty, false, 100));  // no offset for source 1
    EXPECT_EQ(Contents(d2), (std::vector<std::pair<uint32_t, uint32_t>>{{10, 0}, {20, 1}}));
    EXPECT_EQ(a.handle, kNoHandle);
    Stream d3, e2;
    EXPECT_TRUE(MergeStreams(d3, empty, false, e2, false, 0));
    EXPECT_EQ(d3.count, 0);
    EXPECT_TRUE(cap.reports().empty());
}

// On a tie the event of the second source goes first, and the tie is judged after the offset has
// been added.
TEST_F(StreamTest, MergeOnEqualTimesTakesSourceTwoFirst) {
    Stream a = Make({480}, 1), b = Make({480}, 2), dst;
    ASSERT_TRUE(MergeStreams(dst, a, false, b, false, 0));
    EXPECT_EQ(Contents(dst), (std::vector<std::pair<uint32_t, uint32_t>>{{480, 2}, {480, 1}}));
    Stream c = Make({500}, 1), d = Make({400}, 2), dst2;
    ASSERT_TRUE(MergeStreams(dst2, c, false, d, false, 100));  // 400 + 100 ties with 500
    EXPECT_EQ(Contents(dst2), (std::vector<std::pair<uint32_t, uint32_t>>{{500, 2}, {500, 1}}));
}

TEST_F(StreamTest, MergeMatchesAReferenceMerge) {
    std::mt19937 rng(3);
    heapSetDebugMove(false);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint32_t> t1, t2;
        // n is drawn once, in the loop's initialiser; drawing it in the condition would change the
        // limit on each turn. It may be 0, so empty sources can occur as well.
        for (int i = 0, n = int(rng() % 300); i < n; ++i) t1.push_back(rng() % 1000);
        for (int i = 0, n = int(rng() % 300); i < n; ++i) t2.push_back(rng() % 1000);
        // Sorting comes before Make so that an event's id is its index in the sorted list, which
        // the reference merge relies on when it pushes i and 10000 + j.
        std::sort(t1.begin(), t1.end());
        std::sort(t2.begin(), t2.end());
        uint32_t offset = rng() % 50;
        Stream a = Make(t1, 0), b = Make(t2, 10000), dst;
        std::vector<std::pair<uint32_t, uint32_t>> want;
        size_t i = 0, j = 0;
        while (i < t1.size() || j < t2.size()) {
            // The strict comparison hands ties to the second source. The test for j at the end
            // comes first, so t2[j] is not read past its end.
            if (i < t1.size() && (j == t2.size() || t1[i] < t2[j] + offset)) {
                want.push_back({t1[i], uint32_t(i)});
                ++i;
            } else {
                want.push_back({t2[j] + offset, uint32_t(10000 + j)});
                ++j;
            }
        }
        // Whether a source is consumed is drawn at random as well. It must not change the merged
        // result, only whether the source ends empty or keeps all its events.
        bool c1 = rng() & 1, c2 = rng() & 1;
        ASSERT_TRUE(MergeStreams(dst, a, c1, b, c2, offset));
        EXPECT_EQ(Contents(dst), want);
        EXPECT_EQ(a.count, c1 ? 0 : t1.size());
        EXPECT_EQ(b.count, c2 ? 0 : t2.size());
        FreeStream(dst);
        FreeStream(a);
        FreeStream(b);
        ASSERT_TRUE(heapCheck());
    }
}

TEST_F(StreamTest, MergeAddsTheOffsetModulo24BitsButComparesUnwrapped) {
    Stream a = Make({5}, 1), b = Make({0xFFFFF0}, 2), dst;
    ASSERT_TRUE(MergeStreams(dst, a, false, b, false, 0x20));
    // 0xFFFFF0 + 0x20 is past 5 before wrapping, so it comes second, at 0x10.
    EXPECT_EQ(Contents(dst), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 1}, {0x10, 2}}));
}

TEST(StreamMerge, ConsumingMergeUnderMemoryPressureLosesAndDuplicatesNothing) {
    // An arena so small that the destination must grow many times, handing
    // back consumed source prefixes on the way.
    for (uint32_t paras : {1531u, 1600u, 1777u, 2000u, 2222u}) {
        FreshHeap(paras, false);
        ReportCapture cap;
        std::vector<uint32_t> t1, t2;
        // The first source has the even times 0 to 3000 and the second 1, 4, 7 up to 2995, so they
        // interleave almost to the end, with ties such as 4 and 10.
        for (uint32_t i = 0; i < 1501; ++i) t1.push_back(i * 2);
        for (uint32_t i = 0; i < 999; ++i) t2.push_back(i * 3 + 1);
        Stream a = Make(t1, 0), b = Make(t2, 5000), dst;
        ASSERT_EQ(a.count, 1501);
        ASSERT_EQ(b.count, 999);
        ASSERT_LT(LargestEventRoom(true), 2500u);  // it cannot be done in one block
        bool ok = MergeStreams(dst, a, true, b, true, 0);
        EXPECT_TRUE(ok) << paras;
        // Whatever the outcome, every event is in exactly one place.
        std::vector<uint32_t> ids;
        // All three streams are counted together, because a merge that stops halfway leaves events
        // in the destination and in the sources. This check holds for both outcomes, and ok is
        // tested with EXPECT so that a failure still gets here.
        for (const Stream* s : {&dst, &a, &b})
            for (auto& x : Contents(*s)) ids.push_back(x.second);
        std::sort(ids.begin(), ids.end());
        std::vector<uint32_t> want;
        for (uint32_t i = 0; i < 1501; ++i) want.push_back(i);
        for (uint32_t i = 0; i < 999; ++i) want.push_back(5000 + i);
        EXPECT_EQ(ids, want) << paras;
        if (ok) {
            EXPECT_EQ(dst.count, 2500);
            EXPECT_TRUE(Sorted(dst));
            EXPECT_EQ(a.handle, kNoHandle);
            EXPECT_EQ(b.handle, kNoHandle);
        } else {
            EXPECT_TRUE(cap.saw("INTERNAL|MergeStreams: out of memory|stream"));
        }
        EXPECT_TRUE(heapCheck());
    }
}

// Each source is allowed alone, but together they make 70000 events. Both are marked as consumed
// and still keep their full counts, so the refusal must come before any event is moved.
TEST_F(StreamTest, MergePastTheStreamLimitIsRefusedUntouched) {
    heapSetDebugMove(false);
    Stream a, b, dst;
    AllocStream(a, 40000);
    AllocStream(b, 30000);
    for (uint32_t i = 0; i < 40000; ++i) StreamEvents(a)[i] = Ev(i, i);
    for (uint32_t i = 0; i < 30000; ++i) StreamEvents(b)[i] = Ev(i, i);
    EXPECT_FALSE(MergeStreams(dst, a, true, b, true, 0));
    EXPECT_EQ(a.count, 40000);
    EXPECT_EQ(b.count, 30000);
}

TEST_F(StreamTest, CloneReusesTheDestination) {
    // Unlike AllocStream, CloneStream accepts a destination that holds events and replaces them.
    // The differing handles show that the copy has a block of its own.
    Stream a = Make({1, 2, 3}), b = Make({9});
    ASSERT_TRUE(CloneStream(a, b));
    EXPECT_EQ(Contents(b), Contents(a));
    EXPECT_NE(b.handle, a.handle);
}

TEST_F(StreamTest, EventRoomKeepsAReserve) {
    heapSetDebugMove(false);
    uint32_t free = heapFreeBytes();
    // An event takes 8 bytes, and 4096 bytes are held back from the count.
    EXPECT_EQ(FreeEventRoom(), (free - 4096) / 8);
    // At most 4000 bytes stay free, less than the reserve. The answer has to be 0; a plain
    // unsigned subtraction would wrap to a huge number instead.
    Handle big = allocHandle(free - 4000);
    ASSERT_NE(big, kNoHandle);
    EXPECT_EQ(FreeEventRoom(), 0u);
    EXPECT_EQ(LargestEventRoom(true), 0u);
}
