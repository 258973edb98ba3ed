// The Tempo Map and Meter Map windows: their keys and dialogs on the
// headless screen, and the fill and copy rules of their commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "edit/umeter.h"
#include "edit/utempo.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "support/capture.h"
#include "support/uifix.h"

namespace {

constexpr int kEnter = 13, kTab = 9;

using MapWindows = UiTest;

struct Change {
    uint32_t tick;
    uint16_t tempo;
};
bool operator==(const Change& a, const Change& b) { return a.tick == b.tick && a.tempo == b.tempo; }
std::ostream& operator<<(std::ostream& o, const Change& c) { return o << "{" << c.tick << ", " << c.tempo << "}"; }

std::vector<Change> Tempi() {
    std::vector<Change> v;
    const TempoEntry* e = TempoEntries(gTempoMap);
    for (int i = 0; i < gTempoMap.count; ++i) v.push_back({e[i].tick, e[i].tempo});
    return v;
}

void SetTempi(const std::vector<Change>& changes) {
    ASSERT_TRUE(ResetTempoMap(gTempoMap, false));
    for (const Change& c : changes) ASSERT_TRUE(InsertTempo(gTempoMap, c.tick, c.tempo, false));
}

// Measure, numerator and denominator of every meter entry, with the ticks
// checked against the measures on the way.
struct Meter {
    uint32_t measure, numerator, denominator;
};
bool operator==(const Meter& a, const Meter& b) {
    return a.measure == b.measure && a.numerator == b.numerator && a.denominator == b.denominator;
}
std::ostream& operator<<(std::ostream& o, const Meter& m) {
    return o << "{" << m.measure << ", " << m.numerator << "/" << (1 << m.denominator) << "}";
}

std::vector<Meter> Meters() {
    std::vector<Meter> v;
    const MeterEntry* e = MeterEntries(gMeterMap);
    uint32_t tick = 0;
    for (int i = 0; i < gMeterMap.count; ++i) {
        if (i > 0) tick += (e[i].measure - e[i - 1].measure) * e[i - 1].numerator * (480u >> e[i - 1].denominator);
        EXPECT_EQ(e[i].tick, tick) << "entry " << i;
        v.push_back({e[i].measure, e[i].numerator, e[i].denominator});
    }
    return v;
}

void SetMeters(const std::vector<Meter>& meters) {
    ASSERT_TRUE(ResetMeterMap(gMeterMap, false));
    for (const Meter& m : meters)
        ASSERT_TRUE(SetMeter(gMeterMap, MbtToTicks(gMeterMap, m.measure, 1, 0), int(m.numerator), int(m.denominator),
                             false));
}

}  // namespace

TEST_F(MapWindows, TempoKeysStepTheCurrentEntry) {
    struct Case {
        int key;
        uint16_t tempo;
    } cases[] = {
        {'{', 9999},  {'}', 10001}, {'(', 9990},  {')', 10010}, {'-', 9900},          {kKeyGreyMinus, 9900},
        {'+', 10100}, {kKeyGreyPlus, 10100},      {'[', 9000},  {']', 11000},
    };
    for (const Case& c : cases) {
        SetTempi({{0, 10000}, {960, 10000}});
        gSongStore.now = 1000;  // the window opens on the entry in force at Now
        gSongModified = false;
        TypeKeys({c.key, 'X'});
        TempoMapWindow();
        EXPECT_EQ(Tempi(), (std::vector<Change>{{0, 10000}, {960, c.tempo}})) << c.key;
        EXPECT_TRUE(gSongModified) << c.key;
    }
    // 245.00 + 10.00 would pass 250.00: a beep, and nothing changes.
    SetTempi({{0, 24500}});
    gSongModified = false;
    int bells = ScreenBells();
    TypeKeys({']', 'x'});
    TempoMapWindow();
    EXPECT_EQ(Tempi(), (std::vector<Change>{{0, 24500}}));
    EXPECT_EQ(ScreenBells(), bells + 1);
    EXPECT_FALSE(gSongModified);
    // A change recalculates the map: the second entry's elapsed time follows.
    SetTempi({{0, 10000}, {120, 10000}});
    gSongStore.now = 0;
    TypeKeys({'[', kEnter});
    TempoMapWindow();
    EXPECT_EQ(U64(TempoEntries(gTempoMap)[1].elapsed), 120u * MicrosPerQuarter(9000));
}

