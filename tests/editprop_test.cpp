// Properties of the editing commands over random songs, on a heap that
// moves every block at each allocation (seeded, a few hundred songs each):
// Undo gives back the exact streams and a second Undo the command's result;
// Cut then Undo, Copy then Paste over the same range, and Retrograde twice
// change nothing; Quantize at full strength puts every note of the range on
// its grid; every stream stays sorted.  Then every command on a track of
// 65,535 events, the most a stream holds: done, or refused with its message,
// and never an event lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/stream.h"
#include "core/undo.h"
#include "edit/clipboard.h"
#include "edit/clipcmd.h"
#include "edit/filter.h"
#include "edit/search.h"
#include "edit/transform.h"
#include "support/capture.h"
#include "support/editfix.h"

namespace {

using Evs = std::vector<E>;
using Song8 = std::vector<Evs>;  // the first eight tracks

constexpr int kSongs = 300;
constexpr int kUsed = 8;

// The streams are copied as they stand, including the order of events on the same tick, so
// comparing two snapshots demands identical streams and not just the same events.
Song8 Snapshot() {
    Song8 s;
    for (int i = 0; i < kUsed; ++i) s.push_back(TrackEvs(i));
    return s;
}

// Sorted streams, and no block owned twice (by two tracks, or a track and
// the clipboard or the undo store).
void ExpectSorted(const char* what) {
    std::map<Handle, std::string> owner;
    // A fatal assertion returns only from the function it stands in, here the lambda, so a shared
    // block marks the test as failed while the loops below go on. Streams without a block have
    // kNoHandle in common and are skipped, or the second one would count as sharing.
    auto own = [&](Handle h, const std::string& who) {
        if (h == kNoHandle) return;
        auto [it, fresh] = owner.emplace(h, who);
        ASSERT_TRUE(fresh) << what << ": " << who << " shares its block with " << it->second;
    };
    for (int i = 0; i < kTracks; ++i) {
        own(gSong.tracks[i].events.handle, "track " + std::to_string(i));
        own(gClipboard[i].handle, "clipboard " + std::to_string(i));
        own(UndoStoreStream(i).handle, "undo " + std::to_string(i));
    }
    for (int i = 0; i < kTracks; ++i) {
        ASSERT_TRUE(Sorted(gSong.tracks[i].events)) << what << ": track " << i;
        ASSERT_TRUE(Sorted(gClipboard[i])) << what << ": clipboard " << i;
    }
}

// Sorting whole events makes two tracks compare equal when they hold the same events, whatever
// their order within a tick.
Evs SortedCopy(Evs v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A random song: a few of the first eight tracks hold up to 60 events of
// every kind (each note's duration is its own, so that a note can be told
// from the others), a random selection and current track, and a range.
struct Maker {
    // A fixed seed repeats the same songs, but only with the same standard library: the standard
    // fixes the sequence of mt19937, not what uniform_int_distribution makes of it.
    std::mt19937 rng;
    explicit Maker(unsigned seed) : rng(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    void Song() {
        // The counter runs on through all tracks of a song and hands out at most 8 * 60 = 480
        // values, so no two notes of a song share a duration.
        int dur = 1;
        for (int i = 0; i < kUsed; ++i) {
            Evs ev;
            if (Int(0, 2) != 0) {
                int n = Int(0, 60);
                for (int k = 0; k < n; ++k) {
                    uint32_t t = uint32_t(Int(0, 3000));
                    switch (Int(0, 5)) {
                    case 0: ev.push_back(C(t, Int(0, 127), Int(0, 127))); break;
                    case 1: ev.push_back({t, 0xE0 + Int(0, 15), Int(0, 127), Int(0, 127), 0}); break;
                    case 2: ev.push_back({t, 0xC0, Int(0, 127), 0, 0}); break;
                    default: ev.push_back(N(t, Int(0, 127), dur++, Int(1, 127))); break;
                    }
                }
                // Only the time is compared and the sort is stable, so events on one tick keep the
                // random order they were made in. Commands and their undo have to cope with any
                // such order.
                std::stable_sort(ev.begin(), ev.end(), [](const E& a, const E& b) { return a.t < b.t; });
            }
            SetTrack(i, ev);
            SetSelected(i, Int(0, 3) == 0);
        }
        gCurrentTrack = Int(0, kUsed - 1);
        // Both values reach 3200 while events end at 3000, so some ranges hold nothing. Ordering
        // the two keeps From <= Thru.
        uint32_t a = uint32_t(Int(0, 3200)), b = uint32_t(Int(0, 3200));
        gSongStore.from = std::min(a, b);
        gSongStore.thru = std::max(a, b);
        gSongStore.now = uint32_t(Int(0, 3000));
    }
};

TransformRange Marked(bool filter = false) { return {gSong.from, gSong.thru, filter, "Command"}; }

struct Command {
    const char* name;
    std::function<bool(Maker&)> run;
};

// The commands draw their parameters from the same Maker as the songs. Cut is not in the list
// because its undo cannot be redone; it has a test of its own below.
std::vector<Command> UndoableCommands() {
    return {
        {"quantize", [](Maker& m) { return QuantizeEvents(Marked(), QuantizeTicks(m.Int(0, 9), 120), true, m.Int(0, 1), m.Int(1, 100)); }},
        {"length", [](Maker& m) { return LengthEvents(Marked(m.Int(0, 1)), true, true, m.Int(1, 400)); }},
        {"slide", [](Maker& m) { return SlideEvents(Marked(m.Int(0, 1)), m.Int(-3, 3), m.Int(0, 1)); }},
        {"retrograde", [](Maker& m) { return RetrogradeEvents(Marked(m.Int(0, 1))); }},
        {"transpose", [](Maker& m) { return TransposeEvents(Marked(), m.Int(-30, 30), m.Int(0, 1)); }},
        {"velocity", [](Maker& m) { return VelocityScaleEvents(Marked(), m.Int(0, 127), m.Int(0, 127)); }},
        {"fill", [](Maker& m) { return ControllerFill(Marked(), m.Int(-1, 10), m.Int(1, 16), m.Int(0, 127), m.Int(0, 127)); }},
        {"interpolate",
         [](Maker& m) {
             FilterRecord s, r;
             FilterReset(s);
             FilterReset(r);
             r.c[kFltNoteVel] = {m.Int(0, 127), m.Int(0, 127), false};
             return InterpolateEvents(gSong.from, gSong.thru, s, r, "Interpolate");
         }},
        {"paste",
         [](Maker& m) {
             // The clipboard comes from another range; the undo is the paste's.
             CopyEvents(uint32_t(m.Int(0, 1000)), uint32_t(m.Int(1000, 3000)), m.Int(0, 1), false);
             return PasteClipboard({uint32_t(m.Int(0, 3000)), m.Int(1, 4), m.Int(0, 3), bool(m.Int(0, 1)), false, "Paste"});
         }},
        {"paste to one track",
         [](Maker& m) {
             CopyEvents(0, 3000, false, false);
             // Clearing the selection leaves the current track as the single target that a paste
             // to one track demands. The copy has to come first, while the selection can still
             // name several source tracks.
             for (int i = 0; i < kUsed; ++i) SetSelected(i, false);
             return PasteClipboard({uint32_t(m.Int(0, 3000)), m.Int(1, 3), m.Int(0, 3), bool(m.Int(0, 1)), true, "Paste"});
         }},
    };
}

class EditProperty : public EditTest {};

TEST_F(EditProperty, UndoGivesBackTheStreamsAndRedoTheResult) {
    Maker m(1234);
    for (const Command& c : UndoableCommands()) {
        SCOPED_TRACE(c.name);
        for (int n = 0; n < kSongs; ++n) {
            m.Song();
            ClearUndo();
            // The paste commands copy first; the undo covers only the paste.
            Song8 before = Snapshot();
            // The parameters are random, so a refusal is a legal outcome, for example a
            // transposition by 0. Then only the sorting and the ownership of blocks are checked. A
            // command that succeeds without leaving an undo ready is skipped a few lines below.
            if (!c.run(m)) {
                ExpectSorted(c.name);
                continue;
            }
            ExpectSorted(c.name);
            if (UndoState() != kUndoReady) continue;
            Song8 result = Snapshot();
            ASSERT_TRUE(UndoLast(gClipboard));
            ASSERT_EQ(Snapshot(), before) << "song " << n;
            ASSERT_TRUE(UndoLast(gClipboard));
            ASSERT_EQ(Snapshot(), result) << "song " << n;
            ExpectSorted(c.name);
        }
    }
}

TEST_F(EditProperty, CutThenUndoChangesNothing) {
    Maker m(99);
    for (int n = 0; n < kSongs; ++n) {
        m.Song();
        Song8 before = Snapshot();
        const int hole = m.Int(0, 1);
        ASSERT_TRUE(CutEvents(gSong.from, gSong.thru, hole, false));
        ExpectSorted("cut");
        ASSERT_TRUE(UndoLast(gClipboard));
        ASSERT_EQ(Snapshot(), before) << "song " << n << " hole " << hole;
        EXPECT_FALSE(UndoAvailable()) << "an undone Cut is not redone";
    }
}

TEST_F(EditProperty, CopyThenReplacingPasteOverTheSameRangeChangesNothing) {
    Maker m(7);
    for (int n = 0; n < kSongs; ++n) {
        m.Song();
        Song8 before = Snapshot();
        ASSERT_TRUE(CopyEvents(gSong.from, gSong.thru, false, false));
        // The clipboard counts its times from From and the single copy starts at From, so each
        // event lands on its old tick. The replaced span ends at the last clipboard event, so
        // Replace takes out just what it puts back.
        ASSERT_TRUE(PasteClipboard({gSong.from, 1, kHoleReplace, false, false, "Paste"}));
        ASSERT_EQ(Snapshot(), before) << "song " << n;
    }
}

TEST_F(EditProperty, RetrogradeTwiceChangesNothing) {
    Maker m(31);
    for (int n = 0; n < kSongs; ++n) {
        m.Song();
        Song8 before = Snapshot();
        const bool filter = m.Int(0, 1);
        gEditFilter.kinds = uint8_t(m.Int(0, 255));
        ASSERT_TRUE(RetrogradeEvents(Marked(filter)));
        ASSERT_TRUE(RetrogradeEvents(Marked(filter)));
        ExpectSorted("retrograde");
        Song8 after = Snapshot();
        // Mapping t to From + Thru - t twice gives t again, but events on one tick may end up in
        // another order, so the contents are compared sorted. The filter here varies only by kind,
        // which a mirrored event keeps, so both passes move the same events.
        for (int i = 0; i < kUsed; ++i) ASSERT_EQ(SortedCopy(after[i]), SortedCopy(before[i])) << "song " << n;
    }
}

TEST_F(EditProperty, QuantizeAtFullStrengthPutsEveryNoteOfTheRangeOnTheGrid) {
    Maker m(5);
    for (int n = 0; n < kSongs; ++n) {
        m.Song();
        Song8 before = Snapshot();
        const uint32_t r = QuantizeTicks(m.Int(0, 9), 120);
        ASSERT_TRUE(QuantizeEvents(Marked(), r, true, false, 100));
        ExpectSorted("quantize");
        Song8 after = Snapshot();
        for (int i = 0; i < kUsed; ++i) {
            // The notes are told apart by their durations.
            std::map<int, E> moved;
            Evs stayedBefore, stayedAfter;
            const bool target = TrackIsTarget(i);
            for (const E& e : before[i]) {
                if (target && e.status == 0x90 && e.t >= gSong.from && e.t <= gSong.thru)
                    moved[e.dur] = e;
                else
                    stayedBefore.push_back(e);
            }
            for (const E& e : after[i]) {
                // The call leaves durations alone, so a note's duration still leads to its old
                // version.
                auto it = e.status == 0x90 ? moved.find(e.dur) : moved.end();
                if (it == moved.end()) {
                    stayedAfter.push_back(e);
                    continue;
                }
                const E& old = it->second;
                Mbt b = TicksToMbt(gMeterMap, old.t);
                uint32_t beat = MbtToTicks(gMeterMap, b.measure, b.beat, 0);
                // Grid points count from the beat the note was in. The unsigned subtraction cannot
                // wrap, since the nearest point for a note at or after its beat is that beat or a
                // later point.
                ASSERT_EQ((e.t - beat) % r, 0u) << "song " << n << " note at " << old.t << " grid " << r;
                const int64_t step = int64_t(e.t) - old.t;
                // With a grid of 120, a note 60 past a point may move by +60, as 120 <= 120, but
                // not by -60, as 120 < 120 fails. A note 59 past it goes back, as 118 < 120.
                ASSERT_TRUE(2 * step <= int64_t(r) && -2 * step < int64_t(r)) << "the nearest point, ties later";
                ASSERT_EQ(e.d1, old.d1);
                // old refers into the map, so the erase has to come last. It also makes a doubled
                // note fall into stayedAfter and a lost one remain in moved, and both are noticed
                // below.
                moved.erase(it);
            }
            ASSERT_TRUE(moved.empty());
            ASSERT_EQ(SortedCopy(stayedAfter), SortedCopy(stayedBefore)) << "song " << n << " track " << i;
        }
    }
}

// ---- a full track ----

class FullTrackTest : public EditTest {
protected:
    void SetUp() override {
        SetUpWith(1u << 19, true);
        full.clear();
        // The times are the even ticks up to 131068, and the durations 0 to 65534 are still
        // distinct in 16 bits, so a lost, doubled or misplaced event changes the comparison.
        for (uint32_t i = 0; i < kMaxStreamEvents; ++i) full.push_back(N(i * 2, 60, uint16_t(i), 64));
        SetTrack(0, full);
    }
    Evs full;
};

TEST_F(FullTrackTest, EveryTransformKeepsEveryEventAndUndoes) {
    const std::vector<std::pair<const char*, std::function<bool()>>> commands = {
        {"quantize", [] { return QuantizeEvents(Range(0, kTimeMask), 120, true, true, 100); }},
        {"length", [] { return LengthEvents(Range(1000, kTimeMask), true, true, 300); }},
        {"slide", [] { return SlideEvents(Range(0, 50000), 3, true); }},
        {"retrograde", [] { return RetrogradeEvents(Range(0, kTimeMask)); }},
        {"transpose", [] { return TransposeEvents(Range(0, kTimeMask), 7, true); }},
        {"velocity", [] { return VelocityScaleEvents(Range(0, 131070), 1, 127); }},
        {"interpolate",
         [] {
             FilterRecord s, r;
             FilterReset(s);
             FilterReset(r);
             r.c[kFltNoteVel] = {10, 20, false};
             return InterpolateEvents(0, kTimeMask, s, r, "Interpolate");
         }},
    };
    for (const auto& [name, run] : commands) {
        SCOPED_TRACE(name);
        ClearUndo();
        SetTrack(0, full);
        ASSERT_TRUE(run());
        ASSERT_EQ(gSong.tracks[0].events.count, kMaxStreamEvents);
        ExpectSorted(name);
        ASSERT_TRUE(UndoLast(gClipboard));
        ASSERT_EQ(TrackEvs(0), full);
    }
}

TEST_F(FullTrackTest, CutCopyAndPasteKeepEveryEvent) {
    ASSERT_TRUE(CutEvents(0, kTimeMask, kLeaveHole, false));
    EXPECT_EQ(gClipboard[0].count, kMaxStreamEvents);
    ASSERT_TRUE(UndoLast(gClipboard));
    ASSERT_EQ(TrackEvs(0), full);

    ASSERT_TRUE(CutEvents(1000, 1999, kDeleteHole, false));
    // The even ticks in 1000..1999 make 500 notes for the clipboard, and the rest must still be in
    // the track.
    EXPECT_EQ(gSong.tracks[0].events.count + gClipboard[0].count, kMaxStreamEvents);
    ASSERT_TRUE(UndoLast(gClipboard));
    ASSERT_EQ(TrackEvs(0), full);

    ASSERT_TRUE(CopyEvents(0, kTimeMask, false, false));
    ASSERT_EQ(ClipEvs(0), full);
    // A full clipboard into a full track cannot be held: refused, and the
    // track keeps its events.
    {
        ReportCapture cap;
        // The merge would need 131,070 events in one stream, twice what it can hold.
        EXPECT_FALSE(PasteClipboard({0, 1, kHoleMerge, false, false, "Paste"}));
        EXPECT_TRUE(cap.saw("ERROR|Not enough memory|Incomplete paste"));
        ASSERT_EQ(TrackEvs(0), full);
        ASSERT_EQ(ClipEvs(0), full) << "the clipboard stays for the next paste";
        ExpectSorted("paste");
    }
    // Into an empty track it fits.
    gCurrentTrack = 1;
    ReportCapture cap;
    // The same clipboard fills the empty track exactly to the limit. The new capture shows that
    // this happens without a message.
    ASSERT_TRUE(PasteClipboard({0, 1, kHoleMerge, false, true, "Paste to One track"}));
    EXPECT_EQ(cap.reports(), std::vector<std::string>{});
    ASSERT_EQ(TrackEvs(1), full);
    ASSERT_EQ(ClipEvs(0), full);
}

TEST_F(FullTrackTest, ControllerFillIntoAFullTrackIsRefusedAndCleanedUp) {
    {
        ReportCapture cap;
        EXPECT_FALSE(ControllerFill(Range(100, 200), 7, 1, 0, 127));
        EXPECT_TRUE(cap.saw("ERROR|Not enough memory|Cannot complete fill"));
        ASSERT_EQ(TrackEvs(0), full);
    }
    {
        ReportCapture cap;
        // The full track has no room for even one event. A fill of a single value ends with a
        // shorter report than a fill over a range, but the track must be unchanged after both.
        EXPECT_FALSE(ControllerFill(Range(100, 100), 7, 1, 5, 5));
        EXPECT_TRUE(cap.saw("ERROR|Not enough memory|"));
        ASSERT_EQ(TrackEvs(0), full);
    }
    // An undo is still available after the refused fills. As the track already holds its old
    // events, undoing must give the same 65,535 again.
    ASSERT_TRUE(UndoLast(gClipboard));
    ASSERT_EQ(TrackEvs(0), full);
}

}  // namespace
