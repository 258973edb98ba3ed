// How the program tells the user that something went wrong.
//
// Three kinds of report: an ordinary error (a title line and a detail line,
// the detail often empty), a fatal error that ends the program with status 1
// after the exit handlers have run, and an internal error for a broken
// invariant, naming the message, the module and a line number, after which
// the program continues.
//
// The reports go through one back end.  Until the screen and its error box
// exist they are written as plain lines on the error output with a bell;
// the screen layer installs its own back end later.  Every report first runs
// the pre-report hook (it stops a playing keyboard macro).
#pragma once

#include <string>

void ReportError(const char* text1, const char* text2);
[[noreturn]] void Fatal(const char* text1, const char* text2);
void InternalError(const char* text, const char* module, int line);

// A file that could not be created, written, renamed, removed or opened:
// text (the command's own first line, "Cannot save file") over the file's
// path and the system's reason ("/home/u/song.wrk: Read-only file system").
// Device failures keep the fixed disk-error texts as their reason ("Write
// fault" for an I/O error while writing, "Drive not ready" for a missing
// medium); a folder that may not be written is named as the folder ("Folder
// /home/u/songs: Permission denied").  A long path is cut at its start so
// that the reason always shows.  err may be kSafeFileNotRegular.
void ReportFileError(const char* text, const char* path, int err, bool writing = true);
// The second line of that report, for callers with a report of their own.
std::string FileErrorLine(const char* path, int err, bool writing = true);

struct ReportBackend {
    void (*error)(const char* text1, const char* text2);
    void (*fatal)(const char* text1, const char* text2);  // shows only; Fatal() then exits
    void (*internal)(const char* text, const char* module, int line);
};

// nullptr restores the plain-line back end.  Returns the previous one.
const ReportBackend* SetReportBackend(const ReportBackend* backend);
void SetPreReportHook(void (*hook)());

// The plain-line form, also used by back ends that cannot draw.
void PlainReport(const char* heading, const char* text1, const char* text2);
