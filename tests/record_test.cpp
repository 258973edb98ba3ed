// Recording through the real kernel on the step timer and the loop driver:
// the times and lengths of a take after a count-in, the punch range
// replaced (and restored when the take is thrown away), the channel table,
// multi-take naming with "Out of empty tracks".  Timebase 120 at 100 BPM
// with a 1 ms period: one tick every 5 periods, the first one period after
// the clock starts.
#include "realtime/record.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/cmdline.h"
#include "core/song.h"
#include "core/songstore.h"
#include "kernelrig.h"
#include "realtime/liverec.h"
#include "realtime/markers.h"
#include "realtime/play.h"
#include "realtime/settings.h"
#include "realtime/transport.h"
#include "screen/keys.h"
#include "support/capture.h"
#include "support/uifix.h"

namespace {

struct Got {
    uint32_t time;
    int status, key, dur;
    bool operator==(const Got& o) const { return time == o.time && status == o.status && key == o.key && dur == o.dur; }
};
std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << "{" << g.time << " " << std::hex << g.status << std::dec << " " << g.key << " dur " << g.dur << "}";
}

std::vector<Got> Notes(int track) {
    std::vector<Got> v;
    const Track& t = gSong.tracks[track];
    const Event* e = StreamEvents(t.events);
    for (uint32_t i = 0; i < t.events.count; ++i) v.push_back({e[i].Time(), e[i].status, e[i].data1, e[i].dur});
    return v;
}

KernelRig* gRig = nullptr;
int gTurns = 0;
void Turn() {
    ++gTurns;
    gRig->Advance(1);
}

class Rec : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        rig = new KernelRig(1, 1, 1000);
        ASSERT_TRUE(rig->installed());
        gRig = rig;
        rig->playRoutine = [](uint16_t e, bool p) { return PlayTick(e, p); };
        rig->onRecord = [](uint8_t d, uint8_t p, uint8_t s, uint8_t d2, uint8_t d1) { RecordRoutine(d, p, s, d2, d1); };
        KernelSetSyncOut(false);
        SetRecordWaitTurn(Turn);
        gStartup.interfacePresent = true;
        gSettings.metro.countIn = 0;
        gSettings.metro.onRecord = false;
        gSettings.sendSpp = false;
        gCurrentTrack = 3;
        gSongStore.now = 0;
        gTurns = 0;
    }
    void TearDown() override {
        if (Recording()) {
            TypeKeys({'n', 'n'});
            StopRecord(false, true);
        }
        SetRecordWaitTurn(nullptr);
        delete rig;
        gRig = nullptr;
        gMultiTake = false;
        gSettings.useChannelTable = false;
        UiTest::TearDown();
    }
    // Runs the clock through the tick of song time t (counted from the
    // start of the clock at `from`).
    void RunTo(uint32_t t) {
        uint32_t period = 1 + (t - from) * 5;
        rig->Advance(period - at);
        at = period;
    }
    // Plays the bytes right after the tick of song time t.
    void Play(uint32_t t, std::vector<uint8_t> bytes) {
        RunTo(t);
        rig->Inject(0, bytes);
        rig->Advance(1);
        ++at;
    }
    void Begin(uint32_t start) {
        gSongStore.now = start;
        from = start;
        at = 0;
        ASSERT_TRUE(RecordToggle(false));
        ASSERT_TRUE(Recording());
    }
    void AddNotes(int track, std::vector<uint32_t> times) {
        for (uint32_t t : times) {
            Event e = MakeEvent(t, 0x90, 40, 50, 10);
            ASSERT_TRUE(InsertEvent(gSongStore.tracks[track].events, gSongStore.tracks[track].events.count, e));
        }
    }
    KernelRig* rig = nullptr;
    uint32_t from = 0, at = 0;
    ReportCapture cap;
};

