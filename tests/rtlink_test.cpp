// What the song side hands to the kernel: the Thru settings with the Thru
// port reduced to the interface's ports and nothing else changed, and the
// idle pass that makes Thru in Auto mode follow a track.
#include "realtime/rtlink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/song.h"
#include "core/songstore.h"
#include "kernelrig.h"
#include "realtime/settings.h"
#include "support/songfix.h"

namespace {

std::vector<ThruSettings> gSent;
bool CaptureThru(const ThruSettings& t) {
    gSent.push_back(t);
    return true;
}
const RealtimeLink kCaptureLink = {CaptureThru, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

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

// The idle pass with the real kernel on the loop driver: a note played in
// on port 0, channel 1 comes out as the Thru settings say once the idle
// pass has run.
class ThruIdleTest : public NewSongTest {
protected:
    void SetUp() override {
        NewSongTest::SetUp();
        ASSERT_TRUE(rig.installed());
        KernelSetSyncOut(false);
        gOutputPorts = KernelOutputPorts();
        SetRealtimeLink(&kKernelLink);
        Track& t = gSongStore.tracks[0];
        t.port = 1;
        t.channel = 3;
        t.keyPlus = 12;
        t.velPlus = 10;
        rig.Take();
    }
    void TearDown() override {
        SetRealtimeLink(nullptr);
        gOutputPorts = 1;
        NewSongTest::TearDown();
    }
    // The note in, parsed, and what went out.
    std::vector<std::string> Echo() {
        rig.Inject(0, {0x90, 60, 100});
        rig.Advance(1);
        std::vector<std::string> out = rig.TakeText();
        AllNotesOff();
        rig.Take();
        return out;
    }
    static constexpr RealtimeLink kKernelLink = {KernelSetThru, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr,       nullptr, nullptr, nullptr};
    KernelRig rig{2, 2};
};

TEST_F(ThruIdleTest, AutoModeEchoesWithTheFollowedTracksValues) {
    const Track& t = gSong.tracks[0];
    gSettings.thru = ThruSettings{kThruModeAuto, 0, -1, 0, 0, -1};
    ThruIdlePass(t);
    EXPECT_EQ(Echo(), (std::vector<std::string>{"1:93 48 6E"}));
    EXPECT_EQ(gSettings.thru.port, 1);
    EXPECT_EQ(gSettings.thru.channel, 3);

    // A track without a forced channel keeps the message's channel; the
    // next idle pass follows the change.
    gSongStore.tracks[0].channel = -1;
    gSongStore.tracks[0].keyPlus = -1;
    ThruIdlePass(t);
    EXPECT_EQ(Echo(), (std::vector<std::string>{"1:90 3B 6E"}));
}

TEST_F(ThruIdleTest, OtherModesKeepTheirOwnValuesAndReachTheKernel) {
    // As a loaded song leaves them: set without a word to the kernel.
    gSettings.thru = ThruSettings{kThruModeManual, 0, 5, 0, 0, -1};
    ThruIdlePass(gSong.tracks[0]);
    EXPECT_EQ(Echo(), (std::vector<std::string>{"0:95 3C 64"}));
    EXPECT_EQ(gSettings.thru.port, 0);
    gSettings.thru.mode = kThruModeNone;
    ThruIdlePass(gSong.tracks[0]);
    EXPECT_TRUE(Echo().empty());
}

}  // namespace
