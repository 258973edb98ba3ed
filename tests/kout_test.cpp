// The kernel's output path on the loop driver: running status, the note
// table, system exclusive with owed clocks, the pending ring, AllNotesOff,
// and the hand-over of a moment's messages to a driver that holds sends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "drivers/loopdrv.h"
#include "drivers/stepdrv.h"
#include "kernelrig.h"
#include "realtime/drvload.h"

namespace {

using Lines = std::vector<std::string>;

class KOut : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.installed());
        KernelSetSyncOut(false);   // no clocks unless a test wants them
        rig.Take();
    }
    KernelRig rig;
};

// After a message that carries its status byte, at most N - 1 messages with
// the same status omit it, separately on each port.
TEST_F(KOut, RunningStatusCountsPerPort) {
    for (int n : {1, 32, 127}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(KernelSetRunningStatus(n));
        // Start both ports from a different status so the count starts fresh.
        SendShort(0, 0xB1, 1, 1);
        SendShort(1, 0xB1, 1, 1);
        rig.Take();
        int total = 2 * n + 3;
        for (int i = 0; i < total; i++) {
            SendShort(0, 0xB0, 7, i & 0x7F);
            if (i % 3 == 0) SendShort(1, 0xB0, 10, i & 0x7F);
        }
        Lines p0 = rig.TakePort(0), p1 = rig.TakePort(1);
        ASSERT_EQ(p0.size(), static_cast<size_t>(total));
        for (int i = 0; i < total; i++) {
            char want[16];
            if (i % n == 0)
                snprintf(want, sizeof want, "B0 07 %02X", i & 0x7F);
            else
                snprintf(want, sizeof want, "07 %02X", i & 0x7F);
            EXPECT_EQ(p0[i], want) << "message " << i;
        }
        for (size_t k = 0; k < p1.size(); k++) {
            char want[16];
            int i = static_cast<int>(k) * 3;
            if (k % n == 0)
                snprintf(want, sizeof want, "B0 0A %02X", i & 0x7F);
            else
                snprintf(want, sizeof want, "0A %02X", i & 0x7F);
            EXPECT_EQ(p1[k], want) << "port 1 message " << k;
        }
    }
    EXPECT_FALSE(KernelSetRunningStatus(0));
    EXPECT_FALSE(KernelSetRunningStatus(128));
    EXPECT_EQ(KernelRunningStatus(), 127);
}

TEST_F(KOut, AnotherStatusOrSystemCommonCarriesItsStatus) {
    KernelSetRunningStatus(32);
    SendShort(0, 0xB0, 7, 1);
    SendShort(0, 0xB0, 7, 2);
    SendShort(0, 0xC0, 5, -1);
    SendShort(0, 0xB0, 7, 3);
    SendShort(0, 0xF2, 0, 1);
    SendShort(0, 0xF2, 0, 2);
    SendShort(0, 0xB0, 7, 4);
    EXPECT_EQ(rig.TakePort(0), (Lines{"B0 07 01", "07 02", "C0 05", "B0 07 03", "F2 00 01", "F2 00 02",
                                      "B0 07 04"}));
}

TEST_F(KOut, NoteTable) {
    KernelSetRunningStatus(32);
    SendShort(0, 0x90, 60, 100);
    SendShort(0, 0x90, 60, 80);    // already sounding: ended first
    SendShort(0, 0x80, 62, 64);    // silent: not sent, running status forgotten
    SendShort(0, 0x90, 61, 0);     // silent too
    SendShort(0, 0x90, 64, 90);    // so this one carries its status
    SendShort(1, 0x80, 60, 0);     // port 1 never sounded key 60
    SendShort(0, 0x80, 60, 0);
    SendShort(0, 0x80, 60, 0);     // second note-off: silent by now
    EXPECT_EQ(rig.TakeText(), (Lines{"0:90 3C 64", "0:3C 00", "0:3C 50", "0:90 40 5A", "0:80 3C 00"}));
    EXPECT_TRUE(KernelNoteSounding(0, 0, 64));
    EXPECT_FALSE(KernelNoteSounding(0, 0, 60));
}

TEST_F(KOut, AllPortsAndPortReduction) {
    SendShort(-1, 0x93, 10, 20);
    SendShort(5, 0xC2, 1, -1);   // two ports: 5 is port 1
    EXPECT_EQ(rig.TakeText(), (Lines{"0:93 0A 14", "1:93 0A 14", "1:C2 01"}));
}

Lines OnPort(const std::vector<LogLine>& lines, int port) {
    Lines out;
    for (const LogLine& l : lines)
        if (l.port == port) out.push_back(l.bytes);
    return out;
}

