// The timebase: allowed values, the kernel's say, the rescale of events,
// maps and song times, and the choice from the list of twelve.
#include "core/timebase.h"

#include <gtest/gtest.h>

#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "support/capture.h"
#include "support/timefix.h"

namespace {

// Fields of the packed TempoEntry go into the checks as copies ("+e.tick").
using TimeList = std::vector<std::pair<uint32_t, uint16_t>>;

// Notes writes through gSongStore while Times reads back through gSong, so the checks see the song
// as its readers do.
class TimebaseTest : public TimeTest {
protected:
    // Track 0 gets notes at the given times with the given durations.
    void Notes(std::initializer_list<std::pair<uint32_t, uint16_t>> notes, int track = 0) {
        // Inserting at s.count appends, so events are stored in the order listed and callers give
        // the times in ascending order. A failed ASSERT leaves only this helper, not the calling
        // test.
        Stream& s = gSongStore.tracks[track].events;
        for (auto [time, dur] : notes) ASSERT_TRUE(InsertEvent(s, s.count, MakeEvent(time, 0x90, 60, 100, dur)));
    }
    // Pairs of time and duration let one EXPECT_EQ compare a whole track; the status byte is left
    // out and needs its own check.
    TimeList Times(int track = 0) {
        TimeList v;
        const Stream& s = gSong.tracks[track].events;
        for (uint32_t i = 0; i < s.count; ++i) v.push_back({StreamEvents(s)[i].Time(), StreamEvents(s)[i].dur});
        return v;
    }
};



// An answer of -1 stands for Escape, others are list indexes.
int gPickAnswer = -1;
// Starts at -2, neither an index nor Escape, so a picker that was never called shows.
int gPickPreselected = -2;
int Pick(int preselected) {
    gPickPreselected = preselected;
    return gPickAnswer;
}

}  // namespace

TEST_F(TimebaseTest, OnlyMultiplesOf24From48To480) {
    // 0, 24, 504 and -120 are multiples of 24 but out of range; the others fail the division or,
    // like 47, both tests. A refusal must leave the timebase at 120.
    for (int bad : {0, 24, 47, 50, 121, 500, 504, -120}) {
        EXPECT_FALSE(SetTimebase(bad, true)) << bad;
        EXPECT_EQ(gTimebase, 120);
    }
    for (int tb : kTimebaseChoices) EXPECT_TRUE(TimebaseAllowed(tb)) << tb;
    EXPECT_TRUE(SetTimebase(264, false));  // allowed, though not in the list
    EXPECT_EQ(gTimebase, 264);
}

TEST_F(TimebaseTest, RescaleUpMultipliesEventsAndDurations) {
    // From 120 to 480 everything is multiplied by 4. The last duration, 16000, becomes 64000 and
    // still fits 16 bits.
    Notes({{0, 10}, {7, 5}, {480, 120}, {100000, 16000}});
    Notes({{3, 1}}, 255);
    ASSERT_TRUE(SetTimebase(480, true));
    EXPECT_EQ(gTimebase, 480);
    EXPECT_EQ(Times(), (TimeList{{0, 40}, {28, 20}, {1920, 480}, {400000, 64000}}));
    EXPECT_EQ(Times(255), (TimeList{{12, 4}}));
    EXPECT_EQ(StreamEvents(gSong.tracks[0].events)[2].status, 0x90);
    EXPECT_TRUE(gSongModified);
    // The end time follows the start of the last event, 100000 × 4, without its duration.
    EXPECT_EQ(gSong.endTime, 400000u);
}

TEST_F(TimebaseTest, RescaleDownTruncates) {
    gTimebase = 480;
    // Assigning gTimebase directly skips the conversion SetTimebase does, so the meter map is
    // reset to go with 480.
    ASSERT_TRUE(ResetMeterMap(gMeterMap, false));
    Notes({{0, 3}, {7, 5}, {1923, 481}, {1927, 0xFFFF}});
    ASSERT_TRUE(SetTimebase(120, true));
    // Division by 4 drops the remainder: 1923 gives 480, 1927 gives 481, 0xFFFF gives 16383. A
    // duration of 3 becomes 0; it is not raised to 1.
    EXPECT_EQ(Times(), (TimeList{{0, 0}, {1, 1}, {480, 120}, {481, 16383}}));
}

