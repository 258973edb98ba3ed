// The critical-error record: codes, texts and the host errors they map.
#include "platform/critical.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

TEST(Critical, EveryCodeHasItsText) {
    const char* texts[] = {"Write-protect error", "Unknown unit", "Drive not ready", "Unknown command",
                           "Data error (bad CRC)", "Bad request structure length", "Seek error",
                           "Unknown media type", "Sector not found", "Printer out of paper", "Write fault",
                           "Read fault", "General failure"};
    for (int i = 0; i < 13; ++i) EXPECT_STREQ(CriticalCodeText(i), texts[i]) << i;
    for (int bad : {-1, 13, 255}) EXPECT_STREQ(CriticalCodeText(bad), "UNKNOWN CRITICAL ERROR");
}

TEST(Critical, HostErrorsRecordTheirCodeAndOthersDoNot) {
    struct Case {
        int err;
        bool writing;
        int code;  // -1: not critical
    } cases[] = {
        {EROFS, true, 0}, {ENXIO, false, 1}, {ENODEV, false, 2}, {EIO, true, 10}, {EIO, false, 11},
        {ENOENT, false, -1}, {EACCES, true, -1}, {ENOSPC, true, -1},
    };
    for (const Case& c : cases) {
        CriticalHandlerInstall();
        EXPECT_EQ(CriticalErrorFromHost(c.err, c.writing), c.code >= 0) << c.err;
        EXPECT_EQ(CriticalErrorOccurred(), c.code >= 0) << c.err;
        if (c.code >= 0) {
            EXPECT_EQ(CriticalErrorCode(), c.code);
            EXPECT_STREQ(CriticalErrorText(), CriticalCodeText(c.code));
            EXPECT_STREQ(HostErrorText(c.err, c.writing), CriticalCodeText(c.code));
        } else {
            EXPECT_STREQ(HostErrorText(c.err, c.writing), std::strerror(c.err));
        }
        CriticalErrorClear();
        EXPECT_FALSE(CriticalErrorOccurred());
    }
}
