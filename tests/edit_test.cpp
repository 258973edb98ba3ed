// The editing commands on small songs: undo and redo, Cut, Copy and Paste,
// the seven transforms, the event filter, Search and Interpolate, each
// through its own function with its parameters; tables of songs in and
// songs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/stream.h"
#include "core/timebase.h"
#include "core/undo.h"
#include "edit/clipboard.h"
#include "edit/clipcmd.h"
#include "edit/editask.h"
#include "edit/fit.h"
#include "edit/filter.h"
#include "edit/search.h"
#include "edit/transform.h"
#include "support/capture.h"
#include "support/editfix.h"
#include "support/songfix.h"

namespace {

using Evs = std::vector<E>;

// ---- undo ----

TEST_F(EditTest, QuantizeUndoRedoSwapsAndNamesTheCommand) {
    // Grid points lie 120 ticks apart and a note goes to the nearest. 59 is below the half, 60, so
    // it falls back to 0, and 130 is 10 past the point at 120.
    SetTrack(0, {N(59), N(130)});
    TransformRange r = Range(0, 479);
    r.name = "Quantize";
    ASSERT_TRUE(QuantizeEvents(r, 120, true, false, 100));
    const Evs quantized = TrackEvs(0);
    EXPECT_EQ(quantized, (Evs{N(0), N(120)}));
    EXPECT_STREQ(UndoMenuText(), "Undo 'Quantize'");
    // An undo swaps the track with its stored copy instead of dropping it, so the second call
    // brings the quantized stream back. The label follows the swap.
    ASSERT_TRUE(UndoLast(gClipboard));
    EXPECT_EQ(TrackEvs(0), (Evs{N(59), N(130)}));
    EXPECT_STREQ(UndoMenuText(), "Undo 'Undo'");
    ASSERT_TRUE(UndoLast(gClipboard));
    EXPECT_EQ(TrackEvs(0), quantized);
    EXPECT_STREQ(UndoMenuText(), "Undo 'Quantize'");
}

// The hole is Thru - From + 1 = 959 - 480 + 1 = 480 ticks, so the note at 1000 closes up to 520.
// Undo has to reopen those 480 ticks as well as put 500 and 900 back. Unlike a transform, an
// undone Cut leaves nothing to redo: the label falls back to plain "Undo" and the second call
// reports an error.
TEST_F(EditTest, UndoOfACutWithDeleteHolePutsEverythingBackOnce) {
    SetTrack(0, {N(100), N(500), N(900), N(1000)});
    SetSelected(0, true);
    ASSERT_TRUE(CutEvents(480, 959, kDeleteHole, false));
    EXPECT_EQ(TrackEvs(0), (Evs{N(100), N(520)}));
    EXPECT_STREQ(UndoMenuText(), "Undo 'Cut'");
    ASSERT_TRUE(UndoLast(gClipboard));
    EXPECT_EQ(TrackEvs(0), (Evs{N(100), N(500), N(900), N(1000)}));
    EXPECT_STREQ(UndoMenuText(), "Undo");
    ReportCapture cap;
    EXPECT_FALSE(UndoLast(gClipboard));
    EXPECT_TRUE(cap.saw("ERROR|Nothing to Undo!|"));
}

TEST_F(EditTest, ACutCannotBeUndoneOnceTheClipboardHoldsSomethingElse) {
    // Merge fills the clipboard from a file: undoing the Cut then would
    // paste the file's events in place of the cut ones.
    SetTrack(0, {N(100), N(500)});
    ASSERT_TRUE(CutEvents(0, 200, kDeleteHole, false));
    // The undo of a Cut takes the cut events from the clipboard, which is why UndoLast is handed
    // gClipboard. Once its content is replaced, the undo must fail and leave the track as cut: 500
    // stays at 299, moved by the 201 ticks of 0..200.
    ClearClipboard();
    ASSERT_NE(AllocStream(gClipboard[3], 1), nullptr);
    StreamEvents(gClipboard[3])[0] = N(7, 99).ev();
    EXPECT_FALSE(UndoAvailable());
    ReportCapture cap;
    EXPECT_FALSE(UndoLast(gClipboard));
    EXPECT_EQ(TrackEvs(0), (Evs{N(299)}));
    EXPECT_EQ(TrackEvs(3), Evs{});
}

TEST_F(EditTest, UndoOfAOneTickCutWithDeleteHoleMovesNothing) {
    // The cut closes no hole when From = Thru, so its undo must not open one.
    SetTrack(0, {N(100), N(480), N(1000)});
    ASSERT_TRUE(CutEvents(480, 480, kDeleteHole, false));
    // Thru - From + 1 would give a hole of one tick, but 1000 stays 1000 instead of becoming 999.
    // The undo must make the same exception, or it would put the note at 1001.
    EXPECT_EQ(TrackEvs(0), (Evs{N(100), N(1000)}));
    ASSERT_TRUE(UndoLast(gClipboard));
    EXPECT_EQ(TrackEvs(0), (Evs{N(100), N(480), N(1000)}));
}

TEST_F(EditTest, CopyAfterATransformLeavesNothingToUndo) {
    SetTrack(0, {N(59)});
    ASSERT_TRUE(QuantizeEvents(Range(0, 479), 120, true, false, 100));
    ASSERT_TRUE(CopyEvents(0, 479, false, false));
    EXPECT_FALSE(UndoAvailable());
    ReportCapture cap;
    EXPECT_FALSE(UndoLast(gClipboard));
    EXPECT_TRUE(cap.saw("ERROR|Nothing to Undo!|"));
}

TEST_F(EditTest, AnEmptySelectedTrackIsAffectedAndItsUndoEmptiesIt) {
    SetTrack(0, {N(10)});
    // Track 3 is selected but has no events yet. The fill makes one event at each of the ticks
    // 0..3, hence the count of 4. The undo must restore the empty state fully, with the handle
    // back to kNoHandle and not an allocated block without events.
    SetSelected(3, true);
    ASSERT_TRUE(ControllerFill(Range(0, 3), 7, 1, 0, 10));
    EXPECT_EQ(gSong.tracks[3].events.count, 4);
    EXPECT_TRUE(UndoAffected(3));
    ASSERT_TRUE(UndoLast(gClipboard));
    EXPECT_EQ(gSong.tracks[3].events.count, 0);
    EXPECT_EQ(gSong.tracks[3].events.handle, kNoHandle);
    EXPECT_EQ(TrackEvs(0), (Evs{N(10)}));
}

TEST_F(EditTest, ViewEditsOnAnAffectedTrackGoWithTheUndoneCommand) {
    SetTrack(0, {N(59)});
    ASSERT_TRUE(TransposeEvents(Range(0, 479), 2, false));
    // InsertEvent changes the stream directly and adds no undo step. As the undo swaps whole
    // streams, the note at 300 goes away together with the transposed one and comes back with it
    // on redo.
    ASSERT_TRUE(InsertEvent(gSongStore.tracks[0].events, 1, N(300).ev()));  // an edit in a view
    ASSERT_TRUE(UndoLast(gClipboard));
    EXPECT_EQ(TrackEvs(0), (Evs{N(59)}));
    ASSERT_TRUE(UndoLast(gClipboard));
    EXPECT_EQ(TrackEvs(0), (Evs{N(59, 62), N(300)}));
}

// A heap too small for the undo copies: the question decides.
class ShortHeapTest : public EditTest {
protected:
    void SetUp() override { SetUpWith(3000, true); }
};

TEST_F(ShortHeapTest, NoToTheUndoQuestionLeavesTheSongUntouched) {
    // The 4000 notes fit in the heap, but their undo copy does not fit beside them, so the command
    // has to ask before it changes anything. No must return false with the track still equal to
    // big.
    Evs big;
    for (uint32_t i = 0; i < 4000; ++i) big.push_back(N(i * 2));
    SetTrack(0, big);
    Answer(0);
    EXPECT_FALSE(QuantizeEvents(Range(0, 100000), 120, true, false, 100));
    ASSERT_EQ(Asked().size(), 1u);
    EXPECT_EQ(Asked()[0], "Command cannot be \"Undone\" later -- do it anyway?");
    EXPECT_EQ(TrackEvs(0), big);
    EXPECT_FALSE(UndoAvailable());
    // Yes runs the command without undo.
    Answer(1);
    EXPECT_TRUE(QuantizeEvents(Range(0, 100000), 120, true, false, 100));
    EXPECT_NE(TrackEvs(0), big);
    EXPECT_FALSE(UndoAvailable());
}

TEST_F(ShortHeapTest, CutWithoutRoomAsksForTheSlowWayAndLosesNothing) {
    Evs big;
    for (uint32_t i = 0; i < 4000; ++i) big.push_back(N(i * 2));
    SetTrack(0, big);
    Answer(0);
    EXPECT_FALSE(CutEvents(1000, 2999, kLeaveHole, false));
    ASSERT_EQ(Asked().size(), 1u);
    EXPECT_EQ(Asked()[0], "Low memory: Must use SLOW method. Go ahead?");
    EXPECT_EQ(TrackEvs(0), big);
    Answer(1);
    // The notes sit on even ticks, so 1000..2999 holds those from 1000 to 2998, which makes 1000
    // events. Clipboard times count from From, so the first is at 0. The slow way keeps the Cut
    // undoable.
    EXPECT_TRUE(CutEvents(1000, 2999, kLeaveHole, false));
    EXPECT_EQ(TrackEvs(0).size() + ClipEvs(0).size(), big.size());
    EXPECT_EQ(ClipEvs(0).size(), 1000u);
    EXPECT_EQ(ClipEvs(0).front(), N(0));
    ASSERT_TRUE(UndoLast(gClipboard));
    EXPECT_EQ(TrackEvs(0), big);
}

TEST_F(ShortHeapTest, CopyWithoutRoomKeepsTheTracksCopiedSoFar) {
    SetTrack(0, {N(10)});
    Evs big;
    for (uint32_t i = 0; i < 4000; ++i) big.push_back(N(i * 2));
    SetTrack(1, big);
    SetSelected(1, true);
    ReportCapture cap;
    // Track 0 is complete in the clipboard before track 1 runs out of room. The failed track must
    // leave a count of 0, not part of its events, and the call returns false although some of the
    // work stands.
    EXPECT_FALSE(CopyEvents(0, 100000, false, false));
    EXPECT_TRUE(cap.saw("ERROR|Not enough memory|Some or all tracks not copied"));
    EXPECT_EQ(ClipEvs(0), (Evs{N(10)}));
    EXPECT_EQ(gClipboard[1].count, 0);
    EXPECT_EQ(TrackEvs(1), big);
}

// ---- Cut, Copy and Paste ----

TEST_F(EditTest, CutOfAWholeStreamHandsItToTheClipboard) {
    SetTrack(0, {N(480), N(600), N(960)});
    // When the range takes every event, the block itself changes owner instead of being copied, so
    // the track's old handle is now the clipboard's. The times are still counted from From: 480
    // becomes 0 and 960 becomes 480.
    const Handle h = gSong.tracks[0].events.handle;
    ASSERT_TRUE(CutEvents(480, 960, kLeaveHole, false));
    EXPECT_EQ(gSong.tracks[0].events.count, 0);
    EXPECT_EQ(gClipboard[0].handle, h);
    EXPECT_EQ(ClipEvs(0), (Evs{N(0), N(120), N(480)}));
    EXPECT_TRUE(gSongModified);
}

TEST_F(EditTest, CutWithDeleteHoleClosesTheGapOnEveryWorkingTrack) {
    SetTrack(0, {N(500), N(1000)});
    SetTrack(1, {N(1000)});  // nothing in the range, still moved
    SetTrack(2, {N(1000)});  // not a working track
    SetSelected(1, true);
    // Track 0 is cut without being selected, so selection alone does not decide which tracks a
    // command works on. The song's endTime stays 1000 because track 2, which did not move, still
    // ends there.
    ASSERT_TRUE(CutEvents(480, 959, kDeleteHole, false));
    EXPECT_EQ(TrackEvs(0), (Evs{N(520)}));
    EXPECT_EQ(TrackEvs(1), (Evs{N(520)}));
    EXPECT_EQ(TrackEvs(2), (Evs{N(1000)}));
    EXPECT_EQ(gSong.endTime, 1000u);
}

TEST_F(EditTest, CutWithDeleteHoleAtOneTickRemovesThatTickOnly) {
    SetTrack(0, {N(479), N(480), N(480, 61), N(481)});
    ASSERT_TRUE(CutEvents(480, 480, kDeleteHole, false));
    EXPECT_EQ(TrackEvs(0), (Evs{N(479), N(481)}));
    EXPECT_EQ(ClipEvs(0), (Evs{N(0), N(0, 61)}));
}

TEST_F(EditTest, CutAndCopyWithTheFilterTakeOnlyPassingEvents) {
    SetTrack(0, {N(10, 60), C(20, 7, 1), N(30, 110), C(40, 7, 2)});
    FilterReset(gEditFilter);
    // Key 110 fails on the key and the controllers fail on their kind. Copy takes the filter as
    // its last argument, while Cut gets it through kHoleFilter, which leaves the gap open: the
    // events at 20, 30 and 40 keep their times.
    gEditFilter.kinds = 1 << kNote;  // notes of keys 0..108
    ASSERT_TRUE(CopyEvents(0, 100, false, true));
    EXPECT_EQ(ClipEvs(0), (Evs{N(10, 60)}));
    ASSERT_TRUE(CutEvents(0, 100, kHoleFilter, false));
    EXPECT_EQ(ClipEvs(0), (Evs{N(10, 60)}));
    EXPECT_EQ(TrackEvs(0), (Evs{C(20, 7, 1), N(30, 110), C(40, 7, 2)}));
}

TEST_F(EditTest, SharpEdgesEndNotesAtThru) {
    SetTrack(0, {N(900, 60, 200), C(920, 7, 5)});
    // With sharp edges a note that runs past Thru is shortened to end there: 900 + 200 passes 959,
    // so the duration becomes 959 - 900 = 59. Without them it keeps 200. Either way the start
    // becomes 900 - 480 = 420.
    ASSERT_TRUE(CopyEvents(480, 959, true, false));
    EXPECT_EQ(ClipEvs(0), (Evs{N(420, 60, 59), C(440, 7, 5)}));
    ASSERT_TRUE(CopyEvents(480, 959, false, false));
    EXPECT_EQ(ClipEvs(0), (Evs{N(420, 60, 200), C(440, 7, 5)}));
}

TEST_F(EditTest, CopyLeavesTheSongAndItsModifiedFlag) {
    SetTrack(0, {N(10), N(20)});
    gSongModified = false;
    ASSERT_TRUE(CopyEvents(0, 15, false, false));
    EXPECT_FALSE(gSongModified);
    EXPECT_EQ(TrackEvs(0), (Evs{N(10), N(20)}));
    EXPECT_EQ(ClipEvs(0), (Evs{N(10)}));
}

struct PasteCase {
    const char* name;
    int reps, hole;
    bool align;
    uint32_t start;
    Evs before, after;
};

TEST_F(EditTest, PasteTable) {
    // The clipboard's length is the time of its last event, 100, so unaligned copies start at
    // 1000, 1100 and 1200 and share the ticks 1100 and 1200. Aligned copies start a measure, 480
    // ticks, apart. Replace clears 1000 to 1100 with both ends included. A hole for two copies
    // shifts the note at 1000 by 2 * 100 to 1200, while 999 lies before the start and stays.
    const PasteCase cases[] = {
        {"three copies one clipboard length apart", 3, kHoleMerge, false, 1000, {}, {N(1000), N(1100), N(1100), N(1200), N(1200), N(1300)}},
        {"aligned copies a measure apart", 3, kHoleMerge, true, 480, {}, {N(480), N(580), N(960), N(1060), N(1440), N(1540)}},
        {"merge keeps what is there", 1, kHoleMerge, false, 1000, {N(1050)}, {N(1000), N(1050), N(1100)}},
        {"replace takes out the pasted span", 1, kHoleReplace, false, 1000, {N(999), N(1000, 70), N(1050), N(1100, 70), N(1101)},
         {N(999), N(1000), N(1100), N(1101)}},
        {"a hole in the selected tracks moves later events", 2, kHoleSelected, false, 1000, {N(999), N(1000, 70)},
         {N(999), N(1000), N(1100), N(1100), N(1200), N(1200, 70)}},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearClipboard();
        ClearUndo();
        SetTrack(0, {N(0), N(100)});
        ASSERT_TRUE(CopyEvents(0, 479, false, false));
        SetTrack(0, c.before);
        ASSERT_TRUE(PasteClipboard({c.start, c.reps, c.hole, c.align, false, "Paste"}));
        EXPECT_EQ(TrackEvs(0), c.after);
        EXPECT_EQ(gSong.endTime, c.after.back().t);
        ASSERT_TRUE(UndoLast(gClipboard));
        EXPECT_EQ(TrackEvs(0), c.before);
        EXPECT_EQ(ClipEvs(0), (Evs{N(0), N(100)})) << "the clipboard stays for the next paste";
    }
}

TEST_F(EditTest, PasteWithAHoleInAllTracksCanBeUndoneOnEveryTrack) {
    // The tracks the hole moves are part of the undo too, not only the
    // tracks that receive clipboard events.
    SetTrack(0, {N(0)});
    ASSERT_TRUE(CopyEvents(0, 0, false, false));
    SetTrack(5, {N(2000)});
    // The clipboard holds a single event at 0, so its own length is 0 and only the alignment gives
    // the hole a size: 1440 - 1000 = 440 ticks, which takes 2000 to 2440.
    ASSERT_TRUE(PasteClipboard({1000, 1, kHoleAll, true, false, "Paste"}));
    EXPECT_EQ(TrackEvs(5), (Evs{N(2440)})) << "the hole reaches the next measure, 1440";
    ASSERT_TRUE(UndoLast(gClipboard));
    EXPECT_EQ(TrackEvs(5), (Evs{N(2000)}));
    EXPECT_EQ(TrackEvs(0), (Evs{N(0)}));
}

TEST_F(EditTest, PasteToOneTrackGathersTheClipboardIntoTheTarget) {
    SetTrack(0, {N(10)});
    SetTrack(1, {N(20, 61)});
    SetSelected(1, true);
    ASSERT_TRUE(CopyEvents(0, 100, false, false));
    // With no track selected the target is the current track, 2. Its times are the paste start
    // plus the clipboard time, 200 + 10 and 200 + 20.
    SetSelected(1, false);
    gCurrentTrack = 2;
    ASSERT_TRUE(PasteClipboard({200, 1, kHoleMerge, false, true, "Paste to One track"}));
    EXPECT_EQ(TrackEvs(2), (Evs{N(210), N(220, 61)}));
    EXPECT_EQ(TrackEvs(0), (Evs{N(10)}));
    EXPECT_STREQ(UndoMenuText(), "Undo 'Paste to One track'");
}

TEST_F(EditTest, PasteToOneTrackNeedsASingleTarget) {
    SetTrack(0, {N(10)});
    ASSERT_TRUE(CopyEvents(0, 100, false, false));
    SetSelected(3, true);
    SetSelected(7, true);
    // Two selected tracks leave the target open, so the paste must refuse before it touches a
    // stream or stores an undo.
    EXPECT_FALSE(PasteClipboard({200, 1, kHoleMerge, false, true, "Paste to One track"}));
    EXPECT_EQ(TrackEvs(0), (Evs{N(10)}));
    EXPECT_EQ(TrackEvs(3), Evs{});
    EXPECT_FALSE(UndoAvailable());
    SetSelected(3, false);
    SetSelected(7, false);
    ReportCapture cap;
    EXPECT_FALSE(PasteClipboard({200, 0, kHoleMerge, false, true, "Paste to One track"}));
    EXPECT_TRUE(cap.saw("ERROR|Repetitions must be greater than zero!|Nothing done"));
}

TEST_F(EditTest, PastePastTheLastTickIsRefused) {
    SetTrack(0, {N(0), N(100)});
    ASSERT_TRUE(CopyEvents(0, 100, false, false));
    ReportCapture cap;
    // The first copy would end at kTimeMask - 50 and fit, but the second would end at kTimeMask +
    // 50. The paste is refused as a whole, with one report and no first copy left behind.
    EXPECT_FALSE(PasteClipboard({kTimeMask - 150, 2, kHoleMerge, false, false, "Paste"}));
    EXPECT_EQ(TrackEvs(0), (Evs{N(0), N(100)}));
    EXPECT_EQ(cap.reports().size(), 1u);
}

// ---- the transforms ----

struct TransformCase {
    const char* name;
    bool (*run)();
    Evs before, after;
};

TEST_F(EditTest, TransformTable) {
    // Strength 50 moves 59 half of its 59 ticks, to 30. Durations round to the grid, at least one
    // step, less one tick: 10 and 44 give 29, 45 gives 59. Grid points count from the note's beat,
    // so 250 on a 480 grid goes to 240, not 480. Length scales the distance from From: 480 + 200 /
    // 2 = 580. Retrograde maps t to From + Thru - t, so 100 becomes 379. The fill from 0 to 10
    // rounds up, 3.3 to 4 and 6.7 to 7, and replaces only its own controller.
    const TransformCase cases[] = {
        {"quantize below the half goes back", [] { return QuantizeEvents(Range(0, 479), 120, true, false, 100); },
         {N(59)}, {N(0)}},
        {"quantize on the half goes on", [] { return QuantizeEvents(Range(0, 479), 120, true, false, 100); },
         {N(60)}, {N(120)}},
        {"quantize at half strength", [] { return QuantizeEvents(Range(0, 479), 120, true, false, 50); },
         {N(59)}, {N(30)}},
        {"quantize durations", [] { return QuantizeEvents(Range(0, 479), 30, false, true, 100); },
         {N(0, 60, 10), N(1, 60, 44), N(2, 60, 45)}, {N(0, 60, 29), N(1, 60, 29), N(2, 60, 59)}},
        {"a whole-note grid anchors at the beat", [] { return QuantizeEvents(Range(0, 479), 480, true, false, 100); },
         {N(250)}, {N(240)}},
        {"quantize leaves other kinds without a filter", [] { return QuantizeEvents(Range(0, 479), 120, true, false, 100); },
         {C(59, 7, 1)}, {C(59, 7, 1)}},
        {"length halves from From", [] { return LengthEvents(Range(480, 1000), true, true, 50); },
         {N(400, 60, 101), N(680, 60, 101)}, {N(400, 60, 101), N(580, 60, 51)}},
        {"length stretches past later events", [] { return LengthEvents(Range(0, 100), true, false, 300); },
         {N(50), N(120, 61)}, {N(120, 61), N(150)}},
        {"slide before measure 1 stays", [] { return SlideEvents(Range(130, 200), -2, true); },
         {N(130)}, {N(130)}},
        {"slide one measure later", [] { return SlideEvents(Range(130, 200), 1, true); },
         {N(130), N(500, 61)}, {N(500, 61), N(610)}},
        {"slide ticks stops at the start", [] { return SlideEvents(Range(100, 200), -1000, false); },
         {N(100), N(150)}, {N(0), N(50)}},
        {"retrograde", [] { return RetrogradeEvents(Range(0, 479)); }, {N(100), N(200, 61)}, {N(279, 61), N(379)}},
        {"transpose folds the top", [] { return TransposeEvents(Range(0, 479), 5, false); }, {N(0, 125)}, {N(0, 118)}},
        {"transpose folds the bottom", [] { return TransposeEvents(Range(0, 479), -5, false); }, {N(0, 3)}, {N(0, 3)}},
        {"harmonic steps up", [] { return TransposeEvents(Range(0, 479), 1, true); },
         {N(0, 64), N(1, 60)}, {N(0, 65), N(1, 62)}},
        {"harmonic steps down", [] { return TransposeEvents(Range(0, 479), -1, true); }, {N(0, 60)}, {N(0, 59)}},
        {"velocity along a line", [] { return VelocityScaleEvents(Range(0, 100), 10, 110); },
         {N(50, 60, 10, 99), C(50, 7, 3)}, {N(50, 60, 10, 60), C(50, 7, 3)}},
        {"velocity set", [] { return VelocityScaleEvents(Range(0, 100), 33, 33); },
         {N(0, 60, 10, 99), N(100, 60, 10, 1)}, {N(0, 60, 10, 33), N(100, 60, 10, 33)}},
        {"controller fill of a few values", [] { return ControllerFill(Range(0, 3), 7, 1, 0, 10); },
         {C(1, 7, 99), C(2, 8, 99)}, {C(0, 7, 0), C(1, 7, 4), C(2, 8, 99), C(2, 7, 7), C(3, 7, 10)}},
        {"wheel fill of one value", [] { return ControllerFill(Range(5, 5), -1, 2, -8192, -8192); },
         {}, {E{5, 0xE1, 0, 0, 1}}},
    };
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearUndo();
        SetTrack(0, c.before);
        // Some rows carry an event past one outside the range, such as 130 + 480 = 610 passing
        // 500, so the comparison also checks that the stream is sorted again.
        ASSERT_TRUE(c.run());
        EXPECT_EQ(TrackEvs(0), c.after);
    }
}

