// The Shell command's pieces that need no terminal: the batch file's
// arguments.
#include "shell/shellcmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(ShellBatch, GetsThePathWithoutExtensionAndTheBareName) {
    struct Case {
        const char* workFile;
        Args want;
    };
    // The cut is at the first dot after the last slash or backslash, so my.song.wrk gives my and
    // the dot in /a.dir does no harm. An empty name yields an empty list, not two empty strings.
    const Case cases[] = {
        {"/x/MYSONG.WRK", {"/x/MYSONG", "MYSONG"}},
        {"/x/my.song.wrk", {"/x/my", "my"}},
        {"/a.dir/b/Take", {"/a.dir/b/Take", "Take"}},
        {"C:\\SONGS\\MYSONG.WRK", {"C:\\SONGS\\MYSONG", "MYSONG"}},
        {"song.wrk", {"song", "song"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(BatchArguments(c.workFile), c.want) << c.workFile;
    EXPECT_EQ(BatchArguments(nullptr), Args{});
}

}  // namespace
