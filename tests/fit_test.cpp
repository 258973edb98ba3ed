// The Fit commands: Fit-to-time's refusals and its scaling, checked
// against elapsed times computed here with 128-bit arithmetic, and
// Improvisation from generated free-timed reference tracks.
#include "edit/fit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/stream.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "support/capture.h"
#include "support/songfix.h"

namespace {

__extension__ typedef unsigned __int128 Wide;

class Fit : public NewSongTest {};

struct Change {
    uint32_t tick;
    uint16_t tempo;
};

std::vector<Change> Map() {
    std::vector<Change> v;
    const TempoEntry* e = TempoEntries(gTempoMap);
    for (int i = 0; i < gTempoMap.count; ++i) v.push_back({e[i].tick, e[i].tempo});
    return v;
}

bool operator==(const Change& a, const Change& b) { return a.tick == b.tick && a.tempo == b.tempo; }
std::ostream& operator<<(std::ostream& o, const Change& c) { return o << "{" << c.tick << ", " << c.tempo << "}"; }

// Microseconds × Timebase from tick 0 to a tick under a list of changes,
// summed segment by segment without the map's stored elapsed values.
Wide Elapsed(const std::vector<Change>& map, uint32_t tick) {
    Wide sum = 0;
    for (size_t i = 0; i < map.size() && map[i].tick < tick; ++i) {
        uint32_t end = i + 1 < map.size() && map[i + 1].tick < tick ? map[i + 1].tick : tick;
        sum += Wide(end - map[i].tick) * MicrosPerQuarter(map[i].tempo);
    }
    return sum;
}

double Ticks(Wide elapsedDifference, uint16_t tempo) { return double(elapsedDifference) / MicrosPerQuarter(tempo); }

void SetMap(const std::vector<Change>& changes) {
    ASSERT_TRUE(ResetTempoMap(gTempoMap, false));
    for (const Change& c : changes) ASSERT_TRUE(InsertTempo(gTempoMap, c.tick, c.tempo, false));
}

void PutEvents(int track, const std::vector<uint32_t>& times, uint16_t dur = 10) {
    Stream& s = gSongStore.tracks[track].events;
    for (uint32_t t : times) ASSERT_TRUE(InsertEvent(s, s.count, MakeEvent(t, 0x90, 60, 64, dur)));
}

std::vector<uint32_t> Times(int track) {
    std::vector<uint32_t> v;
    const Stream& s = gSong.tracks[track].events;
    for (uint32_t i = 0; i < s.count; ++i) v.push_back(StreamEvents(s)[i].Time());
    return v;
}

}  // namespace

TEST_F(Fit, ToTimeRefusalsAskAgainAndChangeNothing) {
    SetMap({{0, 10000}, {500, 24000}});
    struct Case {
        uint32_t start, end, newEnd;
        FitResult result;
        std::string report;
    } cases[] = {
        {100, 50, 200, FitResult::kReenter, "ERROR|Thru time can't be less than From time|Please re-enter"},
        {100, 100, 200, FitResult::kReenter, "ERROR|Cannot rescale from original length of zero|Please re-enter"},
        {100, 200, 99, FitResult::kReenter, "ERROR|New end time can't be less than start time|Please re-enter"},
        {100, 200, 100, FitResult::kReenter, "ERROR|Cannot rescale to length of zero|Please re-enter"},
        // 240.00 BPM in force over 500..600, shortened by 10 %: 266.66 BPM.
        {0, 600, 540, FitResult::kTooFast,
         "ERROR|Desired fit would require a tempo larger than allowed.|Nothing changed."},
        // 100.00 BPM stretched 13-fold: 7.69 BPM.
        {0, 100, 1300, FitResult::kTooSlow,
         "ERROR|Desired fit would require a tempo smaller than allowed.|Nothing changed."},
    };
    for (const Case& c : cases) {
        ReportCapture cap;
        std::vector<Change> before = Map();
        gSongModified = false;
        EXPECT_EQ(FitToTime(c.start, c.end, c.newEnd), c.result) << c.report;
        EXPECT_EQ(cap.reports(), std::vector<std::string>{c.report});
        EXPECT_EQ(Map(), before) << c.report;
        EXPECT_FALSE(gSongModified) << c.report;
    }
}

