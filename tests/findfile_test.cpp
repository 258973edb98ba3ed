// Finding the program's data files along WREN, PATH and its own folder.
#include "shell/findfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "support/scratch.h"

namespace {

// Gives the path as a string so the tests can use EXPECT_EQ. The marker text can't equal an
// absolute path, so a miss shows up plainly in the failure message.
std::string Find(const char* name) {
    char path[PATH_MAX];
    return FindProgramFile(name, path, sizeof path) ? path : "<not found>";
}

class FindFile : public ::testing::Test {
protected:
    // The last answer is remembered across calls, and so across tests in one process. Clearing it
    // on both sides keeps one test's path from answering another's lookup.
    void SetUp() override { ForgetFoundFile(); }
    void TearDown() override { ForgetFoundFile(); }
    ScratchDir wren, wren2, bin;
    EnvGuard wrenVar{"WREN", nullptr};
    EnvGuard pathVar{"PATH", nullptr};
};

TEST_F(FindFile, LooksInWrenThenPathWithoutRegardToCase) {
    // The first WREN folder stays empty, so a hit in the second shows that the search moves on.
    // The copy in bin shows that WREN comes before PATH.
    wren2.write("orbita.ini", "w2");
    bin.write("Orbita.Ini", "bin");
    bin.write("WF4PRO.HLP", "help");
    ::setenv("WREN", (wren.path() + ":" + wren2.path()).c_str(), 1);
    ::setenv("PATH", bin.path().c_str(), 1);
    EXPECT_EQ(Find("ORBITA.INI"), wren2.file("orbita.ini"));
    EXPECT_EQ(Find("wf4pro.hlp"), bin.file("WF4PRO.HLP"));
    EXPECT_EQ(Find("MIDIPORT.DRV"), "<not found>");
}

TEST_F(FindFile, AnExactNameWinsOverOtherSpellings) {
    wren.write("orbita.ini", "lower");
    wren.write("ORBITA.INI", "exact");
    wren.write("Orbita.ini", "mixed");
    ::setenv("WREN", wren.path().c_str(), 1);
    EXPECT_EQ(Find("ORBITA.INI"), wren.file("ORBITA.INI"));
    // Makes the next lookup search again. In byte order 'R' sorts before 'r' and 'O' before 'o',
    // so ORBITA.INI comes first, then Orbita.ini, then orbita.ini.
    ForgetFoundFile();
    // No exact match: the first spelling in sorted order, every time.
    EXPECT_EQ(Find("orbita.INI"), wren.file("ORBITA.INI"));
}

TEST_F(FindFile, FoldersDoNotCountAndAnswersAreAbsolute) {
    // A folder with the exact name, in the place searched first, must be passed over.
    ASSERT_EQ(::mkdir(wren.file("ORBITA.INI").c_str(), 0755), 0);
    bin.write("ORBITA.INI", "file");
    ::setenv("WREN", wren.path().c_str(), 1);
    // An empty PATH entry is the current folder, given back as an absolute path.
    ::setenv("PATH", "/nonexistent-folder::", 1);
    CwdGuard cwd(bin.path());
    EXPECT_EQ(Find("ORBITA.INI"), bin.file("ORBITA.INI"));
}

TEST_F(FindFile, RemembersTheLastAnswerWhileItsFileExists) {
    wren.write("WRENFOLD.MAC", "first");
    bin.write("WRENFOLD.MAC", "second");
    ::setenv("WREN", wren.path().c_str(), 1);
    EXPECT_EQ(Find("WRENFOLD.MAC"), wren.file("WRENFOLD.MAC"));
    ::setenv("WREN", bin.path().c_str(), 1);
    // WREN no longer names this folder, so only the remembered answer can give this path.
    EXPECT_EQ(Find("WRENFOLD.MAC"), wren.file("WRENFOLD.MAC"));  // remembered
    std::remove(wren.file("WRENFOLD.MAC").c_str());
    EXPECT_EQ(Find("WRENFOLD.MAC"), bin.file("WRENFOLD.MAC"));   // gone: searched again
}

TEST_F(FindFile, FallsBackToTheProgramsOwnFolder) {
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte is kept back for the zero stored below.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string own = exe;
    own.resize(own.rfind('/'));
    EXPECT_EQ(ProgramDirectory(), own);

    // The process id keeps test runs going on at the same time from sharing a file in the
    // program's folder.
    const std::string name = "FINDFILE_TEST_" + std::to_string(::getpid()) + ".DAT";
    const std::string there = own + "/" + name;
    std::FILE* f = std::fopen(there.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ::setenv("WREN", wren.path().c_str(), 1);
    ::setenv("PATH", bin.path().c_str(), 1);
    std::string found = Find(name.c_str());
    // Deleted before the comparison, so a mismatch leaves no file behind.
    std::remove(there.c_str());
    EXPECT_EQ(found, there);
}

TEST_F(FindFile, ANameWithAFolderIsTakenAsItStands) {
    wren.write("x.ini", "x");
    EXPECT_EQ(Find(wren.file("x.ini").c_str()), wren.file("x.ini"));
    // With a folder in the name, the spelling must match exactly, unlike a bare name.
    EXPECT_EQ(Find(wren.file("X.INI").c_str()), "<not found>");
    EXPECT_EQ(Find(""), "<not found>");
}

TEST_F(FindFile, ATooSmallBufferFindsNothing) {
    wren.write("ORBITA.INI", "x");
    ::setenv("WREN", wren.path().c_str(), 1);
    // The bare name alone needs 11 bytes with its terminator, so the call must fail and not give a
    // cut-off path.
    char small[8];
    EXPECT_FALSE(FindProgramFile("ORBITA.INI", small, sizeof small));
}

}  // namespace
