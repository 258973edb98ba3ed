// Saving a file so that a failure never harms the old one.
//
// The new contents go into a temporary file in the target's own folder
// (so that the final rename stays on one file system).  Only when all of
// it was written, flushed and synced is it renamed over the target, and the
// folder is synced so that the rename itself survives a crash.  Any failure
// removes the temporary file and leaves the target as it was.  A target
// that exists but may not be written is refused (EACCES) as the plain
// overwrite would have been, rather than silently replaced by the rename.
// A symbolic link is followed: the file it names is replaced, the link kept.
#pragma once

#include <string>

struct SafeFile {
    int fd = -1;         // open for writing while the save runs
    std::string target;  // the file to replace
    std::string temp;    // the temporary file beside it
};

// Creates the temporary file.  False with errno set.
bool SafeCreate(SafeFile& f, const char* path);
// Syncs, closes and renames the temporary file over the target and syncs
// the folder.  False with errno set; the temporary file is then gone and
// the target untouched.
bool SafeCommit(SafeFile& f);
// Closes and removes the temporary file (a failed write).  Keeps errno.
void SafeDiscard(SafeFile& f);