TEST_F(EditTest, ControllerFillOverAWideRangeTakesTheFirstValueOfEachTick) {
    // There are 128 values for 64 ticks. Value v falls on tick v * 63 / 127, rounded down, and a
    // tick keeps just one event. Tick 1 gets 3, because 2 * 63 / 127 is still 0 and 3 * 63 / 127
    // is 1; the formula below agrees with (127 + 62) / 63 = 3.
    ASSERT_TRUE(ControllerFill(Range(0, 63), 7, 1, 0, 127));
    Evs got = TrackEvs(0);
    ASSERT_EQ(got.size(), 64u);
    for (uint32_t t = 0; t < 64; ++t) {
        EXPECT_EQ(got[t].t, t);
        EXPECT_EQ(got[t].d2, int((t * 127 + 62) / 63)) << "the first value whose time is t";
    }
    EXPECT_EQ(got.back().d2, 127);
}

TEST_F(EditTest, TransformChecksReportAndChangeNothing) {
    SetTrack(0, {N(100)});
    ReportCapture cap;
    EXPECT_FALSE(QuantizeEvents(Range(0, 479), 120, false, false, 100));
    EXPECT_FALSE(LengthEvents(Range(0, 479), false, false, 100));
    EXPECT_FALSE(SlideEvents(Range(0, 479), -1, true));
    EXPECT_FALSE(ControllerFill(Range(0, 479), 7, 1, 0, 128));
    // Transposing by 0 returns false without a message, which is why five refusals leave four
    // reports.
    EXPECT_FALSE(TransposeEvents(Range(0, 479), 0, false));
    EXPECT_EQ(cap.reports(), (std::vector<std::string>{"ERROR|Nothing for me to do|(Thanks for the break!)",
                                                       "ERROR|Nothing for me to do|(Thanks for the break!)",
                                                       "ERROR|From is 1:1:0|No room to slide earlier",
                                                       "ERROR|Valid controller values are 0..127|Please re-enter"}));
    EXPECT_EQ(TrackEvs(0), (Evs{N(100)}));
    EXPECT_FALSE(UndoAvailable());
    EXPECT_TRUE(ControllerFill(Range(0, 479), -1, 1, -8192, 8191)) << "wheel values are not held to 0..127";
}

