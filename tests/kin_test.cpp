// The kernel's input side on the loop driver: the parser (running status
// per port, real-time bytes inside messages, song position, song select,
// the MTC full message), the record hand-over with its filter and mask,
// Thru, the error bits and the dump capture.
#include <gtest/gtest.h>

#include "drivers/loopdrv.h"
#include "kernelrig.h"

namespace {

using Lines = std::vector<std::string>;

class KIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.installed());
        KernelSetSyncOut(false);
        ThruSettings none = kDefaultThru;
        none.mode = kThruModeNone;
        KernelSetThru(none);
        KernelSetRecordGate(true);
        rig.Take();
    }
    // Parses what was injected (one period).
    void Parse() { rig.Advance(1); }

    std::vector<std::string> Recorded() {
        std::vector<std::string> out;
        for (const RecordCall& r : rig.record) {
            if (r.status == 0) continue;   // heartbeats
            char b[32];
            snprintf(b, sizeof b, "%d:%02X %02X %02X", r.port, r.status, r.data1, r.data2);
            out.push_back(b);
        }
        rig.record.clear();
        return out;
    }
    KernelRig rig;
};

TEST_F(KIn, RunningStatusAcrossPortsAndRealtimeInside) {
    rig.Inject(0, {0x90, 0x3C});
    rig.Inject(1, {0x91, 0x40});
    rig.Inject(0, {0xF8, 0x64});          // a clock between the data bytes
    rig.Inject(1, {0x50});
    rig.Inject(0, {0x3E, 0xFE, 0x64});    // running status, active sensing inside
    rig.Inject(1, {0xC5, 0x07, 0x08});    // one data byte: two patch changes
    rig.Inject(0, {0xB0, 0xFA, 0x07, 0x64});
    Parse();
    EXPECT_EQ(Recorded(), (Lines{"0:90 3C 64", "1:91 40 50", "0:90 3E 64", "1:C5 07 00", "1:C5 08 00",
                                 "0:B0 07 64"}));
    EXPECT_EQ(KernelSyncStatus() & kSyncStart, kSyncStart);
    EXPECT_EQ(KernelLastRecordStatus(), 0xB0);
}

TEST_F(KIn, SystemCommonEndsRunningStatus) {
    rig.Inject(0, {0x90, 0x3C, 0x64, 0xF2, 0x10, 0x02, 0x3E, 0x64});
    rig.Inject(0, {0x90, 0x3C, 0x00, 0xF3, 0x05, 0x3C, 0x00});
    rig.Inject(0, {0x91, 0x30, 0xF0, 0x43, 0x10, 0xF7, 0x31, 0x40});
    Parse();
    EXPECT_EQ(Recorded(), (Lines{"0:90 3C 64", "0:90 3C 00"}));
    EXPECT_EQ(KernelSongPosition(), 0x10 + 2 * 128);
    EXPECT_TRUE(KernelPositionReceived(true));
    EXPECT_FALSE(KernelPositionReceived(false));
    EXPECT_EQ(KernelSongSelect(), 5);
}

TEST_F(KIn, MtcFullMessage) {
    rig.Inject(0, {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7});
    Parse();
    TimeCode tc = KernelTimeCode();
    EXPECT_EQ(tc.hours, 0x61);   // rate bits 3 (30 fps), hour 1
    EXPECT_EQ(tc.minutes, 2);
    EXPECT_EQ(tc.seconds, 3);
    EXPECT_EQ(tc.frames, 4);
    // Others are not time code: another manufacturer, another device,
    // another sub-id, one byte short.
    const std::vector<std::vector<uint8_t>> others = {
        {0xF0, 0x43, 0x7F, 0x01, 0x01, 0x05, 0x06, 0x07, 0x08, 0xF7},
        {0xF0, 0x7F, 0x10, 0x01, 0x01, 0x05, 0x06, 0x07, 0x08, 0xF7},
        {0xF0, 0x7E, 0x00, 0x01, 0x02, 0x05, 0x06, 0x07, 0x08, 0xF7},
        {0xF0, 0x7E, 0x00, 0x01, 0x01, 0x05, 0x06, 0x07, 0xF7},
    };
    for (const auto& m : others) rig.Inject(1, m);
    Parse();
    EXPECT_EQ(KernelTimeCode().frames, 4);
    rig.Inject(1, {0xF0, 0x7E, 0x00, 0x01, 0x01, 0x05, 0x06, 0x07, 0x08, 0xF7});
    Parse();
    EXPECT_EQ(KernelTimeCode().frames, 8);
}