TEST_F(KOut, AllNotesOffEndsMarkedNotesThenController123) {
    SendShort(0, 0x90, 60, 100);
    SendShort(0, 0x90, 64, 100);
    SendShort(1, 0x99, 42, 100);
    rig.Take();
    AllNotesOff();
    std::vector<LogLine> all = rig.Take();
    Lines p0 = OnPort(all, 0), p1 = OnPort(all, 1);
    ASSERT_EQ(p0.size(), 2u + 16u);
    EXPECT_EQ(p0[0], "90 3C 00");
    EXPECT_EQ(p0[1], "90 40 00");
    EXPECT_EQ(p0[2], "B0 7B 00");
    EXPECT_EQ(p0[17], "BF 7B 00");
    ASSERT_EQ(p1.size(), 17u);
    EXPECT_EQ(p1[9], "99 2A 00");
    EXPECT_EQ(p1[10], "B9 7B 00");
    EXPECT_FALSE(KernelNoteSounding(0, 0, 60));
    EXPECT_FALSE(KernelNoteSounding(1, 9, 42));
    // Once cleared, only the controllers go out.
    AllNotesOff();
    Lines again = rig.TakeText();
    EXPECT_EQ(again.size(), 32u);
    for (const std::string& l : again) EXPECT_NE(l.find("7B 00"), std::string::npos) << l;
}

// Clocks that fall due while a system exclusive is being sent are owed and
// go out after the next sysx byte; short messages wait for the F7.
TEST_F(KOut, SysxOwesClocksAndHoldsShortMessages) {
    KernelSetSyncOut(true);
    KernelSetTempo(12500);   // 125 BPM: a MIDI clock every 20 ms
    rig.Take(true);
    SendSysxByte(0xF0);
    SendSysxByte(0x43);
    rig.Advance(45);         // clocks at periods 1, 21 and 41
    SendShort(0, 0x90, 60, 100);
    EXPECT_EQ(rig.TakePort(0, true), (Lines{"F0", "43"}));
    SendSysxByte(0x10);
    EXPECT_EQ(rig.TakePort(0, true), (Lines{"10", "F8", "F8", "F8"}));
    rig.Advance(20);         // one more clock
    SendSysxByte(0xF7);
    EXPECT_EQ(rig.TakePort(0, true), (Lines{"F7", "F8", "90 3C 64"}));
    rig.Advance(20);
    EXPECT_EQ(rig.TakePort(0, true), (Lines{"F8"}));
}

TEST_F(KOut, SysxStartForgetsRunningStatus) {
    KernelSetRunningStatus(32);
    SendShort(0, 0xB0, 7, 1);
    SendSysxByte(0xF0);
    SendSysxByte(0xF7);
    SendShort(0, 0xB0, 7, 2);
    EXPECT_EQ(rig.TakePort(0), (Lines{"B0 07 01", "F0", "F7", "B0 07 02"}));
}

// The timer fires while the foreground is inside a send: what the play
// routine sends then waits in the pending ring and follows the
// foreground's message, in order.
TEST_F(KOut, InterruptSendDuringForegroundSendIsQueued) {
    static int hooks = 0;
    hooks = 0;
    rig.onPlay = [](uint16_t, bool) {
        SendShort(1, 0x91, 64, 100);
        SendShort(1, 0x91, 65, 100);
    };
    LoopDriverSetSendHook([](int, int) {
        if (hooks++ == 0) StepTimerAdvance(1);
    });
    SendShort(0, 0x90, 60, 100);
    LoopDriverSetSendHook(nullptr);
    EXPECT_EQ(hooks, 3);
    EXPECT_EQ(rig.TakeText(), (Lines{"0:90 3C 64", "1:91 40 64", "1:91 41 64"}));
    EXPECT_EQ(KernelDroppedSends(), 0u);
}

TEST_F(KOut, PendingRingHoldsSixtyThree) {
    static bool fired = false;
    fired = false;
    rig.onPlay = [](uint16_t, bool) {
        for (int i = 0; i < 70; i++) SendShort(1, 0xB0, 7, i);
    };
    LoopDriverSetSendHook([](int, int) {
        if (!fired) {
            fired = true;
            StepTimerAdvance(1);
        }
    });
    SendShort(0, 0x90, 60, 100);
    LoopDriverSetSendHook(nullptr);
    Lines p1 = rig.TakePort(1);
    ASSERT_EQ(p1.size(), 63u);
    EXPECT_EQ(p1[62], "B0 07 3E");
    EXPECT_EQ(KernelDroppedSends(), 7u);
}

