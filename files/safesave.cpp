// Saving through a temporary file (see safesave.h).
#include "files/safesave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Replaces a file in three steps that share one SafeFile. SafeCreate resolves the target and opens
// a new file beside it, the caller writes through f.fd, and then SafeCommit renames the result
// into place or SafeDiscard drops it. An fd of -1 marks a descriptor that is already closed.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Syncs a folder so that a rename in it is on the disk.
bool SyncFolder(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int r = ::fsync(fd);
    ::close(fd);
    return r == 0;
}

}  // namespace

bool SafeCreate(SafeFile& f, const char* path) {
    f = SafeFile();
    std::string target = path;
    struct stat st;
    // lstat looks at the link itself, where stat would follow it. Without resolving it, the rename
    // would replace the link instead of the file it names. A dangling link fails in realpath.
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (!::realpath(path, real)) return false;
        target = real;
    }
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (::access(target.c_str(), W_OK) != 0) return false;
    }
    std::string dir = FolderOf(target);
    std::string base = BaseOf(target);
    static unsigned counter = 0;
    // O_EXCL makes a name that is already taken fail with EEXIST. The counter then changes the
    // name for the next attempt, while other errors end the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.%ld.tmp", long(::getpid()), ++counter,
                      long(std::time(nullptr)) % 100000);
        // Target "/a/b" with process 12, counter 1 and time part 345 gives "/a/.b.12.1.345.tmp".
        // The root folder is dropped so that the path does not start with two slashes.
        std::string temp = (dir == "/" ? "" : dir) + "/." + base + suffix;
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // A replaced file keeps its permissions.
        if (exists) (void)::fchmod(fd, st.st_mode & 07777);
        f.fd = fd;
        f.target = target;
        f.temp = temp;
        return true;
    }
    errno = EEXIST;
    return false;
}

bool SafeCommit(SafeFile& f) {
    if (f.fd < 0) {
        errno = EBADF;
        return false;
    }
    if (::fsync(f.fd) != 0) {
        SafeDiscard(f);
        return false;
    }
    int fd = f.fd;
    // Cleared before close, so that a later SafeDiscard cannot close a descriptor number that may
    // belong to another file by then.
    f.fd = -1;
    if (::close(fd) != 0) {
        // unlink may overwrite errno, and the caller needs the reason close failed.
        int e = errno;
        ::unlink(f.temp.c_str());
        errno = e;
        return false;
    }
    if (::rename(f.temp.c_str(), f.target.c_str()) != 0) {
        int e = errno;
        ::unlink(f.temp.c_str());
        errno = e;
        return false;
    }
    f.temp.clear();
    // The new file is in place now; a folder that cannot be synced does not
    // undo that, so it is not reported as a failed save.
    SyncFolder(FolderOf(f.target));
    return true;
}

void SafeDiscard(SafeFile& f) {
    int e = errno;
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    if (!f.temp.empty()) ::unlink(f.temp.c_str());
    // With fd at -1 and temp empty, a second call does nothing.
    f.temp.clear();
    errno = e;
}
