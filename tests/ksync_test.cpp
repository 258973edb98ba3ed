// External sync on the step timer: MIDI clock (Start, Continue, counted
// clocks, Stop) and MIDI Time Code (lock at each rate, the start count,
// following a rate 0.1 % off, dropouts).  A simulated millisecond clock
// injects each message at its due time and then runs one timer period.
#include <gtest/gtest.h>

#include <cmath>

#include "kernelrig.h"

namespace {

class KSync : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.installed());
        KernelSetSyncOut(false);
        ASSERT_TRUE(KernelSetTimebase(480));
        ASSERT_TRUE(KernelSetTempo(12500));   // one tick = 1 ms
        rig.Take();
    }
    KernelRig rig;
    int64_t nowUs = 0;   // simulated time, one period = 1000 us
};

// --- MIDI clock -----------------------------------------------------------

struct PlayTotals {
    int calls = 0;
    int64_t now = -1;   // sum of elapsed over playing calls, from the first one
};

PlayTotals Playing(const std::vector<PlayCall>& calls) {
    PlayTotals t;
    for (const PlayCall& c : calls) {
        if (!c.playing) continue;
        t.calls++;
        t.now = t.now < 0 ? 0 : t.now + c.elapsed;
    }
    return t;
}

TEST_F(KSync, MidiClockAt120BpmDrivesTheSongPositionExactly) {
    ASSERT_TRUE(KernelSetClockSource(kClockMidi));
    KernelArmSync(true);
    KernelClearSyncStatus();
    const double clockUs = 60e6 / 120 / 24;   // 20833.3 us
    const double startAt = 5000;
    const int clocks = 24 * 8;                 // eight beats
    int sent = 0;
    bool started = false, accepted = false;
    for (int p = 0; p < 5000 && sent < clocks; p++) {
        double t = p * 1000.0;
        if (!started && t >= startAt) {
            rig.Inject(0, {0xFA});
            started = true;
        }
        if (started && sent < clocks && t >= startAt + 1000 + sent * clockUs) {
            rig.Inject(0, {0xF8});
            sent++;
        }
        rig.Advance(1);
        // The foreground takes the Start late: two clocks have come by then.
        if (!accepted && (KernelSyncStatus() & kSyncStart) && t >= startAt + 1000 + 2 * clockUs) {
            EXPECT_EQ(Playing(rig.play).calls, 0);
            StartClock(false);
            accepted = true;
        }
    }
    ASSERT_EQ(sent, clocks);
    PlayTotals t = Playing(rig.play);
    EXPECT_EQ(t.calls, clocks * 20);          // Timebase / 24 ticks per clock
    EXPECT_EQ(t.now, clocks * 20 - 1);        // the last tick played
    EXPECT_TRUE(KernelPlaying());

    rig.Inject(0, {0xFC, 0xF8, 0xF8});
    rig.Advance(1);
    EXPECT_EQ(KernelSyncStatus() & kSyncStop, kSyncStop);
    EXPECT_FALSE(KernelPlaying());
    EXPECT_EQ(Playing(rig.play).calls, clocks * 20);   // clocks after Stop drive nothing
}

TEST_F(KSync, MidiClockIgnoredUntilArmedAndAccepted) {
    ASSERT_TRUE(KernelSetClockSource(kClockMidi));
    rig.Advance(100);
    EXPECT_TRUE(rig.play.empty());   // the timer makes no ticks under MIDI clock
    rig.Inject(0, {0xFB, 0xF8, 0xF8});   // Continue, not armed: nothing counted
    rig.Advance(1);
    EXPECT_EQ(KernelSyncStatus() & kSyncContinue, kSyncContinue);
    StartClock(true);
    rig.Inject(0, {0xF8});
    rig.Advance(1);
    EXPECT_EQ(Playing(rig.play).calls, 20);
    // Song position pointer: reported for the foreground to relocate.
    rig.Inject(0, {0xF2, 0x00, 0x01});
    rig.Advance(1);
    EXPECT_TRUE(KernelPositionReceived(true));
    EXPECT_EQ(KernelSongPosition(), 128);
}

// --- MIDI Time Code --------------------------------------------------------

double RealFps(int rate) { return rate == 29 ? 29.97 : rate; }

// A quarter-frame generator: piece 0 on even frames, labels by the rate's
// rule (drop-frame skips labels 00 and 01 at minutes not divisible by 10).
struct Mtc {
    int rate;
    double speed = 1.0;    // 1.001 runs 0.1 % fast
    int64_t frame = 0;     // frame count of the sequence's first frame
    int piece = 0;
    double t0 = 0;
    int64_t k = 0;

    double Interval() const { return 1e6 / (4 * RealFps(rate)) / speed; }
    double Due() const { return t0 + static_cast<double>(k) * Interval(); }
    // Time-code time of the local time, in microseconds since the frame
    // `origin` (the SMPTE offset).
    double TcUs(double t) const {
        return static_cast<double>(startFrame - origin) * 1e6 / RealFps(rate) + (t - t0) * speed;
    }
    int64_t startFrame = 0;
    int64_t origin = 0;