TEST_F(Fit, ToTimeDoublingARegionHalvesItsTempoAndKeepsTheTempoAfterIt) {
    PutEvents(2, {0, 480, 959, 960, 2000});
    gSongModified = false;
    EXPECT_EQ(FitToTime(480, 1440, 2400), FitResult::kDone);
    EXPECT_EQ(Map(), (std::vector<Change>{{0, 10000}, {480, 5000}, {1441, 10000}}));
    EXPECT_EQ(Times(2), (std::vector<uint32_t>{0, 480, 959, 960, 2000}));
    EXPECT_TRUE(gSongModified);

    // From tick 0 no entry is added at the start; an entry already at end + 1 stays as it is.
    SetMap({{0, 12000}, {961, 9000}});
    EXPECT_EQ(FitToTime(0, 960, 480), FitResult::kDone);
    EXPECT_EQ(Map(), (std::vector<Change>{{0, 24000}, {961, 9000}}));
}

TEST_F(Fit, ToTimeScalesEveryTempoOfTheRegion) {
    SetMap({{0, 9000}, {300, 12000}, {700, 6000}, {1500, 11000}});
    EXPECT_EQ(FitToTime(100, 1000, 1900), FitResult::kDone);
    // Ratio 900 / 1800: every tempo in force over 100..1000 halves, and
    // 1001 keeps the tempo that was in force at 1000.
    EXPECT_EQ(Map(), (std::vector<Change>{{0, 9000}, {100, 4500}, {300, 6000}, {700, 3000}, {1001, 6000}, {1500, 11000}}));
}

// The region plays as long as start..newEnd did: checked on random maps
// and regions with elapsed times computed here.  Tempi are truncated to
// hundredths, so the region is kept no longer than the slowest new tempo
// in hundredths: the truncation then costs less than one tick.
TEST_F(Fit, ToTimeEndsTheRegionAtTheRequestedTimeWithinOneTick) {
    std::mt19937 rng(1234);
    int fitted = 0;
    for (int round = 0; round < 300; ++round) {
        uint16_t tempo = uint16_t(std::uniform_int_distribution<int>(3000, 20000)(rng));
        SetMap({{0, tempo}});
        uint32_t start = std::uniform_int_distribution<uint32_t>(0, 50000)(rng);
        uint32_t end = start + std::uniform_int_distribution<uint32_t>(1, 700)(rng);
        uint32_t newEnd = start + std::uniform_int_distribution<uint32_t>(1, 1400)(rng);
        // The requested time: where newEnd sounds now.
        std::vector<Change> before = Map();
        Wide requested = Elapsed(before, newEnd);
        PutEvents(1, {start, end});
        ReportCapture cap;
        FitResult r = FitToTime(start, end, newEnd);
        if (r != FitResult::kDone) {
            EXPECT_TRUE(r == FitResult::kTooFast || r == FitResult::kTooSlow);
            EXPECT_EQ(Map(), before);
            FreeStream(gSongStore.tracks[1].events);
            continue;
        }
        ++fitted;
        std::vector<Change> after = Map();

        Wide got = Elapsed(after, end);
        uint16_t scaled = TempoAt(gTempoMap, start);
        EXPECT_EQ(Elapsed(after, start), Elapsed(before, start));
        double off = Ticks(got > requested ? got - requested : requested - got, scaled);
        EXPECT_LT(off, 1.0) << "tempo " << tempo << " region " << start << ".." << end << " to " << newEnd;
        // The music after the region keeps its tempo, and no event moved.
        EXPECT_EQ(TempoAt(gTempoMap, end + 1), tempo);
        EXPECT_EQ(Times(1), (std::vector<uint32_t>{start, end}));
        FreeStream(gSongStore.tracks[1].events);
    }
    EXPECT_GT(fitted, 150);
}

