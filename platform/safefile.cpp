// Safe replacement of a file through an unnamed (or, where the file system
// has none, a named) temporary file and a rename.
#include "platform/safefile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSteps = int(SafeFileStep::Count);
struct Fault {
    int err = 0;
    int sig = 0;
};
Fault gFaults[kSteps];

// True (and errno set) when the test asked this step to fail; raises the
// signal a test asked for at this step.
bool Faulted(SafeFileStep step) {
    Fault& f = gFaults[int(step)];
    if (f.sig) {
        int sig = f.sig;
        f.sig = 0;
        ::raise(sig);
    }
    if (!f.err) return false;
    errno = f.err;
    f.err = 0;
    return true;
}

// The named temporary files that a terminating signal removes.  A save
// claims an entry for its SafeFile's life, writes the name and only then
// arms it, so that the handler never reads a name being written.
struct CleanupEntry {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    char path[PATH_MAX];
};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads these flags");
CleanupEntry gCleanup[4];

int ClaimEntry() {
    for (int i = 0; i < 4; ++i) {
        bool free = false;
        if (gCleanup[i].claimed.compare_exchange_strong(free, true)) return i;
    }
    return -1;  // more saves at once than entries: these go without
}

void Arm(int entry, const char* path) {
    if (entry < 0) return;
    std::memcpy(gCleanup[entry].path, path, std::strlen(path) + 1);
    gCleanup[entry].armed.store(true);
}

void Disarm(int entry) {
    if (entry >= 0) gCleanup[entry].armed.store(false);
}

