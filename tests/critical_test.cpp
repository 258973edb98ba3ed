// The critical-error record: the host errors that stand for a disk or device
// failure record their code and show its fixed text; every other error is
// left to the system's own text.
#include "platform/critical.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/report.h"
#include "platform/safefile.h"
#include "support/scratch.h"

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

// The second line of a file error: the file and the reason, the disk-error
// texts only for device failures, the folder named when it refuses a save.
TEST(FileErrorLine, NamesTheFileAndTheReason) {
    struct Case {
        int err;
        bool writing;
        const char* line;
    } cases[] = {
        {EROFS, true, "/songs/a.wrk: Read-only file system"},
        {ENOSPC, true, "/songs/a.wrk: No space left on device"},
        {EIO, true, "/songs/a.wrk: Write fault"},
        {EIO, false, "/songs/a.wrk: Read fault"},
        {ENOMEDIUM, true, "/songs/a.wrk: Drive not ready"},
        {kSafeFileNotRegular, true, "/songs/a.wrk: Not a regular file"},
        {ENOENT, false, "/songs/a.wrk: No such file or directory"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileErrorLine("/songs/a.wrk", c.err, c.writing), c.line) << c.err;

    // A path too long for the box keeps its end and the whole reason.
    std::string deep = "/" + std::string(80, 'd') + "/song.wrk";
    std::string line = FileErrorLine(deep.c_str(), EROFS);
    EXPECT_EQ(line, "..." + std::string(23, 'd') + "/song.wrk: Read-only file system");
    EXPECT_EQ(line.size(), 58u);
}

TEST(FileErrorLine, AFolderThatMayNotBeWrittenIsNamed) {
    ScratchDir dir;
    const std::string file = dir.path() + "/song.wrk";
    // The folder may be written: the file is the one refused.
    EXPECT_EQ(FileErrorLine(file.c_str(), EACCES), file + ": Permission denied");
    ::chmod(dir.path().c_str(), 0555);
    if (geteuid() != 0) {  // the superuser may write any folder
        EXPECT_EQ(FileErrorLine(file.c_str(), EACCES), "Folder " + dir.path() + ": Permission denied");
    }
    // Reading names the file whatever its folder.
    EXPECT_EQ(FileErrorLine(file.c_str(), EACCES, false), file + ": Permission denied");
    ::chmod(dir.path().c_str(), 0755);
}