// A note played while the count-in runs lands at the start; the others at
// the tick they came after, with their lengths.
TEST_F(Rec, CountInThenTimesAndLengths) {
    gSettings.metro.countIn = 1;
    rig->onPlay = [](uint16_t, bool playing) {
        static bool sent = false;
        if (!playing && gTurns >= 1000 && !sent) {
            sent = true;
            gRig->Inject(0, {0x90, 0x30, 0x50});
        }
    };
    Begin(0);
    EXPECT_GE(gTurns, 2400);   // one measure of 480 ticks, 5 periods each
    rig->onPlay = nullptr;
    Play(10, {0x90, 0x3C, 0x64});
    Play(15, {0x80, 0x3C, 0x00});
    Play(22, {0x90, 0x30, 0x00});
    Play(30, {0xC0, 0x05});
    TypeKeys({kKeyEnter});   // "Keep take?" yes
    ASSERT_TRUE(RecordToggle(false));
    EXPECT_FALSE(Recording());
    std::vector<Got> want = {{0, 0x90, 0x30, 22}, {10, 0x90, 0x3C, 5}, {30, 0xC0, 5, 0}};
    EXPECT_EQ(Notes(3), want);
    EXPECT_FALSE(gSong.tracks[3].flags & kTrackMuted);
    EXPECT_TRUE(gSongModified);
}

TEST_F(Rec, TakeNotKeptChangesNothing) {
    AddNotes(3, {0, 100});
    Begin(0);
    Play(50, {0x90, 0x3C, 0x64});
    TypeKeys({'n'});
    RecordToggle(false);
    EXPECT_EQ(Notes(3).size(), 2u);
    EXPECT_FALSE(gSongModified);
}

// Punch 480..1440: the old events of that range go, the take's events
// outside it are dropped; without keeping, the old ones come back.
TEST_F(Rec, PunchReplacesExactlyItsRange) {
    gPunch = PunchSettings{true, 480, 1440};
    AddNotes(3, {0, 479, 480, 960, 1439, 1440});
    Begin(400);
    Play(470, {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00});
    Play(480, {0x90, 0x3D, 0x64});
    Play(1439, {0x80, 0x3D, 0x00, 0x90, 0x3E, 0x64});
    Play(1450, {0x80, 0x3E, 0x00});
    TypeKeys({kKeyEnter});
    RecordToggle(false);
    std::vector<Got> want = {{0, 0x90, 40, 10},    {479, 0x90, 40, 10},  {480, 0x90, 0x3D, 959},
                             {1439, 0x90, 0x3E, 11}, {1440, 0x90, 40, 10}};
    EXPECT_EQ(Notes(3), want);

    gSongStore.now = 0;
    Begin(400);
    Play(500, {0x90, 0x3C, 0x64});
    TypeKeys({'n'});
    RecordToggle(false);
    EXPECT_EQ(Notes(3), want);
}

