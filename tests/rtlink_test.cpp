// What the song side hands to the kernel: the Thru settings with the Thru
// port reduced to the interface's ports and nothing else changed.
#include "realtime/rtlink.h"

#include <gtest/gtest.h>

#include <vector>

#include "realtime/settings.h"
#include "support/songfix.h"

namespace {

std::vector<ThruSettings> gSent;
bool CaptureThru(const ThruSettings& t) {
    gSent.push_back(t);
    return true;
}
const RealtimeLink kCaptureLink = {CaptureThru, nullptr, nullptr};

class RtLinkTest : public NewSongTest {
protected:
    void SetUp() override {
        NewSongTest::SetUp();
        gSent.clear();
        SetRealtimeLink(&kCaptureLink);
    }
    void TearDown() override {
        SetRealtimeLink(nullptr);
        gOutputPorts = 1;
        NewSongTest::TearDown();
    }
};

TEST_F(RtLinkTest, OnlyTheThruPortIsReducedToTheInterfacesPorts) {
    struct Case {
        int outputs, port, local, wantPort;
    } const cases[] = {
        {4, 6, 6, 2},
        {4, 3, 9, 3},
        {1, 200, 0, 0},
        {16, 15, 15, 15},
        {3, -1, 1, -1},   // all ports stays all ports
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        gOutputPorts = c.outputs;
        gSettings.thru = ThruSettings{kThruModeManual, int16_t(c.port), 4, -3, 7, int16_t(c.local)};
        gSent.clear();
        SendThruToKernel();
        ASSERT_EQ(gSent.size(), 1u);
        ThruSettings want = gSettings.thru;
        want.port = int16_t(c.wantPort);
        EXPECT_EQ(gSent[0], want);
        EXPECT_EQ(gSettings.thru.port, c.port) << "the song keeps its own port";
    }
}

}  // namespace
