// Step recording's session logic: the step and duration values, chords at
// successive steps, the rhythm pattern with auto advance, Delete, stepping
// back (the kept track comes out sorted), Dotted refused with "Other", and
// a cancelled session leaving the track alone, and the window's controls
// under the mouse.  Notes come in as the kernel hands them to the intake.
#include "realtime/steprec.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/song.h"
#include "core/songstore.h"
#include "realtime/liverec.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "support/capture.h"
#include "support/screenfix.h"
#include "support/songfix.h"
#include "support/uifix.h"

namespace {

void Note(uint8_t key) { RecordRoutine(3, 0, 0x90, 100, key); }

struct Got {
    uint32_t time;
    int key, dur;
    bool operator==(const Got& o) const { return time == o.time && key == o.key && dur == o.dur; }
};
std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << "{" << g.time << " key " << g.key << " dur " << g.dur << "}";
}

std::vector<Got> TrackNotes(int track) {
    std::vector<Got> v;
    const Track& t = gSong.tracks[track];
    const Event* e = StreamEvents(t.events);
    for (uint32_t i = 0; i < t.events.count; ++i) v.push_back({e[i].Time(), e[i].data1, e[i].dur});
    return v;
}

class StepRec : public NewSongTest {
protected:
    void SetUp() override {
        NewSongTest::SetUp();
        ResetStepState();
        gCurrentTrack = 2;
        gSongStore.now = 0;
    }
    ReportCapture cap;
};

TEST(StepValues, NoteValuesAtTimebase120) {
    struct {
        int choice;
        bool dotted;
        uint32_t ticks;
    } cases[] = {{0, false, 480}, {2, false, 120}, {3, false, 80}, {4, false, 60}, {4, true, 90},
                 {5, false, 40}, {7, false, 20}, {9, false, 10}, {2, true, 180}};
    for (auto& c : cases) EXPECT_EQ(NoteValueTicks(c.choice, 120, c.dotted), c.ticks) << c.choice << " " << c.dotted;
    ResetStepState();
    SetStepChoices(4, kStepFollow, true);   // Eighth, dotted
    StepRecompute(120);
    EXPECT_EQ(StepSettings().stepSize, 90);
    EXPECT_EQ(StepSettings().duration, 89);   // Follow step-size: one tick short
    SetStepChoices(4, 6, true);             // Sixteenth, dotted
    StepRecompute(120);
    EXPECT_EQ(StepSettings().duration, 44);
}

TEST(StepValues, PatternText) {
    ResetStepState();
    SetStepPattern("x. !");
    EXPECT_STREQ(StepSettings().pattern, "!..!");
    EXPECT_EQ(StepSettings().patternLen, 4);
    SetStepPattern("! .     ");
    EXPECT_STREQ(StepSettings().pattern, "!..");
    SetStepPattern(". . ");
    EXPECT_STREQ(StepSettings().pattern, "!!!!!!!!!!!!!!!!");
    EXPECT_EQ(StepSettings().patternLen, 16);
}

// Quarter steps with Follow step-size: chords at 0, 120 and 240, each note
// 119 long; auto advance waits until every key is released.
TEST_F(StepRec, ChordsAtQuarterSteps) {
    ASSERT_TRUE(StepBegin(gCurrentTrack));
    Note(60);
    Note(64);
    EXPECT_FALSE(StepAutoAdvance(2));   // keys still held
    EXPECT_TRUE(StepAutoAdvance(0));
    EXPECT_EQ(StepPosition(), 120u);
    EXPECT_FALSE(StepAutoAdvance(0));   // nothing new since the step
    Note(62);
    EXPECT_TRUE(StepAutoAdvance(0));
    Note(65);
    EXPECT_TRUE(StepAutoAdvance(0));
    StepEnd(true);
    std::vector<Got> want = {{0, 60, 119}, {0, 64, 119}, {120, 62, 119}, {240, 65, 119}};
    EXPECT_EQ(TrackNotes(2), want);
    EXPECT_FALSE(gSong.tracks[2].flags & kTrackMuted);
    EXPECT_TRUE(gSongModified);
    EXPECT_EQ(gSong.now, 360u);
}

// Step, rest, step, rest: a chord at step 1 moves the position past the
// rest onto step 3 (two step sizes on).
TEST_F(StepRec, PatternSkipsRests) {
    SetStepPattern("!.!.");
    ASSERT_TRUE(StepBegin(gCurrentTrack));
    Note(60);
    EXPECT_TRUE(StepAutoAdvance(0));
    EXPECT_EQ(StepPosition(), 240u);
    EXPECT_EQ(StepPatternIndex(), 2);
    Note(62);
    EXPECT_TRUE(StepAutoAdvance(0));
    EXPECT_EQ(StepPosition(), 480u);   // past the rest, round to step 1 again
    EXPECT_EQ(StepPatternIndex(), 0);
    StepEnd(true);
    std::vector<Got> want = {{0, 60, 119}, {240, 62, 119}};
    EXPECT_EQ(TrackNotes(2), want);
}

