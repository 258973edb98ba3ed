// The critical-error record: the host errors that stand for a disk or device
// failure record their code and show its fixed text; every other error is
// left to the system's own text.
#include "platform/critical.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

TEST(Critical, HostErrorsRecordTheirCodeAndText) {
    struct Case {
        int err;
        bool writing;
        int code;          // -1: not critical
        const char* text;  // what the user is shown
    } cases[] = {
        {EROFS, true, kCritWriteProtect, "Write-protect error"},
        {ENXIO, false, kCritUnknownUnit, "Unknown unit"},
        {ENODEV, false, kCritNotReady, "Drive not ready"},
        {ENOMEDIUM, false, kCritNotReady, "Drive not ready"},
        {EMEDIUMTYPE, false, kCritUnknownMedia, "Unknown media type"},
        {EIO, true, kCritWriteFault, "Write fault"},
        {EIO, false, kCritReadFault, "Read fault"},
        {ENOENT, false, -1, nullptr},
        {EACCES, true, -1, nullptr},
        {ENOSPC, true, -1, nullptr},
    };
    for (const Case& c : cases) {
        CriticalHandlerInstall();
        bool critical = c.code >= 0;
        EXPECT_EQ(CriticalErrorFromHost(c.err, c.writing), critical) << c.err;
        EXPECT_EQ(CriticalErrorOccurred(), critical) << c.err;
        if (critical) {
            EXPECT_EQ(CriticalErrorCode(), c.code) << c.err;
            EXPECT_STREQ(CriticalErrorText(), c.text) << c.err;
            EXPECT_STREQ(HostErrorText(c.err, c.writing), c.text) << c.err;
        } else {
            EXPECT_STREQ(HostErrorText(c.err, c.writing), std::strerror(c.err)) << c.err;
        }
        CriticalErrorClear();
        EXPECT_FALSE(CriticalErrorOccurred());
    }
}

TEST(Critical, CodesPastTheTableHaveTheUnknownText) {
    EXPECT_STREQ(CriticalCodeText(kCritWriteProtect), "Write-protect error");
    EXPECT_STREQ(CriticalCodeText(kCritGeneral), "General failure");   // the last code with a text
    for (int bad : {-1, kCritGeneral + 1, 255})
        EXPECT_STREQ(CriticalCodeText(bad), "UNKNOWN CRITICAL ERROR") << bad;
}
