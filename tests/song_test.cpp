// The track table: reset values, selection and the target rule, end time,
// names, pitch names and the small text helpers.
#include "core/song.h"

#include "core/meter.h"
#include "core/songreset.h"
#include "core/songstore.h"
#include "core/tempo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/capture.h"

namespace {

// The song store, current track and key signature are globals that outlive a test, so SetUp puts
// them back each time on a fresh heap, and TearDown gives the track storage back while that heap
// is still in place.
class SongTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshHeap(1 << 14, true);
        ResetAllTracks(gSongStore);
        gCurrentTrack = 0;
        SetKeySignature(0);
    }
    void TearDown() override {
        FreeAllTracks(gSongStore);
        // Debug moving is a setting of the heap module, not of the fixture, so it would otherwise
        // carry over into whatever test runs next.
        heapSetDebugMove(false);
    }
};

}  // namespace

TEST_F(SongTest, ResetTracksAreMutedWithNoChannelOrPatch) {
    for (const Track& t : gSong.tracks) {
        EXPECT_EQ(t.flags, kTrackMuted);
        EXPECT_EQ(t.loop, 1);
        EXPECT_EQ(t.channel, -1);
        EXPECT_EQ(t.patch, -1);
        EXPECT_EQ(t.port, 0);
        EXPECT_EQ(t.events.count, 0);
        EXPECT_EQ(t.events.handle, kNoHandle);
        EXPECT_EQ(t.name, nullptr);
    }
    EXPECT_EQ(gSong.soloTrack, -1);
    EXPECT_EQ(gSong.shuttleStop, 0x00FFFFFFu);
    EXPECT_EQ(gSong.tempoRatioSel, 1);
    EXPECT_EQ(gSong.tempoRatios[0], 32);
    EXPECT_EQ(gSong.tempoRatios[2], 128);
}

TEST_F(SongTest, ResetSongStateKeepsTheHighFlagBits) {
    // The store is written through gSongStore and read through gSong. From 0xFF the low four bits
    // are cleared and the high four stay, which leaves 0xF0.
    gSongStore.flags = 0xFF;
    ResetSongState(gSongStore);
    EXPECT_EQ(gSong.flags, 0xF0);
}

TEST_F(SongTest, SelectionCountsFollowTheBits) {
    EXPECT_EQ(SelectAll(true), 256);
    // The result is the state before the call: track 10 was selected, so this is true although the
    // count drops to 255. SetSelected below answers the same way, false on the first call for
    // track 11 and true on the second.
    EXPECT_TRUE(ToggleSelected(10));
    EXPECT_EQ(SelectedCount(), 255);
    // With 255 of 256 tracks selected, inverting leaves just track 10.
    EXPECT_EQ(InvertSelection(), 1);
    EXPECT_TRUE(gSong.tracks[10].flags & kTrackSelected);
    EXPECT_FALSE(SetSelected(11, true));
    EXPECT_TRUE(SetSelected(11, true));  // no change: count stays
    EXPECT_EQ(SelectedCount(), 2);
    // Setting the bit directly bypasses the running count, which would stay at 2 until
    // RecountSelected goes through the flags again.
    gSongStore.tracks[200].flags |= kTrackSelected;  // as loading does
    RecountSelected();
    EXPECT_EQ(SelectedCount(), 3);
}

TEST_F(SongTest, SingleTrackAndTargetRule) {
    // There is a single track when the selection and the current track together name one: {3} with
    // current 3 gives 3, {3} with current 5 gives -1, and an empty selection falls back to the
    // current track.
    struct Case {
        std::vector<int> selected;
        int current;
        int single;
    } cases[] = {{{3, 7}, 3, -1}, {{3}, 3, 3}, {{3}, 5, -1}, {{}, 5, 5}};
    for (const Case& c : cases) {
        SelectAll(false);
        for (int t : c.selected) SetSelected(t, true);
        gCurrentTrack = c.current;
        EXPECT_EQ(SingleTrack(), c.single);
    }
    SelectAll(false);
    SetSelected(3, true);
    gCurrentTrack = 5;
    // A target is a selected track or the current one, so 3 and 5 both qualify while 4 is neither.
    EXPECT_TRUE(TrackIsTarget(3));
    EXPECT_TRUE(TrackIsTarget(5));
    EXPECT_FALSE(TrackIsTarget(4));
}

TEST_F(SongTest, EndTimeIsTheLatestLastEvent) {
    EXPECT_EQ(ComputeEndTime(), 0u);
    // The event's start is what counts. Its last argument, 10, adds nothing, so a song with one
    // event at time 0 ends at 0, just like an empty one.
    InsertEvent(gSongStore.tracks[4].events, 0, MakeEvent(0, 0x90, 60, 64, 10));
    EXPECT_EQ(ComputeEndTime(), 0u);
    InsertEvent(gSongStore.tracks[9].events, 0, MakeEvent(700, 0x90, 60, 64, 10));
    InsertEvent(gSongStore.tracks[200].events, 0, MakeEvent(0xFFFFFF, 0xB0, 7, 100, 0));
    EXPECT_EQ(ComputeEndTime(), 0xFFFFFFu);
    EXPECT_EQ(gSong.endTime, 0xFFFFFFu);
}

TEST_F(SongTest, TrackRangeSpansTheEventsBetweenTwoTimes) {
    Stream& s = gSongStore.tracks[1].events;
    for (uint32_t t : {0u, 100u, 100u, 200u, 300u}) InsertEvent(s, s.count, MakeEvent(t, 0x90, 60, 64, 1));
    uint32_t first, end;
    Event* p;
    // Both times are inclusive, while end is one past the last index. Of 0, 100, 100, 200, 300 the
    // events at indexes 1 to 3 match, giving first 1 and end 4.
    EXPECT_TRUE(TrackRange(1, 100, 200, &first, &end, &p));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(end, 4u);
    EXPECT_EQ(p->Time(), 100u);
    // False means no event falls in the range, either because the range lies after the last event
    // or because the track is empty.
    EXPECT_FALSE(TrackRange(1, 301, 400, &first, &end, &p));
    EXPECT_FALSE(TrackRange(2, 0, 400, &first, &end, &p));
}

