// The live record intake: note pairing through the note table, the time
// kept from deltas and heartbeats, what is never recorded, the full buffer,
// step mode, and the capacity rules of opening.  One case runs through the
// real kernel on the step timer so that the heartbeats are the kernel's own.
#include "realtime/liverec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernelrig.h"
#include "support/capture.h"

namespace {

struct Got {
    uint32_t time;
    int status, data1, data2, dur;
    bool operator==(const Got& o) const {
        return time == o.time && status == o.status && data1 == o.data1 && data2 == o.data2 && dur == o.dur;
    }
};

std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << "{" << g.time << " " << std::hex << g.status << std::dec << " " << g.data1 << " " << g.data2
              << " dur " << g.dur << "}";
}

std::vector<Got> Events(const Stream& s, uint16_t n) {
    std::vector<Got> v;
    const Event* e = StreamEvents(s);
    for (uint16_t i = 0; i < n; ++i) v.push_back({e[i].Time(), e[i].status, e[i].data1, e[i].data2, e[i].dur});
    return v;
}

// One message as the kernel hands it over.
void In(uint8_t delta, uint8_t status, uint8_t d1, uint8_t d2) { RecordRoutine(delta, 0, status, d2, d1); }

class LiveRec : public ::testing::Test {
protected:
    void SetUp() override { FreshHeap(1u << 16, true); }
    void TearDown() override {
        if (RecordOpen()) CloseLiveRecord(s);
        FreeStream(s);
        heapSetDebugMove(false);
    }
    std::vector<Got> Close() {
        uint16_t n = CloseLiveRecord(s);
        return Events(s, n);
    }
    Stream s;
    ReportCapture cap;
};

TEST_F(LiveRec, NotePairing) {
    ASSERT_TRUE(OpenLiveRecord(s, 50, 1000));
    In(10, 0x90, 60, 100);   // 1010
    In(20, 0x91, 60, 90);    // 1030: the same key on another channel is its own note
    In(30, 0x90, 60, 80);    // 1060: the same key and channel again ends the first
    In(0, 0x80, 61, 0);      // no such note held: nothing changes
    In(40, 0x91, 60, 0);     // 1100: note-on with velocity 0 ends the channel-2 note
    In(5, 0x80, 60, 64);     // 1105: ends the second channel-1 note
    In(5, 0x80, 60, 64);     // again: nothing held any more
    EXPECT_EQ(RecordCount(), 3);
    std::vector<Got> want = {{1010, 0x90, 60, 100, 50}, {1030, 0x91, 60, 90, 70}, {1060, 0x90, 60, 80, 45}};
    EXPECT_EQ(Close(), want);
}

TEST_F(LiveRec, HeldNotesEndAtTheStop) {
    ASSERT_TRUE(OpenLiveRecord(s, 50, 0));
    In(0, 0x90, 60, 100);
    In(100, 0x95, 72, 100);
    RecordRoutine(kRecordHeartbeat, 0, 0, 0, 0);   // 340
    RecordRoutine(17, 0, 0xFC, 0, 0);             // the stop, at 357
    EXPECT_TRUE(StopSeen());
    EXPECT_EQ(RecordCount(), 2);   // the stop is no event
    std::vector<Got> want = {{0, 0x90, 60, 100, 357}, {100, 0x95, 72, 100, 257}};
    EXPECT_EQ(Close(), want);
}

// What goes in as which Event: patch and channel aftertouch keep one data
// byte, controllers and wheels keep both with no duration, All Notes Off
// and note-offs never appear.
TEST_F(LiveRec, KindsRecorded) {
    ASSERT_TRUE(OpenLiveRecord(s, 50, 0));
    In(1, 0xC3, 5, 77);
    In(1, 0xD3, 40, 77);
    In(1, 0xB3, 123, 0);
    In(1, 0xB3, 7, 100);
    In(1, 0xE3, 0, 64);
    In(1, 0xA3, 60, 30);
    In(1, 0x83, 60, 0);
    std::vector<Got> want = {{1, 0xC3, 5, 0, 0}, {2, 0xD3, 40, 0, 0}, {4, 0xB3, 7, 100, 0},
                             {5, 0xE3, 0, 64, 0}, {6, 0xA3, 60, 30, 0}};
    EXPECT_EQ(Close(), want);
}

