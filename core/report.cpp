// The reporting interface and its plain-line back end.
#include "core/report.h"

#include <cstdio>
#include <cstdlib>

#include "core/exits.h"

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
