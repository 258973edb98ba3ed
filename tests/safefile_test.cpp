// Safe replacement of files: the old file survives every failure.
#include "platform/safefile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Without unnamed files (as on a file system that has none) the temporary
// file has a name from the start.
void UseNamedTemp() { SafeFileInjectFault(SafeFileStep::Unnamed, EOPNOTSUPP); }

TEST(SafeFile, EveryFailedStepLeavesTheOldFileAndNoTemporaryFile) {
    const struct {
        bool named;
        SafeFileStep step;
        int err;
    } cases[] = {{false, SafeFileStep::Open, EACCES},  {false, SafeFileStep::Unnamed, EACCES},
                 {false, SafeFileStep::Write, ENOSPC}, {false, SafeFileStep::Sync, EIO},
                 {false, SafeFileStep::Link, EPERM},   {false, SafeFileStep::Rename, EXDEV},
                 {true, SafeFileStep::Open, EACCES},   {true, SafeFileStep::Write, ENOSPC},
                 {true, SafeFileStep::Sync, EIO},      {true, SafeFileStep::Rename, EXDEV}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.named ? "named " : "unnamed ") + std::to_string(int(c.step)));
        ScratchDir dir;
        dir.write("ORBITA.INI", "the old file");
        SafeFile f;
        if (c.named) UseNamedTemp();
        SafeFileInjectFault(c.step, c.err);
        bool ok = SafeWriteBegin(&f, dir.file("ORBITA.INI").c_str()) && SafeWriteText(&f, "the new file") &&
                  SafeWriteCommit(&f);
        EXPECT_FALSE(ok);
        EXPECT_STREQ(SafeWriteErrorText(&f), std::strerror(c.err));
        EXPECT_EQ(dir.read("ORBITA.INI"), "the old file");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"ORBITA.INI"});
        SafeFileInjectFault(SafeFileStep::None, 0);
    }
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
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        {
            SafeFile f;
            if (named) UseNamedTemp();
            ASSERT_TRUE(SafeWriteBegin(&f, dir.file("a").c_str()));
            ASSERT_TRUE(SafeWriteText(&f, "new a"));
            // Meanwhile the unnamed file shows nowhere, the named one does.
            EXPECT_EQ(dir.names().size(), named ? 2u : 1u);
            SafeWriteAbort(&f);
            EXPECT_EQ(dir.names(), std::vector<std::string>{"a"});
            if (named) UseNamedTemp();
            ASSERT_TRUE(SafeWriteBegin(&f, dir.file("b").c_str()));
            ASSERT_TRUE(SafeWriteText(&f, "new b"));
        }
        EXPECT_EQ(dir.names(), std::vector<std::string>{"a"});
        EXPECT_EQ(dir.read("a"), "old a");
    }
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

TEST(SafeFile, ADanglingLinkCreatesItsTarget) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("songs").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("songs/new.wrk", dir.file("link.wrk").c_str()), 0);
    ASSERT_TRUE(WriteWhole(dir.file("link.wrk"), "made through the link"));
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("link.wrk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(dir.read("songs/new.wrk"), "made through the link");
}

// A relative link is read from the link's folder, and the temporary file
// goes beside the file it points to, not beside the link.
TEST(SafeFile, ALinkIntoAnotherFolderIsReplacedThere) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("b").c_str(), 0755), 0);
    dir.write("b/real.wrk", "old");
    ASSERT_EQ(::symlink("../b/real.wrk", dir.file("a/hop.wrk").c_str()), 0);
    ASSERT_EQ(::symlink("a/hop.wrk", dir.file("link.wrk").c_str()), 0);
    SafeFile f;
    UseNamedTemp();  // to see where the temporary file lies
    ASSERT_TRUE(SafeWriteBegin(&f, dir.file("link.wrk").c_str()));
    ASSERT_TRUE(SafeWriteText(&f, "new"));
    std::vector<std::string> inB;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("b")))
        inB.push_back(e.path().filename().string());
    std::sort(inB.begin(), inB.end());
    ASSERT_EQ(inB.size(), 2u);
    EXPECT_EQ(inB[0].rfind(".real.wrk.", 0), 0u) << inB[0];
    ASSERT_TRUE(SafeWriteCommit(&f));
    EXPECT_EQ(dir.read("b/real.wrk"), "new");
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("a/hop.wrk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(dir.file("link.wrk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "b", "link.wrk"}));
}

