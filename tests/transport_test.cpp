// The transport without a kernel: Play cannot start and Record does not run
// yet; both change nothing and answer their caller, which words the message.
#include "realtime/transport.h"

#include <gtest/gtest.h>

#include "core/cmdline.h"
#include "core/song.h"
#include "support/screenfix.h"

namespace {

using Transport = ScreenTest;

}  // namespace

TEST_F(Transport, WithoutAKernelPlayAndRecordAnswerTheCallerAndShowNothing) {
    // On the screen a message would wait for a key, which no one types.
    gStartup.interfacePresent = true;
    gSong.now = 480;
    int bells = ScreenBells();
    EXPECT_FALSE(PlayCommand());
    EXPECT_FALSE(RecordCommand());
    EXPECT_TRUE(Idle());
    EXPECT_EQ(gSong.now, 480u);
    EXPECT_EQ(ScreenBells(), bells);
    gStartup.interfacePresent = false;
    gSong.now = 0;
}
