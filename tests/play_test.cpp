// Playback on the loop driver and the step timer: what the play routine
// sends at which tick, the note-off queue, loops and offsets, tempo and
// meter changes at play time, the start and stop rules, the song position
// and controller sends, the search-back and chase mode.
//
// The step period is 5 ms, one tick at 100 BPM and Timebase 120, so each
// step of the timer is one tick and every message is tagged with the tick
// the play routine sent it at.
#include "realtime/play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "drivers/posixdrv.h"
#include "kernelrig.h"
#include "realtime/kernel.h"
#include "realtime/settings.h"
#include "realtime/transport.h"
#include "support/capture.h"
#include "support/screenfix.h"
#include "support/songfix.h"

namespace {

using Lines = std::vector<std::string>;

// The channel is ORed into the low four bits of the status, so it must be 0 to 15, and the length
// in ticks travels in the event's last field: Note(0, 60, 100, 1, 7) has status 97 and its end due
// at tick 1.
Event Note(uint32_t t, int key, int vel, int dur, int ch = 0) { return MakeEvent(t, uint8_t(0x90 | ch), uint8_t(key), uint8_t(vel), uint16_t(dur)); }
Event Ctl(uint32_t t, int cc, int v, int ch = 0) { return MakeEvent(t, uint8_t(0xB0 | ch), uint8_t(cc), uint8_t(v), 0); }
Event Patch(uint32_t t, int p, int ch = 0) { return MakeEvent(t, uint8_t(0xC0 | ch), uint8_t(p), 0, 0); }
// The low seven bits come first, as on the wire: Wheel(60, 0, 50) is expected back as E0 00 32.
Event Wheel(uint32_t t, int lo, int hi, int ch = 0) { return MakeEvent(t, uint8_t(0xE0 | ch), uint8_t(lo), uint8_t(hi), 0); }

// Replaces the events and clears the mute bit but sets no other track value, so key, velocity,
// loop or offset are the caller's to set. A failed ASSERT here returns from Put and not from the
// calling test.
void Put(int track, const std::vector<Event>& events) {
    Stream& s = gSongStore.tracks[track].events;
    Event* p = AllocStream(s, uint32_t(events.size()));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < events.size(); ++i) p[i] = events[i];
    gSongStore.tracks[track].flags &= uint8_t(~kTrackMuted);   // a new song's tracks start muted
    // The start rules compare Now with the song end, so the end has to be worked out again
    // whenever the events change.
    ComputeEndTime();
}

// Fixture for playback on a stepped kernel. PlayTick is hooked into the rig, a test moves time
// with Advance, and what was sent is drained from the rig's log and compared as text.
class Play : public ::testing::Test {
protected:
    void SetUp() override {
        FreshSong();
        OpenHeadlessScreen();
        rig = std::make_unique<KernelRig>(2, 2, 5000);
        ASSERT_TRUE(rig->installed());
        // The rig calls this with the elapsed ticks, and PlayTick's result goes back through
        // playAnswer. The lambda holds the fixture's this pointer, so the rig must be gone before
        // the fixture is.
        rig->onPlay = [this](uint16_t elapsed, bool playing) { rig->playAnswer = PlayTick(elapsed, playing); };
        KernelSetSyncOut(false);
        // These are globals that outlive the fixture, so each test sets them again rather than
        // inherit what the test before it left.
        gStartup.interfacePresent = true;
        gStartup.noteOffAsNoteOff = false;
        gSettings.sendSpp = false;
        gPositionChanged = false;
        // Drops whatever the setup put in the log, so the first Take of a test sees that test's
        // messages alone.
        rig->Take();
    }
    void TearDown() override {
        // Playback stops while the rig and the song still exist, since stopping needs both. The
        // check is there because StopPlay with playback off files an INTERNAL report.
        if (Playing()) StopPlay(false);
        rig.reset();
        gStartup.interfacePresent = false;
        gStartup.noteOffAsNoteOff = false;
        CloseHeadlessScreen();
        DropSong();
    }
    // What the start itself sent, then each message of the next ticks as
    // "tick port:bytes".
    Lines Start(uint32_t now) {
        // StartPlay takes its start from Now, so Now is set first. The returned lines were sent by
        // the start itself, before a timer step has run.
        gSongStore.now = now;
        EXPECT_TRUE(StartPlay(false));
        return Tagged();
    }
    // The first step after a start plays the start tick itself, so Run(n) after Start(s) covers
    // ticks s to s + n - 1: Run(4) from 0 reaches tick 3.
    Lines Run(int ticks) {
        Lines out;
        for (int i = 0; i < ticks; ++i) {
            // One step, then a drain. Tagged reads the position when it drains, so draining after
            // several steps would give all their messages the last tick.
            rig->Advance(1);
            for (const std::string& l : Tagged()) out.push_back(l);
        }
        return out;
    }
    Lines Tagged() {
        Lines out;
        for (const LogLine& l : rig->Take()) out.push_back(std::to_string(PlayPosition()) + " " + std::to_string(l.port) + ":" + l.bytes);
        return out;
    }
    std::unique_ptr<KernelRig> rig;
};

}  // namespace

