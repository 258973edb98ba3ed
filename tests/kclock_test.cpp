// The kernel's clock and tick dispatcher on the step timer: the step, the
// play routine's elapsed ticks, MIDI clock and metronome per beat, the
// record heartbeat, start and stop, and the setters' range rules.
#include <gtest/gtest.h>

#include "kernelrig.h"

namespace {

using Lines = std::vector<std::string>;

class KClock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.installed());
        // Timebase 480 at 125 BPM: one tick per 1 ms period, a MIDI clock
        // every 20 ticks.
        ASSERT_TRUE(KernelSetTimebase(480));
        ASSERT_TRUE(KernelSetTempo(12500));
        rig.Take(true);
    }
    KernelRig rig;
};

TEST_F(KClock, StepFollowsRatioTimebaseAndPeriod) {
    EXPECT_EQ(KernelClockStep(), 480u * 1000u);
    ASSERT_TRUE(KernelSetRatio(32));
    EXPECT_EQ(KernelClockStep(), 240u * 1000u);
    ASSERT_TRUE(KernelSetRatio(255));   // 3.98: 480 x 1000 x 255 / 64, rounded
    EXPECT_EQ(KernelClockStep(), 1912500u);
    ASSERT_TRUE(KernelSetTimebase(48));
    EXPECT_EQ(KernelClockStep(), 191250u);
}

TEST_F(KClock, PlayRoutineGetsElapsedTicksFromTheStart) {
    KernelSetSyncOut(false);
    rig.Advance(10);
    ASSERT_EQ(rig.play.size(), 10u);   // stopped: called with playing = 0
    EXPECT_FALSE(rig.play[0].playing);
    rig.play.clear();
    KernelSetStartValue(1000ull * 480000);   // tick 1000
    rig.playAnswer = 5;
    StartClock(false);
    rig.Advance(16);   // ticks 0..15: calls at ticks 0, 5, 10 and 15
    ASSERT_EQ(rig.play.size(), 4u);
    EXPECT_EQ(rig.play[0].elapsed, 0);   // Now stays at the start position
    EXPECT_TRUE(rig.play[0].playing);
    EXPECT_EQ(rig.play[1].elapsed, 5);
    EXPECT_EQ(rig.play[3].elapsed, 5);
    EXPECT_EQ(KernelAccumulator(), 1015ll * 480000);
    rig.Advance(3);
    rig.play.clear();
    StopClock();
    ASSERT_EQ(rig.play.size(), 1u);
    EXPECT_EQ(rig.play[0].elapsed, 3);   // the ticks since the last call
    EXPECT_FALSE(rig.play[0].playing);
    EXPECT_EQ(KernelAccumulator(), -480000);
}

TEST_F(KClock, TempoChangeTakesEffectFromTheNextTick) {
    KernelSetSyncOut(false);
    StartClock(false);
    rig.Advance(10);
    ASSERT_TRUE(KernelSetTempo(6250));   // half the tempo: a tick every 2 ms
    rig.play.clear();
    rig.Advance(20);
    EXPECT_EQ(rig.play.size(), 10u);
}

TEST_F(KClock, StartAndStopSendTransportMessages) {
    KernelSetStartValue(0);
    StartClock(false);
    StopClock();
    KernelSetStartValue(480000);
    StartClock(true);
    Lines p0 = rig.TakePort(0);
    ASSERT_GE(p0.size(), 3u);
    EXPECT_EQ(p0[0], "FA");
    EXPECT_EQ(p0[1], "FC");
    EXPECT_EQ(p0.back(), "FB");
    KernelSetSyncOut(false);
    StopClock();
    StartClock(false);
    for (const std::string& l : rig.TakePort(0)) EXPECT_TRUE(l.find("7B") != std::string::npos) << l;
}

TEST_F(KClock, StopEndsSoundingNotesAndTellsRecord) {
    KernelSetSyncOut(false);
    StartRecording(false);
    StartClock(false);
    SendShort(0, 0x90, 60, 100);
    rig.Advance(7);
    rig.Take();
    StopClock();
    ASSERT_FALSE(rig.record.empty());
    EXPECT_EQ(rig.record.back().status, 0xFC);
    EXPECT_EQ(rig.record.back().delta, 6);   // seven ticks: the start position and six more
    EXPECT_FALSE(KernelRecording());
    Lines p0 = rig.TakePort(0);
    ASSERT_FALSE(p0.empty());
    EXPECT_EQ(p0[0], "90 3C 00");
}

// A MIDI clock every Timebase / 24 ticks; with the metronome on, a note on
// the first clock of every beat, its end after its length, and in mode 2
// the accent on the first beat of each measure: the speaker at 3320 Hz
// instead of 1660, while the note keeps its own velocity.
TEST_F(KClock, ClockAndMetronomePerBeatWithAccent) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(KernelSetMeter(3, 24));
        ASSERT_TRUE(KernelSetMetronomeNote(1, 9, 42, 100, 2, true));
        ASSERT_TRUE(KernelSetMetronome(mode, 0));
        KernelSetStartValue(0);
        StartClock(false);
        rig.Take(true);
        std::vector<int> speaker;
        for (int p = 0; p < 2 * 3 * 24 * 20; p++) {
            rig.Advance(1);
            if (p % 20 == 0) speaker.push_back(KernelSpeaker());
        }
        // Expected port-1 stream, clock by clock.
        Lines want;
        for (int c = 0; c < 2 * 3 * 24; c++) {
            want.push_back("F8");
            if (c % 24 == 2) want.push_back("99 2A 00");
            if (c % 24 == 0) want.push_back("99 2A 64");
        }
        Lines got = rig.TakePort(1, true);
        EXPECT_EQ(got, want);
        ASSERT_EQ(speaker.size(), 144u);
        EXPECT_EQ(speaker[0], mode == 2 ? 3320 : 1660);
        EXPECT_EQ(speaker[1], 0);
        EXPECT_EQ(speaker[24], 1660);
        EXPECT_EQ(speaker[72], mode == 2 ? 3320 : 1660);
        StopClock();
        EXPECT_EQ(KernelSpeaker(), 0);
        rig.Take(true);
    }
}