TEST_F(EditTest, TransposeFoldsEveryKeyIntoRange) {
    // A shift of 127 down from key 0 or up from key 127 lands so far outside the range that
    // folding by a single octave would not be enough.
    for (int tonic = 0; tonic < 12; ++tonic)
        for (int key = 0; key < 128; ++key)
            for (int amount : {-127, -13, -1, 1, 7, 127}) {
                int k = TransposeKey(key, amount, true, tonic);
                ASSERT_GE(k, 0);
                ASSERT_LE(k, 127);
            }
}

// ---- the filter ----

TEST(EventFilter, InitialValuesAndRanges) {
    FilterRecord f;
    FilterReset(f);
    EXPECT_FALSE(FilterMatch(N(0, 110).ev(), f));
    EXPECT_TRUE(FilterMatch(N(0, 108).ev(), f));
    EXPECT_TRUE(FilterMatch(MakeEvent(0, 0xF0, 0, 0, 0), f));

    // A key min of 128 or more names a pitch class, matched in every octave, and the max of 5 then
    // plays no part.
    f.c[kFltNoteKey] = {128 + 0, 5, false};  // any C
    for (int key = 0; key < 128; ++key) EXPECT_EQ(FilterMatch(N(0, key).ev(), f), key % 12 == 0) << key;

    FilterReset(f);
    // Bounds given the wrong way round still mean the span between them, with both ends included.
    f.c[kFltNoteVel] = {100, 50, false};
    for (int v : {49, 50, 75, 100, 101}) EXPECT_EQ(FilterMatch(N(0, 60, 10, v).ev(), f), v >= 50 && v <= 100) << v;

    FilterReset(f);
    f.c[kFltNoteVel] = {0, 63, true};
    for (int v : {0, 63, 64, 127}) EXPECT_EQ(FilterMatch(N(0, 60, 10, v).ev(), f), v >= 64) << v;

    FilterReset(f);
    f.kinds &= uint8_t(~(1 << kControl));
    EXPECT_FALSE(FilterMatch(C(0, 7, 1).ev(), f));
    EXPECT_TRUE(FilterMatch(N(0).ev(), f));
    // The criterion holds the channel as the status byte does, so 1 means status 0x91 and the 0x90
    // of N fails.
    f.c[kFltChannel] = {1, 1, false};
    EXPECT_FALSE(FilterMatch(N(0).ev(), f)) << "channel 1 is stored 0";
    EXPECT_TRUE(FilterMatch(MakeEvent(0, 0x91, 60, 64, 10), f));
}

