// The meter map and the measure:beat:tick arithmetic, navigation by measure
// and beat, sending the metronome meter, and the two time formats.
#include "core/mapstore.h"
#include "core/meter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/song.h"
#include "core/timebase.h"
#include "support/capture.h"
#include "support/timefix.h"

namespace {

// Checks the meter map by changing it through gMeterMapStore and reading the result back through
// gMeterMap, with expected ticks worked out by hand. Positions go from text or measure, beat and
// tick to an absolute tick and back, and the answer depends on the entries in the map at the
// moment of the call. Most tests start from a single 4/4 entry at Timebase 120, so a beat is 120
// ticks and a measure 480. ExpectConsistent recomputes the stored lengths and start ticks after
// edits that shift later entries. The SMPTE cases also depend on the tempo map, the frame rate and
// the offset.
class MeterTest : public TimeTest {};

// Numbers are not padded here, so these strings look like "1:6:59" and can't be compared with the
// fixed-width text of FormatMbt.
std::string Mbts(const Mbt& p) {
    return std::to_string(p.measure) + ":" + std::to_string(p.beat) + ":" + std::to_string(p.tick);
}
// The map is read at each call: tick 480 is "2:1:0" in 4/4 but "2:3:0" once the map is 6/8.
std::string MbtOf(uint32_t tick) { return Mbts(TicksToMbt(gMeterMap, tick)); }

// Entry 0, order, lengths and the tick invariant, with its own arithmetic.
void ExpectConsistent(const MeterMap& m) {
    // The assertion must come first, because entry 0 is read straight after it.
    ASSERT_GE(m.count, 1);
    const MeterEntry* e = MeterEntries(m);
    EXPECT_EQ(e[0].tick, 0u);
    EXPECT_EQ(e[0].measure, 1);
    for (int i = 0; i < m.count; ++i) {
        // The denominator is stored as a power of two: 3 means 8, so at Timebase 120 a beat is 480
        // / 8 = 60 ticks.
        ASSERT_EQ(e[i].beatLength, gTimebase * 4 / (1 << e[i].denominator)) << i;
        // The stored measure length keeps just the low 16 bits of the product. The tick check
        // below therefore multiplies numerator by beat length instead of using this field.
        ASSERT_EQ(e[i].measureLength, uint16_t(e[i].numerator * e[i].beatLength)) << i;
        if (i == 0) continue;
        // Strictly rising measures mean one entry per measure, and keep the subtraction below from
        // going negative.
        ASSERT_LT(e[i - 1].measure, e[i].measure) << i;
        ASSERT_EQ(e[i].tick, e[i - 1].tick + uint32_t(e[i].measure - e[i - 1].measure) * e[i - 1].numerator *
                                                  e[i - 1].beatLength)
            << i;
    }
}

}  // namespace

TEST_F(MeterTest, WorkedValues) {
    EXPECT_EQ(MbtToTicks(gMeterMap, 1, 1, 0), 0u);
    EXPECT_EQ(MbtToTicks(gMeterMap, 2, 1, 0), 480u);
    EXPECT_EQ(MbtToTicks(gMeterMap, 1, 2, 0), 120u);
    ASSERT_TRUE(SetMeterAt(gMeterMapStore, 0, 6, 3, false));  // 6/8
    EXPECT_EQ(MbtToTicks(gMeterMap, 1, 1, 0), 0u);
    EXPECT_EQ(MbtToTicks(gMeterMap, 2, 1, 0), 360u);
    EXPECT_EQ(MbtToTicks(gMeterMap, 1, 4, 0), 180u);
    // 359 is five beats of 60 and 59 ticks over, the last tick before measure 2.
    EXPECT_EQ(MbtOf(359), "1:6:59");
    EXPECT_EQ(MbtOf(360), "2:1:0");
    uint32_t m, b, t;
    ASSERT_TRUE(ParseMbt(gTempoMap, gMeterMap, "0:0:5", &m, &b, &t));
    EXPECT_EQ(Mbts({m, b, t}), "1:1:5");
    for (int den = 0; den <= kMaxDenominator; ++den) {
        ASSERT_TRUE(SetMeterAt(gMeterMapStore, 0, 7, den, false));
        EXPECT_EQ(MbtToTicks(gMeterMap, 1, 1, 0), 0u) << den;
    }
}

