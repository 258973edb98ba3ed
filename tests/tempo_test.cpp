// The tempo map: microseconds per quarter, the elapsed invariant, inserting
// and changing tempi, the limits, sending to the kernel, frame counts and
// drop-frame labels, and a property test of the tick <-> frame conversions
// on large random maps against an independent reference.
#include "core/tempo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "core/song.h"
#include "core/songstore.h"
#include "core/timebase.h"
#include "support/capture.h"
#include "support/timefix.h"

namespace {

__extension__ typedef unsigned __int128 Wide;
__extension__ typedef __int128 SWide;

class TempoTest : public TimeTest {};

std::vector<TempoEntry> Entries(const TempoMap& m) {
    const TempoEntry* e = TempoEntries(m);
    return std::vector<TempoEntry>(e, e + m.count);
}

// TempoEntry is packed and GoogleTest takes its arguments by reference, so
// its fields go into the checks as copies ("+e.tick", "U64(e.elapsed)").

// Checks entry 0 and the elapsed invariant, with its own arithmetic.
void ExpectConsistent(const TempoMap& m) {
    ASSERT_GE(m.count, 1);
    const TempoEntry* e = TempoEntries(m);
    EXPECT_EQ(+e[0].tick, 0u);
    EXPECT_EQ(U64(e[0].elapsed), 0u);
    for (int i = 1; i < m.count; ++i) {
        ASSERT_LT(+e[i - 1].tick, +e[i].tick) << i;
        Wide want = Wide(U64(e[i - 1].elapsed)) + Wide(e[i].tick - e[i - 1].tick) * MicrosPerQuarter(e[i - 1].tempo);
        ASSERT_EQ(U64(e[i].elapsed), U64(want)) << i;
    }
}

}  // namespace

TEST(TempoMath, MicrosPerQuarterRoundsHalfUp) {
    EXPECT_EQ(MicrosPerQuarter(10000), 600000u);
    EXPECT_EQ(MicrosPerQuarter(12000), 500000u);
    EXPECT_EQ(MicrosPerQuarter(800), 7500000u);
    EXPECT_EQ(MicrosPerQuarter(25000), 240000u);
    EXPECT_EQ(MicrosPerQuarter(6144), 976563u);   // 976,562.5 exactly
    EXPECT_EQ(MicrosPerQuarter(10240), 585938u);  // 585,937.5 exactly
    EXPECT_EQ(MicrosPerQuarter(12345), 486027u);  // 486,026.73
    for (uint32_t t = kMinTempo; t <= kMaxTempo; ++t)
        ASSERT_EQ(MicrosPerQuarter(uint16_t(t)), (12000000000ull + t) / (2ull * t)) << t;
}