TEST_F(Fit, ImprovisationFollowsTheWorkedExample) {
    PutEvents(0, {0, 100, 240});
    PutEvents(5, {50, 170}, 70);
    gCurrentTrack = 0;
    ASSERT_EQ(ImproviseReference(), 0);
    EXPECT_EQ(Improvise(0, nullptr), FitResult::kDone);
    EXPECT_EQ(Map(), (std::vector<Change>{{0, 12000}, {120, 8571}}));
    EXPECT_EQ(Times(5), (std::vector<uint32_t>{60, 180}));
    EXPECT_EQ(StreamEvents(gSong.tracks[5].events)[0].dur, 84);  // 70 × 120 / 100
    EXPECT_EQ(StreamEvents(gSong.tracks[5].events)[1].dur, 60);  // 70 × 120 / 140
    EXPECT_EQ(Times(0), (std::vector<uint32_t>{0, 100, 240}));   // the reference stays
    EXPECT_TRUE(gSongModified);
}

TEST_F(Fit, ImprovisationReferenceRuleAndRefusals) {
    gCurrentTrack = 3;
    EXPECT_EQ(ImproviseReference(), 3);
    SetSelected(3, true);
    EXPECT_EQ(ImproviseReference(), 3);
    SetSelected(4, true);
    EXPECT_EQ(ImproviseReference(), -1);
    SetSelected(3, false);
    EXPECT_EQ(ImproviseReference(), -1);  // one selected, but not the current track
    EXPECT_EQ(Improvise(-1, nullptr), FitResult::kNoReference);
    SelectAll(false);

    struct Case {
        std::vector<uint32_t> ref;
        FitResult result;
        std::string report;
    } cases[] = {
        {{}, FitResult::kTooFewEvents, "ERROR|Reference track must have at least two events|"},
        {{40}, FitResult::kTooFewEvents, "ERROR|Reference track must have at least two events|"},
        {{0, 120, 120}, FitResult::kSameTick, "ERROR|Reference track has two events on same tick|Cannot convert"},
        {{0, 40}, FitResult::kOutOfRange, "ERROR|Required tempo exceeds available range|Cannot convert"},  // 300 BPM
        {{0, 120, 1700}, FitResult::kOutOfRange, "ERROR|Required tempo exceeds available range|Cannot convert"},
    };
    for (const Case& c : cases) {
        FreeStream(gSongStore.tracks[3].events);
        FreeStream(gSongStore.tracks[6].events);
        PutEvents(3, c.ref);
        PutEvents(6, {10, 130, 500});
        SetMap({{0, 9000}, {480, 11000}});
        ReportCapture cap;
        EXPECT_EQ(Improvise(3, nullptr), c.result) << c.report;
        EXPECT_EQ(cap.reports(), std::vector<std::string>{c.report});
        EXPECT_EQ(Times(6), (std::vector<uint32_t>{10, 130, 500})) << c.report;
        // Too few events: nothing happened; a stop while building the map
        // leaves the default map.
        std::vector<Change> want = c.result == FitResult::kTooFewEvents ? std::vector<Change>{{0, 9000}, {480, 11000}}
                                                                         : std::vector<Change>{{0, 10000}};
        EXPECT_EQ(Map(), want) << c.report;
    }
    // No at the question changes nothing.
    FreeStream(gSongStore.tracks[3].events);
    PutEvents(3, {0, 100, 200});
    SetMap({{0, 9000}});
    EXPECT_EQ(Improvise(3, [] { return false; }), FitResult::kDeclined);
    EXPECT_EQ(Map(), (std::vector<Change>{{0, 9000}}));
    EXPECT_EQ(Times(6), (std::vector<uint32_t>{10, 130, 500}));
}