TEST_F(EditTest, FilterBeatAndTickCriteria) {
    FilterRecord f;
    FilterReset(f);
    // Beats count from 1 and ticks from 0, both within the event's own measure: 605 - 480 = 125 is
    // beat 2, tick 5, like 125 itself. Both criteria must hold, so tick 5 on beat 1 fails.
    f.c[kFltBeat] = {2, 2, false};
    f.c[kFltTick] = {0, 9, false};
    EXPECT_TRUE(FilterMatch(N(125).ev(), f));   // beat 2, tick 5
    EXPECT_FALSE(FilterMatch(N(135).ev(), f));  // tick 15
    EXPECT_FALSE(FilterMatch(N(5).ev(), f));    // beat 1
    EXPECT_TRUE(FilterMatch(N(605).ev(), f));   // measure 2, beat 2
}

// ---- Search and Interpolate ----

TEST_F(EditTest, SearchFindsTheFirstTrackWithAMatchAndSearchAgainWraps) {
    FilterRecord f;
    FilterReset(f);
    f.kinds = 1 << kNote;
    f.c[kFltNoteVel] = {100, 127, false};
    SetTrack(0, {N(10, 60, 10, 50), N(200, 60, 10, 120), N(300, 60, 10, 90), N(400, 60, 10, 127)});
    SetTrack(1, {N(5, 60, 10, 127)});  // nearer to Now, but a later track
    SetSelected(1, true);
    uint32_t t = 0;
    // The search settles on the first track with a match and stays there: from 400 it wraps to 200
    // and does not go on to track 1. With the third argument true a match must lie after the given
    // time; with false, one at that very time counts.
    ASSERT_TRUE(FindMatch(f, 0, false, &t));
    EXPECT_EQ(t, 200u);
    ASSERT_TRUE(FindMatch(f, t, true, &t));
    EXPECT_EQ(t, 400u);
    ASSERT_TRUE(FindMatch(f, t, true, &t));
    EXPECT_EQ(t, 200u) << "wraps to the track's first match";
    ASSERT_TRUE(FindMatch(f, 200, false, &t));
    EXPECT_EQ(t, 200u) << "Search takes a match at Now";
    // 128 lies above every velocity. The pitch class reading of 128 does not apply here, or
    // velocity 120, a multiple of 12, would have passed.
    f.c[kFltNoteVel] = {128, 128, false};
    EXPECT_FALSE(FindMatch(f, 0, false, &t));
}

