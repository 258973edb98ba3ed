// Track menu commands on the target tracks: parameters, names, clone,
// kill, wipe and sort.
#include "core/trackcmd.h"

#include "core/songstore.h"

#include <gtest/gtest.h>

#include "support/capture.h"

namespace {

// Runs each track command directly on the song and checks the tracks, flags and reports it leaves
// behind. Tests prepare tracks through gSongStore and read the outcome through gSong, which shows
// the same records. The commands that work on targets act on the selected tracks plus
// gCurrentTrack, so a test with no selection exercises the current track alone. The fixture resets
// the tracks and the current track before each test, and a reset track starts muted, unnamed and
// without events.
class TrackCmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A new heap of 16384 bytes for each test, small enough for the clone test to fill it
        // completely.
        FreshHeap(1 << 14, true);
        ResetAllTracks(gSongStore);
        gCurrentTrack = 0;
    }
    void TearDown() override {
        FreeAllTracks(gSongStore);
        heapSetDebugMove(false);
    }
    // Appends n events at times 0, 10, 20 and so on, so n events end at time (n - 1) * 10.
    // Inserting at s.count keeps them in time order.
    void AddEvents(int track, int n) {
        Stream& s = gSongStore.tracks[track].events;
        for (int i = 0; i < n; ++i) InsertEvent(s, s.count, MakeEvent(uint32_t(i * 10), 0x90, 60, 64, 5));
    }
    // As a member it is constructed before SetUp, so it is in place for the whole test. A report
    // is matched as its parts joined by "|".
    ReportCapture cap;
};

}  // namespace

TEST_F(TrackCmdTest, PortGoesToSelectedAndCurrentTracks) {
    SetSelected(2, true);
    SetSelected(6, true);
    gCurrentTrack = 0;
    // Ports are entered from 1 and stored from 0, so the answer 5 is kept as 4. Track 0 changes
    // without being selected because it is current.
    SetTargetsParam(kParamPort, 5);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(gSong.tracks[i].port, (i == 0 || i == 2 || i == 6) ? 4 : 0) << i;
    EXPECT_TRUE(gSongModified);
}

TEST_F(TrackCmdTest, ParameterAnswersAreStoredAsTheTrackKeepsThem) {
    // Only the channel is converted: 16 becomes 15, and 0, meaning no forced channel, becomes -1.
    // The other rows are stored as given, including the negative limits.
    struct {
        TrackParam p;
        int answer;
        int stored;
    } cases[] = {{kParamChannel, 0, -1}, {kParamChannel, 16, 15}, {kParamLoop, 9999, 9999},
                 {kParamKeyPlus, -127, -127}, {kParamOffset, -32767, -32767}, {kParamPatch, -1, -1}};
    for (auto c : cases) {
        SetTargetsParam(c.p, c.answer);
        const Track& t = gSong.tracks[0];
        // The last branch reads the patch for any parameter not named before it, so a row with a
        // new parameter needs its own branch here.
        int got = c.p == kParamChannel ? t.channel : c.p == kParamLoop ? t.loop : c.p == kParamKeyPlus ? t.keyPlus
                  : c.p == kParamOffset ? t.offset : t.patch;
        EXPECT_EQ(got, c.stored);
    }
}

TEST_F(TrackCmdTest, NamesAreTrimmedAndEmptyClears) {
    SetTargetsName(false, "  Lead  ");
    EXPECT_STREQ(gSong.tracks[0].name, "Lead");
    SetTargetsName(true, "Synth");
    EXPECT_STREQ(gSong.tracks[0].name2, "Synth");
    // A name of blanks alone is trimmed to nothing and stored as a null pointer, not as an empty
    // string.
    SetTargetsName(false, "   ");
    EXPECT_EQ(gSong.tracks[0].name, nullptr);
}