// The messages of one moment leave the driver together: the loop driver
// stamps them with one reading of the clock at the hand-over, however long
// the moment took to send.  Each foreground send is a moment of its own;
// so is the stop's notes off.
TEST_F(KOut, AMomentsMessagesLeaveTogether) {
    static bool sent = false;
    sent = false;
    rig.onPlay = [](uint16_t, bool playing) {
        if (!playing || sent) return;
        sent = true;
        for (int ch = 0; ch < 16; ch++) SendShort(0, 0x90 | ch, 60, 100);
    };
    LoopDriverSetSendHook([](int, int) { usleep(300); });   // every send takes its time
    StartClock(false);
    rig.Advance(10);
    ASSERT_TRUE(sent);
    SendShort(1, 0x90, 61, 100);
    SendShort(1, 0x90, 62, 100);
    std::vector<LogLine> chord = rig.Take();
    StopClock();
    LoopDriverSetSendHook(nullptr);
    std::vector<LogLine> stop = rig.Take();
    ASSERT_EQ(chord.size(), 18u);
    std::set<uint64_t> chordStamps;
    for (size_t i = 0; i < 16; i++) {
        EXPECT_EQ(chord[i].port, 0);
        chordStamps.insert(chord[i].usec);
    }
    EXPECT_EQ(chordStamps.size(), 1u) << "the chord's 16 messages were stamped apart";
    EXPECT_EQ(chord[16].bytes, "90 3D 64");
    EXPECT_EQ(chord[17].bytes, "90 3E 64");
    EXPECT_GT(chord[16].usec, chord[15].usec);
    EXPECT_GE(chord[17].usec, chord[16].usec + 300) << "two foreground sends went out as one";
    // 16 + 2 note-offs, then controller 123 on 16 channels of 2 ports.
    ASSERT_EQ(stop.size(), 18u + 32u);
    std::set<uint64_t> stopStamps;
    for (const LogLine& l : stop) stopStamps.insert(l.usec);
    EXPECT_EQ(stopStamps.size(), 1u) << "the stop's notes off were stamped apart";
}

// What a driver's send entry sees: sends, and the hand-over ("H") only when
// its header says it holds sends; a driver file without the flag is sent
// every message as before and never gets the hand-over's port.
std::string gSeen;

void SeenSend(int port, int b1, int, int) {
    char t[16];
    if (port == kHandOverPort)
        snprintf(t, sizeof t, "H ");
    else
        snprintf(t, sizeof t, "%02X ", b1);
    gSeen += t;
}
int SeenInstall(InputRoutine, void*, uint16_t) { return 1; }
void SeenRemove() {}
int SeenRead() { return -1; }

TEST(KOutHandOver, OnlyADriverThatHoldsSendsGetsTheHandOverAfterEachMoment) {
    struct Case {
        uint8_t flags;
        const char* foreground;   // two sends of the foreground
        const char* moment;       // a moment of three notes at interrupt time
        const char* handOver;     // after the stop's notes off
    };
    const Case cases[] = {
        {0, "90 91 ", "92 93 94 ", ""},
        {kHoldsSends, "90 H 91 H ", "92 93 94 H ", "H "},
    };
    // The stop ends the five sounding notes and sends controller 123 on
    // every channel, channel by channel.
    std::string stopSends;
    for (int ch = 0; ch < 16; ch++) {
        char t[16];
        snprintf(t, sizeof t, ch < 5 ? "%02X B%X " : "B%X ", ch < 5 ? 0x90 | ch : ch, ch);
        stopSends += t;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        MidiDriverImage image = {
            {{'I', 'P', 'D'}, 0x10, 0x00, c.flags, {0, 0}},
            {SeenInstall, SeenRemove, nullptr, SeenSend, nullptr, SeenRead, nullptr, nullptr},
            DriverText("Seen"),
        };
        setenv("WREN_STEP_PERIOD", "1000", 1);
        UseDriverImages(&image, StepTimerImage());
        static bool sent;
        sent = false;
        ASSERT_TRUE(InstallKernel(
            [](uint16_t, bool playing) -> uint16_t {
                if (playing && !sent) {
                    sent = true;
                    for (int ch = 2; ch < 5; ch++) SendShort(0, 0x90 | ch, 60, 100);
                }
                return 1;
            },
            nullptr, nullptr));
        ASSERT_TRUE(KernelReady());
        KernelSetSyncOut(false);
        gSeen.clear();
        SendShort(0, 0x90, 60, 100);
        SendShort(0, 0x91, 60, 100);
        EXPECT_EQ(gSeen, c.foreground);
        gSeen.clear();
        StartClock(false);
        StepTimerAdvance(10);
        ASSERT_TRUE(sent);
        EXPECT_EQ(gSeen, c.moment);
        gSeen.clear();
        // Two foreground note-ons and the moment's three still sound.
        StopClock();
        EXPECT_EQ(gSeen, stopSends + c.handOver);
        RemoveKernel();
        UnloadDrivers();
    }
}

}  // namespace