// Positions out of range are still added up: 1:5:0 gives 4 × 120 = 480, the same tick as 2:1:0.
TEST_F(MeterTest, BeatAndTickRunOnUnchecked) {
    EXPECT_EQ(MbtToTicks(gMeterMap, 1, 5, 0), 480u);    // beat past the numerator
    EXPECT_EQ(MbtToTicks(gMeterMap, 1, 1, 600), 600u);  // tick past the beat
    EXPECT_EQ(MbtToTicks(gMeterMap, 0, 0, 3), 3u);      // measure and beat 0 count as 1
}

TEST_F(MeterTest, MeterSetMidMeasureStartsAtItsMeasure) {
    // 5:2:37 is tick 1920 + 120 + 37 = 2077, while the entry is expected at 1920, the start of
    // measure 5.
    uint32_t mid = MbtToTicks(gMeterMap, 5, 2, 37);
    ASSERT_TRUE(SetMeter(gMeterMapStore, mid, 3, 2, false));
    ASSERT_EQ(gMeterMap.count, 2);
    EXPECT_EQ(MeterEntries(gMeterMap)[1].measure, 5);
    EXPECT_EQ(MeterEntries(gMeterMap)[1].tick, 4u * 480);
    EXPECT_EQ(MbtOf(4 * 480), "5:1:0");
    EXPECT_EQ(MbtToTicks(gMeterMap, 6, 1, 0), 4u * 480 + 360);
    // Tick 1919 still belongs to the 4/4; the new meter counts from its own first tick on.
    EXPECT_EQ(NumeratorAt(gMeterMap, 4 * 480 - 1), 4);
    EXPECT_EQ(NumeratorAt(gMeterMap, 4 * 480), 3);
    // A later change, then an earlier one: the later entry moves with its measure.
    ASSERT_TRUE(SetMeter(gMeterMapStore, MbtToTicks(gMeterMapStore, 9, 1, 0), 6, 3, false));
    // The new 2/4 shortens measures 2 to 4, so the 3/4 entry stays at measure 5 but its tick drops
    // from 1920 to 480 + 3 × 240 = 1200.
    ASSERT_TRUE(SetMeter(gMeterMapStore, MbtToTicks(gMeterMapStore, 2, 3, 0), 2, 2, false));
    ASSERT_EQ(gMeterMap.count, 4);
    ExpectConsistent(gMeterMap);
    // One measure of 4/4, three of 2/4 and four of 3/4 come before measure 9: 480 + 720 + 1440 =
    // 2640.
    EXPECT_EQ(MbtToTicks(gMeterMap, 9, 1, 0), 480u + 3 * 240 + 4 * 360);
    // Setting the meter of a measure that has an entry keeps the count.
    ASSERT_TRUE(SetMeter(gMeterMapStore, MbtToTicks(gMeterMapStore, 5, 3, 0), 5, 2, false));
    EXPECT_EQ(gMeterMap.count, 4);
    // With 5/4 in measures 5 to 8, each is 600 ticks long and measure 9 moves from 2640 to 3600.
    EXPECT_EQ(MbtToTicks(gMeterMap, 9, 1, 0), 480u + 3 * 240 + 4 * 600);
    ExpectConsistent(gMeterMap);
}

TEST_F(MeterTest, BadMetersAreRefused) {
    // The pairs step outside the accepted ranges, numerator 1 to 99 and denominator power 0 to 6,
    // one value at a time.
    const std::pair<int, int> bad[] = {{0, 2}, {100, 2}, {-1, 2}, {4, 7}, {4, -1}};
    for (auto [num, den] : bad) {
        EXPECT_FALSE(SetMeter(gMeterMapStore, 480, num, den, false)) << num << "/" << den;
        EXPECT_FALSE(SetMeterAt(gMeterMapStore, 0, num, den, false));
        EXPECT_FALSE(InitMeterMap(gMeterMapStore, num, den, false));
    }
    // A refused call, InitMeterMap included, must leave the map as it was.
    EXPECT_EQ(gMeterMap.count, 1);
    EXPECT_EQ(NumeratorAt(gMeterMap, 0), 4);
    // The limits themselves are accepted: 99/64 and, on the next line, 1/1.
    EXPECT_TRUE(SetMeter(gMeterMapStore, 480, 99, 6, false));
    EXPECT_TRUE(SetMeter(gMeterMapStore, 0, 1, 0, false));
    // No measure beyond the 16-bit field.
    EXPECT_FALSE(SetMeter(gMeterMapStore, MbtToTicks(gMeterMapStore, 65536, 1, 0), 4, 2, false));
    EXPECT_TRUE(SetMeter(gMeterMapStore, MbtToTicks(gMeterMapStore, 65535, 1, 0), 4, 2, false));
}