TEST_F(KIn, RecordFilterMaskAndBalance) {
    KernelSetRecordGate(false);
    rig.Inject(0, {0x90, 0x3C, 0x64});
    Parse();
    EXPECT_TRUE(Recorded().empty());   // neither recording nor the gate
    KernelSetRecordGate(true);
    KernelNoteBalance(true);
    // Default filter 0xDB: key and channel aftertouch are not recorded.
    rig.Inject(0, {0xA0, 0x3C, 0x10, 0xD0, 0x20, 0xE0, 0x00, 0x40, 0x90, 0x3C, 0x64, 0x3D, 0x64, 0x80, 0x3C, 0x00});
    Parse();
    EXPECT_EQ(Recorded(), (Lines{"0:E0 00 40", "0:90 3C 64", "0:90 3D 64", "0:80 3C 00"}));
    EXPECT_EQ(KernelNoteBalance(true), 1);
    EXPECT_EQ(KernelNoteBalance(false), 0);
    KernelSetChannelMask(0xFFFE);   // channel 1 off
    KernelSetRecordFilter(0xFF);
    rig.Inject(0, {0x90, 0x3C, 0x64, 0x91, 0x3C, 0x64, 0xD1, 0x05});
    Parse();
    EXPECT_EQ(Recorded(), (Lines{"0:91 3C 64", "0:D1 05 00"}));
}

TEST_F(KIn, RecordDeltaCountsTicksSinceTheLastCall) {
    ASSERT_TRUE(KernelSetTimebase(480));   // one tick per period
    ASSERT_TRUE(KernelSetTempo(12500));
    KernelSetRecordGate(false);
    StartRecording(false);
    rig.Advance(5);
    rig.Inject(0, {0x90, 0x3C, 0x64});
    Parse();   // the sixth tick, then the parser
    rig.Inject(0, {0x90, 0x3C, 0x00, 0x90, 0x3D, 0x64});
    rig.Advance(3);
    ASSERT_EQ(rig.record.size(), 3u);
    EXPECT_EQ(rig.record[0].delta, 6);
    EXPECT_EQ(rig.record[1].delta, 1);
    EXPECT_EQ(rig.record[2].delta, 0);
}

struct ThruCase {
    const char* what;
    ThruSettings thru;
    uint16_t mask;
    std::vector<uint8_t> in;
    Lines out;
};