TEST_F(Play, NotesAndTheirEnds) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        int ticks;
        Lines want;
    };
    // An end is due at time plus length. In the third row 0+9, 1+3 and 2+1 give 9, 4 and 3, so the
    // last note queued ends first. In the second row both the end and the new note fall on tick
    // 10; sent the other way round, the end would cut off the note just begun.
    const Case cases[] = {
        {"Dur 0: the note-off follows at once", {Note(2, 60, 100, 0)}, 4, {"2 0:90 3C 64", "2 0:90 3C 00"}},
        {"a note-off due with a note-on of the same key goes out first",
         {Note(0, 60, 100, 10), Note(10, 60, 90, 5)},
         20,
         {"0 0:90 3C 64", "10 0:90 3C 00", "10 0:90 3C 5A", "15 0:90 3C 00"}},
        {"note-offs leave in time order, not in the order queued",
         {Note(0, 60, 100, 9), Note(1, 62, 100, 3), Note(2, 64, 100, 1)},
         12,
         {"0 0:90 3C 64", "1 0:90 3E 64", "2 0:90 40 64", "3 0:90 40 00", "4 0:90 3E 00", "9 0:90 3C 00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share track 0, so the events of the row before are released first.
        FreeTrack(gSongStore.tracks[0]);
        Put(0, c.events);
        Start(0);
        EXPECT_EQ(Run(c.ticks), c.want);
        StopPlay(false);
        // Discards what the stop sent, which would otherwise be tagged into the next row's result.
        rig->Take();
    }
}

TEST_F(Play, TheNoteOverAFullQueueEndsAtOnce) {
    // 255 notes held, then a 256th at tick 1.
    std::vector<Event> events;
    // Keys run 0 to 127 on channel 0, then 0 to 126 on channel 1, so no two of the 255 notes share
    // a key and channel and each needs its own queue entry.
    for (int i = 0; i < 255; ++i) events.push_back(Note(0, i % 128, 100, 50, i / 128));
    // With 255 ends waiting there is no entry for this one. Its end goes out at tick 1 along with
    // the note, not at 1 + 50 = 51; channel 5 makes it easy to tell apart.
    events.push_back(Note(1, 100, 100, 50, 5));
    Put(0, events);
    Start(0);
    Lines first = Run(1);
    EXPECT_EQ(first.size(), 255u);
    EXPECT_EQ(QueuedNoteOffs(), 255);
    EXPECT_EQ(Run(1), (Lines{"1 0:95 64 64", "1 0:95 64 00"}));
    // Two ticks are already played, so this covers ticks 2 to 51 and takes in tick 50, where all
    // the held notes end.
    Lines ends = Run(50);
    EXPECT_EQ(ends.size(), 255u);
    EXPECT_EQ(ends.front(), "50 0:90 00 00") << "the others end at their own time";
    EXPECT_EQ(QueuedNoteOffs(), 0);
}

TEST_F(Play, TrackValuesShapeWhatIsSent) {
    struct Case {
        const char* what;
        // A channel of -1 keeps the event's own channel; 0 or more replaces it.
        int keyPlus, velPlus, channel, port;
        bool trueOff;
        Event e;
        Lines want;
    };
    // Folding moves by octaves: 120 + 10 = 130 becomes 118 (76 hex), and 5 - 10 = -5 becomes 7.
    // Velocity is clamped instead, 150 to 127 and -40 to 1; the floor is 1 because a note-on with
    // velocity 0 means note-off. Port 3 on a rig of 2 output ports is port 1. The end must carry
    // the same shifted key, channel and port as its note, or that note would hang.
    const Case cases[] = {
        {"Key+ past the top folds into the last octave", 10, 0, -1, 0, false, Note(0, 120, 80, 1),
         {"0 0:90 76 50", "1 0:90 76 00"}},
        {"Key+ below 0 folds into the first octave", -10, 0, -1, 0, false, Note(0, 5, 80, 1),
         {"0 0:90 07 50", "1 0:90 07 00"}},
        {"Vel+ is held at 127", 0, 50, -1, 0, false, Note(0, 60, 100, 1), {"0 0:90 3C 7F", "1 0:90 3C 00"}},
        {"Vel+ is held at 1", 0, -50, -1, 0, false, Note(0, 60, 10, 1), {"0 0:90 3C 01", "1 0:90 3C 00"}},
        {"the forced channel and the port modulo the ports", 0, 0, 3, 3, false, Note(0, 60, 100, 1, 7),
         {"0 1:93 3C 64", "1 1:93 3C 00"}},
        {"true note-off mode", 0, 0, -1, 0, true, Note(0, 60, 100, 1), {"0 0:90 3C 64", "1 0:80 3C 40"}},
        {"controllers keep their bytes under Key+ and Vel+", 12, 20, -1, 0, false, Ctl(0, 7, 99),
         {"0 0:B0 07 63"}},
        {"key aftertouch takes Key+", 12, 0, -1, 0, false, MakeEvent(0, 0xA0, 60, 33, 0), {"0 0:A0 48 21"}},
        {"a patch is one data byte", 0, 0, -1, 0, false, Patch(0, 9), {"0 0:C0 09"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track& t = gSongStore.tracks[0];
        FreeTrack(t);
        Put(0, {c.e});
        t.keyPlus = int8_t(c.keyPlus);
        t.velPlus = int8_t(c.velPlus);
        t.channel = int8_t(c.channel);
        t.port = uint8_t(c.port);
        gStartup.noteOffAsNoteOff = c.trueOff;
        Start(0);
        // Ticks 0 to 3 hold the message at 0 and the end at 1, and would also show anything sent
        // in excess.
        EXPECT_EQ(Run(4), c.want);
        StopPlay(false);
        rig->Take();
    }
}

TEST_F(Play, MutedTracksAndPatchesAtTheStart) {
    Put(0, {Note(0, 60, 100, 1, 2)});
    Put(1, {Note(0, 62, 100, 1)});
    gSongStore.tracks[0].patch = 5;        // sent on the first event's channel
    gSongStore.tracks[1].patch = 6;
    // The mute takes out both the note and the patch of this track: neither C0 06 nor a 90 line is
    // expected below.
    gSongStore.tracks[1].flags |= kTrackMuted;
    gSongStore.tracks[2].patch = 7;        // empty, with a forced channel
    gSongStore.tracks[2].channel = 4;
    // Put is not called for this track, so its starting mute has to be cleared by hand.
    gSongStore.tracks[2].flags = 0;
    Lines start = Start(0);
    // Patches leave during StartPlay, ahead of the first step, so an instrument is chosen before
    // its first note sounds.
    EXPECT_EQ(start, (Lines{"0 0:C2 05", "0 0:C4 07"}));
    EXPECT_EQ(Run(3), (Lines{"0 0:92 3C 64", "1 0:92 3C 00"}));
}

TEST_F(Play, LoopsAndOffsets) {
    struct Case {
        const char* what;
        int loop, offset;
        uint32_t start;
        std::vector<Event> events;
        int ticks;
        Lines want;
    };
    // A pass begins at 0, 960 and 1920. Start 1440 is 480 into the second, so its note at 480
    // sounds at once and the third pass adds 1920 and 1920 + 480 = 2400. With offset -30 the note
    // at 10 would fall at -20 and is lost, while the one at 100 moves to 70.
    const Case cases[] = {
        // Two measures (960 ticks) played three times, started at measure 4:
        // the second pass at its measure 2, then the whole third pass.
        {"Loop 3 started at measure 4", 3, 0, 1440, {Note(0, 60, 100, 1), Note(480, 62, 100, 1)}, 1500,
         {"1440 0:90 3E 64", "1441 0:90 3E 00", "1920 0:90 3C 64", "1921 0:90 3C 00", "2400 0:90 3E 64",
          "2401 0:90 3E 00"}},
        {"a positive offset plays later", 1, 30, 0, {Note(0, 60, 100, 1)}, 40, {"30 0:90 3C 64", "31 0:90 3C 00"}},
        {"a negative offset plays earlier; what it puts before 0 is not played", 1, -30, 0,
         {Note(10, 60, 100, 1), Note(100, 62, 100, 1)}, 80, {"70 0:90 3E 64", "71 0:90 3E 00"}},
    };
    gConfig.rewindAtEnd = false;   // the loop plays past the song end
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track& t = gSongStore.tracks[0];
        FreeTrack(t);
        Put(0, c.events);
        t.loop = int16_t(c.loop);
        t.offset = int16_t(c.offset);
        Start(c.start);
        EXPECT_EQ(Run(c.ticks), c.want);
        // The ticks run past the last pass, so the play routine must by now have reported that
        // nothing is left, even though playback is still on until StopPlay.
        EXPECT_TRUE(PlayFinished());
        StopPlay(false);
        rig->Take();
    }
}

TEST_F(Play, AListLeavesOutWhatHasNothingLeft) {
    Put(0, {Note(0, 60, 100, 1), Note(480, 62, 100, 1)});
    gSongStore.tracks[0].loop = 3;               // 3 × 960 ticks
    Put(1, {Note(0, 64, 100, 1)});
    gSongStore.tracks[2].patch = 3;              // empty with a patch: kept for the patch
    gSongStore.tracks[2].flags |= kTrackMuted;   // ... unless muted
    gSongStore.tracks[3].patch = 3;
    gSongStore.tracks[3].flags = 0;
    Put(4, {Note(0, 64, 100, 1)});
    // Put has unmuted this track, so the archived flag alone must keep it out of the list.
    gSongStore.tracks[4].flags |= kTrackArchived;
    PlayList list;
    BuildPlayList(list, 2880);
    // An ASSERT, because the lines below read slots 0 and 1. At 2880 the three passes of track 0
    // are used up (3 x 960), which leaves tracks 1 and 3.
    ASSERT_EQ(list.slotCount, 2);
    EXPECT_EQ(list.slots[0].track, 1) << "a loop whose passes are all done is left out";
    EXPECT_EQ(list.slots[0].index, 1) << "past its last event";
    EXPECT_EQ(list.slots[1].track, 3);
    BuildPlayList(list, 1440);
    EXPECT_EQ(list.slots[0].track, 0);
    // 1440 is one whole pass of 960 plus 480. Hence one loop done, an offset of 960, and index 1,
    // the note at 480 that is due right at the start and so not yet passed.
    EXPECT_EQ(list.slots[0].loopsDone, 1);
    EXPECT_EQ(list.slots[0].loopOffset, 960u);
    EXPECT_EQ(list.slots[0].index, 1);
}

TEST_F(Play, TempoAndMeterChangesApplyAsTheyArePlayed) {
    // Tempo is held in hundredths of a BPM: 12000 is 120.00, and the 10000 expected before the
    // change is 100.00.
    ASSERT_TRUE(InsertTempo(gTempoMap, 10, 12000, false));
    ASSERT_TRUE(SetMeter(gMeterMap, 480, 3, 2, false));
    Put(0, {Note(0, 60, 100, 1), Note(600, 62, 100, 1)});
    Start(0);
    // Plays ticks 0 to 4, well before both changes, to show that the maps are not applied ahead of
    // time.
    Run(5);
    EXPECT_EQ(KernelTempo(), 10000);
    EXPECT_EQ(KernelBeatsPerMeasure(), 4);
    (void)TakePlayRefresh();
    // At 120 BPM a tick is 4167 us: from tick 10 on, a step is no longer a tick.
    while (PlayPosition() < 10) rig->Advance(1);
    EXPECT_EQ(PlayPosition(), 10u) << "the play routine is called at the change";
    EXPECT_EQ(KernelTempo(), 12000);
    // The flag was taken once before tick 10, so finding it set here comes from the tempo change.
    EXPECT_TRUE(TakePlayRefresh());
    while (PlayPosition() < 480) rig->Advance(1);
    EXPECT_EQ(PlayPosition(), 480u);
    EXPECT_EQ(KernelBeatsPerMeasure(), 3);
    EXPECT_EQ(KernelClocksPerBeat(), 24);
}

TEST_F(Play, TheStartRules) {
    Put(0, {Note(0, 60, 100, 1), Note(480, 62, 100, 1)});
    struct Case {
        const char* what;
        bool rewindAtEnd;
        uint32_t now;
        const char* first;   // first message, or null for none
    };
    // The song end is the time of the last event without its length, here 480. A start at 480
    // therefore still has that note to play, and only a start beyond it, such as 600, finds
    // nothing.
    const Case cases[] = {
        {"at the end with RewindAtEnd: from 0", true, 480, "0 0:90 3C 64"},
        {"past the end with RewindAtEnd: from 0", true, 600, "0 0:90 3C 64"},
        {"at the end without RewindAtEnd: the last note", false, 480, "480 0:90 3E 64"},
        {"past the end without RewindAtEnd: nothing", false, 600, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gConfig.rewindAtEnd = c.rewindAtEnd;
        Start(c.now);
        Lines got = Run(3);
        if (c.first) {
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got[0], c.first);
        } else {
            EXPECT_TRUE(got.empty());
            EXPECT_TRUE(PlayFinished());
        }
        StopPlay(false);
        rig->Take();
    }
}

TEST_F(Play, TheIdleChecksStopAndAutoShuttleMovesNow) {
    Put(0, {Note(0, 60, 100, 1), Note(100, 62, 100, 1)});
    struct Case {
        const char* what;
        uint8_t flags;
        uint32_t rewind, stop;
        uint32_t wantNow;
        bool playingAgain;
    };
    // The stop time 16777215 lies far past the last event, so in those rows the end of the song
    // triggers the rewind. The first row ends at 101 because the note at 100 lasts one tick.
    const Case cases[] = {
        {"the end of the song stops, Now stays there", 0, 0, 0, 101, false},
        {"auto-rewind goes to the rewind time", kShuttleRewinds, 50, 16777215, 50, false},
        {"auto-stop stops at the stop time", kShuttleStops, 0, 60, 60, false},
        {"loop with auto-rewind plays again from the rewind time", kShuttleRewinds | kShuttleRestarts, 20, 16777215,
         20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gSongStore.flags = c.flags;
        gSongStore.shuttleRewind = c.rewind;
        gSongStore.shuttleStop = c.stop;
        Start(0);
        // The limit of 200 steps turns a stop that fails to come into a failed check instead of an
        // endless loop.
        for (int i = 0; i < 200 && Playing() && gSong.now < 101; ++i) {
            rig->Advance(1);
            // The stop and rewind decisions are made in the idle pass, not in the play routine, so
            // each timer step is followed by one.
            PlaybackIdle();
            if (c.playingAgain && gSong.now == c.rewind) break;
        }
        EXPECT_EQ(gSong.now, c.wantNow);
        EXPECT_EQ(Playing(), c.playingAgain);
        if (c.playingAgain) {
            rig->Take();
            Lines again = Run(100);
            ASSERT_FALSE(again.empty());
            EXPECT_EQ(again[0], "100 0:90 3E 64") << "the second pass starts at the rewind time";
        }
        // The looping row is still playing here and the others have stopped; stopping those again
        // would be refused with a report.
        if (Playing()) StopPlay(false);
        gSongStore.flags = 0;
        rig->Take();
    }
}

TEST_F(Play, StartAndStopRefuseTwiceAndTheBlocksStayLockedMeanwhile) {
    Put(0, {Note(0, 60, 100, 1), Note(100, 62, 100, 1)});
    ReportCapture reports;
    Start(0);
    // The play routine works on the event, tempo and meter blocks between foreground calls, so
    // each is held by one lock that keeps it from moving while playback is on.
    EXPECT_EQ(heapLockCount(gSong.tracks[0].events.handle), 1);
    EXPECT_EQ(heapLockCount(gTempoMap.handle), 1);
    EXPECT_EQ(heapLockCount(gMeterMap.handle), 1);
    EXPECT_FALSE(StartPlay(false));
    EXPECT_TRUE(reports.saw("INTERNAL|Playback already is ON|record"));
    StopPlay(false);
    // One stop brings the count to 0 although StartPlay was called twice, so the refused start
    // must not have taken a second lock.
    EXPECT_EQ(heapLockCount(gSong.tracks[0].events.handle), 0);
    EXPECT_EQ(heapLockCount(gTempoMap.handle), 0);
    StopPlay(false);
    EXPECT_TRUE(reports.saw("INTERNAL|Playback already is OFF|record"));
    // One report for each refusal and none from the start and stop that worked.
    EXPECT_EQ(reports.reports().size(), 2u);
}

TEST_F(Play, SongPositionAndZeroControllers) {
    gSettings.sendSpp = true;
    gSongStore.now = 500;   // a sixteenth is 30 ticks: position 16, Now 480
    // With true, Now itself moves down to the sixteenth that was sent: 500 / 30 is 16, and 16 x 30
    // = 480. With false, below, Now keeps its 6007.
    SendSongPosition(true);
    EXPECT_EQ(gSong.now, 480u);
    EXPECT_EQ(rig->TakeText(), (Lines{"0:F2 10 00", "1:F2 10 00"}));
    gSongStore.now = 30 * 200 + 7;   // position 200: two 7-bit halves
    SendSongPosition(false);
    EXPECT_EQ(gSong.now, 6007u);
    // The low seven bits go first: 200 = 1 x 128 + 72, which is 48 01 in hex.
    EXPECT_EQ(rig->TakeText(), (Lines{"0:F2 48 01", "1:F2 48 01"}));
    gSettings.clockSource = kClockMidi;   // the clock master has the position
    SendSongPosition(true);
    EXPECT_TRUE(rig->TakeText().empty());
    // SetUp does not set the clock source, so it is put back here.
    gSettings.clockSource = kClockInternal;

    ZeroControllers();
    Lines port0 = rig->TakePort(0);
    // Four messages for each of 16 channels: wheel to its centre (00 40), modulation 0, sustain
    // pedal 0 and reset all controllers (79 hex). Index 63 is thus the last message of the last
    // channel.
    ASSERT_EQ(port0.size(), 64u);
    EXPECT_EQ(port0[0], "E0 00 40");
    EXPECT_EQ(port0[1], "B0 01 00");
    EXPECT_EQ(port0[2], "B0 40 00");
    EXPECT_EQ(port0[3], "B0 79 00");
    EXPECT_EQ(port0[63], "BF 79 00");
}

TEST_F(Play, SearchBackSendsTheLatestValuesBeforeTheStart) {
    gSettings.chase = true;
    // For a start at 150 the values at 50, 60 and 100 count and the controller at 200 does not. Of
    // the two patches at tick 100, the one that stands first in the track is expected, 02.
    Put(0, {Patch(0, 1), Patch(100, 2), Patch(100, 3), Ctl(50, 7, 90), Wheel(60, 0, 50), Ctl(200, 7, 10),
            Note(300, 60, 100, 1)});
    // Forced to channel 5: its own channels do not count.
    Put(1, {Ctl(10, 1, 30, 9), Ctl(20, 64, 127, 3), Note(400, 60, 100, 1)});
    gSongStore.tracks[1].channel = 5;
    // Ended before the start: nothing from it.
    Put(2, {Patch(0, 40, 2)});
    // Another port.
    Put(3, {Patch(0, 50, 4), Note(400, 60, 100, 1)});
    gSongStore.tracks[3].port = 1;
    // The later track wins at the same time.
    Put(4, {Ctl(200, 7, 11), Note(400, 60, 100, 1)});
    // The search is made when the position has moved; the start then clears the flag, as checked
    // below.
    gPositionChanged = true;
    Lines start = Start(150);
    // Patches come ahead of wheel and controllers. Track 1's controllers were recorded on channels
    // 9 and 3 but must arrive on the forced channel 5, as B5, since its notes will sound there.
    EXPECT_EQ(start, (Lines{"150 1:C4 32", "150 0:C0 02", "150 0:E0 00 32", "150 0:B0 07 5A", "150 0:B5 01 1E",
                            "150 0:B5 40 7F"}));
    EXPECT_FALSE(gPositionChanged);
    StopPlay(false);
    rig->Take();

    // At the same place again, without a move: nothing.
    gSongStore.now = 150;
    gPositionChanged = false;
    StartPlay(false);
    EXPECT_TRUE(rig->TakeText().empty());
    StopPlay(false);

    // Two at one time across tracks: the later track's.
    gPositionChanged = true;
    // Tick 250 is past both volume changes at 200, value 10 in track 0 and 11 in track 4. One line
    // is searched for, because the start sends the other found values as well.
    Lines later = Start(250);
    EXPECT_NE(std::find(later.begin(), later.end(), "250 0:B0 07 0B"), later.end());
    StopPlay(false);
    rig->Take();

    // From 0: nothing even with the position changed.
    gPositionChanged = true;
    // Takes away the track's own patch, which a start sends even from 0, so an empty result speaks
    // for the search alone. TearDown ends this playback.
    gSongStore.tracks[0].patch = -1;
    EXPECT_TRUE(Start(0).empty());
}

// A MIDI master drives the chase: Start and clocks start playback, a key
// while playing only stops it, a key while standing by leaves.
TEST_F(Play, ChaseModeKeys) {
    // The note at 2000 keeps the song from running out, so it is the key that stops playback.
    Put(0, {Note(0, 60, 100, 1), Note(24, 62, 100, 1), Note(2000, 64, 100, 1)});
    gSettings.clockSource = kClockMidi;
    ASSERT_TRUE(KernelSetClockSource(kClockMidi));
    Lines heard;
    // A clock is 120 / 24 = 5 ticks, and several arrive within one timer step. The messages are
    // therefore kept without a tick tag, and their order is what gets compared.
    auto clocks = [this, &heard](int n) {
        for (int i = 0; i < n; ++i) rig->Inject(0, {0xF8});
        rig->Advance(1);
        for (const std::string& l : rig->TakeText()) heard.push_back(l);
    };
    bool standingBy = false;
    // ChaseMode does not return until a key leaves it, so what happens meanwhile is queued
    // beforehand and runs step by step in its idle passes.
    AtIdle([&] {
        standingBy = Playing() && ScreenShows("Standing by for MIDI Start or Continue...") && ScreenShows("CHASE MODE");
        rig->Inject(0, {0xFA});
        rig->Advance(1);
    });
    AtIdle([&] { clocks(6); });   // the start takes the first clock: 6 clocks are ticks 0..30
    AtIdle([&] {
        EXPECT_TRUE(Playing());
        TypeKeys({'x'});
    });
    AtIdle([&] {
        // Playing() is true during standby too, as the first step shows, so the kernel's own state
        // is what tells standby from running.
        EXPECT_FALSE(KernelPlaying()) << "the key stopped playback; chase mode stands by again";
        EXPECT_TRUE(ScreenShows(" Standby "));
        TypeKeys({'y'});
    });
    ChaseMode();
    // Set inside the first queued step, so it also proves that this step ran.
    EXPECT_TRUE(standingBy);
    EXPECT_FALSE(Playing());
    EXPECT_EQ(heard, (Lines{"0:90 3C 64", "0:90 3C 00", "0:90 3E 64", "0:90 3E 00"}));
    EXPECT_FALSE(ScreenShows("CHASE MODE"));
    EXPECT_EQ(gSettings.clockSource, kClockMidi);
    // Both the setting and the kernel go back to the internal clock, because ChaseMode leaves the
    // MIDI source selected.
    gSettings.clockSource = kClockInternal;
    KernelSetClockSource(kClockInternal);
}

// ---- playback on the POSIX timer's thread ----

// The play routine runs on the timer thread while the foreground mutes a
// track and changes another's Key+: after the idle pass, everything sent
// follows the new values.  (ThreadSanitizer runs this one too.)
class PlayThreads : public ::testing::Test {
protected:
    void SetUp() override {
        FreshSong();
        OpenHeadlessScreen();
        // A step of 500 us on the real timer: ten steps make one 5 ms tick at 100 BPM.
        rig = std::make_unique<KernelRig>(2, 2, 500, nullptr, PosixTimerImage());
        ASSERT_TRUE(rig->installed());
        rig->onPlay = [](uint16_t elapsed, bool playing) { KernelRig::current->playAnswer = PlayTick(elapsed, playing); };
        KernelSetSyncOut(false);
        gStartup.interfacePresent = true;
        gSettings.sendSpp = false;
    }
    void TearDown() override {
        // The timer thread calls into the rig and reads the song, so playback has to end before
        // either is taken down.
        if (Playing()) StopPlay(false);
        rig.reset();
        gStartup.interfacePresent = false;
        CloseHeadlessScreen();
        DropSong();
    }
    // Microseconds on the monotonic clock, to be compared with the time stamps in the rig's log.
    static uint64_t NowUs() {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
    }
    // Note-ons (with a velocity) logged after `after`, as "port:bytes",
    // once at least `want` of the given status have come (bounded wait).
    Lines NoteOnsAfter(uint64_t after, const std::string& status, size_t want) {
        Lines out;
        size_t seen = 0;
        // At most 400 waits of 5 ms, about 2 seconds, after which the caller's own count check
        // fails.
        for (int i = 0; i < 400 && seen < want; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (const LogLine& l : rig->Take()) {
                // Three bytes as text are 8 characters, such as "90 3C 64". A status of 9x with
                // velocity 00 is a note's end in this mode and is passed over.
                if (l.usec <= after || l.bytes.size() != 8 || l.bytes[0] != '9' || l.bytes.substr(6) == "00") continue;
                // Note-ons of other statuses are kept as well and just not counted towards want,
                // so a caller can see that a muted track has gone silent.
                out.push_back(l.bytes);
                if (l.bytes.compare(0, 2, status) == 0) seen++;
            }
        }
        return out;
    }
    std::unique_ptr<KernelRig> rig;
};

TEST_F(PlayThreads, MuteAndKeyChangesDuringPlaybackTakeEffectAtTheIdlePass) {
    std::vector<Event> a, b;
    // 4000 ticks of 5 ms are 20 seconds of song, against at most about 6 seconds for the three
    // waits below.
    for (uint32_t t = 0; t < 4000; ++t) {
        a.push_back(Note(t, 60, 100, 1, 0));
        // Same key as the first track but on channel 1, so status 90 or 91 tells which track a
        // note came from.
        b.push_back(Note(t, 60, 100, 1, 1));
    }
    Put(0, a);
    Put(1, b);
    gSongStore.now = 0;
    ASSERT_TRUE(StartPlay(false));
    Lines before = NoteOnsAfter(0, "90", 5);
    ASSERT_GE(std::count(before.begin(), before.end(), "90 3C 64"), 5);

    gSongStore.tracks[0].flags |= kTrackMuted;
    gSongStore.tracks[1].keyPlus = 5;
    PlaybackIdle();
    // The time is read after the idle pass. Notes sent before it may still carry the old values
    // and are filtered out by their stamp.
    uint64_t changed = NowUs();
    Lines muted = NoteOnsAfter(changed, "91", 10);
    // Every collected note-on must be key 60 + 5 = 65 (41 hex) on channel 1. A single 90 line from
    // the muted track, or an unshifted key, makes the two counts differ.
    EXPECT_EQ(std::count(muted.begin(), muted.end(), "91 41 64"), long(muted.size())) << "only track 2, 5 keys up";
    // Without this the comparison above would also hold for an empty list.
    EXPECT_GE(muted.size(), 10u);

    gSongStore.tracks[0].flags &= uint8_t(~kTrackMuted);
    PlaybackIdle();
    Lines again = NoteOnsAfter(NowUs(), "90", 5);
    EXPECT_GE(std::count(again.begin(), again.end(), "90 3C 64"), 5) << "unmuted, track 1 plays again";
    ASSERT_TRUE(Playing()) << "the song lasts longer than the test";
}
