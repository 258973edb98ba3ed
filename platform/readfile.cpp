// Opening outside files for reading (see readfile.h).
#include "platform/readfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The error for a file that is not regular: a folder or anything else.
int KindError(mode_t mode) { return S_ISDIR(mode) ? EISDIR : kSafeFileNotRegular; }

}  // namespace

int OpenReadFile(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = KindError(st.st_mode);
        return -1;
    }
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // The flags are read back so that clearing O_NONBLOCK below leaves the others as they are.
    int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // If fstat itself failed, st still describes the regular file seen by the first stat, so
        // errno is reported; only an fstat that succeeded and found another kind takes the second
        // branch.
        int err = S_ISREG(st.st_mode) ? errno : KindError(st.st_mode);
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

FILE* OpenReadStream(const char* path) {
    int fd = OpenReadFile(path);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        // close may change errno, so the error of fdopen is kept across it.
        int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

const char* ReadFileErrorText(int err) { return SafeFileErrorString(err); }

// A folder's EISDIR also gets the caller's line.
const char* OpenFailureLine(int err, const char* usual) {
    return err == kSafeFileNotRegular ? ReadFileErrorText(err) : usual;
}