TEST_F(TrackCmdTest, MuteAndArchiveToggle) {
    // A reset track is muted, so the first toggle makes it play. Track 1 is not a target and stays
    // muted.
    ToggleTargetsMuted();
    EXPECT_FALSE(gSong.tracks[0].flags & kTrackMuted);
    ToggleTargetsArchived();
    EXPECT_TRUE(gSong.tracks[0].flags & kTrackArchived);
    EXPECT_TRUE(gSong.tracks[1].flags & kTrackMuted);
}

TEST_F(TrackCmdTest, CloneProposesTheFirstEmptyTrackAfterTheSource) {
    AddEvents(0, 3);
    AddEvents(1, 1);
    AddEvents(2, 1);
    EXPECT_EQ(ProposeCloneDest(0), 3);
    // With events in every track there is no free destination, and the source's own number comes
    // back.
    for (int i = 0; i < kTracks; ++i)
        if (gSong.tracks[i].events.count == 0) AddEvents(i, 1);
    EXPECT_EQ(ProposeCloneDest(0), 0);
}

TEST_F(TrackCmdTest, CloneCopiesEventsAndParameters) {
    AddEvents(0, 3);
    Track& s = gSongStore.tracks[0];
    SetTrackString(&s.name, "Drums");
    s.port = 3;
    s.flags = kTrackArchived | kTrackBit3;
    // Selection and the loop chunk bit belong to the destination and survive the clone. The other
    // flags come from the source, so track 5 also loses the mute it had from the reset.
    gSongStore.tracks[5].flags |= kTrackSelected | kTrackLoopChunk;
    ASSERT_TRUE(CloneTrack(0, 5, true, true));
    const Track& d = gSong.tracks[5];
    EXPECT_EQ(d.events.count, 3);
    // The copy must own its event block and its name: with a shared one, freeing either track
    // would leave the other with a dangling reference.
    EXPECT_NE(d.events.handle, s.events.handle);
    EXPECT_STREQ(d.name, "Drums");
    EXPECT_NE(d.name, s.name);
    EXPECT_EQ(d.port, 3);
    EXPECT_EQ(d.flags, kTrackArchived | kTrackBit3 | kTrackSelected | kTrackLoopChunk);
}

TEST_F(TrackCmdTest, CloneErrorsLeaveTheDestinationAlone) {
    AddEvents(0, 2);
    AddEvents(1, 4);
    EXPECT_FALSE(CloneTrack(0, 1, true, true));
    EXPECT_TRUE(cap.saw("ERROR|Cannot clone events to non-empty track|(We're cloning, not gene-splicing!)"));
    EXPECT_EQ(gSong.tracks[1].events.count, 4);
    // Only parameters onto a track with events keeps its events.
    SetTrackString(&gSongStore.tracks[0].name, "Src");
    EXPECT_TRUE(CloneTrack(0, 1, false, true));
    EXPECT_EQ(gSong.tracks[1].events.count, 4);
    EXPECT_STREQ(gSong.tracks[1].name, "Src");
    // No room for the copy.
    heapSetDebugMove(false);
    // Large blocks use up most of the heap quickly. The zero-size requests then go on until even
    // those fail, which leaves no room for the two events.
    while (allocHandle(4096) != kNoHandle) {}
    while (allocHandle(0) != kNoHandle) {}
    EXPECT_FALSE(CloneTrack(0, 9, true, false));
    EXPECT_TRUE(cap.saw("ERROR|Insufficient memory|Track not cloned"));
    EXPECT_EQ(gSong.tracks[9].events.count, 0);
}

TEST_F(TrackCmdTest, KillWithNoSelectionKillsOnlyTheCurrentTrack) {
    AddEvents(4, 2);
    AddEvents(5, 2);
    SetTrackString(&gSongStore.tracks[4].name, "x");
    gCurrentTrack = 4;
    KillTargets();
    EXPECT_EQ(gSong.tracks[4].events.count, 0);
    EXPECT_EQ(gSong.tracks[4].name, nullptr);
    EXPECT_EQ(gSong.tracks[5].events.count, 2);
    // The end time is worked out again from what remains: the second event of track 5 starts at
    // 10, and the 5 passed last to MakeEvent is not added.
    EXPECT_EQ(gSong.endTime, 10u);
}

