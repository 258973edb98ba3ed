// Status-line messages of the file code ("File is a Release 1.0/1.1 file...").
//
// The file modules do not draw: they hand their one-line messages to a hook
// that the screen installs (the status line); without one the messages are
// dropped, which is what the command-line converter wants.
#pragma once

// printf-style; the text is cut at 255 characters.
void FileStatus(const char* format, ...) __attribute__((format(printf, 1, 2)));
// nullptr drops messages again.  Returns the previous hook.
using FileStatusHook = void (*)(const char* text);
FileStatusHook SetFileStatusHook(FileStatusHook hook);