    uint8_t Next() {
        int fps = rate == 29 ? 30 : rate;
        int64_t label = frame;
        if (rate == 29) {
            static const int kFrom[9] = {1800, 3598, 5396, 7194, 8992, 10790, 12588, 14386, 16184};
            int64_t q = frame / 17982, r = frame % 17982;
            int a = 0;
            for (int i = 0; i < 9; i++)
                if (r >= kFrom[i]) a = 2 * (i + 1);
            label = 18000 * q + r + a;
        }
        int ff = static_cast<int>(label % fps), ss = static_cast<int>(label / fps % 60);
        int mm = static_cast<int>(label / fps / 60 % 60), hh = static_cast<int>(label / fps / 3600);
        int bits = rate == 24 ? 0 : rate == 25 ? 1 : rate == 29 ? 2 : 3;
        int values[8] = {ff & 15, ff >> 4, ss & 15, ss >> 4, mm & 15, mm >> 4, hh & 15, (hh >> 4) | bits << 1};
        uint8_t b = static_cast<uint8_t>(piece << 4 | values[piece]);
        if (++piece == 8) {
            piece = 0;
            frame += 2;
        }
        k++;
        return b;
    }
};

int64_t FrameOf(int rate, int h, int m, int s, int f) {
    int fps = rate == 29 ? 30 : rate;
    int64_t n = (static_cast<int64_t>(h) * 3600 + m * 60 + s) * fps + f;
    if (rate == 29) {
        int64_t q = n / 18000, r = n % 18000;
        static const int kAbove[9] = {16201, 14401, 12601, 10801, 9001, 7201, 5401, 3601, 1801};
        int a = 0;
        for (int i = 0; i < 9; i++)
            if (r > kAbove[i]) {
                a = 18 - 2 * i;
                break;
            }
        n = 17982 * q + r - a;
    }
    return n;
}

struct TcRun {
    int64_t located = -1;         // the tick the foreground was told
    double lockAt = -1, startAt = -1, firstPlayAt = -1, dropoutAt = -1;
};

class KTimeCode : public KSync {
protected:
    void Arm(int rate, int64_t offset = 0) {
        ASSERT_TRUE(KernelSetClockSource(kClockSmpte));
        ASSERT_TRUE(KernelSetFrameRate(rate));
        KernelSetOffset(static_cast<uint32_t>(offset));
        KernelArmSync(true);
        KernelClearSyncStatus();
        rateHundredths = rate == 24 ? 2400 : rate == 25 ? 2500 : rate == 29 ? 2997 : 3000;
        rig.locate = [this, offset](int32_t frames) {
            // 1 tick = 1 ms from the offset; the position rounded up to a sixteenth.
            int64_t ticks = ((frames - offset) * 100000 + rateHundredths - 1) / rateHundredths;
            int64_t sixteenths = (ticks + 119) / 120;
            run.located = sixteenths * 120;
            return static_cast<uint32_t>(sixteenths);
        };
    }

    // Runs the simulation until the local time `until`; the generator stops
    // at `stopAt`.
    void Run(Mtc& g, double until, double stopAt = 1e18) {
        for (; static_cast<double>(nowUs) < until; nowUs += 1000) {
            while (g.Due() <= static_cast<double>(nowUs) && g.Due() < stopAt) rig.Inject(0, {0xF1, g.Next()});
            rig.Advance(1);
            if (run.lockAt < 0 && KernelPositionReceived(true)) {
                run.lockAt = static_cast<double>(nowUs);
                KernelSetStartValue(static_cast<uint64_t>(run.located) * 480000);
            }
            unsigned st = KernelSyncStatus();
            if (run.startAt < 0 && (st & kSyncContinue)) run.startAt = static_cast<double>(nowUs);
            if (run.dropoutAt < 0 && (st & kSyncStop)) run.dropoutAt = static_cast<double>(nowUs);
            if (run.firstPlayAt < 0 && Playing(rig.play).calls > 0) run.firstPlayAt = static_cast<double>(nowUs);
        }
    }

    int64_t rateHundredths = 3000;
    TcRun run;
};