TEST_F(LiveRec, FullBufferDropsTheRest) {
    ASSERT_TRUE(OpenLiveRecord(s, 2, 0));
    In(1, 0x90, 60, 100);
    EXPECT_FALSE(RecordFull());
    In(1, 0x90, 62, 100);
    EXPECT_TRUE(RecordFull());
    In(1, 0x90, 64, 100);
    In(1, 0xC0, 1, 0);
    In(1, 0x80, 60, 0);   // note-offs still end the held notes
    EXPECT_EQ(RecordCount(), 2);
    std::vector<Got> want = {{1, 0x90, 60, 100, 4}, {2, 0x90, 62, 100, 3}};
    EXPECT_EQ(Close(), want);
}

TEST_F(LiveRec, StepMode) {
    ASSERT_TRUE(OpenStepRecord(s, 240, 119));
    In(50, 0x90, 60, 100);   // deltas do not move a step
    In(3, 0x90, 64, 90);
    In(9, 0x80, 60, 0);      // note-offs are ignored
    RecordRoutine(kRecordHeartbeat, 0, 0, 0, 0);
    SetStepPosition(360, 59);
    In(7, 0x90, 67, 80);
    EXPECT_EQ(RecordCount(), 3);
    TruncateRecord(5);       // larger than the count: nothing
    EXPECT_EQ(RecordCount(), 3);
    TruncateRecord(2);
    EXPECT_EQ(RecordCount(), 2);
    In(0, 0x90, 69, 80);
    std::vector<Got> want = {{240, 0x90, 60, 100, 119}, {240, 0x90, 64, 90, 119}, {360, 0x90, 69, 80, 59}};
    EXPECT_EQ(Close(), want);
}

TEST_F(LiveRec, SetStepPositionOutsideStepMode) {
    ASSERT_TRUE(OpenLiveRecord(s, 10, 0));
    SetStepPosition(100, 10);
    EXPECT_TRUE(cap.saw("INTERNAL|SetStepPosition|liverec"));
    In(5, 0x90, 60, 1);
    EXPECT_EQ(Close()[0].time, 5u);
}

// Opening: an explicit capacity beyond every measure of room is refused,
// the largest block must hold at least 100 for the open-ended capacity,
// and a refused open leaves the heap as it was.
TEST_F(LiveRec, OpenRefusals) {
    FreshHeap(256, false);   // 4 KB of arena: less than the room reserve
    uint32_t freeBefore = heapFreeBytes();
    EXPECT_FALSE(OpenLiveRecord(s, -1, 0));
    EXPECT_FALSE(OpenLiveRecord(s, 5000, 0));
    EXPECT_FALSE(OpenStepRecord(s, 0, 10));
    EXPECT_FALSE(RecordOpen());
    EXPECT_EQ(s.handle, kNoHandle);
    EXPECT_EQ(heapFreeBytes(), freeBefore);
    FreshHeap(1u << 12, false);   // 64 KB
    ASSERT_TRUE(OpenLiveRecord(s, -1, 0));
    EXPECT_GE(s.count, 100);
    EXPECT_EQ(heapLockCount(s.handle), 1);
    CloseLiveRecord(s);
    EXPECT_EQ(heapLockCount(s.handle), 0);
    FreeStream(s);
}

// Through the kernel: after 1000 silent ticks the next note still lands at
// tick 1000 (four heartbeats, then a delta of 40).
TEST(LiveRecKernel, HeartbeatsCarryTheTime) {
    FreshHeap(1u << 16, false);
    KernelRig rig;
    ASSERT_TRUE(rig.installed());
    rig.onRecord = [](uint8_t d, uint8_t p, uint8_t st, uint8_t d2, uint8_t d1) { RecordRoutine(d, p, st, d2, d1); };
    ASSERT_TRUE(KernelSetTimebase(480));   // one tick per period
    ASSERT_TRUE(KernelSetTempo(12500));
    Stream s;
    ASSERT_TRUE(OpenLiveRecord(s, 20, 0));
    StartRecording(false);
    rig.Advance(999);
    rig.Inject(0, {0x90, 0x3C, 0x64});
    rig.Advance(1);   // tick 1000, then the parser
    rig.Advance(10);
    rig.Inject(0, {0x80, 0x3C, 0x00});
    rig.Advance(1);
    StopRecording();
    ASSERT_EQ(rig.record.size(), 7u);   // 4 heartbeats, on, off, stop
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.record[i].delta, kRecordHeartbeat);
    EXPECT_EQ(rig.record[4].delta, 40);
    uint16_t n = CloseLiveRecord(s);
    ASSERT_EQ(n, 1);
    std::vector<Got> want = {{1000, 0x90, 0x3C, 0x64, 11}};
    EXPECT_EQ(Events(s, n), want);
    FreeStream(s);
}

}  // namespace