TEST_F(SongTest, TrackStringsAreOwnedCopies) {
    Track& t = gSongStore.tracks[0];
    char buf[16] = "Bass";
    ASSERT_TRUE(SetTrackString(&t.name, buf));
    std::strcpy(buf, "xx");
    EXPECT_STREQ(t.name, "Bass");
    // An empty string is stored as a null pointer, so "no name" has one form and callers must
    // expect null.
    ASSERT_TRUE(SetTrackString(&t.name, ""));
    EXPECT_EQ(t.name, nullptr);
    SetTrackString(&t.name2, "Strings");
    FreeTrack(t);
    EXPECT_EQ(t.name2, nullptr);
}

TEST_F(SongTest, ClearSongEmptiesEverything) {
    InsertEvent(gSongStore.tracks[3].events, 0, MakeEvent(5, 0x90, 60, 64, 10));
    SetSelected(3, true);
    gSongStore.from = 10;
    gSongStore.thru = 20;
    gSongStore.now = 30;
    MarkSongModified();
    ASSERT_TRUE(InitTempoMap(gTempoMap, 12000, false));
    // The second tempo and the second meter are there to be lost: at time 1000 they would still be
    // in force if ClearSong had kept them.
    ASSERT_TRUE(InsertTempo(gTempoMap, 480, 9000, false));
    ASSERT_TRUE(InitMeterMap(gMeterMap, 3, 2, false));
    ASSERT_TRUE(SetMeter(gMeterMap, 960, 6, 3, false));
    ClearSong();
    EXPECT_EQ(gTempoMap.count, 1);
    EXPECT_EQ(TempoAt(gTempoMap, 1000), 10000);
    EXPECT_EQ(gMeterMap.count, 1);
    EXPECT_EQ(NumeratorAt(gMeterMap, 1000), 4);
    EXPECT_EQ(gSong.tracks[3].events.count, 0);
    EXPECT_EQ(SelectedCount(), 0);
    EXPECT_EQ(gSong.from, 0u);
    EXPECT_EQ(gSong.thru, 0u);
    EXPECT_EQ(gSong.now, 0u);
    EXPECT_FALSE(gSongModified);
    EXPECT_TRUE(heapCheck());
}

TEST_F(SongTest, PitchNames) {
    // The octave is key / 12 written as '0' plus the number, so octave 10 shows as ':' and 127 is
    // "G :". Keys with bit 0x80 show '?' for the octave: 0x80 + 68 gives 68 % 12 = 8, "G#?". The
    // signature picks the spelling, sharp or flat, of the black keys.
    struct {
        int key;
        int sig;
        const char* name;
    } cases[] = {{60, 0, "C 5"}, {61, 0, "C#5"}, {61, 1, "Db5"}, {0, 0, "C 0"}, {127, 0, "G :"},
                 {120, 2, "C :"}, {70, 3, "Bb5"}, {70, 12, "A#5"}, {0x80 + 3, 0, "D#?"}, {0x80 + 68, 0, "G#?"}};
    for (auto c : cases) {
        SetKeySignature(c.sig);
        EXPECT_STREQ(PitchName(c.key), c.name) << c.key << " " << c.sig;
    }
    SetKeySignature(12);
    SetKeySignature(13);  // ignored
    EXPECT_EQ(gKeySignature, 12);
}

TEST_F(SongTest, ParsePitch) {
    // Accidentals may cross an octave: Cb5 is 60 - 1 = 59. Results outside 0 to 127 are refused,
    // so "A:" (129) and "Cb0" give -1. With any set, '?' stands for 128 plus the pitch class and
    // wraps within it: Cb? is 128 + 11 = 139 and B#? is 128.
    struct {
        const char* text;
        bool any;
        int key;
    } cases[] = {{"C5", false, 60},  {"  c 5", false, 60}, {"C#5", false, 61}, {"Db5", false, 61},
                 {"DB5", false, 61}, {"Cb5", false, 59},   {"B#5", false, 72}, {"G:", false, 127},
                 {"A:", false, -1},  {"Cb0", false, -1},   {"H5", false, -1},  {"C", false, -1},
                 {"C?", false, -1},  {"C?", true, 128},    {"Cb?", true, 139}, {"B#?", true, 128},
                 {"E?", true, 132},  {"", false, -1}};
    for (auto c : cases) EXPECT_EQ(ParsePitch(c.text, c.any), c.key) << c.text;
}

TEST(SongHelpers, TrimWholeNumberAndSevenBitPairs) {
    // The text is trimmed in place, hence arrays and not string literals.
    char a[] = "  hello world \t";
    TrimBlanks(a);
    EXPECT_STREQ(a, "hello world");
    char b[] = "   ";
    TrimBlanks(b);
    EXPECT_STREQ(b, "");
    for (const char* yes : {"0", "-12", "+7", "123"}) EXPECT_TRUE(IsWholeNumber(yes)) << yes;
    for (const char* no : {"", "a1", "1a", "1 2", "--1"}) EXPECT_FALSE(IsWholeNumber(no)) << no;
    uint8_t lo, hi;
    // 8192 is 64 * 128 + 0, so the low seven bits are 0 and the high seven are 64. Joining goes
    // the other way: 127 * 128 + 127 = 16383.
    Split7(8192, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 64);
    EXPECT_EQ(Join7(127, 127), 16383);
}