// Back with "-" and a note there: the kept track is in time order.
TEST_F(StepRec, SteppingBackComesOutSorted) {
    ASSERT_TRUE(StepBegin(gCurrentTrack));
    StepForward();
    StepForward();
    Note(67);   // at 240
    EXPECT_TRUE(StepAutoAdvance(0));
    StepBack();
    StepBack();
    StepBack();
    Note(60);   // at 0
    StepEnd(true);
    std::vector<Got> want = {{0, 60, 119}, {240, 67, 119}};
    EXPECT_EQ(TrackNotes(2), want);
}

TEST_F(StepRec, DeleteDropsTheLastStep) {
    ASSERT_TRUE(StepBegin(gCurrentTrack));
    EXPECT_FALSE(StepCanDelete());
    Note(60);
    EXPECT_TRUE(StepAutoAdvance(0));
    Note(62);
    Note(64);
    EXPECT_TRUE(StepAutoAdvance(0));
    EXPECT_EQ(StepPosition(), 240u);
    ASSERT_TRUE(StepCanDelete());
    StepDelete();   // the chord at 120 goes, the position steps back to it
    EXPECT_EQ(StepPosition(), 120u);
    EXPECT_EQ(StepRecorded(), 1);
    EXPECT_FALSE(StepCanDelete());
    Note(65);
    StepEnd(true);
    std::vector<Got> want = {{0, 60, 119}, {120, 65, 119}};
    EXPECT_EQ(TrackNotes(2), want);
}

TEST_F(StepRec, DottedRefusedWithOther) {
    SetStepChoices(kStepOther, kStepFollow, false);
    SetOtherStepValues(100, 120);
    ASSERT_TRUE(StepBegin(gCurrentTrack));
    EXPECT_EQ(StepSettings().stepSize, 100);
    EXPECT_FALSE(StepToggleDotted());
    EXPECT_TRUE(cap.saw("ERROR|Dotted can't be used with \"Other\" step or duration|"));
    EXPECT_FALSE(StepSettings().dotted);
    StepEnd(false);
}

TEST_F(StepRec, NotKeptLeavesTheTrack) {
    gSongStore.now = 480;
    ASSERT_TRUE(StepBegin(gCurrentTrack));
    Note(60);
    StepForward();
    StepEnd(false);
    EXPECT_EQ(gSong.tracks[2].events.count, 0);
    EXPECT_FALSE(gSongModified);
    EXPECT_EQ(gSong.now, 600u);
    EXPECT_FALSE(RecordOpen());
}

// The step-entry window under the mouse: clicks on the lists choose the
// step size and the duration, clicks on the pattern toggle a step and grow
// the pattern with rests, the "Delete" button asks and drops the step, the
// slider sets the position, the check box turns auto advance off and
// "Okay" keeps the take.
class StepWindow : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ResetStepState();
        gCurrentTrack = 2;
        gSongStore.now = 0;
    }
    // A click at a cell of the window (its frame is row 0, column 0).
    static void Click(int row, int col) { ClickAt((ScreenRows - 23) / 2 + row, 2 + col); }
    ReportCapture cap;
};

TEST_F(StepWindow, MouseOnTheControls) {
    SetStepPattern("!!");
    AtIdle([] { Click(5 + 4, 3); });    // Step size: Eighth
    AtIdle([] { Click(5 + 6, 35); });   // Duration: Sixteenth
    AtIdle([] { Click(19, 10 + 1); });  // the pattern's step 2 becomes a rest
    AtIdle([] { Click(19, 10 + 3); });  // beyond the end: rests up to a new step
    AtIdle([] {
        EXPECT_EQ(StepSettings().stepSize, 60);
        EXPECT_EQ(StepSettings().duration, 29);
        EXPECT_STREQ(StepSettings().pattern, "!..!");
        Note(60);                        // auto advance over both rests
    });
    AtIdle([] {
        EXPECT_EQ(StepPosition(), 180u);
        Click(1, 2 + 13 + 2);            // "Delete"
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Delete events at this step?"));
        TypeKeys({kKeyEnter});
    });
    AtIdle([] {
        EXPECT_EQ(StepPosition(), 0u);   // back to the pattern's previous step
        EXPECT_EQ(StepRecorded(), 0u);
        Note(62);
    });
    AtIdle([] { Click(21, 2 + 30); });  // the slider's middle: half of 180
    AtIdle([] {
        EXPECT_EQ(StepPosition(), 90u);
        Click(18, 3);                    // Auto advance off
    });
    AtIdle([] { Click(1, 2 + 2 * 13 + 1); });   // "Okay"
    StepRecordCommand();
    EXPECT_FALSE(StepSettings().autoAdvance);
    EXPECT_EQ(TrackNotes(2), (std::vector<Got>{{0, 62, 29}}));
    EXPECT_EQ(gSong.now, 90u);
    EXPECT_FALSE(ScreenShows("Step-entry recording"));
}

}  // namespace