TEST_F(TimebaseTest, DurationsAreHeldAt16Bits) {
    gTimebase = 48;
    ASSERT_TRUE(ResetMeterMap(gMeterMap, false));
    Notes({{10, 10000}});
    ASSERT_TRUE(SetTimebase(480, true));
    // 10000 × 10 is 100000, over 65535, so the duration stops at 0xFFFF instead of wrapping to
    // 34464.
    EXPECT_EQ(Times(), (TimeList{{100, 0xFFFF}}));
}

TEST_F(TimebaseTest, RescaleThatWouldPass24BitsIsRefused) {
    gTimebase = 48;
    ASSERT_TRUE(ResetMeterMap(gMeterMap, false));
    Notes({{0, 1}, {0x200000, 1}});  // × 10 passes 0xFFFFFF
    gSongStore.now = 77;
    EXPECT_FALSE(SetTimebase(480, true));
    EXPECT_EQ(gTimebase, 48);
    // The first note fits by itself, so a duration of 10 here would betray a rescale that began
    // before the refusal.
    EXPECT_EQ(Times(), (TimeList{{0, 1}, {0x200000, 1}}));
    EXPECT_EQ(gSong.now, 77u);
    EXPECT_TRUE(SetTimebase(96, true));  // × 2 fits
    EXPECT_EQ(Times(), (TimeList{{0, 2}, {0x400000, 2}}));
    EXPECT_TRUE(SetTimebase(480, false));  // without rescale nothing can overflow
    EXPECT_EQ(Times(), (TimeList{{0, 2}, {0x400000, 2}}));
}

TEST_F(TimebaseTest, RescaleConvertsMapsAndSongTimes) {
    // 6, 3 is a 6/8 meter: the 3 is a power of two. At 480 its beat is 240 ticks and its bar 1440.
    ASSERT_TRUE(SetMeter(gMeterMap, MbtToTicks(gMeterMap, 3, 1, 0), 6, 3, false));
    ASSERT_TRUE(InsertTempo(gTempoMap, 481, 12000, false));
    ASSERT_TRUE(InsertTempo(gTempoMap, 1000, 9000, false));
    gSongStore.now = 963;
    gSongStore.from = 481;
    gSongStore.thru = 1441;
    gSongStore.shuttleRewind = 5;
    gSongStore.shuttleStop = 0x00FFFFFF;
    // Taken before the change, since tick 2000 at 120 is tick 8000 at 480.
    uint32_t frames = TicksToFrames(gTempoMap, 2000);
    ASSERT_TRUE(SetTimebase(480, true));
    EXPECT_EQ(MeterEntries(gMeterMap)[1].tick, 2u * 1920);
    EXPECT_EQ(MeterEntries(gMeterMap)[1].beatLength, 240);
    EXPECT_EQ(MbtToTicks(gMeterMap, 4, 1, 0), 2u * 1920 + 1440);
    EXPECT_EQ(+TempoEntries(gTempoMap)[1].tick, 1924u);
    EXPECT_EQ(+TempoEntries(gTempoMap)[2].tick, 4000u);
    EXPECT_EQ(TempoAt(gTempoMap, 1923), 10000);
    EXPECT_EQ(TempoAt(gTempoMap, 1924), 12000);
    EXPECT_EQ(TicksToFrames(gTempoMap, 8000), frames);  // the same moment in real time
    EXPECT_EQ(gSong.now, 3852u);
    EXPECT_EQ(gSong.from, 1924u);
    EXPECT_EQ(gSong.thru, 5764u);
    EXPECT_EQ(gSong.shuttleRewind, 20u);
    // Song times may pass the 24 bits that limit event times, so this large value is multiplied
    // too and does not cause a refusal.
    EXPECT_EQ(gSong.shuttleStop, 0x00FFFFFFu * 4);
    EXPECT_TRUE(Has(gStatusDirty, StatusItems::Tempo));
    EXPECT_TRUE(Has(gStatusDirty, StatusItems::Meter));
}

TEST_F(TimebaseTest, TempoEntriesThatMeetOnOneTickMerge) {
    gTimebase = 480;
    ASSERT_TRUE(InsertTempo(gTempoMap, 1, 11000, false));
    ASSERT_TRUE(InsertTempo(gTempoMap, 2, 12000, false));
    ASSERT_TRUE(InsertTempo(gTempoMap, 5, 13000, false));
    ASSERT_TRUE(InsertTempo(gTempoMap, 7, 14000, false));
    ASSERT_TRUE(SetTimebase(120, true));
    // 0, 0, 0, 1, 1: one entry per tick, the later tempo stays.
    ASSERT_EQ(gTempoMap.count, 2);
    EXPECT_EQ(+TempoEntries(gTempoMap)[0].tempo, 12000);
    EXPECT_EQ(+TempoEntries(gTempoMap)[1].tick, 1u);
    EXPECT_EQ(+TempoEntries(gTempoMap)[1].tempo, 14000);
    // The one tick before this entry is counted at the surviving tempo, 12000: 6000000000 / 12000
    // is 500000. With the 10000 first on tick 0 it would be 600000.
    EXPECT_EQ(U64(TempoEntries(gTempoMap)[1].elapsed), 500000u);
}