TEST(TempoMath, TempoRatioText) {
    const struct {
        uint8_t ratio;
        const char* text;
    } cases[] = {{64, "1.00"}, {32, "0.50"}, {128, "2.00"}, {96, "1.50"}, {1, "0.01"}, {255, "3.98"}, {65, "1.01"}};
    for (const auto& c : cases) {
        char buf[8];
        TempoRatioText(c.ratio, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << int(c.ratio);
    }
}

TEST_F(TempoTest, StartsWithOneEntryOf100Bpm) {
    ASSERT_EQ(gTempoMap.count, 1);
    EXPECT_EQ(TempoAt(gTempoMap, 0), 10000);
    EXPECT_EQ(TempoAt(gTempoMap, 0xFFFFFFFF), 10000);
    ExpectConsistent(gTempoMap);
}

TEST_F(TempoTest, InsertKeepsOrderAndElapsed) {
    ASSERT_TRUE(InsertTempo(gTempoMap, 960, 12000, false));
    ASSERT_TRUE(InsertTempo(gTempoMap, 480, 6000, false));
    ASSERT_TRUE(InsertTempo(gTempoMap, 2000, 20000, false));
    ASSERT_EQ(gTempoMap.count, 4);
    ExpectConsistent(gTempoMap);
    auto e = Entries(gTempoMap);
    EXPECT_EQ(+e[1].tick, 480u);
    EXPECT_EQ(+e[2].tick, 960u);
    // 480 ticks at 600,000 then 480 at 1,000,000 (60 BPM).
    EXPECT_EQ(U64(e[2].elapsed), 480ull * 600000 + 480ull * 1000000);
    EXPECT_EQ(TempoAt(gTempoMap, 479), 10000);
    EXPECT_EQ(TempoAt(gTempoMap, 480), 6000);
    EXPECT_EQ(TempoAt(gTempoMap, 1999), 12000);
    EXPECT_EQ(TempoIndexAtTick(gTempoMap, 959), 1);
    EXPECT_EQ(TempoIndexAtTick(gTempoMap, 5000), 3);
    EXPECT_EQ(TempoIndexAtElapsed(gTempoMap, e[2].elapsed - 1), 1);
    EXPECT_EQ(TempoIndexAtElapsed(gTempoMap, e[2].elapsed), 2);
    EXPECT_EQ(TempoIndexAtElapsed(gTempoMap, 0), 0);
}

TEST_F(TempoTest, InsertOnAnExistingTickChangesThatEntry) {
    ASSERT_TRUE(InsertTempo(gTempoMap, 480, 6000, false));
    ASSERT_TRUE(InsertTempo(gTempoMap, 960, 6000, false));
    ASSERT_TRUE(InsertTempo(gTempoMap, 480, 15000, false));
    EXPECT_EQ(gTempoMap.count, 3);
    EXPECT_EQ(TempoAt(gTempoMap, 480), 15000);
    ASSERT_TRUE(InsertTempo(gTempoMap, 0, 9000, false));
    EXPECT_EQ(gTempoMap.count, 3);
    EXPECT_EQ(TempoAt(gTempoMap, 0), 9000);
    ExpectConsistent(gTempoMap);
}

TEST_F(TempoTest, SetTempoAtChangesTheEntryInForceAndLaterElapsed) {
    ASSERT_TRUE(InsertTempo(gTempoMap, 480, 6000, false));
    ASSERT_TRUE(InsertTempo(gTempoMap, 960, 6000, false));
    ASSERT_TRUE(SetTempoAt(gTempoMap, 700, 12000, false));
    EXPECT_EQ(gTempoMap.count, 3);
    EXPECT_EQ(TempoAt(gTempoMap, 480), 12000);
    ExpectConsistent(gTempoMap);
    EXPECT_EQ(U64(Entries(gTempoMap)[2].elapsed), 480ull * 600000 + 480ull * 500000);
}

TEST_F(TempoTest, BadBpmIsAnInternalErrorAndChangesNothing) {
    ReportCapture cap;
    ASSERT_TRUE(InsertTempo(gTempoMap, 480, 6000, false));
    auto before = Entries(gTempoMap);
    for (uint16_t bad : {uint16_t(0), uint16_t(799), uint16_t(25001), uint16_t(65535)}) {
        EXPECT_FALSE(InsertTempo(gTempoMap, 100, bad, true));
        EXPECT_FALSE(SetTempoAt(gTempoMap, 100, bad, true));
        EXPECT_FALSE(InitTempoMap(gTempoMap, bad, true));
    }
    EXPECT_EQ(cap.reports().size(), 12u);
    EXPECT_TRUE(cap.saw("INTERNAL|Bad bpm|tempo"));
    ASSERT_EQ(gTempoMap.count, before.size());
    EXPECT_EQ(std::memcmp(TempoEntries(gTempoMap), before.data(), before.size() * sizeof(TempoEntry)), 0);
    EXPECT_TRUE(InsertTempo(gTempoMap, 100, 800, false));
    EXPECT_TRUE(InsertTempo(gTempoMap, 101, 25000, false));
}

TEST_F(TempoTest, MapLimitIs4662Entries) {
    for (uint32_t i = 1; i < kMaxTempoEntries; ++i) ASSERT_TRUE(InsertTempo(gTempoMap, i * 10, uint16_t(800 + i), false)) << i;
    ASSERT_EQ(gTempoMap.count, kMaxTempoEntries);
    EXPECT_LT(kMaxTempoEntries * sizeof(TempoEntry), 65536u);
    auto before = Entries(gTempoMap);
    EXPECT_FALSE(InsertTempo(gTempoMap, 5, 10000, false));
    EXPECT_FALSE(InsertTempo(gTempoMap, 1u << 30, 10000, false));
    ASSERT_EQ(gTempoMap.count, kMaxTempoEntries);
    EXPECT_EQ(std::memcmp(TempoEntries(gTempoMap), before.data(), before.size() * sizeof(TempoEntry)), 0);
    // An existing tick can still be changed when the map is full.
    EXPECT_TRUE(InsertTempo(gTempoMap, 10, 25000, false));
    EXPECT_EQ(gTempoMap.count, kMaxTempoEntries);
    ExpectConsistent(gTempoMap);
}

TEST_F(TempoTest, ABlockThatCannotGrowLeavesTheMapUnchanged) {
    FreeTempoMap(gTempoMap);
    FreeMeterMap(gMeterMap);
    FreshHeap(8, true);  // room for a handful of paragraphs only
    ASSERT_TRUE(InitTempoMap(gTempoMap, 10000, false));
    int added = 0;
    while (InsertTempo(gTempoMap, uint32_t(added + 1) * 7, 9000, false)) ++added;
    EXPECT_LT(added, 20);
    EXPECT_EQ(gTempoMap.count, added + 1);
    ExpectConsistent(gTempoMap);
    EXPECT_TRUE(InsertTempo(gTempoMap, 7, 11000, false));  // reusing needs no room
}

TEST_F(TempoTest, SendsGoToTheKernelAndUnchangedOnesAreSkipped) {
    SetKernelTimeLink(&kFakeKernel);
    ASSERT_TRUE(InsertTempo(gTempoMap, 480, 6000, false));
    EXPECT_TRUE(gKernelCalls.empty());
    EXPECT_TRUE(Has(gStatusDirty, StatusItems::Tempo));
    ASSERT_TRUE(SetTempoAt(gTempoMap, 0, 12000, true));
    SendTempoAt(gTempoMap, 10, false);  // 120.00 is what the kernel has
    SendTempoAt(gTempoMap, 500, false);
    SendTempoAt(gTempoMap, 600, false);
    SendTempoAt(gTempoMap, 600, true);
    EXPECT_EQ(gKernelCalls, (std::vector<std::string>{"tempo 12000", "tempo 6000", "tempo 6000"}));
    gKernelCalls.clear();
    gSongStore.now = 490;
    ASSERT_TRUE(SetTempoNow(7000));
    EXPECT_EQ(TempoAt(gTempoMap, 480), 7000);
    EXPECT_EQ(gKernelCalls, (std::vector<std::string>{"tempo 7000"}));
    gSongStore.now = 0;
    // A new link knows nothing: the first send goes out.
    SetKernelTimeLink(&kFakeKernel);
    gKernelCalls.clear();
    SendTempoAt(gTempoMap, 0, false);
    EXPECT_EQ(gKernelCalls, (std::vector<std::string>{"tempo 12000"}));
}

TEST_F(TempoTest, DeleteKeepsAtLeastOneEntry) {
    ASSERT_TRUE(InsertTempo(gTempoMap, 480, 6000, false));
    ASSERT_TRUE(InsertTempo(gTempoMap, 960, 12000, false));
    EXPECT_TRUE(DeleteTempo(gTempoMap, 1));
    EXPECT_EQ(TempoAt(gTempoMap, 500), 10000);
    EXPECT_TRUE(DeleteTempo(gTempoMap, 0));  // the next entry starts at 0 now
    EXPECT_EQ(gTempoMap.count, 1);
    EXPECT_EQ(TempoAt(gTempoMap, 0), 12000);
    EXPECT_FALSE(DeleteTempo(gTempoMap, 0));
    ExpectConsistent(gTempoMap);
}

TEST_F(TempoTest, RecalcFromZeroMendsAMapReadFromOutside) {
    ASSERT_TRUE(ResizeTempoMap(gTempoMap, 5));
    TempoEntry* e = TempoEntries(gTempoMap);
    const uint32_t ticks[5] = {77, 900, 300, 300, 1200};  // entry 0 not at 0, out of order, a twin
    const uint16_t tempi[5] = {10000, 9000, 11000, 12000, 0};
    for (int i = 0; i < 5; ++i) {
        e[i].tick = ticks[i];
        e[i].tempo = tempi[i];
        e[i].elapsed = 0xDEAD;
    }
    RecalcTempoMap(gTempoMap, 0);
    ASSERT_EQ(gTempoMap.count, 4);
    ExpectConsistent(gTempoMap);
    auto m = Entries(gTempoMap);
    EXPECT_EQ(+m[1].tick, 300u);
    EXPECT_EQ(+m[1].tempo, 12000);  // of the twins the later stays
    EXPECT_EQ(+m[3].tempo, kMinTempo);
}

TEST_F(TempoTest, TicksToFramesWorkedValue) {
    // 100.00 BPM, Timebase 120, 30 fps: one beat is 0.6 s, 18 frames.
    EXPECT_EQ(TicksToFrames(gTempoMap, 120), 18u);
    EXPECT_EQ(FramesToTicks(gTempoMap, 18, kRoundNearest), 120u);
    EXPECT_EQ(TicksToFrames(gTempoMap, 0), 0u);
    // Tick 3 is 15 ms = 0.45 frames, tick 4 is 0.6 frames.
    EXPECT_EQ(TicksToFrames(gTempoMap, 3), 0u);
    EXPECT_EQ(TicksToFrames(gTempoMap, 4), 1u);
    // Frame 1 is at 6.67 ticks.
    EXPECT_EQ(FramesToTicks(gTempoMap, 1, kRoundDown), 6u);
    EXPECT_EQ(FramesToTicks(gTempoMap, 1, kRoundNearest), 7u);
    EXPECT_EQ(FramesToTicks(gTempoMap, 1, kRoundUp), 7u);
    ASSERT_TRUE(SetFrameRate(25));  // frame 1 = 40 ms = 8 ticks exactly
    EXPECT_EQ(FramesToTicks(gTempoMap, 1, kRoundDown), 8u);
    EXPECT_EQ(FramesToTicks(gTempoMap, 1, kRoundUp), 8u);
    // 29.97: one beat is 17.982 frames.
    ASSERT_TRUE(SetFrameRate(29));
    EXPECT_EQ(TicksToFrames(gTempoMap, 120), 18u);
    EXPECT_EQ(TicksToFrames(gTempoMap, 120 * 1000), 17982u);
}

TEST_F(TempoTest, RoundingAtATieAndJustPastATick) {
    // 150 BPM, Timebase 120, 24 fps: frame 1 lies at exactly 12.5 ticks.
    ASSERT_TRUE(InitTempoMap(gTempoMap, 15000, false));
    ASSERT_TRUE(SetFrameRate(24));
    EXPECT_EQ(FramesToTicks(gTempoMap, 1, kRoundDown), 12u);
    EXPECT_EQ(FramesToTicks(gTempoMap, 1, kRoundNearest), 13u);  // ties go up
    EXPECT_EQ(FramesToTicks(gTempoMap, 1, kRoundUp), 13u);
    // 153.11 BPM, Timebase 480, 29.97 fps: frame 601 lies 1875 / 2997 of an
    // elapsed unit after tick 24563, a remainder only the division by the
    // rate leaves.
    gTimebase = 480;
    ASSERT_TRUE(InitTempoMap(gTempoMap, 15311, false));
    ASSERT_TRUE(SetFrameRate(29));
    EXPECT_EQ(FramesToTicks(gTempoMap, 601, kRoundDown), 24563u);
    EXPECT_EQ(FramesToTicks(gTempoMap, 601, kRoundNearest), 24563u);
    EXPECT_EQ(FramesToTicks(gTempoMap, 601, kRoundUp), 24564u);
}

TEST_F(TempoTest, OffsetIsTheFrameOfTickZero) {
    SetKernelTimeLink(&kFakeKernel);
    SetSmpteOffset(108000);  // one hour at 30 fps
    EXPECT_EQ(SmpteOffset(), 108000u);
    EXPECT_EQ(TicksToFrames(gTempoMap, 0), 108000u);
    EXPECT_EQ(TicksToFrames(gTempoMap, 120), 108018u);
    EXPECT_EQ(FramesToTicks(gTempoMap, 108018, kRoundNearest), 120u);
    EXPECT_EQ(FramesToTicks(gTempoMap, 5, kRoundUp), 0u);  // below the offset counts as the offset
    EXPECT_EQ(HmsfToFrames(0, 0, 1, 0, true), 108000u);
    EXPECT_EQ(HmsfToFrames(0, 0, 1, 0, false), 30u);
    EXPECT_EQ(gKernelCalls, (std::vector<std::string>{"offset 108000"}));
}

TEST_F(TempoTest, FarPositionsAreHeldNotWrapped) {
    ASSERT_TRUE(InitTempoMap(gTempoMap, kMinTempo, false));
    gTimebase = 48;
    // 2^32 - 1 ticks at 8 BPM with 48 ticks per beat is about 2 × 10^10 frames.
    EXPECT_EQ(TicksToFrames(gTempoMap, 0xFFFFFFFF), 0xFFFFFFFFu);
    gTimebase = 480;
    ASSERT_TRUE(InitTempoMap(gTempoMap, kMaxTempo, false));
    // The largest frame count at 250 BPM and 480 ticks per beat passes 32 bits of ticks.
    EXPECT_EQ(FramesToTicks(gTempoMap, 0xFFFFFFFF, kRoundDown), 0xFFFFFFFFu);
    EXPECT_EQ(FramesToTicks(gTempoMap, 0xFFFFFFFF, kRoundNearest), 0xFFFFFFFFu);
    ASSERT_TRUE(InitTempoMap(gTempoMap, kMinTempo, false));
    gTimebase = 48;
    // 2^32 - 1 frames at 8 BPM and 48 ticks per beat: 143 million seconds,
    // 916 million ticks; the product on the way needs more than 64 bits.
    uint32_t t = FramesToTicks(gTempoMap, 0xFFFFFFFF, kRoundDown);
    EXPECT_EQ(t, uint32_t(Wide(0xFFFFFFFFu) * 100000000 * 48 / 3000 / 7500000));
    EXPECT_GT(t, 900000000u);
}

TEST_F(TempoTest, FrameRates) {
    SetKernelTimeLink(&kFakeKernel);
    for (int bad : {0, 23, 26, 28, 31, 2997, -1}) EXPECT_FALSE(SetFrameRate(bad)) << bad;
    EXPECT_EQ(FrameRate(), 30);
    const struct {
        int rate, fps, rate100;
        bool drop;
    } cases[] = {{24, 24, 2400, false}, {25, 25, 2500, false}, {29, 30, 2997, true}, {30, 30, 3000, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SetFrameRate(c.rate));
        EXPECT_EQ(FrameRate(), c.rate);
        EXPECT_EQ(FrameRateNow().fps, c.fps);
        EXPECT_EQ(FrameRateNow().rate100, c.rate100);
        EXPECT_EQ(FrameRateNow().drop, c.drop);
    }
    EXPECT_EQ(gKernelCalls, (std::vector<std::string>{"rate 24", "rate 25", "rate 29", "rate 30"}));
}

TEST_F(TempoTest, HoursAreNotReducedModulo24) {
    Hmsf t = FramesToHmsf(25 * 3600 * 30 + 61 * 30 + 7);
    EXPECT_EQ(t.hours, 25u);
    EXPECT_EQ(t.minutes, 1u);
    EXPECT_EQ(t.seconds, 1u);
    EXPECT_EQ(t.frames, 7u);
    EXPECT_EQ(HmsfToFrames(25, 1, 1, 7, false), 25u * 3600 * 30 + 61 * 30 + 7);
    ASSERT_TRUE(SetFrameRate(24));
    EXPECT_EQ(FramesToHmsf(24 * 3600 * 24).hours, 24u);
    ASSERT_TRUE(SetFrameRate(29));
    t = FramesToHmsf(DropLabelsToFrames(30ull * 3600 * 30));
    EXPECT_EQ(t.hours, 30u);
    EXPECT_EQ(t.minutes + t.seconds + t.frames, 0u);
    EXPECT_EQ(FramesToHmsf(0xFFFFFFFF).hours, 39808u);  // the label count passes 32 bits
}

TEST_F(TempoTest, DropFrameLabels) {
    ASSERT_TRUE(SetFrameRate(29));
    const struct {
        uint32_t frames;
        uint32_t h, m, s, f;
    } cases[] = {
        {0, 0, 0, 0, 0},         {1799, 0, 0, 59, 29}, {1800, 0, 1, 0, 2},    {3597, 0, 1, 59, 29},
        {3598, 0, 2, 0, 2},      {17981, 0, 9, 59, 29}, {17982, 0, 10, 0, 0}, {17982 + 1800, 0, 11, 0, 2},
        {107892, 1, 0, 0, 0},    {16184, 0, 9, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        Hmsf t = FramesToHmsf(c.frames);
        EXPECT_EQ(t.hours, c.h);
        EXPECT_EQ(t.minutes, c.m);
        EXPECT_EQ(t.seconds, c.s);
        EXPECT_EQ(t.frames, c.f);
        EXPECT_EQ(HmsfToFrames(c.h, c.m, c.s, c.f, false), c.frames);
    }
    // Over two ten-minute blocks every frame has a label of its own, labels
    // only grow, and 00 and 01 are missing exactly at the minutes not
    // divisible by ten.
    uint64_t prev = 0;
    for (uint32_t n = 0; n < 2 * 17982 + 100; ++n) {
        uint64_t label = DropFramesToLabels(n);
        ASSERT_EQ(DropLabelsToFrames(label), n) << n;
        if (n) {
            ASSERT_GT(label, prev) << n;
        }
        if (n && label != prev + 1) {
            ASSERT_EQ(label, prev + 3) << n;
            ASSERT_EQ(label % 1800, 2u) << n;
            ASSERT_NE(label / 1800 % 10, 0u) << n;
        }
        prev = label;
    }
}

// ---- Property test of the conversions ----
//
// Writing E(t) for the elapsed time of tick t, R for the rate × 100, K for
// 10^8 × Timebase and D = (n - offset) × K for the instant of frame n (all
// in the same units, elapsed × R), the conversions must satisfy exactly:
//   TicksToFrames:  -K <= 2 (E(t) R - (n - offset) K) < K   (nearest frame, ties up)
//   FramesToTicks down:    E(t) R <= D < E(t + 1) R         (last tick at or before)
//   FramesToTicks up:      the down tick, plus one unless E(t) R = D
//   FramesToTicks nearest: the down tick plus one exactly when
//                          2 (D - E(t) R) >= (E(t + 1) - E(t)) R   (ties up)
// Frames are often coarser than ticks, so ticks -> frames -> ticks cannot
// give every tick back.  What holds instead:
//   - it returns t itself when t lies exactly on a frame (E(t) R = multiple of K);
//   - otherwise it lands within half a frame plus half a tick of t;
//   - frames -> ticks -> frames gives n back whenever no tick of the map is
//     longer than half a frame (then every rounding lands within half a frame).
namespace {

struct RefMap {
    std::vector<uint32_t> ticks;
    std::vector<uint16_t> tempi;
    std::vector<Wide> elapsed;
    uint32_t maxStep = 0;

    void Build() {
        elapsed.assign(ticks.size(), 0);
        maxStep = 0;
        for (size_t i = 0; i < ticks.size(); ++i) {
            uint32_t step = uint32_t((12000000000ull + tempi[i]) / (2ull * tempi[i]));
            maxStep = std::max(maxStep, step);
            if (i) elapsed[i] = elapsed[i - 1] + Wide(ticks[i] - ticks[i - 1]) * ((12000000000ull + tempi[i - 1]) / (2ull * tempi[i - 1]));
        }
    }
    Wide E(uint64_t t) const {
        size_t i = size_t(std::upper_bound(ticks.begin(), ticks.end(), t) - ticks.begin()) - 1;
        return elapsed[i] + Wide(t - ticks[i]) * ((12000000000ull + tempi[i]) / (2ull * tempi[i]));
    }
};

// A random map of n entries with tempi in [lo, hi], written in random order
// through the reader's path (resize, fill, recompute from 0).
RefMap RandomMap(std::mt19937_64& rng, int n, uint16_t lo, uint16_t hi, uint32_t span) {
    RefMap r;
    std::set<uint32_t> ticks = {0};
    while (int(ticks.size()) < n) ticks.insert(uint32_t(rng() % span));
    r.ticks.assign(ticks.begin(), ticks.end());
    for (int i = 0; i < n; ++i) r.tempi.push_back(uint16_t(lo + rng() % (hi - lo + 1)));
    r.tempi[0] = 10000;  // the first segment then has ticks that fall exactly on a frame
    r.Build();
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin() + 1, order.end(), rng);
    EXPECT_TRUE(ResizeTempoMap(gTempoMap, uint16_t(n)));
    TempoEntry* e = TempoEntries(gTempoMap);
    for (int i = 0; i < n; ++i) {
        e[i].tick = r.ticks[size_t(order[size_t(i)])];
        e[i].tempo = r.tempi[size_t(order[size_t(i)])];
    }
    RecalcTempoMap(gTempoMap, 0);
    return r;
}

SWide Abs(SWide v) { return v < 0 ? -v : v; }

}  // namespace

TEST_F(TempoTest, ConversionsAgreeWithTheReferenceOnRandomMaps) {
    std::mt19937_64 rng(20240611);
    const int sizes[] = {300, 1000, kMaxTempoEntries};
    const int rates[] = {24, 25, 29, 30};
    int exactSeen = 0;
    for (int round = 0; round < 12; ++round) {
        int n = sizes[round % 3];
        gTimebase = kTimebaseChoices[rng() % kTimebaseChoiceCount];
        ASSERT_TRUE(SetFrameRate(rates[rng() % 4]));
        uint32_t offset = (round % 2) ? uint32_t(rng() % 200000) : 0;
        SetSmpteOffset(offset);
        const uint32_t span = 1u << 26;  // far enough for 24-bit songs, below any clamping
        RefMap ref = RandomMap(rng, n, kMinTempo, kMaxTempo, span);
        ASSERT_EQ(gTempoMap.count, n);
        ExpectConsistent(gTempoMap);
        const Wide R = FrameRateNow().rate100, K = Wide(100000000) * uint32_t(gTimebase);
        SCOPED_TRACE(testing::Message() << "round " << round << " tb " << gTimebase << " rate " << FrameRate());

        uint32_t lastFrames = 0;
        std::vector<uint32_t> ticks;
        for (int k = 0; k < 3000; ++k) ticks.push_back(uint32_t(rng() % (span + 100000)));
        for (int i = 1; i < n; i += 97) ticks.push_back(ref.ticks[size_t(i)]);  // entry boundaries
        for (uint32_t t = 0, found = 0; t < ref.ticks[1] && t < 200000 && found < 20; ++t) {
            if ((ref.E(t) * R) % K == 0) {
                ticks.push_back(t);  // exactly on a frame
                ++found;
            }
        }
        std::sort(ticks.begin(), ticks.end());
        for (uint32_t t : ticks) {
            ASSERT_EQ(U64(ElapsedAtTick(gTempoMap, t)), U64(ref.E(t))) << t;
            uint32_t f = TicksToFrames(gTempoMap, t);
            SWide err = 2 * (SWide(ref.E(t) * R) - SWide(Wide(f - offset) * K));
            ASSERT_TRUE(-SWide(K) <= err && err < SWide(K)) << t;
            ASSERT_GE(f, lastFrames) << t;  // monotone
            lastFrames = f;

            uint32_t back = FramesToTicks(gTempoMap, f, kRoundNearest);
            if ((ref.E(t) * R) % K == 0) {
                exactSeen += t > 0;
                ASSERT_EQ(back, t);
                ASSERT_EQ(FramesToTicks(gTempoMap, f, kRoundDown), t);
                ASSERT_EQ(FramesToTicks(gTempoMap, f, kRoundUp), t);
            }
            SWide dist = 2 * Abs(SWide(ref.E(back) * R) - SWide(ref.E(t) * R));
            ASSERT_LE(dist, SWide(K) + SWide(Wide(ref.maxStep) * R)) << t;
        }
        ASSERT_GT(lastFrames, offset);
        for (int k = 0; k < 3000; ++k) {
            uint32_t f = offset + uint32_t(rng() % (lastFrames - offset + 1));
            if (k == 0) f = offset;
            Wide D = Wide(f - offset) * K;
            uint32_t down = FramesToTicks(gTempoMap, f, kRoundDown);
            uint32_t up = FramesToTicks(gTempoMap, f, kRoundUp);
            uint32_t near = FramesToTicks(gTempoMap, f, kRoundNearest);
            ASSERT_LE(ref.E(down) * R, D) << f;
            ASSERT_GT(ref.E(uint64_t(down) + 1) * R, D) << f;
            ASSERT_EQ(up, down + (ref.E(down) * R != D)) << f;
            bool upper = 2 * (D - ref.E(down) * R) >= (ref.E(uint64_t(down) + 1) - ref.E(down)) * R;
            ASSERT_EQ(near, down + (upper ? 1 : 0)) << f;
        }
    }
    EXPECT_GT(exactSeen, 0);
}

TEST_F(TempoTest, FramesComeBackWhenTicksAreShorterThanHalfAFrame) {
    std::mt19937_64 rng(77);
    const int rates[] = {24, 25, 29, 30};
    for (int round = 0; round < 8; ++round) {
        // From 60 BPM at 120 ticks per beat a tick is at most 8.4 ms; half a
        // frame at 30 fps is 16.7 ms.
        gTimebase = kTimebaseChoices[3 + rng() % 9];
        ASSERT_TRUE(SetFrameRate(rates[round % 4]));
        SetSmpteOffset(uint32_t(rng() % 1000));
        RefMap ref = RandomMap(rng, 1000, 6000, kMaxTempo, 1u << 24);
        const Wide R = FrameRateNow().rate100, K = Wide(100000000) * uint32_t(gTimebase);
        ASSERT_LE(2 * Wide(ref.maxStep) * R, K);
        uint32_t lastFrames = TicksToFrames(gTempoMap, 1u << 24);
        uint32_t prevDown = 0;
        for (uint32_t f = SmpteOffset(); f < lastFrames; f += 1 + uint32_t(rng() % 4000)) {
            for (int r : {kRoundDown, kRoundNearest, kRoundUp})
                ASSERT_EQ(TicksToFrames(gTempoMap, FramesToTicks(gTempoMap, f, r)), f) << f << " " << r;
            uint32_t down = FramesToTicks(gTempoMap, f, kRoundDown);
            ASSERT_GE(down, prevDown);
            prevDown = down;
        }
    }
}

TEST_F(TempoTest, TicksOnAFrameComeBackExactly) {
    // At 100 BPM, Timebase 120 and 30 fps every 20th tick is exactly 3 frames.
    for (uint32_t t = 0; t < 100000; t += 20) {
        uint32_t f = TicksToFrames(gTempoMap, t);
        ASSERT_EQ(f, t / 20 * 3);
        for (int r : {kRoundDown, kRoundNearest, kRoundUp}) ASSERT_EQ(FramesToTicks(gTempoMap, f, r), t);
    }
    // Ticks between frames come back only within half a frame (3.33 ticks).
    for (uint32_t t = 1; t < 20; ++t) {
        uint32_t back = FramesToTicks(gTempoMap, TicksToFrames(gTempoMap, t), kRoundNearest);
        EXPECT_LE(back > t ? back - t : t - back, 3u) << t;
    }
    EXPECT_NE(FramesToTicks(gTempoMap, TicksToFrames(gTempoMap, 1), kRoundNearest), 1u);
}
