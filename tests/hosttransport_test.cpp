// The shared transport's position and the song's ticks: a frame position
// from JACK becomes the tick the tempo map puts at that moment, and back.
#include "realtime/hosttransport.h"

#include <gtest/gtest.h>

#include "core/mapstore.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "support/timefix.h"

namespace {

class HostTransportTime : public TimeTest {
protected:
    void SetUp() override {
        TimeTest::SetUp();
        gTimebase = 120;
        // 150 BPM, 200 BPM from tick 480, 110 BPM from tick 840.
        ASSERT_TRUE(SetTempoAt(gTempoMapStore, 0, 15000, false));
        ASSERT_TRUE(InsertTempo(gTempoMapStore, 480, 20000, false));
        ASSERT_TRUE(InsertTempo(gTempoMapStore, 840, 11000, false));
    }
};

TEST_F(HostTransportTime, PositionsBecomeTheTicksOfTheTempoMap) {
    struct Case {
        uint64_t micros;
        uint32_t tick;
    } cases[] = {
        {0, 0},
        {400000, 120},                // one quarter at 150 BPM
        {1600000, 480},               // the change to 200 BPM
        {2000000, 640},               // 0.4 s into it
        {2500000, 840},               // the change to 110 BPM
        {2500000 + 545455, 960},      // one quarter at 110 BPM (545455 us)
        {2500000 + 545454, 959},      // a microsecond short of it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TickAtMicros(c.micros), c.tick) << c.micros;
        if (c.micros != 2500000 + 545454) {
            EXPECT_EQ(MicrosAtTick(c.tick), c.micros) << c.tick;
        }
    }
    // Every tick comes back from its own moment, across the changes.
    for (uint32_t tick = 0; tick < 2400; tick++) ASSERT_EQ(TickAtMicros(MicrosAtTick(tick)), tick) << tick;
}

}  // namespace
