// Safe replacement of a file: the new contents go to a temporary file in
// the target's folder, which is flushed to disk and then renamed over the
// target, so the target always holds either its old contents or the whole
// of the new ones.  A failed write (disk full, I/O error, a folder that
// cannot be written) never harms the old file and leaves no temporary file
// behind.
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
// - The temporary file is ".NAME.XXXXXX" beside the target (hidden from
//   listings), created with O_EXCL.
// - When the target exists, the new file gets its permission bits; a new
//   file gets 0666 less the umask.
// - A target that is a symbolic link is replaced through the link: the file
//   it points to is rewritten and the link stays.
// - Commit writes the buffer, fsyncs the file, closes it, renames it over
//   the target and fsyncs the folder.  The rename is the moment of change;
//   a failure of the folder's fsync after it is not reported, because the
//   new contents are then already in place.
//
// Not for time-critical code: it allocates nothing but blocks on the disk.
#pragma once

#include <climits>
#include <cstddef>

// Steps at which the tests can make the next safe write fail.
enum class SafeFileStep { None, Open, Write, Sync, Rename };

struct SafeFile {
    int fd = -1;                 // the temporary file, -1 when not open
    int error = 0;               // first errno seen, 0 = none
    size_t used = 0;             // bytes waiting in buf
    char target[PATH_MAX] = {};  // the file being replaced (links resolved)
    char temp[PATH_MAX] = {};    // the temporary file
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
// The system's text for the first error ("" when none).
const char* SafeWriteErrorText(const SafeFile* f);

// Test support: the next safe write fails at the step with the errno.
void SafeFileInjectFault(SafeFileStep step, int err);
