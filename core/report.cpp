// The reporting interface and its plain-line back end.
#include "core/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/exits.h"
#include "platform/critical.h"
#include "platform/safefile.h"

namespace {

// Sends each report through one table of function pointers: the hook runs first, then the current
// back end shows the text. Null texts become empty strings on the way. Until another table is
// installed, the plain functions here write to the error output, and a fatal report goes on to end
// the program.
void PlainError(const char* t1, const char* t2) { PlainReport("ERROR", t1, t2); }
void PlainFatal(const char* t1, const char* t2) { PlainReport("FATAL ERROR", t1, t2); }
// Joins module and line into one detail text such as "stream:7"; snprintf cuts it to the 95
// characters that fit.
void PlainInternal(const char* text, const char* module, int line) {
    char where[96];
    std::snprintf(where, sizeof where, "%s:%d", module ? module : "", line);
    PlainReport("INTERNAL ERROR", text, where);
}

const ReportBackend kPlain = {PlainError, PlainFatal, PlainInternal};
const ReportBackend* gBackend = &kPlain;
void (*gPreReport)() = nullptr;

void BeforeReport() {
    if (gPreReport) gPreReport();
}

// The error box shows 58 characters a line.
constexpr size_t kLineWidth = 58;

// The reason of a host error: the disk-error text for device failures (a
// read-only file system is no write-protect tab: its own text is clearer).
const char* ReasonOf(int err, bool writing) {
    if (err == kSafeFileNotRegular || err == EROFS) return SafeFileErrorString(err);
    return HostErrorText(err, writing);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void PlainReport(const char* heading, const char* text1, const char* text2) {
    // The error output rather than standard output: the program's own output
    // (a dump, a converted file on a pipe) must not carry error text.
    std::fprintf(stderr, "%s\a\n", heading);
    if (text1 && *text1) std::fprintf(stderr, "%s\n", text1);
    if (text2 && *text2) std::fprintf(stderr, "%s\n", text2);
    std::fflush(stderr);
}

void ReportError(const char* text1, const char* text2) {
    BeforeReport();
    gBackend->error(text1 ? text1 : "", text2 ? text2 : "");
}

void Fatal(const char* text1, const char* text2) {
    BeforeReport();
    gBackend->fatal(text1 ? text1 : "", text2 ? text2 : "");
    // Runs after the back end returns, so the message is shown before the exit begins.
    ExitProgram(1);
}

void InternalError(const char* text, const char* module, int line) {
    BeforeReport();
    gBackend->internal(text ? text : "", module ? module : "", line);
}

const ReportBackend* SetReportBackend(const ReportBackend* backend) {
    const ReportBackend* old = gBackend;
    gBackend = backend ? backend : &kPlain;
    // The default is returned as null, the same value that restores it, so a caller can hand the
    // result back unchanged.
    return old == &kPlain ? nullptr : old;
}

void SetPreReportHook(void (*hook)()) { gPreReport = hook; }

std::string FileErrorLine(const char* path, int err, bool writing) {
    std::string where = path ? path : "";
    std::string prefix;
    if (writing && (err == EACCES || err == EPERM) && !where.empty()) {
        // Saving replaces the file through its folder, so a folder that may
        // not be written is the thing to name.
        std::string folder = FolderOf(where);
        if (::access(folder.c_str(), W_OK | X_OK) != 0) {
            prefix = "Folder ";
            where = folder;
        }
    }
    std::string reason = ReasonOf(err, writing);
    size_t room = kLineWidth > prefix.size() + reason.size() + 2 ? kLineWidth - prefix.size() - reason.size() - 2 : 0;
    if (where.size() > room) where = room > 3 ? "..." + where.substr(where.size() - (room - 3)) : "";
    return prefix + where + ": " + reason;
}

void ReportFileError(const char* text, const char* path, int err, bool writing) {
    ReportError(text, FileErrorLine(path, err, writing).c_str());
}