TEST_F(EditTest, InterpolateMapsSearchRangesOntoReplacementRanges) {
    FilterRecord s, r;
    FilterReset(s);
    FilterReset(r);
    // A value keeps its relative place in the range: 63 of 0..127 goes to 64 + 63 * 63 / 127 = 95,
    // and the ends map to the ends. The note at 500 lies after Thru and stays.
    s.c[kFltNoteVel] = {0, 127, false};
    r.c[kFltNoteVel] = {64, 127, false};
    SetTrack(0, {N(0, 60, 10, 0), N(1, 60, 10, 127), N(2, 60, 10, 63), N(500, 60, 10, 0)});
    ASSERT_TRUE(InterpolateEvents(0, 479, s, r, "Interpolate"));
    EXPECT_EQ(TrackEvs(0), (Evs{N(0, 60, 10, 64), N(1, 60, 10, 127), N(2, 60, 10, 95), N(500, 60, 10, 0)}));
    ASSERT_TRUE(UndoLast(gClipboard));
    EXPECT_EQ(TrackEvs(0)[0], N(0, 60, 10, 0));

    FilterReset(r);
    // The E is taken from the note's own octave: 60 goes to 64, and 47, in the octave 36..47, goes
    // to 40 although the E at 52 is closer. Equal velocity bounds turn every velocity into 77.
    r.c[kFltNoteKey].min = 128 + 4;  // E in every octave
    r.c[kFltNoteVel] = {77, 77, false};
    SetTrack(0, {N(0, 60, 10, 5), N(1, 47, 10, 99)});
    ClearUndo();
    ASSERT_TRUE(InterpolateEvents(0, 479, s, r, "Interpolate"));
    EXPECT_EQ(TrackEvs(0), (Evs{N(0, 64, 10, 77), N(1, 40, 10, 77)}));
}

}  // namespace

namespace {

// Commands that move events without undo of their own end what could be
// undone before them.
TEST_F(EditTest, ATimebaseRescaleAndAnImprovisationFitClearTheUndo) {
    SetTrack(0, {N(0), N(130), N(250)});
    ASSERT_TRUE(QuantizeEvents(Range(0, 479), 120, true, false, 100));
    ASSERT_TRUE(UndoAvailable());
    // The stored streams hold ticks of the old timebase. An undo after the rescale would put
    // events back at the wrong musical places, so the store has to be emptied.
    ASSERT_TRUE(SetTimebase(240, true));
    EXPECT_FALSE(UndoAvailable());

    ASSERT_TRUE(SetTimebase(120, true));
    SetTrack(0, {N(0), N(100), N(200)});  // the reference, played freely
    SetTrack(1, {N(50)});
    ASSERT_TRUE(TransposeEvents(Range(0, 479), 1, false));
    ASSERT_TRUE(UndoAvailable());
    EXPECT_EQ(Improvise(0, nullptr), FitResult::kDone);
    EXPECT_FALSE(UndoAvailable());
}

}  // namespace