void ReleaseEntry(SafeFile* f) {
    if (f->slot < 0) return;
    Disarm(f->slot);
    gCleanup[f->slot].claimed.store(false);
    f->slot = -1;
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

// Follows symbolic links from path to the file they lead to, which need
// not exist (a dangling link names the file to make).  A relative link is
// read from the folder of the link.
bool FollowLinks(const char* path, char* out, size_t size) {
    if (!Copy(out, size, path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        if (hops == 40) {
            errno = ELOOP;
            return false;
        }
        char link[PATH_MAX];
        ssize_t n = ::readlink(out, link, sizeof link - 1);
        if (n < 0) return false;
        link[n] = 0;
        const char* slash = std::strrchr(out, '/');
        size_t keep = link[0] == '/' || !slash ? 0 : size_t(slash - out) + 1;
        if (keep + size_t(n) >= size) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(out + keep, link, size_t(n) + 1);
    }
}

// ".NAME.XXXXXX" beside the target, with six random letters.
bool TempName(SafeFile* f) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char r[6];
    if (::getrandom(r, sizeof r, GRND_NONBLOCK) != ssize_t(sizeof r)) {
        static unsigned counter = 0;
        struct timespec ts;
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        unsigned long v = (unsigned long)ts.tv_nsec ^ ((unsigned long)::getpid() << 16) ^ ++counter;
        for (unsigned char& c : r) {
            c = (unsigned char)v;
            v = v * 2654435761u + 12345u;
        }
    }
    char dir[PATH_MAX];
    const char* base;
    SplitPath(f->target, dir, sizeof dir, &base);
    int n = std::snprintf(f->temp, sizeof f->temp, "%s/.%s.", dir, base);
    if (n < 0 || size_t(n) + sizeof r >= sizeof f->temp) {
        f->temp[0] = 0;
        errno = ENAMETOOLONG;
        return false;
    }
    for (size_t i = 0; i < sizeof r; ++i) f->temp[size_t(n) + i] = kLetters[r[i] % (sizeof kLetters - 1)];
    f->temp[size_t(n) + sizeof r] = 0;
    return true;
}

// Gives the temporary file a fresh hidden name, armed for the signal
// cleanup before the name exists.  make creates the name (open or link);
// false with errno set when it fails for another reason than a clash.
template <typename Make>
bool NameTemp(SafeFile* f, Make make) {
    for (int tries = 0; tries < 100; ++tries) {
        if (!TempName(f)) return false;
        Arm(f->slot, f->temp);
        if (make()) return true;
        int err = errno;
        Disarm(f->slot);
        f->temp[0] = 0;
        errno = err;
        if (err != EEXIST) return false;
    }
    return false;
}

int OpenNamed(SafeFile* f, mode_t mode) {
    int fd = -1;
    bool ok = NameTemp(f, [&] {
        fd = ::open(f->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        return fd >= 0;
    });
    return ok ? fd : -1;
}

// Links the unnamed file into the folder: by its descriptor where the
// process has the privilege for that (the quicker call, which narrows the
// moment before the rename), else through /proc.
bool LinkUnnamed(SafeFile* f) {
    if (Faulted(SafeFileStep::Link)) return false;
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", f->fd);
    return NameTemp(f, [&] {
        if (::linkat(f->fd, "", AT_FDCWD, f->temp, AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM) return false;
        return ::linkat(AT_FDCWD, proc, AT_FDCWD, f->temp, AT_SYMLINK_FOLLOW) == 0;
    });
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

// The old file's owner, group and permission bits.  A process that may
// not give the file away keeps at least the group when it may; the mode
// comes last because a change of owner clears the set-id bits.
void TakeOver(int fd, const struct stat& st) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno == EPERM) ::fchown(fd, uid_t(-1), st.st_gid);
    ::fchmod(fd, st.st_mode & 07777);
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

// The previous contents of the target as NAME.BAK: a second name for the
// old file (or, where the file system has no hard links, a copy), made
// while the target still holds it, so the target is never missing.  A
// backup that cannot be made does not stop the save.
void CopyFile(const char* from, const char* to) {
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = out >= 0;
    char buf[8192];
    ssize_t n;
    while (ok && (n = ::read(in, buf, sizeof buf)) != 0) ok = n > 0 && WriteAll(out, buf, size_t(n));
    ::close(in);
    if (out >= 0) ::close(out);
    if (!ok) ::unlink(to);
}

void MakeBackup(const char* target) {
    struct stat st;
    if (::stat(target, &st) != 0 || !S_ISREG(st.st_mode)) return;
    char bak[PATH_MAX];
    if (std::snprintf(bak, sizeof bak, "%s.BAK", target) >= int(sizeof bak)) return;
    if (::unlink(bak) != 0 && errno != ENOENT) return;
    if (::link(target, bak) != 0) CopyFile(target, bak);
}

void OnTerminatingSignal(int sig) {
    SafeFileSignalCleanup();
    // Blocked while this runs: the default action follows on return.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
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
    if (!FollowLinks(path, f->target, sizeof f->target)) {
        Fail(f, errno);
        f->target[0] = 0;
        return false;
    }
    struct stat st;
    bool exists = ::lstat(f->target, &st) == 0;
    if (!exists && errno != ENOENT) {
        Fail(f, errno);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        Fail(f, S_ISDIR(st.st_mode) ? EISDIR : kSafeFileNotRegular);
        return false;
    }
    char dir[PATH_MAX];
    const char* base;
    SplitPath(f->target, dir, sizeof dir, &base);
    // A new file is made with the usual mode (the umask applies); a
    // replacement stays private until it has the old file's bits.
    mode_t mode = exists ? 0600 : 0666;
    int fd = Faulted(SafeFileStep::Open) || Faulted(SafeFileStep::Unnamed)
                 ? -1
                 : ::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        f->slot = ClaimEntry();
        fd = Faulted(SafeFileStep::Open) ? -1 : OpenNamed(f, mode);
    }
    if (fd < 0) {
        Fail(f, errno);
        ReleaseEntry(f);
        return false;
    }
    f->fd = fd;
    if (exists) TakeOver(fd, st);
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
    if (ok && f->keepBackup) MakeBackup(f->target);
    if (ok && !f->temp[0]) {
        if (f->slot < 0) f->slot = ClaimEntry();
        if (!LinkUnnamed(f)) {
            Fail(f, errno);
            ok = false;
        }
    }
    // The rename follows the naming at once: a SIGKILL between the two is
    // the one thing that can leave the temporary file.  The descriptor is
    // closed after it; fsync has already reported any error of the data.
    if (ok && (Faulted(SafeFileStep::Rename) || ::rename(f->temp, f->target) != 0)) {
        Fail(f, errno);
        ok = false;
    }
    ::close(f->fd);
    f->fd = -1;
    if (!ok && f->temp[0]) ::unlink(f->temp);
    ReleaseEntry(f);
    f->temp[0] = 0;
    if (ok) SyncFolder(f->target);
    return ok;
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
    ReleaseEntry(f);
    f->used = 0;
}

const char* SafeWriteErrorText(const SafeFile* f) { return f->error ? SafeFileErrorString(f->error) : ""; }

const char* SafeFileErrorString(int err) {
    return err == kSafeFileNotRegular ? "Not a regular file" : std::strerror(err);
}

void SafeFileSignalCleanup() {
    int saved = errno;
    for (CleanupEntry& e : gCleanup)
        if (e.armed.load()) ::unlink(e.path);
    errno = saved;
}

void SafeFileCatchSignals() {
    static const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM};
    for (int sig : kSignals) {
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa = {};
        sa.sa_handler = OnTerminatingSignal;
        sigfillset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

void SafeFileInjectFault(SafeFileStep step, int err) {
    if (step == SafeFileStep::None) {
        for (Fault& f : gFaults) f = Fault();
        return;
    }
    gFaults[int(step)].err = err;
}

void SafeFileInjectSignal(SafeFileStep step, int sig) {
    if (step != SafeFileStep::None) gFaults[int(step)].sig = sig;
}