// FIFOs, devices and sockets are not files to replace: the save is refused
// and the node stays what it was.
TEST(SafeFile, ANodeThatIsNoRegularFileIsRefused) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.wrk").c_str(), 0644), 0);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un sa = {};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", dir.file("sock.wrk").c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    std::vector<std::string> nodes = {"fifo.wrk", "sock.wrk"};
    // A device of our own when the process may make one (the null device's
    // numbers), else the system's null device for a process that could not
    // replace it anyway.
    if (::mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        ASSERT_EQ(::symlink("null", dir.file("dev.wrk").c_str()), 0);
    } else if (::geteuid() != 0) {
        ASSERT_EQ(::symlink("/dev/null", dir.file("dev.wrk").c_str()), 0);
    }
    if (::access(dir.file("dev.wrk").c_str(), F_OK) == 0) nodes.push_back("dev.wrk");
    std::vector<std::string> before = dir.names();
    for (const std::string& name : nodes) {
        SCOPED_TRACE(name);
        struct stat was;
        ASSERT_EQ(::stat(dir.file(name).c_str(), &was), 0);
        SafeFile f;
        EXPECT_FALSE(SafeWriteBegin(&f, dir.file(name).c_str()));
        EXPECT_STREQ(SafeWriteErrorText(&f), "Not a regular file");
        struct stat now;
        ASSERT_EQ(::stat(dir.file(name).c_str(), &now), 0);
        EXPECT_EQ(now.st_mode, was.st_mode);
        EXPECT_EQ(now.st_rdev, was.st_rdev);
    }
    EXPECT_EQ(dir.names(), before);
    ::close(s);
}

// The owner and group stay where the process may set them (always for
// root, who runs these tests in the build containers).
TEST(SafeFile, TheReplacedFileKeepsItsOwnerAndSpecialBits) {
    ScratchDir dir;
    dir.write("song.wrk", "old");
    bool owned = ::chown(dir.file("song.wrk").c_str(), 1234, 5678) == 0;
    ASSERT_EQ(::chmod(dir.file("song.wrk").c_str(), 02604), 0);
    ASSERT_TRUE(WriteWhole(dir.file("song.wrk"), "new"));
    struct stat st;
    ASSERT_EQ(::stat(dir.file("song.wrk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02604u);
    if (owned) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    EXPECT_EQ(dir.read("song.wrk"), "new");
}

// A save in a child process that a signal ends at the step; the answer is
// how the child ended (its wait status).
int SaveEndedBySignal(const std::string& path, bool named, SafeFileStep step, int sig, bool ignore = false) {
    pid_t pid = ::fork();
    if (pid == 0) {
        struct rlimit none = {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);  // SIGQUIT and SIGXFSZ would dump core
        if (ignore) ::signal(sig, SIG_IGN);
        SafeFileCatchSignals();
        if (named) UseNamedTemp();
        SafeFileInjectSignal(step, sig);
        std::string big(200000, 'n');
        bool ok = WriteWhole(path, big);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Every terminating signal that a program without handlers of its own
// catches removes the named temporary file and still ends the process.
TEST(SafeFile, ATerminatingSignalLeavesNoTemporaryFile) {
    const struct {
        bool named;
        SafeFileStep step;
        int sig;
    } cases[] = {{true, SafeFileStep::Write, SIGINT},   {true, SafeFileStep::Write, SIGTERM},
                 {true, SafeFileStep::Write, SIGHUP},   {true, SafeFileStep::Write, SIGQUIT},
                 {true, SafeFileStep::Write, SIGPIPE},  {true, SafeFileStep::Write, SIGXFSZ},
                 {true, SafeFileStep::Write, SIGUSR1},  {true, SafeFileStep::Write, SIGUSR2},
                 {true, SafeFileStep::Write, SIGALRM},  {true, SafeFileStep::Rename, SIGTERM},
                 {false, SafeFileStep::Write, SIGKILL}, {false, SafeFileStep::Sync, SIGKILL},
                 {false, SafeFileStep::Rename, SIGINT}, {false, SafeFileStep::Rename, SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.named ? "named " : "unnamed ") + std::to_string(int(c.step)) + " " +
                     strsignal(c.sig));
        ScratchDir dir;
        dir.write("song.wrk", "old");
        int status = SaveEndedBySignal(dir.file("song.wrk"), c.named, c.step, c.sig);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << "status " << status;
        EXPECT_EQ(dir.read("song.wrk"), "old");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"song.wrk"});
    }
}

// A signal the program was started with ignored (nohup, or SIGXFSZ set
// aside so that an over-long write fails instead) stays ignored.
TEST(SafeFile, AnIgnoredSignalStaysIgnored) {
    ScratchDir dir;
    dir.write("song.wrk", "old");
    int status = SaveEndedBySignal(dir.file("song.wrk"), true, SafeFileStep::Write, SIGHUP, true);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(dir.read("song.wrk"), std::string(200000, 'n'));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"song.wrk"});
}

}  // namespace
