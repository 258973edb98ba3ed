// The kernel's output path on the loop driver: running status, the note
// table, system exclusive with owed clocks, the pending ring, AllNotesOff.
#include <gtest/gtest.h>

#include "drivers/loopdrv.h"
#include "drivers/stepdrv.h"
#include "kernelrig.h"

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

}  // namespace
