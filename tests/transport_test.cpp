// The transport without a kernel: Play cannot start and Record does not run
// yet; both change nothing and answer their caller, which words the message.
#include "realtime/transport.h"

#include <gtest/gtest.h>

#include "core/cmdline.h"
#include "core/song.h"
#include "core/songstore.h"
#include "support/capture.h"
#include "support/screenfix.h"

namespace {

using Transport = ScreenTest;

}  // namespace

TEST_F(Transport, WithoutAKernelPlayAndRecordAnswerTheCallerAndShowNothing) {
    // On the screen a message would wait for a key, which no one types.
    gStartup.interfacePresent = true;
    gSongStore.now = 480;
    int bells = ScreenBells();
    EXPECT_FALSE(PlayCommand());
    EXPECT_FALSE(RecordCommand());
    EXPECT_TRUE(Idle());
    EXPECT_EQ(gSong.now, 480u);
    EXPECT_EQ(ScreenBells(), bells);
    gStartup.interfacePresent = false;
    gSongStore.now = 0;
}

TEST_F(Transport, OnlyTheStepsOfTheStateMachineAreTaken) {
    using T = TransportState;
    struct Step {
        T from, to;
        bool taken;
    } steps[] = {
        {T::Stopped, T::Playing, true},        {T::Stopped, T::RecordStandby, true},
        {T::PlayStandby, T::Playing, true},    {T::PlayStandby, T::Stopped, true},
        {T::PlayStandby, T::Recording, false}, {T::RecordStandby, T::Playing, false},
        {T::Playing, T::Recording, false},     {T::Recording, T::Playing, false},
        {T::Playing, T::PlayStandby, false},   {T::Recording, T::Stopped, true},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(SetTransport(T::Stopped));
        ASSERT_TRUE(SetTransport(s.from));
        ReportCapture cap;
        EXPECT_EQ(SetTransport(s.to), s.taken) << int(s.from) << " -> " << int(s.to);
        EXPECT_EQ(CurrentTransport(), s.taken ? s.to : s.from);
        EXPECT_EQ(cap.saw("INTERNAL|Transport step refused|record"), !s.taken) << ::testing::PrintToString(cap.reports());
    }
    SetTransport(T::Stopped);
    EXPECT_TRUE(Idle());
}
