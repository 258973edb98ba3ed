// The kernel on a deadline timer whose clock the test holds: the deadline
// the kernel answers is the exact moment of the next tick with work (never
// a period boundary), ticks without work are counted on the next call as
// if they had run one by one, the timer is not called at all while nothing
// needs the clock, a change from the foreground wakes it, and input is
// parsed the moment it arrives.
#include <gtest/gtest.h>

#include "core/tempo.h"
#include "kernelrig.h"

namespace {

// The fake timer: the test sets its clock and calls the routine itself, as
// a perfect timer thread would at each answered deadline.
DeadlineRoutine gRoutine = nullptr;
int64_t gNow = 0;
int gWakes = 0;
bool gPeriodInstalled = false;

int FakeInstall(TimerRoutine, void*, uint16_t) {
    gPeriodInstalled = true;
    return 1;
}
int FakeInstallDeadline(DeadlineRoutine r, void*, uint16_t) {
    gRoutine = r;
    return 1;
}
void FakeRemove() { gRoutine = nullptr; }
uint16_t FakePeriod() { return 500; }
void FakeStart() {}
void FakeStop() {}
int64_t FakeNow() { return gNow; }
void FakeWake() { gWakes++; }

TimerDriverImage gFakeTimer = {
    {{'I', 'T', 'D'}, 0x10, 0, kTimerDeadline, {0, 0}},
    {FakeInstall, FakeRemove, FakePeriod, FakeStart, FakeStop, FakeInstallDeadline, FakeNow, FakeWake},
    DriverText("Fake deadline timer"),
};

constexpr int64_t kT0 = 5'000'000'000;   // the clock at install

class KDeadline : public ::testing::Test {
protected:
    void SetUp() override {
        gNow = kT0;
        gWakes = 0;
        gPeriodInstalled = false;
        rig = std::make_unique<KernelRig>(2, 2, 500, nullptr, &gFakeTimer);
        ASSERT_TRUE(rig->installed());
        ASSERT_FALSE(gPeriodInstalled);
        ASSERT_NE(gRoutine, nullptr);
        ASSERT_TRUE(KernelDeadlineTiming());
        // 97 BPM at Timebase 120: a tick every 5.15 ms, off any period grid.
        ASSERT_TRUE(KernelSetTimebase(120));
        ASSERT_TRUE(KernelSetTempo(9700));
        KernelSetSyncOut(false);
        StopClock();   // the clock restarts at 0 now
        Call(kT0);     // as the timer does after a wake
        rig->Take(true);
        rig->play.clear();
    }
    void TearDown() override { rig.reset(); }

    // The moment of tick n of a clock that started at t0: the song clock
    // grows by ratio x Timebase / 64 units per microsecond, a tick is the
    // microseconds per quarter note.
    static int64_t TickTime(int64_t t0, int64_t n, int ratio = 64) {
        __int128 need = static_cast<__int128>(n) * MicrosPerQuarter(KernelTempo()) * 64000;
        int64_t rate = static_cast<int64_t>(ratio) * KernelTimebase();
        return t0 + static_cast<int64_t>((need + rate - 1) / rate);
    }
    int64_t Call(int64_t t) {
        gNow = t;
        return gRoutine(t);
    }
    size_t Clocks() {
        size_t n = 0;
        for (const LogLine& l : rig->Take(true)) n += l.port == 0 && l.bytes == "F8";
        return n;
    }

