// Safe replacement of files: the old file survives every failure.
#include "platform/safefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

bool WriteWhole(const std::string& path, const std::string& text) {
    SafeFile f;
    return SafeWriteBegin(&f, path.c_str()) && SafeWrite(&f, text.data(), text.size()) && SafeWriteCommit(&f);
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(SafeFile, ReplacesTheFileAndKeepsItsPermissions) {
    ScratchDir dir;
    dir.write("song.wrk", "old contents");
    ::chmod(dir.file("song.wrk").c_str(), 0640);
    // More than the buffer holds, so that the data goes out in several writes.
    std::string big;
    for (int i = 0; big.size() < 100000; ++i) big += std::to_string(i) + ",";
    ASSERT_TRUE(WriteWhole(dir.file("song.wrk"), big));
    EXPECT_EQ(dir.read("song.wrk"), big);
    EXPECT_EQ(ModeOf(dir.file("song.wrk")), 0640u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"song.wrk"});
}

TEST(SafeFile, ANewFileGetsTheUmasksMode) {
    ScratchDir dir;
    mode_t old = ::umask(022);
    bool ok = WriteWhole(dir.file("new.ini"), "x");
    ::umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ModeOf(dir.file("new.ini")), 0644u);
}

TEST(SafeFile, EveryFailedStepLeavesTheOldFileAndNoTemporaryFile) {
    const struct {
        SafeFileStep step;
        int err;
    } cases[] = {{SafeFileStep::Open, EACCES},
                 {SafeFileStep::Write, ENOSPC},
                 {SafeFileStep::Sync, EIO},
                 {SafeFileStep::Rename, EXDEV}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.step));
        ScratchDir dir;
        dir.write("ORBITA.INI", "the old file");
        SafeFile f;
        SafeFileInjectFault(c.step, c.err);
        bool ok = SafeWriteBegin(&f, dir.file("ORBITA.INI").c_str()) && SafeWriteText(&f, "the new file") &&
                  SafeWriteCommit(&f);
        EXPECT_FALSE(ok);
        EXPECT_STREQ(SafeWriteErrorText(&f), std::strerror(c.err));
        EXPECT_EQ(dir.read("ORBITA.INI"), "the old file");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"ORBITA.INI"});
    }
    SafeFileInjectFault(SafeFileStep::None, 0);
}

TEST(SafeFile, AFolderThatCannotBeWrittenFailsCleanly) {
    ScratchDir dir;
    dir.write("plain", "a file, not a folder");
    SafeFile f;
    EXPECT_FALSE(SafeWriteBegin(&f, dir.file("plain/ORBITA.INI").c_str()));
    EXPECT_STREQ(SafeWriteErrorText(&f), std::strerror(ENOTDIR));
    EXPECT_FALSE(SafeWriteBegin(&f, dir.file("missing/ORBITA.INI").c_str()));
    EXPECT_FALSE(SafeWriteText(&f, "x"));  // nothing is open
    EXPECT_FALSE(SafeWriteCommit(&f));
    EXPECT_FALSE(SafeWriteBegin(&f, dir.path().c_str()));  // a folder is no file to replace
    EXPECT_STREQ(SafeWriteErrorText(&f), std::strerror(EISDIR));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"plain"});
}

TEST(SafeFile, AbortAndTheDestructorDropTheNewContents) {
    ScratchDir dir;
    dir.write("a", "old a");
    {
        SafeFile f;
        ASSERT_TRUE(SafeWriteBegin(&f, dir.file("a").c_str()));
        ASSERT_TRUE(SafeWriteText(&f, "new a"));
        EXPECT_EQ(dir.names().size(), 2u);  // the temporary file exists meanwhile
        SafeWriteAbort(&f);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"a"});
        ASSERT_TRUE(SafeWriteBegin(&f, dir.file("b").c_str()));
        ASSERT_TRUE(SafeWriteText(&f, "new b"));
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a"});
    EXPECT_EQ(dir.read("a"), "old a");
}

TEST(SafeFile, ALinkIsWrittenThroughAndStaysALink) {
    ScratchDir dir;
    dir.write("real.ini", "old");
    ASSERT_EQ(::symlink("real.ini", dir.file("link.ini").c_str()), 0);
    ASSERT_TRUE(WriteWhole(dir.file("link.ini"), "new"));
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(dir.read("real.ini"), "new");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.ini", "real.ini"}));
}

}  // namespace