// The record filter and the MIDI In channel mask keep what they refuse
// out of the take; what they allow is recorded as played.
TEST_F(Rec, FilterAndChannelMaskKeepRefusedMessagesOut) {
    struct Case {
        uint8_t filter;
        uint16_t mask;
        std::vector<Got> want;
    } cases[] = {
        // Everything allowed: notes on both channels, the controller, the patch, the wheel, the aftertouch.
        {0xFF, 0xFFFF,
         {{5, 0x90, 0x3C, 3}, {6, 0x91, 0x3E, 2}, {9, 0xB0, 7, 0}, {10, 0xC0, 4, 0}, {11, 0xE0, 0, 0}, {12, 0xD0, 0x30, 0}}},
        // The default filter keeps the aftertouch out.
        {0xDB, 0xFFFF, {{5, 0x90, 0x3C, 3}, {6, 0x91, 0x3E, 2}, {9, 0xB0, 7, 0}, {10, 0xC0, 4, 0}, {11, 0xE0, 0, 0}}},
        // Notes only.
        {0x03, 0xFFFF, {{5, 0x90, 0x3C, 3}, {6, 0x91, 0x3E, 2}}},
        // No controllers, no wheel; channel 2 not recorded.
        {0x13, 0x0001, {{5, 0x90, 0x3C, 3}, {10, 0xC0, 4, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << std::hex << int(c.filter) << " mask " << c.mask);
        KernelSetRecordFilter(c.filter);
        KernelSetChannelMask(c.mask);
        gSongStore.tracks[3].events = Stream{};
        gSongStore.now = 0;
        Begin(0);
        Play(5, {0x90, 0x3C, 0x64});
        Play(6, {0x91, 0x3E, 0x64});
        Play(8, {0x80, 0x3C, 0x00, 0x81, 0x3E, 0x00});
        Play(9, {0xB0, 0x07, 0x50});
        Play(10, {0xC0, 0x04});
        Play(11, {0xE0, 0x00, 0x40});
        Play(12, {0xD0, 0x30});
        TypeKeys({kKeyEnter});
        RecordToggle(false);
        EXPECT_EQ(Notes(3), c.want);
        FreeStream(gSongStore.tracks[3].events);
    }
}

TEST_F(Rec, ChannelTableSpreadsTheTake) {
    gSettings.useChannelTable = true;
    for (int c = 0; c < 16; ++c) gSettings.channelTable[c] = uint16_t(20 + c);
    gSettings.channelTable[1] = 9;
    Begin(0);
    Play(5, {0x90, 0x3C, 0x64});
    Play(6, {0x91, 0x3E, 0x64});
    Play(8, {0x80, 0x3C, 0x00, 0x81, 0x3E, 0x00});
    TypeKeys({kKeyEnter});
    RecordToggle(false);
    EXPECT_EQ(Notes(20), (std::vector<Got>{{5, 0x90, 0x3C, 3}}));
    EXPECT_EQ(Notes(9), (std::vector<Got>{{6, 0x91, 0x3E, 2}}));
    EXPECT_EQ(Notes(3).size(), 0u);
    for (int c = 0; c < 16; ++c) EXPECT_FALSE(gSong.tracks[gSettings.channelTable[c]].flags & kTrackMuted) << c;
}

// Multi-take: each kept take is named and muted, the next empty track
// takes the settings and recording goes on there from the record start;
// a take not kept with no other take asked for ends the run and gives the
// prepared track its empty-track values back.
TEST_F(Rec, MultiTakeNamesTakes) {
    gMultiTake = true;
    gSongStore.tracks[3].port = 0;
    gSongStore.tracks[3].keyPlus = 5;
    AddNotes(4, {0});   // not empty: the second take skips it
    Begin(100);
    Play(110, {0x90, 0x3C, 0x64});
    TypeKeys({kKeyEnter});
    RecordToggle(false);
    ASSERT_TRUE(Recording());
    EXPECT_EQ(RecordTrack(), 5);
    EXPECT_EQ(gSong.now, 100u);
    EXPECT_STREQ(gSong.tracks[3].name, "take 1");
    EXPECT_TRUE(gSong.tracks[3].flags & kTrackMuted);
    EXPECT_EQ(gSong.tracks[5].keyPlus, 5);
    from = 100;
    at = 0;
    Play(120, {0x90, 0x3E, 0x64});
    TypeKeys({kKeyEnter});
    RecordToggle(false);
    ASSERT_TRUE(Recording());
    EXPECT_STREQ(gSong.tracks[5].name, "take 2");
    EXPECT_EQ(RecordTrack(), 6);
    from = 100;
    at = 0;
    Play(130, {0x90, 0x40, 0x64});
    TypeKeys({'n', 'n'});   // not kept, no other take
    RecordToggle(false);
    EXPECT_FALSE(Recording());
    EXPECT_EQ(KeptTakes(), 0);
    EXPECT_EQ(gSong.tracks[6].keyPlus, 0);
    EXPECT_EQ(gSong.tracks[6].events.count, 0);
    ASSERT_EQ(Notes(5).size(), 1u);
    EXPECT_EQ(Notes(5)[0].time, 120u);
}

TEST_F(Rec, MultiTakeOutOfEmptyTracks) {
    gMultiTake = true;
    gCurrentTrack = 255;
    Begin(0);
    Play(3, {0x90, 0x3C, 0x64});
    TypeKeys({kKeyEnter});
    RecordToggle(false);
    EXPECT_FALSE(Recording());
    EXPECT_TRUE(cap.saw("ERROR|Out of empty tracks|"));
    EXPECT_STREQ(gSong.tracks[255].name, "take 1");
    EXPECT_EQ(KeptTakes(), 0);
}

// Under a MIDI clock master the take waits for Start or Continue, its times
// follow the incoming clocks (5 ticks each at Timebase 120), a song position
// before the Continue places it, and the master's Stop ends it: what is
// played while standing by or after the Stop stays out.  The five ticks of a
// clock all run when it arrives, so a note played after the clock of tick t
// is stamped t + 4, the tick at which playback sends it again on that clock.
class RecMidiClock : public Rec {
protected:
    void SetUp() override {
        Rec::SetUp();
        gSettings.clockSource = kClockMidi;
        ASSERT_TRUE(KernelSetClockSource(kClockMidi));
    }
    void TearDown() override {
        Rec::TearDown();
        gSettings.clockSource = kClockInternal;
        KernelSetClockSource(kClockInternal);
    }
    void Clocks(int n) {
        for (int i = 0; i < n; ++i) rig->Inject(0, {0xF8});
        rig->Advance(1);
    }
    void Bytes(std::vector<uint8_t> b) {
        rig->Inject(0, b);
        rig->Advance(1);
    }
    // Starts recording; the standby sees the master's bytes at its first idle pass.
    void StandByFor(std::vector<uint8_t> master) {
        bool standingBy = false;
        AtIdle([this, master, &standingBy] {
            standingBy = ScreenShows("Standing by for MIDI Start or Continue...");
            Bytes({0x90, 0x30, 0x40, 0x80, 0x30, 0x00});   // before the start: not taken
            Bytes(master);
        });
        ASSERT_TRUE(RecordToggle(false));
        ASSERT_TRUE(Recording());
        EXPECT_TRUE(standingBy);
    }
    // The master's Stop, seen by the idle checks, ends the take; Enter keeps it.
    void MasterStops() {
        Bytes({0xFC});
        TypeKeys({kKeyEnter});
        EXPECT_TRUE(RecordingIdle());
        EXPECT_FALSE(Recording());
        Clocks(2);
        Bytes({0x90, 0x31, 0x40});   // after the Stop: not taken
    }
};

TEST_F(RecMidiClock, StartAndClocksTimeTheTake) {
    gSongStore.now = 200;   // a Start begins at the song's start whatever Now was
    StandByFor({0xFA});
    Clocks(1);                           // the first clock: ticks 0..4
    Bytes({0x90, 0x3C, 0x64});
    Clocks(4);
    Bytes({0x80, 0x3C, 0x00});
    Clocks(2);
    Bytes({0x90, 0x3E, 0x64});
    Clocks(3);
    Bytes({0x80, 0x3E, 0x00});
    MasterStops();
    std::vector<Got> want = {{4, 0x90, 0x3C, 20}, {34, 0x90, 0x3E, 15}};
    EXPECT_EQ(Notes(3), want);
}

TEST_F(RecMidiClock, SongPositionAndContinuePlaceTheTake) {
    gSongStore.now = 0;
    StandByFor({0xF2, 8, 0, 0xFB});     // sixteenth 8 = tick 240
    Clocks(1);
    Bytes({0x90, 0x3C, 0x64});
    Clocks(2);
    Bytes({0x80, 0x3C, 0x00});
    MasterStops();
    std::vector<Got> want = {{244, 0x90, 0x3C, 10}};
    EXPECT_EQ(Notes(3), want);
}

}  // namespace