    std::unique_ptr<KernelRig> rig;
};

TEST_F(KDeadline, MidiClockOutWakesAtEachClockExactly) {
    KernelSetSyncOut(true);
    StopClock();   // the clock at 0 has its first MIDI clock due now
    rig->Take(true);
    int64_t at = Call(kT0);
    EXPECT_EQ(Clocks(), 1u);
    for (int k = 1; k <= 40; k++) {
        ASSERT_EQ(at, TickTime(kT0, 5 * k)) << "clock " << k;   // Timebase / 24 = 5 ticks
        at = Call(at);
        ASSERT_EQ(Clocks(), 1u) << "clock " << k;
    }
    // A call before the deadline sends nothing and answers the same moment.
    int64_t next = TickTime(kT0, 5 * 41);
    EXPECT_EQ(Call(next - 1000), next);
    EXPECT_EQ(Clocks(), 0u);
}

TEST_F(KDeadline, NothingDueMeansNoDeadlineAndTheCountersStillCount) {
    EXPECT_EQ(Call(kT0), kNoDeadline);
    EXPECT_EQ(Call(TickTime(kT0, 3)), kNoDeadline);
    EXPECT_EQ(gRoutine(TickTime(kT0, 7)), kNoDeadline);
    // Sync out turned on after tick 12: the ticks since the last call are
    // counted first, so the MIDI clocks keep their phase (ticks 0, 5, 10,
    // 15...) and the timer is woken for the clock at tick 15.
    int wakes = gWakes;
    gNow = TickTime(kT0, 12) + 1000;
    KernelSetSyncOut(true);
    EXPECT_GT(gWakes, wakes);
    EXPECT_EQ(Clocks(), 0u);
    EXPECT_EQ(Call(gNow), TickTime(kT0, 15));
    Call(TickTime(kT0, 15));
    EXPECT_EQ(Clocks(), 1u);
    // The metronome alone needs the clock too.
    KernelSetSyncOut(false);
    EXPECT_TRUE(KernelSetMetronome(1, 0));
    EXPECT_EQ(Call(TickTime(kT0, 16)), TickTime(kT0, 20));
    EXPECT_TRUE(KernelSetMetronome(0, 0));
    EXPECT_EQ(Call(TickTime(kT0, 17)), kNoDeadline);
}

TEST_F(KDeadline, PlaybackCallsComeAtTheirTicksAtAnyRatio) {
    int64_t kStart = kT0 + 123'456'789;
    rig->playAnswer = 7;
    for (int ratio : {64, 88, 17}) {   // 1.00, 1.37, 0.27
        SCOPED_TRACE(ratio);
        kStart += 10'000'000'000;
        gNow = kStart;
        ASSERT_TRUE(KernelSetRatio(ratio));
        rig->play.clear();
        int wakes = gWakes;
        KernelSetStartValue(0);
        StartClock(false);
        EXPECT_GT(gWakes, wakes);   // the first tick is due at once
        int64_t at = Call(kStart);
        ASSERT_EQ(rig->play.size(), 1u);
        EXPECT_EQ(rig->play[0].elapsed, 0);
        EXPECT_TRUE(rig->play[0].playing);
        // The transport starts a nanosecond before the reading it starts
        // at, so that ticks on later readings' moments are due at them.
        for (int k = 1; k <= 30; k++) {
            ASSERT_EQ(at, TickTime(kStart - 1, 7 * k, ratio)) << "call " << k;
            at = Call(at);
            ASSERT_EQ(rig->play.size(), static_cast<size_t>(k + 1));
            EXPECT_EQ(rig->play.back().elapsed, 7);
        }
        EXPECT_EQ(KernelAccumulator() / MicrosPerQuarter(9700), 210);
        gNow = at - 1;
        StopClock();
        EXPECT_EQ(rig->play.back().elapsed, 6);   // the ticks since the last call
        EXPECT_FALSE(KernelPlaying());
        Call(gNow);
    }
}

TEST_F(KDeadline, InputIsParsedTheMomentItArrives) {
    // Thru (automatic, port 0) echoes at once, without a timer call.
    rig->Inject(1, {0x90, 0x3C, 0x64});
    EXPECT_EQ(rig->TakePort(0), (std::vector<std::string>{"90 3C 64"}));
    // The record routine gets the ticks up to the moment of the input.
    gNow = kT0 + 1'000'000;
    StartRecording(false);
    gNow = TickTime(kT0, 17) + 1000;
    rig->Inject(1, {0x90, 0x40, 0x50});
    ASSERT_EQ(rig->record.size(), 1u);
    EXPECT_EQ(rig->record[0].delta, 17);
    EXPECT_EQ(rig->record[0].status, 0x90);
    EXPECT_EQ(rig->record[0].data1, 0x40);
    // While recording, the heartbeat is due 240 ticks after that input.
    EXPECT_EQ(Call(gNow), TickTime(kT0, 17 + 240));
    StopRecording();
}

// The Thru echo has left the driver (the hand-over of its moment made)
// before the input wakes the foreground, so the echo never waits for that
// wake.
TEST_F(KDeadline, TheEchoLeavesBeforeTheForegroundIsWoken) {
    static std::vector<std::string> atWake;
    static int wakes;
    atWake.clear();
    wakes = 0;
    KernelSetForegroundWake([] {
        wakes++;
        atWake = KernelRig::current->TakePort(0);
    });
    rig->Inject(1, {0x90, 0x3C, 0x64});
    KernelSetForegroundWake(nullptr);
    // (The first input of a thread without real-time priority also wakes
    // the foreground, earlier, to report that thread.)
    ASSERT_GE(wakes, 1);
    EXPECT_EQ(atWake, (std::vector<std::string>{"90 3C 64"}));
}

// A frame clock (48 kHz): every reading of frame f is its start rounded up
// to the nanosecond, and a nanosecond on.  At 120 BPM and Timebase 480 a
// tick is exactly 50 frames, so ticks fall on frame starts; a note-on and
// its note-off ten ticks later are ten ticks apart in the record routine
// whichever way the readings of their frames and of the start were rounded.
TEST_F(KDeadline, NotesTenTicksOfFramesLongAreTenTicksLong) {
    auto frame = [](int64_t f) { return kT0 + (f * 1'000'000'000 + 47'999) / 48'000 + 1; };
    ASSERT_TRUE(KernelSetTimebase(480));
    ASSERT_TRUE(KernelSetTempo(12000));
    // Starts at each of the three phases of a frame's nanoseconds.
    for (int64_t start : {1, 30002, 60003}) {
        SCOPED_TRACE(start);
        gNow = frame(start);
        KernelSetStartValue(0);
        StartClock(false);
        StartRecording(false);
        rig->record.clear();
        for (int64_t k = 0; k < 6; k++) {
            SCOPED_TRACE(k);
            gNow = frame(start + 50 * (20 * k + 1));
            rig->Inject(1, {0x90, 0x40, 0x50});
            gNow = frame(start + 50 * (20 * k + 11));
            rig->Inject(1, {0x80, 0x40, 0x00});
            ASSERT_EQ(rig->record.size(), size_t(2 * k + 2));
            EXPECT_EQ(rig->record.back().delta, 10);
        }
        StopRecording();
        gNow = frame(start + 50 * 200);
        StopClock();
        Call(gNow);
    }
}

}  // namespace