TEST_F(TrackCmdTest, KillLowersTheSelectedCountAndWipeKeepsParameters) {
    AddEvents(1, 2);
    AddEvents(2, 2);
    SetSelected(1, true);
    SetSelected(2, true);
    gSongStore.tracks[2].port = 7;
    gCurrentTrack = 2;
    // Wiping removes only the events, so the port and the selection stay. The kill that follows
    // resets the whole record, and the count drops from 2 to 0 even though track 2 is both
    // selected and current.
    WipeTargets();
    EXPECT_EQ(gSong.tracks[2].events.count, 0);
    EXPECT_EQ(gSong.tracks[2].port, 7);
    EXPECT_EQ(SelectedCount(), 2);
    KillTargets();
    EXPECT_EQ(SelectedCount(), 0);
    EXPECT_EQ(gSong.tracks[2].port, 0);
}

TEST_F(TrackCmdTest, SortOrders) {
    AddEvents(10, 3);
    AddEvents(20, 1);
    // Ascending order puts the empty tracks first, so the tracks with 1 and 3 events land in the
    // last two places, 254 and 255.
    SortTracks(kSortEvents, false);
    EXPECT_EQ(gSong.tracks[254].events.count, 1);
    EXPECT_EQ(gSong.tracks[255].events.count, 3);
    EXPECT_EQ(gSong.tracks[0].events.count, 0);
    SortTracks(kSortEvents, true);
    EXPECT_EQ(gSong.tracks[0].events.count, 3);

    SetTrackString(&gSongStore.tracks[100].name, "b");
    SetTrackString(&gSongStore.tracks[200].name, "a");
    SetTrackString(&gSongStore.tracks[50].name, "ab");
    // Unnamed tracks go behind the named ones even in ascending order.
    SortTracks(kSortName, false);
    EXPECT_STREQ(gSong.tracks[0].name, "a");
    EXPECT_STREQ(gSong.tracks[1].name, "ab");
    EXPECT_STREQ(gSong.tracks[2].name, "b");
    EXPECT_EQ(gSong.tracks[3].name, nullptr);

    for (Track& t : gSongStore.tracks) t.channel = -1;
    gSongStore.tracks[7].channel = 15;
    gSongStore.tracks[9].channel = 0;
    // Channel -1 sorts after 15 although it is the smaller number, so tracks without a forced
    // channel come last.
    SortTracks(kSortChannel, false);
    EXPECT_EQ(gSong.tracks[0].channel, 0);
    EXPECT_EQ(gSong.tracks[1].channel, 15);
    EXPECT_EQ(gSong.tracks[2].channel, -1);

    SetSelected(200, true);
    // Selected tracks come to the front, and the selection travels with the record.
    SortTracks(kSortSelected, false);
    EXPECT_TRUE(gSong.tracks[0].flags & kTrackSelected);
    EXPECT_EQ(SelectedCount(), 1);
}