// Thru echoes to its port with the channel replaced, keys offset (folded
// into range) and note-on velocities offset (clamped to 1..127); Local-On
// keeps a message off its own port unless the channel is changed.
TEST_F(KIn, ThruTable) {
    auto T = [](int mode, int port, int channel, int key, int vel, int local) {
        return ThruSettings{uint8_t(mode), int16_t(port), int8_t(channel), int8_t(key), int8_t(vel), int16_t(local)};
    };
    const ThruCase cases[] = {
        {"off", T(0, 1, -1, 0, 0, -1), 0xFFFF, {0x90, 60, 100}, {}},
        {"plain", T(1, 1, -1, 0, 0, -1), 0xFFFF, {0x90, 60, 100}, {"1:90 3C 64"}},
        {"auto mode too", T(2, 0, -1, 0, 0, -1), 0xFFFF, {0x92, 60, 100}, {"0:92 3C 64"}},
        {"channel", T(1, 1, 5, 0, 0, -1), 0xFFFF, {0x90, 60, 100}, {"1:95 3C 64"}},
        {"key up", T(1, 0, -1, 12, 0, -1), 0xFFFF, {0x90, 60, 100}, {"0:90 48 64"}},
        {"key folds high", T(1, 0, -1, 12, 0, -1), 0xFFFF, {0x90, 125, 100}, {"0:90 7D 64"}},
        {"key folds low", T(1, 0, -1, -12, 0, -1), 0xFFFF, {0x90, 5, 100}, {"0:90 05 64"}},
        {"aftertouch key", T(1, 0, -1, 1, 0, -1), 0xFFFF, {0xA0, 60, 10}, {"0:A0 3D 0A"}},
        {"controller keeps data", T(1, 0, -1, 5, 50, -1), 0xFFFF, {0xB0, 7, 10}, {"0:B0 07 0A"}},
        {"velocity clamps high", T(1, 0, -1, 0, 20, -1), 0xFFFF, {0x90, 60, 120}, {"0:90 3C 7F"}},
        {"velocity clamps low", T(1, 0, -1, 0, -30, -1), 0xFFFF, {0x90, 60, 10}, {"0:90 3C 01"}},
        {"note-off velocity 0 kept", T(1, 0, -1, 0, 20, -1), 0xFFFF, {0x90, 60, 100, 60, 0},
         {"0:90 3C 78", "0:90 3C 00"}},
        {"patch", T(1, 1, 2, 0, 0, -1), 0xFFFF, {0xC0, 5}, {"1:C2 05"}},
        {"channel masked", T(1, 1, -1, 0, 0, -1), 0xFFFE, {0x90, 60, 100}, {}},
        {"local on: own port", T(1, 1, -1, 0, 0, 1), 0xFFFF, {0x90, 60, 100}, {}},
        {"local on: all ports", T(1, -1, -1, 0, 0, 1), 0xFFFF, {0x90, 60, 100}, {}},
        {"local on: same channel", T(1, 1, 0, 0, 0, 1), 0xFFFF, {0x90, 60, 100}, {}},
        {"local on: other channel", T(1, 1, 3, 0, 0, 1), 0xFFFF, {0x90, 60, 100}, {"1:93 3C 64"}},
        {"local on: other port", T(1, 0, -1, 0, 0, 1), 0xFFFF, {0x90, 60, 100}, {"0:90 3C 64"}},
        {"all ports", T(1, -1, -1, 0, 0, -1), 0xFFFF, {0x90, 60, 100}, {"0:90 3C 64", "1:90 3C 64"}},
    };
    for (const ThruCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(KernelSetThru(c.thru));
        KernelSetChannelMask(c.mask);
        rig.Inject(1, c.in);
        Parse();
        EXPECT_EQ(rig.TakeText(), c.out);
        AllNotesOff();
        rig.Take();
    }
}

TEST_F(KIn, ErrorBits) {
    LoopDriverInjectError();
    Parse();
    EXPECT_EQ(KernelReadErrors(false), kErrDriver);
    EXPECT_EQ(KernelReadErrors(true), kErrDriver);
    EXPECT_EQ(KernelReadErrors(false), 0u);
    // More than the ring holds before the timer parses it.
    std::vector<uint8_t> many(1000, 0x40);
    many[0] = 0xB0;
    for (int i = 0; i < 5; i++) rig.Inject(0, many);
    Parse();
    EXPECT_EQ(KernelReadErrors(true), kErrOverflow);
    // What fitted: four blocks of B0 and 999 data bytes (499 messages each)
    // and B0 with 95 data bytes of the fifth.
    EXPECT_EQ(rig.record.size(), 4u * 499 + 47);
}

// Dump mode: capture fixed to the port of the first F0; clocks and active
// sensing skipped; another status ends it until the next F0; the timer
// stands still meanwhile.
TEST_F(KIn, DumpCapture) {
    uint8_t buf[16] = {};
    std::atomic<uint32_t> count{0};
    KernelDumpCapture(true, sizeof buf, &count, buf);
    size_t plays = rig.play.size();
    rig.Inject(1, {0x90, 0x40, 0x40});                 // before any F0: ignored
    rig.Inject(1, {0xF0, 0x43, 0xF8, 0x10});
    rig.Inject(0, {0xF0, 0x11, 0x22, 0xF7});           // another port: ignored
    rig.Inject(1, {0xFE, 0x20, 0xF7, 0x90, 0x30, 0xF0, 0x01});
    rig.Advance(10);
    EXPECT_EQ(rig.play.size(), plays);
    const uint8_t want[] = {0xF0, 0x43, 0x10, 0x20, 0xF7, 0xF0, 0x01};
    ASSERT_EQ(count.load(), sizeof want);
    EXPECT_EQ(0, memcmp(buf, want, sizeof want));
    // Full: further bytes are dropped.
    std::vector<uint8_t> more(20, 0x05);
    rig.Inject(1, more);
    EXPECT_EQ(count.load(), sizeof buf);
    KernelDumpCapture(false, 0, nullptr, nullptr);
    rig.Advance(3);
    EXPECT_GT(rig.play.size(), plays);
    EXPECT_TRUE(Recorded().empty());
}

}  // namespace