// A reference played one event per beat with up to ±20 % timing error:
// under the new map beat k sounds when reference event k did, and every
// other event keeps its clock time within one tick.
TEST_F(Fit, ImprovisationPutsTheBeatsWhereTheReferenceWasPlayed) {
    std::mt19937 rng(77);
    for (int round = 0; round < 20; ++round) {
        for (int t : {0, 1, 2}) FreeStream(gSongStore.tracks[t].events);
        SetMap({{0, 10000}});
        const uint32_t beat = 120;
        std::vector<uint32_t> ref;
        uint32_t t = std::uniform_int_distribution<uint32_t>(0, 60)(rng);
        for (int k = 0; k < 40; ++k) {
            ref.push_back(t);
            t += uint32_t(std::uniform_int_distribution<int>(-24, 24)(rng) + int(beat));
        }
        std::vector<uint32_t> others;
        for (uint32_t u = ref[0]; u < ref.back() + 200; u += std::uniform_int_distribution<uint32_t>(1, 90)(rng))
            others.push_back(u);
        PutEvents(1, ref);
        PutEvents(2, others);
        std::vector<Change> before = Map();
        ASSERT_EQ(Improvise(1, nullptr), FitResult::kDone);
        std::vector<Change> after = Map();
        // Beat k of the new map against reference event k of the old one,
        // both measured from the first reference event (which becomes tick 0).
        Wide origin = Elapsed(before, ref[0]);
        for (size_t k = 0; k < ref.size(); ++k) {
            Wide want = Elapsed(before, ref[k]) - origin;
            Wide got = Elapsed(after, uint32_t(k * beat));
            double off = Ticks(got > want ? got - want : want - got, TempoAt(gTempoMap, uint32_t(k * beat)));
            ASSERT_LT(off, 1.0) << "round " << round << " beat " << k;
        }
        std::vector<uint32_t> moved = Times(2);
        ASSERT_EQ(moved.size(), others.size());
        for (size_t i = 0; i < others.size(); ++i) {
            Wide want = Elapsed(before, others[i]) - origin;
            Wide got = Elapsed(after, moved[i]);
            double off = Ticks(got > want ? got - want : want - got, TempoAt(gTempoMap, moved[i]));
            ASSERT_LT(off, 1.0) << "round " << round << " event at " << others[i];
        }
        EXPECT_EQ(Times(1), ref);
    }
}

TEST_F(Fit, ImprovisationKeepsEarlyEventsAndPutsTheTrackInTimeOrder) {
    // The first reference event at 600: an event at 500 stays, events from
    // 600 on move before it (900, after the last reference event, on the
    // last pair's scale).
    PutEvents(0, {600, 720, 840});
    PutEvents(4, {500, 600, 660, 900});
    EXPECT_EQ(Improvise(0, nullptr), FitResult::kDone);
    EXPECT_EQ(Times(4), (std::vector<uint32_t>{0, 60, 300, 500}));
    EXPECT_EQ(gSong.endTime, 840u);  // the reference track's last event
}

TEST_F(Fit, ImprovisationTakesReferenceEventsFarApart) {
    // 65,656 ticks apart: the full difference, not its low 16 bits (120,
    // one beat), gives the tempo, and 100 BPM × 120 / 65,656 is too slow.
    PutEvents(0, {0, 65656});
    ReportCapture cap;
    EXPECT_EQ(Improvise(0, nullptr), FitResult::kOutOfRange);
    // In 6/8 (beats of 60 ticks) 66,000 ticks wrap to 464.
    FreeStream(gSongStore.tracks[0].events);
    PutEvents(0, {0, 66000, 66060});
    ASSERT_TRUE(SetMeter(gMeterMap, 0, 6, 3, false));
    cap.clear();
    EXPECT_EQ(Improvise(0, nullptr), FitResult::kOutOfRange);
    EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Required tempo exceeds available range|Cannot convert"});
}
