// Opening outside files for reading: regular files only, and no open that
// waits (a FIFO without a writer would wait for ever).
#include "platform/readfile.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "support/scratch.h"

namespace {

// The result of an open made in another thread, so that one that blocks
// fails the test instead of hanging it; a blocked open is set free by
// opening the FIFO for writing.
int OpenWithin(const std::string& path, int* err, const std::string& fifo) {
    auto result = std::async(std::launch::async, [&] {
        int fd = OpenReadFile(path.c_str());
        return std::make_pair(fd, errno);
    });
    if (result.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
        ADD_FAILURE() << path << ": the open blocked";
        int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        std::pair<int, int> r = result.get();
        if (w >= 0) ::close(w);
        if (r.first >= 0) ::close(r.first);
        *err = 0;
        return -2;
    }
    std::pair<int, int> r = result.get();
    *err = r.second;
    return r.first;
}

TEST(ReadFile, OnlyRegularFilesAreOpenedAndNothingWaits) {
    ScratchDir dir;
    dir.write("song.wrk", "WRENFOLD");
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("pipe", dir.file("to-pipe").c_str()), 0);
    ASSERT_EQ(::symlink("song.wrk", dir.file("to-song").c_str()), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string sockPath = dir.file("sock");
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        std::string path;
        int err;  // 0: opened
    } cases[] = {
        {dir.file("song.wrk"), 0},
        {dir.file("to-song"), 0},
        {dir.file("pipe"), kSafeFileNotRegular},
        {dir.file("to-pipe"), kSafeFileNotRegular},
        {sockPath, kSafeFileNotRegular},
        {"/dev/null", kSafeFileNotRegular},
        {dir.file("folder"), EISDIR},
        {dir.file("missing"), ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int err = 0;
        int fd = OpenWithin(c.path, &err, dir.file("pipe"));
        if (c.err == 0) {
            ASSERT_GE(fd, 0) << std::strerror(err);
            char b[9] = {};
            EXPECT_EQ(::read(fd, b, 8), 8);
            EXPECT_STREQ(b, "WRENFOLD");
            // Reads wait for the disk as usual, and no program inherits it.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(err, c.err);
        }
    }
    ::close(sock);
    EXPECT_STREQ(ReadFileErrorText(kSafeFileNotRegular), "Not a regular file");
    EXPECT_STREQ(ReadFileErrorText(ENOENT), std::strerror(ENOENT));
}

TEST(ReadFile, TheStreamReadsTheFileAndRefusesAFifo) {
    ScratchDir dir;
    dir.write("a.txt", "one\ntwo\n");
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    FILE* f = OpenReadStream(dir.file("a.txt").c_str());
    ASSERT_NE(f, nullptr);
    char line[16];
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "one\n");
    std::fclose(f);
    errno = 0;
    EXPECT_EQ(OpenReadStream(dir.file("pipe").c_str()), nullptr);
    EXPECT_EQ(errno, kSafeFileNotRegular);
}

}  // namespace
