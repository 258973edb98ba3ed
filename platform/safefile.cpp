// Safe replacement of a file through a temporary file and a rename.
#include "platform/safefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

SafeFileStep gFaultStep = SafeFileStep::None;
int gFaultErr = 0;

// True (and errno set) when the test asked this step to fail.
bool Faulted(SafeFileStep step) {
    if (gFaultStep != step) return false;
    gFaultStep = SafeFileStep::None;
    errno = gFaultErr;
    return true;
}

void Fail(SafeFile* f, int err) {
    if (!f->error) f->error = err ? err : EIO;
}

bool Copy(char* dst, size_t size, const char* src) {
    size_t n = std::strlen(src);
    if (n >= size) return false;
    std::memcpy(dst, src, n + 1);
    return true;
}

// Splits the target into its folder ("." when none) and its base name.
void SplitPath(const char* path, char* dir, size_t dirSize, const char** base) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        Copy(dir, dirSize, ".");
        *base = path;
    } else if (slash == path) {
        Copy(dir, dirSize, "/");
        *base = slash + 1;
    } else {
        size_t n = size_t(slash - path);
        if (n >= dirSize) n = dirSize - 1;
        std::memcpy(dir, path, n);
        dir[n] = 0;
        *base = slash + 1;
    }
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        if (Faulted(SafeFileStep::Write)) return false;
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool Flush(SafeFile* f) {
    if (f->error) return false;
    if (f->used && !WriteAll(f->fd, f->buf, f->used)) {
        Fail(f, errno);
        return false;
    }
    f->used = 0;
    return true;
}

mode_t NewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void SyncFolder(const char* target) {
    char dir[PATH_MAX];
    const char* base;
    SplitPath(target, dir, sizeof dir, &base);
    int d = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;
    ::fsync(d);  // some file systems refuse this; the rename has happened anyway
    ::close(d);
}

}  // namespace

SafeFile::~SafeFile() { SafeWriteAbort(this); }

bool SafeWriteBegin(SafeFile* f, const char* path) {
    SafeWriteAbort(f);
    f->error = 0;
    f->used = 0;
    f->target[0] = f->temp[0] = 0;
    if (!path || !*path) {
        Fail(f, ENOENT);
        return false;
    }
    // Rewrite through a link rather than replacing the link with a file.
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (::realpath(path, real)) Copy(f->target, sizeof f->target, real);
    }
    if (!f->target[0] && !Copy(f->target, sizeof f->target, path)) {
        Fail(f, ENAMETOOLONG);
        return false;
    }
    bool exists = ::stat(f->target, &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        Fail(f, EISDIR);
        return false;
    }
    char dir[PATH_MAX];
    const char* base;
    SplitPath(f->target, dir, sizeof dir, &base);
    int n = std::snprintf(f->temp, sizeof f->temp, "%s/.%s.XXXXXX", dir, base);
    if (n < 0 || size_t(n) >= sizeof f->temp) {
        f->temp[0] = 0;
        Fail(f, ENAMETOOLONG);
        return false;
    }
    int fd = Faulted(SafeFileStep::Open) ? -1 : ::mkostemp(f->temp, O_CLOEXEC);
    if (fd < 0) {
        f->temp[0] = 0;
        Fail(f, errno);
        return false;
    }
    f->fd = fd;
    ::fchmod(fd, exists ? (st.st_mode & 07777) : NewFileMode());
    return true;
}

bool SafeWrite(SafeFile* f, const void* data, size_t size) {
    if (f->fd < 0) Fail(f, EBADF);
    if (f->error) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (f->used == sizeof f->buf && !Flush(f)) return false;
        size_t n = sizeof f->buf - f->used;
        if (n > size) n = size;
        std::memcpy(f->buf + f->used, p, n);
        f->used += n;
        p += n;
        size -= n;
    }
    return true;
}

bool SafeWriteText(SafeFile* f, const char* text) { return SafeWrite(f, text, std::strlen(text)); }

bool SafeWriteCommit(SafeFile* f) {
    if (f->fd < 0) {
        Fail(f, EBADF);
        return false;
    }
    bool ok = Flush(f);
    if (ok && (Faulted(SafeFileStep::Sync) || ::fsync(f->fd) != 0)) {
        Fail(f, errno);
        ok = false;
    }
    if (::close(f->fd) != 0 && ok) {
        Fail(f, errno);
        ok = false;
    }
    f->fd = -1;
    if (ok && (Faulted(SafeFileStep::Rename) || ::rename(f->temp, f->target) != 0)) {
        Fail(f, errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(f->temp);
        f->temp[0] = 0;
        return false;
    }
    f->temp[0] = 0;
    SyncFolder(f->target);
    return true;
}

void SafeWriteAbort(SafeFile* f) {
    if (f->fd >= 0) {
        ::close(f->fd);
        f->fd = -1;
    }
    if (f->temp[0]) {
        ::unlink(f->temp);
        f->temp[0] = 0;
    }
    f->used = 0;
}

const char* SafeWriteErrorText(const SafeFile* f) { return f->error ? std::strerror(f->error) : ""; }

void SafeFileInjectFault(SafeFileStep step, int err) {
    gFaultStep = step;
    gFaultErr = err;
}