TEST_F(MeterTest, NavigationByMeasure) {
    const struct {
        const char* from;
        uint32_t m, b, t;
        const char* start;
        const char* end;
        const char* next;
        const char* prev;
    } cases[] = {
        {"3:1:0", 3, 1, 0, "3:1:0", "3:4:119", "4:1:0", "2:1:0"},
        {"3:1:1", 3, 1, 1, "3:1:0", "3:4:119", "4:1:0", "3:1:0"},
        {"3:4:119", 3, 4, 119, "3:1:0", "3:4:119", "4:1:0", "3:1:0"},
        {"1:1:0", 1, 1, 0, "1:1:0", "1:4:119", "2:1:0", "1:1:0"},
        {"1:3:7", 1, 3, 7, "1:1:0", "1:4:119", "2:1:0", "1:1:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        uint32_t t = MbtToTicks(gMeterMap, c.m, c.b, c.t);
        EXPECT_EQ(MbtOf(MeasureStart(gMeterMap, t)), c.start);
        // The end is the last tick inside the measure, not the start of the next: for measure 3 it
        // is 1439, with 4:1:0 at 1440.
        EXPECT_EQ(MbtOf(MeasureEnd(gMeterMap, t)), c.end);
        EXPECT_EQ(MbtOf(NextMeasure(gMeterMap, t)), c.next);
        // From inside a measure this goes back to that measure's own start, and from exactly on a
        // start to the measure before. 3:1:1 gives 3:1:0, but 3:1:0 gives 2:1:0; measure 1 has
        // nowhere further to go.
        EXPECT_EQ(MbtOf(PrevMeasure(gMeterMap, t)), c.prev);
        EXPECT_EQ(MeasureAt(gMeterMap, t), c.m);
    }
}

TEST_F(MeterTest, NavigationByBeat) {
    // 4/4 for measures 1-2, 3/4 from measure 3, 6/8 from measure 5.
    ASSERT_TRUE(SetMeter(gMeterMapStore, MbtToTicks(gMeterMapStore, 3, 1, 0), 3, 2, false));
    // The tick is worked out with the 3/4 already in place: 2 × 480 + 2 × 360 = 1680, not the 1920
    // of plain 4/4.
    ASSERT_TRUE(SetMeter(gMeterMapStore, MbtToTicks(gMeterMapStore, 5, 1, 0), 6, 3, false));
    const struct {
        uint32_t m, b, t;
        const char* next;
        const char* prev;
    } cases[] = {
        {1, 1, 0, "1:2:0", "1:1:0"},     // at the start PrevBeat stays
        {1, 4, 0, "2:1:0", "1:3:0"},     // last beat: the next measure's first
        {2, 4, 5, "3:1:0", "2:4:0"},     // inside a beat: its start
        {3, 1, 0, "3:2:0", "2:4:0"},     // beat 1: the last beat of the 4/4 measure before
        {4, 3, 0, "5:1:0", "4:2:0"},     // last beat of 3/4
        {5, 1, 0, "5:2:0", "4:3:0"},     // back into 3/4: beat 3
        {6, 1, 0, "6:2:0", "5:6:0"},     // within 6/8
        {5, 6, 59, "6:1:0", "5:6:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << ":" << c.b << ":" << c.t);
        uint32_t t = MbtToTicks(gMeterMap, c.m, c.b, c.t);
        EXPECT_EQ(MbtOf(NextBeat(gMeterMap, t)), c.next);
        EXPECT_EQ(MbtOf(PrevBeat(gMeterMap, t)), c.prev);
    }
}

TEST_F(MeterTest, TicksAndMbtRoundTripOverChanges) {
    // The seed is fixed, so a failing map comes back on each run of the same build.
    std::mt19937 rng(5);
    for (int k = 0; k < 40; ++k)
        ASSERT_TRUE(SetMeter(gMeterMapStore, rng() % 200000, 1 + int(rng() % 99), int(rng() % 7), false));
    ExpectConsistent(gMeterMap);
    uint32_t prevMeasure = 1;
    for (uint32_t t = 0; t < 300000; t += 1 + rng() % 50) {
        Mbt p = TicksToMbt(gMeterMap, t);
        ASSERT_EQ(MbtToTicks(gMeterMap, p.measure, p.beat, p.tick), t) << t;
        // The round trip alone is not enough, since an unnormalized 1:5:0 also converts back to
        // 480. These bounds demand the one proper form.
        ASSERT_GE(p.beat, 1u);
        ASSERT_LE(p.beat, uint32_t(NumeratorAt(gMeterMap, t)));
        ASSERT_LT(p.tick, BeatLengthAt(gMeterMap, t));
        // Several samples can fall in one measure, so equal is fine; going backwards is not.
        ASSERT_GE(p.measure, prevMeasure);
        prevMeasure = p.measure;
    }
}

TEST_F(MeterTest, LengthsAndClocks) {
    ASSERT_TRUE(SetMeterAt(gMeterMapStore, 0, 6, 3, false));
    EXPECT_EQ(BeatLengthAt(gMeterMap, 0), 60u);
    EXPECT_EQ(MeasureLengthAt(gMeterMap, 0), 360u);
    EXPECT_EQ(DenominatorAt(gMeterMap, 0), 3);
    // Starts at 99 so that the 0 expected below shows that the call wrote it.
    uint32_t rem = 99;
    // There are 24 clocks to a quarter note, so a clock is 5 ticks at Timebase 120 and an eighth
    // of 60 ticks is 12 clocks.
    EXPECT_EQ(BeatClocksAt(gMeterMap, 0, &rem), 12u);
    EXPECT_EQ(rem, 0u);
    EXPECT_EQ(MeasureClocksAt(gMeterMap, 0, &rem), 72u);
    // At Timebase 72 a sixty-fourth is 4 ticks (4.5 truncated), 1 clock and 1 tick.
    gTimebase = 72;
    // The entry stores its beat length, so the meter is set after the Timebase has changed.
    ASSERT_TRUE(SetMeterAt(gMeterMapStore, 0, 5, 6, false));
    EXPECT_EQ(BeatLengthAt(gMeterMap, 0), 4u);
    EXPECT_EQ(BeatClocksAt(gMeterMap, 0, &rem), 1u);
    EXPECT_EQ(rem, 1u);
    // The whole measure is divided, not the beat's result multiplied: 5 × 4 = 20 ticks at 3 ticks
    // a clock make 6 clocks and 2 ticks, where five times one clock would give 5.
    EXPECT_EQ(MeasureClocksAt(gMeterMap, 0, &rem), 6u);
    EXPECT_EQ(rem, 2u);
}

TEST_F(MeterTest, LongMeasuresPassThe16BitField) {
    gTimebase = 480;
    ASSERT_TRUE(SetMeterAt(gMeterMapStore, 0, 99, 0, false));  // 99 whole notes: 190,080 ticks
    // The entry's 16-bit field can hold only 190080 - 2 × 65536 = 59008, so the length has to come
    // from 99 × 1920.
    EXPECT_EQ(MeasureLengthAt(gMeterMap, 0), 190080u);
    EXPECT_EQ(MbtToTicks(gMeterMap, 2, 1, 0), 190080u);
    // 98 beats of 1920 are 188160 ticks, which leaves 1919 in beat 99.
    EXPECT_EQ(MbtOf(190079), "1:99:1919");
    ASSERT_TRUE(SetMeter(gMeterMapStore, 190080 * 3, 4, 2, false));
    EXPECT_EQ(MeterEntries(gMeterMap)[1].tick, 190080u * 3);
    ExpectConsistent(gMeterMap);
}

TEST_F(MeterTest, SendsTheMetronomeMeter) {
    SetKernelTimeLink(&kFakeKernel);
    ASSERT_TRUE(SetMeter(gMeterMapStore, 960, 6, 3, false));
    // With false as the last argument the map changes and the status item is marked, but nothing
    // goes to the kernel.
    EXPECT_TRUE(gKernelCalls.empty());
    EXPECT_TRUE(Has(gStatusDirty, StatusItems::Meter));
    ASSERT_TRUE(SetMeterAt(gMeterMapStore, 0, 3, 2, true));
    SendMeterAt(gMeterMap, 100, false);  // 3/4 is what the metronome has
    // The 6/8 belongs to measure 3, which starts at 720 now that 3/4 comes before it, so ticks 960
    // and 2000 both lie in it.
    SendMeterAt(gMeterMap, 960, false);
    SendMeterAt(gMeterMap, 2000, false);
    SendMeterAt(gMeterMap, 2000, true);
    // The call at 2000 without force adds nothing, as 6/8 was already sent; with true it is sent
    // again. The second number is the clocks per beat, 24 for a quarter and 12 for an eighth.
    EXPECT_EQ(gKernelCalls, (std::vector<std::string>{"meter 3 24", "meter 6 12", "meter 6 12"}));
    gKernelCalls.clear();
    ASSERT_TRUE(ResetMeterMap(gMeterMapStore, true));
    EXPECT_EQ(gMeterMap.count, 1);
    EXPECT_EQ(gKernelCalls, (std::vector<std::string>{"meter 4 24"}));
}

TEST_F(MeterTest, DeleteKeepsAtLeastOneEntry) {
    ASSERT_TRUE(SetMeter(gMeterMapStore, 480, 3, 2, false));
    // Two measures of 3/4 after tick 480 put the 6/8 at measure 4, tick 1200.
    ASSERT_TRUE(SetMeter(gMeterMapStore, 480 + 360 * 2, 6, 3, false));
    EXPECT_TRUE(DeleteMeter(gMeterMapStore, 1));
    // The 6/8 keeps measure 4 and its tick moves to 1440, because 4/4 now fills measures 1 to 3.
    EXPECT_EQ(MbtToTicks(gMeterMap, 4, 1, 0), 3u * 480);
    EXPECT_TRUE(DeleteMeter(gMeterMapStore, 0));
    EXPECT_EQ(gMeterMap.count, 1);
    // The entry that becomes first is pulled back to measure 1 and tick 0, so its meter holds from
    // the start.
    EXPECT_EQ(NumeratorAt(gMeterMap, 0), 6);
    EXPECT_FALSE(DeleteMeter(gMeterMapStore, 0));
    ExpectConsistent(gMeterMap);
}

TEST_F(MeterTest, RecalcFromZeroMendsAMapReadFromOutside) {
    ASSERT_TRUE(ResizeMeterMap(gMeterMapStore, 5));
    MeterEntry* e = MeterEntries(gMeterMapStore);
    // Entry 0 not at measure 1, measures out of order, a twin, bad values.
    const uint16_t measures[5] = {3, 9, 5, 5, 7};
    const uint8_t nums[5] = {4, 0, 3, 5, 200};
    const uint8_t dens[5] = {2, 2, 2, 3, 9};
    // The tick and both lengths are filled with junk, so correct values afterwards can only come
    // from the recalculation.
    for (int i = 0; i < 5; ++i) e[i] = {12345, measures[i], nums[i], dens[i], 1, 1};
    RecalcMeterMap(gMeterMapStore, 0);
    // Sorted, the measures are 3, 5, 5, 7, 9. The first becomes 1 and the twins merge, leaving 1,
    // 5, 7, 9.
    ASSERT_EQ(gMeterMap.count, 4);
    ExpectConsistent(gMeterMap);
    const MeterEntry* m = MeterEntries(gMeterMap);
    EXPECT_EQ(m[1].measure, 5);
    EXPECT_EQ(m[1].numerator, 5);  // of the twins the later stays
    // Bad values are pulled to the nearest limit, not dropped: 200/9 at measure 7 becomes the two
    // maxima, and the 0 at measure 9 becomes 1.
    EXPECT_EQ(m[2].numerator, kMaxNumerator);
    EXPECT_EQ(m[2].denominator, kMaxDenominator);
    EXPECT_EQ(m[3].numerator, 1);
}

TEST_F(MeterTest, MbtTextFormat) {
    const struct {
        uint32_t tick;
        const char* text;
    } cases[] = {{0, "    1:01:000"}, {480 * 4 + 125, "    5:02:005"}, {480u * 99998, "99999:01:000"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(FormatMbt(gTempoMap, gMeterMap, c.tick), c.text);
        EXPECT_EQ(std::strlen(FormatMbt(gTempoMap, gMeterMap, c.tick)), 12u);
    }
    // Wider values widen the text rather than being cut.
    EXPECT_STREQ(FormatMbt(gTempoMap, gMeterMap, 480u * 200000), "200001:01:000");
}

TEST_F(MeterTest, MbtTextParse) {
    // No text is refused. One character separates two fields, and a field that doesn't start with
    // a number ends the reading, leaving the rest at their defaults: in "3 :2:1" the blank is the
    // separator and the colon stops it. Too large a number is held at 4294967295.
    const struct {
        const char* text;
        const char* mbt;
    } cases[] = {
        {"12:3:45", "12:3:45"}, {"0:0:5", "1:1:5"},       {"5", "5:1:0"},          {"", "1:1:0"},
        {"x", "1:1:0"},        {"  7.2.9", "7:2:9"},      {"7 2 9", "7:2:9"},      {"3 :2:1", "3:1:0"},
        {"3::1", "3:1:0"},     {"2:5", "2:5:0"},          {"1:1:99999999999", "1:1:4294967295"},
        {"-4:2:1", "1:1:0"},   {"4:2:1junk", "4:2:1"},
    };
    for (const auto& c : cases) {
        uint32_t m = 0, b = 0, t = 0;
        ASSERT_TRUE(ParseMbt(gTempoMap, gMeterMap, c.text, &m, &b, &t));
        EXPECT_EQ(Mbts({m, b, t}), c.mbt) << '"' << c.text << '"';
    }
}

TEST_F(MeterTest, SmpteTextFormatAndParse) {
    // At 200 ticks a second, 120 ticks are 0.6 s, or 18 frames at 30 a second.
    EXPECT_STREQ(FormatSmpte(gTempoMap, gMeterMap, 120), " 00:00:00:18");
    // Rate 29 counts in drop-frame: numbers 00 and 01 are skipped at the first minute, so frame
    // 1800 reads 00:01:00:02.
    ASSERT_TRUE(SetFrameRate(29));
    EXPECT_STREQ(FormatSmpte(gTempoMap, gMeterMap, FramesToTicks(gTempoMap, 1800, kRoundUp)), " 00:01:00:02");
    uint32_t m, b, t;
    ASSERT_TRUE(ParseSmpte(gTempoMap, gMeterMap, "00:01:00:02", &m, &b, &t));
    uint32_t tick = MbtToTicks(gMeterMap, m, b, t);
    EXPECT_EQ(tick, FramesToTicks(gTempoMap, 1800, kRoundNearest));
    EXPECT_EQ(TicksToFrames(gTempoMap, tick), 1800u);
    ASSERT_TRUE(SetFrameRate(30));
    ASSERT_TRUE(ParseSmpte(gTempoMap, gMeterMap, " 00:00:00:18", &m, &b, &t));
    EXPECT_EQ(Mbts({m, b, t}), "1:2:0");
    ASSERT_TRUE(ParseSmpte(gTempoMap, gMeterMap, "0:0:1", &m, &b, &t));  // missing fields are 0
    EXPECT_EQ(Mbts({m, b, t}), "1:2:80");                                // 1 s = 200 ticks
    // A time before the offset is taken as the offset, tick 0.
    SetSmpteOffset(30 * 3600);
    ASSERT_TRUE(ParseSmpte(gTempoMap, gMeterMap, "00:00:10:00", &m, &b, &t));
    EXPECT_EQ(Mbts({m, b, t}), "1:1:0");
    // The offset of 30 × 3600 frames is one hour at 30 frames a second, and it is added to the
    // time shown.
    EXPECT_STREQ(FormatSmpte(gTempoMap, gMeterMap, 0), " 01:00:00:00");
    // 83,886.075 s after the offset: past 24 hours.
    EXPECT_STREQ(FormatSmpte(gTempoMap, gMeterMap, 0xFFFFFF), " 24:18:06:02");
}

TEST_F(MeterTest, CurrentFormatSwitchesFormatAndParseTogether) {
    EXPECT_EQ(TimeFormat(), kFormatMbt);
    EXPECT_STREQ(FormatTime(gTempoMap, gMeterMap, 120), "    1:02:000");
    uint32_t m, b, t;
    ASSERT_TRUE(ParseTime(gTempoMap, gMeterMap, "2:1:0", &m, &b, &t));
    EXPECT_EQ(MbtToTicks(gMeterMap, m, b, t), 480u);
    ASSERT_TRUE(SetTimeFormat(kFormatSmpte));
    EXPECT_STREQ(FormatTime(gTempoMap, gMeterMap, 120), " 00:00:00:18");
    ASSERT_TRUE(ParseTime(gTempoMap, gMeterMap, "00:00:01:06", &m, &b, &t));  // 36 frames, 240 ticks
    EXPECT_EQ(MbtToTicks(gMeterMap, m, b, t), 240u);
    // An unknown format is refused and the SMPTE setting stays in force.
    EXPECT_FALSE(SetTimeFormat(2));
    EXPECT_EQ(TimeFormat(), kFormatSmpte);
    ASSERT_TRUE(SetTimeFormat(kFormatMbt));
}
