// Opening outside files for reading: every file the programs read because a
// user, a setting or a search named it is opened here.
//
// What must stay true: an open never blocks.  Only regular files are read.
// A FIFO (whose open would wait for a writer for ever), a device or a
// socket is refused before it is opened, with kSafeFileNotRegular, whose
// text is "Not a regular file"; a folder is refused with EISDIR.  The file
// is opened with O_NONBLOCK and checked again on the open descriptor (the
// name may have changed hands between the look and the open); the flag is
// then cleared, so reads block on the disk as usual.  Descriptors are
// close-on-exec.
#pragma once

#include <cstdio>

#include "platform/safefile.h"

// The file's descriptor, or -1 with errno (kSafeFileNotRegular, EISDIR, or
// the system's error).
int OpenReadFile(const char* path);
// The same as a stdio stream in binary read mode; null with errno.
FILE* OpenReadStream(const char* path);
// The text of an error of OpenReadFile: "Not a regular file", or the
// system's text.
const char* ReadFileErrorText(int err);
// The first line of a message about a file that could not be opened:
// "Not a regular file" for one that is not, else the caller's own line.
const char* OpenFailureLine(int err, const char* usual);