TEST_F(MapWindows, TempoWindowShowsEveryEntryAndItsDialogsWork) {
    SetTempi({{0, 10000}, {480, 12050}});
    gSongStore.from = 400;
    gSongStore.thru = 500;
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Tempo Map"));
        EXPECT_TRUE(ScreenShows("Time            Tempo"));
        EXPECT_TRUE(ScreenShows("    1:01:000    100.00"));
        EXPECT_TRUE(ScreenShows("    2:01:000    120.50"));
        for (const char* b : {"Add", "Delete", "Change", "Fill", "Goto", "Copy", "Exit"}) EXPECT_TRUE(ScreenShows(b)) << b;
        TypeKeys({'A'});
    });
    // Add: at 3:1:0, 90.00 BPM; the new entry becomes current, and "-" steps it.
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Add new change"));
        TypeText("3");
        TypeKeys({kTab});
        TypeText("90.00");
        TypeKeys({kEnter, '-'});
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("    3:01:000     89.00"));
        TypeKeys({kKeyDel, 'G'});
    });
    // Goto: Now moves and the entry in force there becomes current.
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Goto time. . ."));
        TypeText("1:2\r");
    });
    AtIdle([] { TypeKeys({'}', kKeyF1 + 9, 'X'}); });
    TempoMapWindow();
    EXPECT_EQ(gSong.now, 120u);
    EXPECT_EQ(Tempi(), (std::vector<Change>{{0, 10001}, {480, 12050}}));
    EXPECT_EQ(gSong.thru, 120u);  // F10 inside the window
    EXPECT_EQ(gSong.from, 120u);  // From follows Thru
}

TEST_F(MapWindows, TempoDeleteAndChange) {
    ReportCapture cap;
    SetTempi({{0, 10000}});
    TypeKeys({'D', 'X'});
    TempoMapWindow();
    EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Cannot delete.|Must have at least one tempo entry."});
    EXPECT_EQ(Tempi(), (std::vector<Change>{{0, 10000}}));

    // Deleting entry 0 leaves the next one at tick 0; Change sets the tempo at Now.
    SetTempi({{0, 10000}, {480, 12000}});
    gSongStore.now = 0;
    TypeKeys({'D'});
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("    1:01:000    120.00"));
        TypeKeys({'C'});
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Enter new tempo:"));
        TypeText("66.60\r");
    });
    AtIdle([] { TypeKeys({'X'}); });
    TempoMapWindow();
    EXPECT_EQ(Tempi(), (std::vector<Change>{{0, 6660}}));
}

TEST_F(MapWindows, TempoFillRules) {
    ReportCapture cap;
    struct Case {
        std::vector<Change> before;
        uint16_t start, end;
        uint32_t from, thru;
        uint16_t step;
        std::vector<Change> after;
        std::string report;
    } cases[] = {
        {{{0, 9000}, {100, 9500}, {480, 9900}, {600, 9000}}, 10000, 12000, 0, 480, 500,
         {{0, 10000}, {120, 10500}, {240, 11000}, {360, 11500}, {480, 12000}, {600, 9000}}, ""},
        // Falling, with steps that do not divide the difference: 3 steps.
        {{}, 12000, 10000, 100, 400, 600, {{0, 10000}, {100, 12000}, {200, 11334}, {300, 10667}, {400, 10000}}, ""},
        // No more steps than ticks.
        {{}, 10000, 10500, 10, 13, 1, {{0, 10000}, {10, 10000}, {11, 10166}, {12, 10333}, {13, 10500}}, ""},
        // Equal tempi, or From = Thru: the ending tempo at From, the rest of the range cleared.
        {{{200, 7000}}, 11000, 11000, 100, 300, 100, {{0, 10000}, {100, 11000}}, ""},
        {{{200, 7000}}, 11000, 12000, 200, 200, 100, {{0, 10000}, {200, 12000}}, ""},
        // A difference below one step still ends at the ending tempo.
        {{}, 10000, 10100, 0, 480, 500, {{0, 10000}, {480, 10100}}, ""},
        {{{50, 7000}}, 10000, 12000, 300, 200, 100, {{0, 10000}, {50, 7000}},
         "ERROR|Thru time can't be less than From time|Please re-enter"},
        {{{50, 7000}}, 800, 25000, 0, 100000, 1, {{0, 10000}, {50, 7000}},
         "ERROR|Total cannot exceed 4662 tempo changes|Please re-enter"},
    };
    for (const Case& c : cases) {
        cap.clear();
        SetTempi(c.before);
        int at = TempoFill(c.start, c.end, c.from, c.thru, c.step);
        EXPECT_EQ(Tempi(), c.after) << c.start << ".." << c.end << " over " << c.from << ".." << c.thru;
        if (c.report.empty()) {
            EXPECT_TRUE(cap.reports().empty());
            EXPECT_EQ(at, TempoIndexAtTick(gTempoMap, c.from));
        } else {
            EXPECT_EQ(cap.reports(), std::vector<std::string>{c.report});
            EXPECT_EQ(at, -1);
        }
    }
}

TEST_F(MapWindows, TempoFillDialogAsksAgainAfterARefusal) {
    ReportCapture cap;
    gSongStore.from = 480;
    gSongStore.thru = 0;
    TypeKeys({'F'});
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Tempo fill"));
        EXPECT_TRUE(ScreenShows("Step amount:"));
        TypeKeys({kEnter});  // Thru before From
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Tempo fill"));
        TypeKeys({kTab});
        TypeText("120.00");
        TypeKeys({kTab, kTab});
        TypeText("3");
        TypeKeys({kTab});
        TypeText("5.00");
        TypeKeys({kEnter, 'X'});
    });
    TempoMapWindow();
    EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Thru time can't be less than From time|Please re-enter"});
    EXPECT_EQ(Tempi(), (std::vector<Change>{{0, 10000}, {480, 10000}, {600, 10500}, {720, 11000}, {840, 11500},
                                           {960, 12000}}));
}