TEST_F(TimebaseTest, WithoutRescaleOnlyTheMeterLengthsFollow) {
    Notes({{480, 60}});
    ASSERT_TRUE(SetMeter(gMeterMap, 960, 3, 2, false));
    gSongStore.now = 300;
    ASSERT_TRUE(SetTimebase(240, false));
    EXPECT_EQ(Times(), (TimeList{{480, 60}}));
    EXPECT_EQ(gSong.now, 300u);
    // The 3/4 meter stays at bar 3, now two bars of 960 ticks in. Had it stayed at tick 960, bar 3
    // would begin at 1680.
    EXPECT_EQ(MbtToTicks(gMeterMap, 3, 1, 0), 2u * 960);
    EXPECT_FALSE(gSongModified);
}

TEST_F(TimebaseTest, TheKernelIsToldAndMayRefuse) {
    SetKernelTimeLink(&kFakeKernel);
    Notes({{100, 10}});
    gSongStore.now = 500;
    ASSERT_TRUE(InsertTempo(gTempoMap, 1000, 9000, false));
    gKernelRefusesTimebase = true;
    EXPECT_FALSE(SetTimebase(240, true));
    EXPECT_EQ(gTimebase, 120);
    EXPECT_EQ(Times(), (TimeList{{100, 10}}));
    // The second figure is ticks per clock, 240 / 24. The refused call is recorded, yet the events
    // are unchanged.
    EXPECT_EQ(gKernelCalls, (std::vector<std::string>{"timebase 240 10"}));
    gKernelCalls.clear();
    gKernelRefusesTimebase = false;
    ASSERT_TRUE(SetTimebase(240, true));
    // The tempo at Now (now 1000, still before the change at 2000) is sent again.
    EXPECT_EQ(gKernelCalls, (std::vector<std::string>{"timebase 240 10", "tempo 10000"}));
    EXPECT_EQ(TicksPerClock(), 10);
}

TEST_F(TimebaseTest, ChoiceIndexAndStrangeTimebase) {
    ReportCapture cap;
    EXPECT_EQ(TimebaseChoiceIndex(), 3);
    gTimebase = 480;
    EXPECT_EQ(TimebaseChoiceIndex(), 11);
    EXPECT_TRUE(cap.reports().empty());
    gTimebase = 264;
    // 264 is allowed but has no place in the list, so the index falls back to that of 120 and a
    // report is made.
    EXPECT_EQ(TimebaseChoiceIndex(), 3);
    EXPECT_EQ(cap.reports(), (std::vector<std::string>{"INTERNAL|Strange timebase - assuming 120|timebase"}));
}

TEST_F(TimebaseTest, ChooseTimebase) {
    ReportCapture cap;
    SetKernelTimeLink(&kFakeKernel);
    Notes({{120, 30}});
    gPickAnswer = -1;  // Escape
    EXPECT_FALSE(ChooseTimebase(Pick));
    EXPECT_EQ(gPickPreselected, 3);
    EXPECT_EQ(gTimebase, 120);
    gPickAnswer = 11;
    EXPECT_TRUE(ChooseTimebase(Pick));
    EXPECT_EQ(gTimebase, 480);
    EXPECT_EQ(Times(), (TimeList{{480, 120}}));
    // Still 3, because the picker is called while the timebase is 120, before its answer takes
    // effect.
    EXPECT_EQ(gPickPreselected, 3);
    gKernelRefusesTimebase = true;
    gPickAnswer = 0;
    EXPECT_FALSE(ChooseTimebase(Pick));
    // The picker ran, with 480 preselected, so the refusal came after the choice.
    EXPECT_EQ(gPickPreselected, 11);
    EXPECT_EQ(gTimebase, 480);
    // One report in all: neither Escape nor the successful change adds any.
    EXPECT_EQ(cap.reports(), (std::vector<std::string>{"ERROR|Sorry|Cannot support that timebase on your system"}));
}
