// Messages of the file code: the status-line messages ("File is a Release
// 1.0/1.1 file..."), the warnings of a load and the report of a file that
// cannot be opened.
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

// What a load read but could not keep as the file has it, when the load
// goes on ("3 tracks dropped: a song holds 256"): to the warning hook, or,
// without one, to the status hook.  The converter prints warnings.
void FileWarning(const char* text);
FileStatusHook SetFileWarningHook(FileStatusHook hook);

// A file that cannot be opened, for reading or writing: "Cannot open file:"
// with the system's reason for err, and the path as the second line.
void ReportOpenFailure(int err, const char* path);