TEST_F(MapWindows, TempoCopyRules) {
    ReportCapture cap;
    const std::vector<Change> base = {{0, 10000}, {100, 12000}, {150, 13000}, {200, 9000}, {1050, 7000}};
    struct Case {
        uint32_t from, thru, to;
        uint16_t repetitions;
        std::vector<Change> after;
        bool refused;
    } cases[] = {
        // Two copies of 100..199 from 1000: the span 1000..1199 loses its own change.
        {100, 199, 1000, 2,
         {{0, 10000}, {100, 12000}, {150, 13000}, {200, 9000}, {1000, 12000}, {1050, 13000}, {1100, 12000},
          {1150, 13000}},
         false},
        // From inside a tempo: the tempo in force at From starts the copy at To.
        {120, 179, 500, 1, {{0, 10000}, {100, 12000}, {150, 13000}, {200, 9000}, {500, 12000}, {530, 13000}, {1050, 7000}},
         false},
        {100, 199, 150, 1, base, true},   // over itself
        {100, 199, 50, 1, base, true},    // reaches into From..Thru from before
        {100, 199, 0, 2, base, true},
    };
    for (const Case& c : cases) {
        cap.clear();
        SetTempi(base);
        int at = TempoCopy(c.from, c.thru, c.to, c.repetitions);
        EXPECT_EQ(Tempi(), c.after) << c.from << ".." << c.thru << " to " << c.to;
        if (c.refused) {
            EXPECT_EQ(at, -1);
            EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Cannot copy material over itself|"});
        } else {
            EXPECT_EQ(at, TempoIndexAtTick(gTempoMap, c.to));
            EXPECT_TRUE(cap.reports().empty());
        }
    }
    // To tick 0 from a later range: entry 0 takes the copied tempo.
    SetTempi({{480, 15000}});
    EXPECT_EQ(TempoCopy(480, 959, 0, 1), 0);
    EXPECT_EQ(Tempi(), (std::vector<Change>{{0, 15000}, {480, 15000}}));
}

TEST_F(MapWindows, MeterWindowRowsAddAndDelete) {
    ReportCapture cap;
    SetMeters({{5, 3, 3}});
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Meter Map"));
        EXPECT_TRUE(ScreenShows("Meas. Meter"));
        EXPECT_TRUE(ScreenShows("    1  4/4  "));
        EXPECT_TRUE(ScreenShows("    5  3/8  "));
        TypeKeys({'A'});
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Add meter change"));
        EXPECT_TRUE(ScreenShows("Numerator (BPM):"));
        TypeText("9");
        TypeKeys({kTab});
        TypeText("12");
        TypeKeys({kTab, 'B', kEnter});
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("    9 12/2  "));
        TypeKeys({kKeyHome, 'D', 'X'});
    });
    MeterMapWindow();
    // Entry 0 deleted: the 3/8 of measure 5 starts at measure 1.
    EXPECT_EQ(Meters(), (std::vector<Meter>{{1, 3, 3}, {9, 12, 1}}));
    EXPECT_TRUE(cap.reports().empty());
    ASSERT_TRUE(ResetMeterMap(gMeterMap, false));
    EXPECT_FALSE(MeterDeleteEntry(0));
    EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Cannot delete.|Must have at least one meter entry."});
}

TEST_F(MapWindows, MeterCopyRules) {
    ReportCapture cap;
    const std::vector<Meter> base = {{2, 3, 2}, {3, 6, 3}, {4, 4, 2}, {12, 5, 2}};
    struct Case {
        uint32_t from, thru, to;
        uint16_t repetitions;
        std::vector<Meter> after;
        bool refused;
    } cases[] = {
        // Measures 2..3 twice from 10; measure 12's own meter goes, measure
        // 14 keeps the 5/4 that was in force there.
        {2, 3, 10, 2,
         {{1, 4, 2}, {2, 3, 2}, {3, 6, 3}, {4, 4, 2}, {10, 3, 2}, {11, 6, 3}, {12, 3, 2}, {13, 6, 3}, {14, 5, 2}}, false},
        // From inside a meter: its meter starts the copy.
        {3, 5, 20, 1, {{1, 4, 2}, {2, 3, 2}, {3, 6, 3}, {4, 4, 2}, {12, 5, 2}, {20, 6, 3}, {21, 4, 2}, {23, 5, 2}}, false},
        {2, 5, 4, 1, base, true},
        {5, 8, 2, 1, base, true},
    };
    for (const Case& c : cases) {
        cap.clear();
        SetMeters(base);
        std::vector<Meter> before = Meters();
        int at = MeterCopy(c.from, c.thru, c.to, c.repetitions);
        EXPECT_EQ(Meters(), c.refused ? before : c.after) << c.from << ".." << c.thru << " to " << c.to;
        if (c.refused) {
            EXPECT_EQ(at, -1);
            EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Cannot copy material over itself|"});
        } else {
            EXPECT_EQ(at, MeterIndexAtMeasure(gMeterMap, c.to));
        }
    }
}
