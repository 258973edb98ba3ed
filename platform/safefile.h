// Safe replacement of a file: the new contents go to a temporary file in
// the target's folder, which is flushed to disk and then renamed over the
// target, so the target always holds either its old contents or the whole
// of the new ones.  A failed write (disk full, I/O error, a folder that
// cannot be written) never harms the old file and leaves no temporary file
// behind; neither does a killed process where the file system allows it.
//
// Use:
//   SafeFile f;
//   if (!SafeWriteBegin(&f, path)) ... report SafeWriteErrorText(&f)
//   SafeWrite(&f, data, n); ...          // errors stick; later writes do nothing
//   if (!SafeWriteCommit(&f)) ... report SafeWriteErrorText(&f)
// or SafeWriteAbort(&f) to drop the new contents.  A SafeFile left open is
// aborted by its destructor.
//
// Details that callers rely on:
// - The new file is first an unnamed file in the target's folder
//   (O_TMPFILE): a process killed while writing leaves nothing.  Only when
//   it is complete and flushed does it get the name ".NAME.XXXXXX", for the
//   moment until the rename.  A file system without unnamed files gets that
//   named temporary file from the start.
// - A named temporary file is removed by SafeFileSignalCleanup(), which the
//   handlers of the terminating signals call (SafeFileCatchSignals() sets
//   such handlers for programs that have none of their own).
// - A target that is a symbolic link is replaced through the link: the file
//   it points to is rewritten (made, when the link dangles) and the link
//   stays; the temporary file lies beside that file.
// - Only regular files are replaced: a folder is refused with EISDIR, a
//   FIFO, device or socket with kSafeFileNotRegular.
// - When the target exists, the new file gets its permission bits and, as
//   far as the process may set them, its owner and group; a new file gets
//   0666 less the umask.
// - Commit writes the buffer, fsyncs the file, names it, renames it over
//   the target and fsyncs the folder.  The rename is the moment of change;
//   a failure of the folder's fsync after it is not reported, because the
//   new contents are then already in place.
//
// - With keepBackup set, Commit first gives the old target (when it is a
//   regular file) the second name target + ".BAK", replacing an older one:
//   one level of backup, made without the target ever missing.
//
// Not for time-critical code: it allocates nothing but blocks on the disk.
#pragma once

#include <climits>
#include <cstddef>

// The error of a target that is no regular file (outside the errno range).
constexpr int kSafeFileNotRegular = 0x10000;

// Steps at which the tests can make the next safe write fail.  Open is the
// first creation of the temporary file, Unnamed only the unnamed one (a
// file system error there that means "not supported" makes the named
// temporary file take its place), Link the naming of the unnamed file.
enum class SafeFileStep { None, Open, Unnamed, Write, Sync, Link, Rename, Count };

struct SafeFile {
    int fd = -1;                 // the temporary file, -1 when not open
    int error = 0;               // first errno seen, 0 = none
    size_t used = 0;             // bytes waiting in buf
    int slot = -1;               // the signal cleanup's entry for temp, -1 = none
    char target[PATH_MAX] = {};  // the file being replaced (links followed)
    char temp[PATH_MAX] = {};    // the named temporary file, "" while it has no name
    bool keepBackup = false;     // commit keeps the old target as target + ".BAK"
    char buf[8192];

    SafeFile() = default;
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;
    ~SafeFile();
};

// Creates the temporary file.  False (with the error kept) when it cannot be.
bool SafeWriteBegin(SafeFile* f, const char* path);
// Buffers the bytes.  False once any write has failed.
bool SafeWrite(SafeFile* f, const void* data, size_t size);
bool SafeWriteText(SafeFile* f, const char* text);
// Puts the new file in place.  False when anything failed; the temporary
// file is then removed and the target is as it was.
bool SafeWriteCommit(SafeFile* f);
// Drops the new contents and removes the temporary file.
void SafeWriteAbort(SafeFile* f);
// The text for the first error ("" when none).
const char* SafeWriteErrorText(const SafeFile* f);
// The text for an error of SafeFile: the system's, or the one for
// kSafeFileNotRegular.
const char* SafeFileErrorString(int err);

// Removes the named temporary files of saves under way.  Async-signal-safe:
// for the handlers of terminating signals, which then let the signal end
// the process.
void SafeFileSignalCleanup();
// For programs without signal handlers of their own: SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2 and SIGALRM run
// SafeFileSignalCleanup() and then end the process as they would have.
// A signal that is ignored when this is called stays ignored.
void SafeFileCatchSignals();

// Test support: the next safe write fails at the step with the errno, or
// raises the signal when it reaches the step.  Step None clears both.
void SafeFileInjectFault(SafeFileStep step, int err);
void SafeFileInjectSignal(SafeFileStep step, int sig);