TEST_F(KTimeCode, LocksAtEachRateAndStartsAtTheLocatedTick) {
    for (int rate : {24, 25, 29, 30}) {
        SCOPED_TRACE(rate);
        run = TcRun{};
        rig.play.clear();
        // The song starts at 01:00:00:00; the tape runs from 01:00:05:00.
        int64_t offset = FrameOf(rate, 1, 0, 0, 0);
        Arm(rate, offset);
        Mtc g{rate};
        g.startFrame = g.frame = FrameOf(rate, 1, 0, 5, 0);
        g.origin = offset;
        g.t0 = static_cast<double>(nowUs) + 3000;
        Run(g, static_cast<double>(nowUs) + 4e6);
        ASSERT_GE(run.lockAt, 0);
        // Two whole sequences (four frames) after the first piece.
        EXPECT_NEAR(run.lockAt - g.t0, 8 * g.Interval(), 1000);
        // Target: the lock frame + one second, then up to a sixteenth.
        int64_t lockFrame = g.startFrame + 2;
        int64_t target = lockFrame + (rate == 29 ? 30 : rate) - offset;
        int64_t targetTicks = (target * 100000 + rateHundredths - 1) / rateHundredths;
        EXPECT_EQ(run.located, (targetTicks + 119) / 120 * 120);
        ASSERT_GE(run.startAt, 0);
        ASSERT_GE(run.firstPlayAt, 0);
        // The first tick comes one tick before the located one.
        EXPECT_NEAR(g.TcUs(run.firstPlayAt), (run.located - 1) * 1000.0, 2000);
        // And then the song position follows the time code.
        PlayTotals t = Playing(rig.play);
        double tcTick = g.TcUs(static_cast<double>(nowUs) - 1000) / 1000;
        EXPECT_NEAR(static_cast<double>(run.located + t.now), tcTick, 2.5);
        EXPECT_LT(run.dropoutAt, 0);
        KernelArmSync(false);
        StopClock();
    }
}

TEST_F(KTimeCode, FollowsARateOffByATenthOfAPercent) {
    for (double speed : {1.001, 0.999}) {
        SCOPED_TRACE(speed);
        run = TcRun{};
        rig.play.clear();
        Arm(30);
        Mtc g{30};
        g.speed = speed;
        g.startFrame = g.frame = FrameOf(30, 0, 10, 0, 0);
        g.t0 = static_cast<double>(nowUs) + 1000;
        Run(g, static_cast<double>(nowUs) + 25e6);
        ASSERT_GE(run.firstPlayAt, 0);
        PlayTotals t = Playing(rig.play);
        double tcTick = g.TcUs(static_cast<double>(nowUs) - 1000) / 1000;
        EXPECT_NEAR(static_cast<double>(run.located + t.now), tcTick, 2.5);
        // The step has been re-measured to the time code's rate.
        EXPECT_NEAR(KernelClockStep(), 480000 * speed, 480000 * 0.0005);
        KernelArmSync(false);
        StopClock();
    }
}

TEST_F(KTimeCode, DropoutAfterStartStopsTheTransport) {
    for (int rate : {24, 30}) {
        SCOPED_TRACE(rate);
        run = TcRun{};
        Arm(rate);
        KernelSetDropout(5);
        Mtc g{rate};
        g.startFrame = g.frame = FrameOf(rate, 0, 20, 0, 0);
        g.t0 = static_cast<double>(nowUs) + 1000;
        double stopAt = static_cast<double>(nowUs) + 3e6;
        Run(g, static_cast<double>(nowUs) + 4e6, stopAt);
        ASSERT_GE(run.startAt, 0);
        ASSERT_GE(run.dropoutAt, 0);
        // (fps x 5 + 1) x 2 / 5 quarter frames without a piece: half a second.
        double limitQf = static_cast<double>((rate * 5 + 1) * 2 / 5);
        EXPECT_NEAR(run.dropoutAt - stopAt, (limitQf + 1) * g.Interval(), 2 * g.Interval());
        KernelArmSync(false);
        StopClock();
    }
}

TEST_F(KTimeCode, DropoutBeforeStartWaitsAgain) {
    Arm(25);
    Mtc g{25};
    g.startFrame = g.frame = FrameOf(25, 0, 0, 10, 0);
    g.t0 = 1000;
    Run(g, 1.5e6, 200000);   // stops after the lock, long before the start
    ASSERT_GE(run.lockAt, 0);
    EXPECT_FALSE(KernelLocked());
    EXPECT_LT(run.startAt, 0);
    EXPECT_LT(run.dropoutAt, 0);
}

TEST_F(KTimeCode, WrongRateNeverLocks) {
    Arm(30);
    Mtc g{25};
    g.startFrame = g.frame = FrameOf(25, 1, 0, 0, 0);
    g.t0 = 1000;
    Run(g, 2e6);
    EXPECT_LT(run.lockAt, 0);
    EXPECT_EQ(KernelTimeCode().hours & 0x1F, 1);   // the time was read all the same
}

TEST_F(KTimeCode, FullMessageWhileRunningIsADropout) {
    Arm(30);
    Mtc g{30};
    g.startFrame = g.frame = FrameOf(30, 0, 0, 20, 0);
    g.t0 = 1000;
    Run(g, 2.5e6);
    ASSERT_GE(run.startAt, 0);
    EXPECT_LT(run.dropoutAt, 0);
    rig.Inject(0, {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x60, 0x00, 0x00, 0x00, 0xF7});
    Run(g, static_cast<double>(nowUs) + 2000);
    EXPECT_GE(run.dropoutAt, 0);
}

}  // namespace