// Solo, insert and delete are track commands that any caller (a menu, a
// macro, a program) can run without the track view: each keeps the song's
// modified flag and leaves its status requests for the idle pass.
TEST_F(TrackCmdTest, SoloFromAnyCallerSavesTheMutesAndAsksForTheSoloMark) {
    for (int t : {1, 8}) gSongStore.tracks[t].flags &= uint8_t(~kTrackMuted);
    gSongModified = false;
    gStatusDirty = StatusItems::None;
    EndSolo();  // none in force: nothing to end
    EXPECT_FALSE(gSongModified);
    EXPECT_EQ(gStatusDirty, StatusItems::None);
    SoloTrack(3);
    // A second solo on top of the first must not save the first one's mutes as the originals. The
    // check after EndSolo proves this: tracks 1 and 8 play again, not 3.
    SoloTrack(5);
    EXPECT_EQ(gSong.soloTrack, 5);
    for (int i = 0; i < 10; ++i) EXPECT_EQ((gSong.tracks[i].flags & kTrackMuted) == 0, i == 5) << i;
    EXPECT_TRUE(gSongModified);
    EXPECT_TRUE(Has(gStatusDirty, StatusItems::Solo));
    EXPECT_TRUE(Has(gStatusDirty, StatusItems::Changed));
    // Cleared so that the Solo request found below can only come from EndSolo.
    gStatusDirty = StatusItems::None;
    EndSolo();
    EXPECT_EQ(gSong.soloTrack, -1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ((gSong.tracks[i].flags & kTrackMuted) == 0, i == 1 || i == 8) << i;
    EXPECT_TRUE(Has(gStatusDirty, StatusItems::Solo));
}

TEST_F(TrackCmdTest, InsertAndDeleteMoveWholeRecords) {
    AddEvents(2, 3);
    SetTrackString(&gSongStore.tracks[2].name, "Two");
    gSongStore.tracks[3].port = 6;
    gSongModified = false;
    ASSERT_TRUE(InsertTrack(2));
    EXPECT_FALSE(TrackHasContents(gSong.tracks[2]));
    EXPECT_STREQ(gSong.tracks[3].name, "Two");
    EXPECT_EQ(gSong.tracks[3].events.count, 3);
    EXPECT_EQ(gSong.tracks[4].port, 6);
    EXPECT_TRUE(gSongModified);
    // A last track that holds something refuses, and nothing moves.
    SetTrackString(&gSongStore.tracks[255].name2, "end");
    gSongModified = false;
    EXPECT_FALSE(InsertTrack(0));
    EXPECT_STREQ(gSong.tracks[3].name, "Two");
    EXPECT_FALSE(gSongModified);
    SetTrackString(&gSongStore.tracks[255].name2, nullptr);

    gStatusDirty = StatusItems::None;
    gSongStore.endTime = 20;
    // Track 4 moves up with its port 6. The deleted track held the only events, so the end time
    // falls from 20 to 0.
    DeleteTrack(3);
    EXPECT_EQ(gSong.tracks[3].port, 6);
    EXPECT_EQ(gSong.tracks[3].name, nullptr);
    EXPECT_EQ(gSong.endTime, 0u);
    // Its events left the song: the event counts are asked for.
    EXPECT_TRUE(Has(gStatusDirty, StatusItems::Counts));
    EXPECT_TRUE(cap.reports().empty());
}

TEST_F(TrackCmdTest, CommandsThatMoveEventsAskForTheEventCounts) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*run)();
        bool counts;
    };
    const Case cases[] = {
        {"clone events", [] { CloneTrack(0, 5, true, false); }, true},
        {"clone parameters", [] { CloneTrack(0, 5, false, true); }, false},
        {"kill", [] { KillTargets(); }, true},
        {"wipe", [] { WipeTargets(); }, true},
        {"delete", [] { DeleteTrack(0); }, true},
        {"port", [] { SetTargetsParam(kParamPort, 3); }, false},
    };
    for (const Case& c : cases) {
        FreeAllTracks(gSongStore);
        AddEvents(0, 2);
        gCurrentTrack = 0;
        // The flags are cleared after the events are added, so whatever is set later comes from
        // the command itself.
        gSongModified = false;
        gStatusDirty = StatusItems::None;
        c.run();
        EXPECT_TRUE(gSongModified) << c.name;
        EXPECT_TRUE(Has(gStatusDirty, StatusItems::Changed)) << c.name;
        // Compared both ways: a command that moves no events must not ask for the counts.
        EXPECT_EQ(Has(gStatusDirty, StatusItems::Counts), c.counts) << c.name;
    }
}