TEST_F(KClock, MetronomeStartsAtTheGivenClockAndStopsSilently) {
    KernelSetSyncOut(false);
    ASSERT_TRUE(KernelSetMeter(4, 12));   // 6/8 style: 12 clocks a beat
    ASSERT_TRUE(KernelSetMetronomeNote(0, 9, 37, 90, 1, false));
    ASSERT_TRUE(KernelSetMetronome(1, 6));   // half a beat in
    rig.Advance(6 * 20);                       // six clocks: to the next beat
    EXPECT_TRUE(rig.TakePort(0).empty());
    rig.Advance(1);
    EXPECT_EQ(rig.TakePort(0), (Lines{"99 25 5A"}));
    EXPECT_EQ(KernelSpeaker(), 0);   // the click is off
    ASSERT_TRUE(KernelSetMetronome(0, 0));   // off ends the sounding note
    EXPECT_EQ(rig.TakePort(0), (Lines{"99 25 00"}));
    rig.Advance(500);
    EXPECT_TRUE(rig.TakePort(0).empty());
}

TEST_F(KClock, RecordHeartbeatAfter240TicksWithoutInput) {
    KernelSetSyncOut(false);
    StartRecording(false);
    StartClock(false);
    rig.Advance(1000);
    rig.Inject(0, {0x90, 60, 100});
    rig.Advance(1);   // the tick of song time 1000 (the first is time 0), then the parser
    ASSERT_EQ(rig.record.size(), 5u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rig.record[i].delta, kRecordHeartbeat);
        EXPECT_EQ(rig.record[i].status, 0);
    }
    EXPECT_EQ(rig.record[4].delta, 40);
    EXPECT_EQ(rig.record[4].status, 0x90);
    EXPECT_EQ(rig.record[4].data1, 60);
    EXPECT_EQ(rig.record[4].data2, 100);
    StopRecording();
    EXPECT_EQ(rig.record.back().status, 0xFC);
    size_t n = rig.record.size();
    StopClock();   // told once only
    EXPECT_EQ(rig.record.size(), n);
}

struct RangeCase {
    const char* what;
    bool (*set)(int);
    int value;
    bool ok;
};

TEST_F(KClock, SettersKeepTheOldValueOutsideTheirRange) {
    const RangeCase cases[] = {
        {"tempo 799", [](int v) { return KernelSetTempo(static_cast<uint16_t>(v)); }, 799, false},
        {"tempo 800", [](int v) { return KernelSetTempo(static_cast<uint16_t>(v)); }, 800, true},
        {"tempo 25001", [](int v) { return KernelSetTempo(static_cast<uint16_t>(v)); }, 25001, false},
        {"ratio 0", KernelSetRatio, 0, false},
        {"ratio 256", KernelSetRatio, 256, false},
        {"timebase 36", KernelSetTimebase, 36, false},
        {"timebase 504", KernelSetTimebase, 504, false},
        {"timebase 100", KernelSetTimebase, 100, false},
        {"timebase 72", KernelSetTimebase, 72, true},
        {"meter 0", [](int v) { return KernelSetMeter(v, 24); }, 0, false},
        {"meter 251", [](int v) { return KernelSetMeter(4, v); }, 251, false},
        {"clock source 2", KernelSetClockSource, 2, false},
        {"clock source 4", KernelSetClockSource, 4, false},
        {"frame rate 28", KernelSetFrameRate, 28, false},
        {"frame rate 29", KernelSetFrameRate, 29, true},
        {"metronome mode 3", [](int v) { return KernelSetMetronome(v, 0); }, 3, false},
        {"metronome note 128", [](int v) { return KernelSetMetronomeNote(0, 9, v, 100, 1, true); }, 128, false},
        {"metronome length 0", [](int v) { return KernelSetMetronomeNote(0, 9, 42, 100, v, true); }, 0, false},
    };
    for (const RangeCase& c : cases) EXPECT_EQ(c.set(c.value), c.ok) << c.what;
    EXPECT_EQ(KernelTempo(), 800);
    EXPECT_EQ(KernelTimebase(), 72);
    EXPECT_EQ(KernelBeatsPerMeasure(), 4);
    EXPECT_EQ(KernelFrameRate(), 29);
    KernelSetDropout(0);
    KernelSetDropout(99);   // clamped, not refused
    ASSERT_TRUE(KernelSetClockSource(kClockMidi));
    EXPECT_FALSE(KernelSetRatio(64));   // refused under an external clock
    EXPECT_EQ(KernelClockStep(), 72u * 1000u);
    ASSERT_TRUE(KernelSetClockSource(kClockReinstall));
    EXPECT_EQ(KernelClockSource(), kClockMidi);

    ThruSettings t = kDefaultThru;
    t.mode = 1;
    t.port = 1;
    t.channel = 16;   // bad: keeps -1
    t.keyPlus = -128; // bad: keeps 0
    t.velPlus = 12;
    EXPECT_FALSE(KernelSetThru(t));
    ThruSettings got = KernelThru();
    EXPECT_EQ(got.mode, 1);
    EXPECT_EQ(got.port, 1);
    EXPECT_EQ(got.channel, -1);
    EXPECT_EQ(got.keyPlus, 0);
    EXPECT_EQ(got.velPlus, 12);
}

}  // namespace
