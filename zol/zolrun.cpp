// Reading program files and the services of a run without the screen (see
// zolrun.h).
#include "zol/zolrun.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/meter.h"
#include "core/report.h"
#include "core/tempo.h"
#include "platform/readfile.h"
#include "zol/zol.h"

namespace {

// The most a program may hold, in bytes. ReadZolFile reads until it has passed this, so that 65000
// bytes are accepted and 65001 refused.
constexpr size_t kMaxProgram = 65000;

// The ZolHost callbacks take no context argument, so the line prefix and program name reach them
// through these two; UseStreamZolHost sets both.
std::string gPrefix;
std::string gProgram;

void Say(const std::string& text) { std::fprintf(stderr, "%s%s\n", gPrefix.c_str(), text.c_str()); }

void Message(const char* text, bool) {
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();  // every argument is followed by a blank
    std::fprintf(stderr, "%s\n", s.c_str());
}

// One answer line without its line end; false at the end of the input.
bool Answer(const char* asking, std::string* line) {
    char buf[256];
    // A last line without a line end still counts as an answer; only end of input or a read error
    // gives false.
    if (!std::fgets(buf, sizeof buf, stdin)) {
        Say(gProgram + ": no answer on standard input for " + asking);
        return false;
    }
    line->assign(buf);
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
    return true;
}

int WaitKey() {
    std::string line;
    return Answer("pause", &line) ? '\r' : 27;  // no answer is Esc: the run stops
}

// Returns 1 for Okay and 0 for cancel. An empty line accepts the value shown in brackets; a cancel
// leaves *value untouched.
int AskInt(int16_t* value, const char* prompt, int min, int max) {
    std::fprintf(stderr, "%s (%d to %d) [%d]\n", prompt, min, max, int(*value));
    std::string line;
    if (!Answer("getInt", &line)) return 0;
    if (line.empty()) return 1;
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(line.c_str(), &end, 10);
    // Refuses overflow, no digits, trailing text such as "12x", and numbers out of range. The
    // range is tested before narrowing to 16 bits: with limits 1 to 10, 65537 is refused instead
    // of wrapping to 1.
    if (errno || end == line.c_str() || *end || n < min || n > max) {
        Say(gProgram + ": getInt: '" + line + "' is not a number from " + std::to_string(min) + " to " +
            std::to_string(max));
        return 0;
    }
    *value = int16_t(n);
    return 1;
}

int AskTime(uint32_t* value, const char* prompt) {
    std::fprintf(stderr, "%s [%s]\n", prompt, FormatMbt(gTempoMap, gMeterMap, *value));
    std::string line;
    if (!Answer("getTime", &line)) return 0;
    if (line.empty()) return 1;
    uint32_t m, b, t;
    if (!ReadMbtText(line.c_str(), &m, &b, &t)) {
        Say(gProgram + ": getTime: '" + line + "' is not a time (M:B:T)");
        return 0;
    }
    *value = MbtToTicks(gMeterMap, m, b, t);
    return 1;
}

void ErrorBox(const char* first, const char* second, int line, int column) {
    std::string s = gProgram + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + first;
    // The blank goes in only between two non-empty parts; a user error has an empty first part and
    // gives "name:3:5: text".
    if (*second) s += std::string(*first ? " " : "") + second;
    Say(s);
}

// Entries go by position and must follow the member order of ZolHost. The nulls are escape, bell,
// setNow and redraw.
const ZolHost kStreamHost = {Message, WaitKey, nullptr, AskInt, AskTime, nullptr, nullptr, nullptr, ErrorBox};

}  // namespace

// On false the error has been reported, and *text may already be cleared or partly filled.
bool ReadZolFile(const std::string& path, std::string* text) {
    FILE* f = OpenReadStream(path.c_str());
    if (!f) {
        ReportFileError("Cannot open file", path.c_str(), errno, false);
        return false;
    }
    text->clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text->size() <= kMaxProgram) text->append(buf, n);
    bool failed = std::ferror(f);
    // Saved before fclose, which may change errno.
    int err = errno;
    std::fclose(f);
    if (failed) {
        ReportFileError("Cannot read file", path.c_str(), err ? err : EIO, false);
        return false;
    }
    // A program cut short would run only part of what it says.
    if (text->size() > kMaxProgram) {
        ReportError("ZOL program too long", path.c_str());
        return false;
    }
    return true;
}

void UseStreamZolHost(const std::string& prefix, const std::string& program) {
    gPrefix = prefix;
    gProgram = program;
    SetZolHost(&kStreamHost);
}
