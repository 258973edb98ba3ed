// Status-line messages of the file code (see filemsg.h).
#include "files/filemsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/report.h"
#include "platform/readfile.h"

namespace {
// Passes short texts from the file code to functions installed at run time, and words the report
// for a file that cannot be opened. Nothing is stored for later, so a hook must be installed
// before the work whose messages it should receive.
FileStatusHook gHook = nullptr;
FileStatusHook gWarningHook = nullptr;
}

void FileStatus(const char* format, ...) {
    if (!gHook) return;
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The text lies in this call's own buffer, so a hook that keeps it must copy it.
    gHook(text);
}

FileStatusHook SetFileStatusHook(FileStatusHook hook) {
    FileStatusHook old = gHook;
    gHook = hook;
    return old;
}

void FileWarning(const char* text) {
    if (gWarningHook)
        gWarningHook(text);
    else if (gHook)
        gHook(text);
}

FileStatusHook SetFileWarningHook(FileStatusHook hook) {
    FileStatusHook old = gWarningHook;
    gWarningHook = hook;
    return old;
}

void ReportOpenFailure(int err, const char* path) {
    std::string text = std::string("Cannot open file: ") + ReadFileErrorText(err);
    ReportError(text.c_str(), path);
}
