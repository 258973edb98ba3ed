// Dump requests and the receive capture (see sysxreq.h).
#include "sysx/sysxreq.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "core/report.h"
#include "platform/readfile.h"
#include "realtime/kernel.h"
#include "screen/dialog.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/picklist.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "shell/findfile.h"

namespace {

// The table the librarian offers, entry 0 first, and the entry chosen last
// (offered first by the next Receive).
std::vector<DumpRequest> gDumpRequests;
int gDumpRequestChosen = 0;

constexpr const char* kModule = "sysxreq";
// Longest entry line in characters, without the newline that getline removes. Comments and blank
// lines are recognised before the length is tested, so they may be longer.
constexpr size_t kLineMax = 127;

bool Blank(char c) { return c == ' ' || c == '\t'; }
const char* SkipBlanks(const char* p) {
    while (Blank(*p)) ++p;
    return p;
}
// The carriage return counts as an end because getline leaves it on lines that end in CR LF.
bool LineEnd(char c) { return c == 0 || c == '\n' || c == '\r'; }

// A decimal number of at most three digits.
bool Decimal(const char** p, int* value) {
    const char* s = *p;
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    int v = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        v = v * 10 + (*s++ - '0');
        // The limit is on the value, not on the digits: 0012 gives 12, while 256 fails at its
        // third digit. Testing after each digit also keeps v from overflowing. On failure *p and
        // *value are untouched.
        if (v > 255) return false;
    }
    *p = s;
    *value = v;
    return true;
}

// The two bytes only make a well-formed entry; ReceiveDump sends nothing for index 0.
DumpRequest FrontPanel() { return DumpRequest{"<You start dump on front panel>", {0xF0, 0xF7}, 0, 0}; }

}  // namespace

// Example: "Voice" /0 2/ f0 43 ff f7 gives the name Voice, the range 0..2 and four request bytes.
// The entry is built in a local and moved to *out at the very end, so a refused line leaves *out
// alone.
RequestLine ParseDumpRequestLine(const char* line, DumpRequest* out) {
    // Only a semicolon in the first column starts a comment; after leading blanks it fails the
    // quote test below and gives BadName.
    if (line[0] == ';') return RequestLine::Ignored;
    const char* p = SkipBlanks(line);
    if (LineEnd(*p)) return RequestLine::Ignored;
    if (std::strlen(line) > kLineMax) return RequestLine::BadName;
    if (*p != '"') return RequestLine::BadName;
    const char* name = ++p;
    while (*p != '"') {
        if (LineEnd(*p)) return RequestLine::BadName;
        ++p;
    }
    DumpRequest d{std::string(name, p), {}, 0, 0};
    p = SkipBlanks(p + 1);
    // The range is optional. Without it low and high stay 0, so the request is sent once with
    // number 0.
    if (*p == '/') {
        int low, high;
        p = SkipBlanks(p + 1);
        if (!Decimal(&p, &low) || !Blank(*p)) return RequestLine::BadRange;
        p = SkipBlanks(p);
        if (!Decimal(&p, &high)) return RequestLine::BadRange;
        p = SkipBlanks(p);
        // Equal bounds are allowed and give one pass. Decimal has already held both numbers to
        // 0..255, so the casts below lose nothing.
        if (*p != '/' || high < low) return RequestLine::BadRange;
        d.low = uint8_t(low);
        d.high = uint8_t(high);
        p = SkipBlanks(p + 1);
    }
    while (!LineEnd(*p)) {
        unsigned value = 0;
        int digits = 0;
        while (std::isxdigit(static_cast<unsigned char>(*p))) {
            int c = std::tolower(static_cast<unsigned char>(*p++));
            value = value * 16 + unsigned(std::isdigit(c) ? c - '0' : c - 'a' + 10);
            // One or two digits make a byte: "f0" is 15 * 16 + 0 = 240 and "f" is 15. A third
            // digit is refused, not cut off.
            if (++digits > 2) return RequestLine::BadBytes;
        }
        // No digits means a character that is not hexadecimal. The second test refuses a number
        // with something stuck to it, such as "f0,".
        if (digits == 0 || !(Blank(*p) || LineEnd(*p))) return RequestLine::BadBytes;
        d.request.push_back(uint8_t(value));
        p = SkipBlanks(p);
    }
    // The size is tested first because front() and back() need a non-empty vector, and two bytes
    // are the least that can hold both F0 and F7.
    if (d.request.size() < 2 || d.request.front() != 0xF0 || d.request.back() != 0xF7) return RequestLine::BadBytes;
    *out = std::move(d);
    return RequestLine::Entry;
}

void DumpRequestMessage(RequestLine r, int lineNumber, std::string* text1, std::string* text2) {
    *text1 = "Syntax error";
    char where[64];
    if (r == RequestLine::BadBytes)
        std::snprintf(where, sizeof where, "Sysx Dump Request Macro File, line %d", lineNumber);
    else
        std::snprintf(where, sizeof where, "WRENFOLD.SXT, line %d", lineNumber);
    *text2 = where;
}

bool ParseDumpRequests(const std::string& text, std::vector<DumpRequest>* table, std::string* text1,
                       std::string* text2) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Ignored lines are counted too, so the number in a message matches the line in the file.
        ++number;
        DumpRequest d;
        RequestLine r = ParseDumpRequestLine(line.c_str(), &d);
        // A fresh entry is parsed for each line, and the first bad line stops the reading; entries
        // already added stay in the table.
        if (r == RequestLine::Ignored) continue;
        // A NUL inside the line would hide the rest of it from the parser.
        if (r == RequestLine::Entry && line.find('\0') != std::string::npos) r = RequestLine::BadBytes;
        if (r != RequestLine::Entry) {
            DumpRequestMessage(r, number, text1, text2);
            return false;
        }
        table->push_back(std::move(d));
    }
    return true;
}

const std::vector<DumpRequest>& DumpRequests() { return gDumpRequests; }

bool UseDumpRequests(const std::string& text, std::string* text1, std::string* text2) {
    gDumpRequests.clear();
    gDumpRequests.push_back(FrontPanel());
    // The remembered index belonged to the old table and could name a different entry, or none, in
    // the new one.
    gDumpRequestChosen = 0;
    return ParseDumpRequests(text, &gDumpRequests, text1, text2);
}

void LoadDumpRequests(bool skip) {
    std::string text;
    char path[PATH_MAX];
    // When the file is skipped, not found or cannot be opened, the text stays empty. That parses
    // without error and leaves a table with the front panel entry alone.
    if (!skip && FindProgramFile("WRENFOLD.SXT", path, sizeof path)) {
        if (FILE* f = OpenReadStream(path)) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            std::fclose(f);
        }
    }
    std::string t1, t2;
    if (!UseDumpRequests(text, &t1, &t2)) Fatal(t1.c_str(), t2.c_str());
}

// Example: F0 FC 20 FD FF F7 with number 5 and the answer 3 gives F0 22 05 F7, since 3 is sent as
// 2 and 20 OR 02 is 22. After a cancel, *out may hold the first part of the message and must not
// be sent.
bool ExpandRequest(const std::vector<uint8_t>& request, int number, RequestAsk ask, std::vector<uint8_t>* out) {
    out->clear();
    // One item: a placeholder's value or the byte itself; false on cancel.
    auto item = [&](size_t* i, uint8_t* value) {
        // The index moves on here, so the FC case can take two items simply by calling twice.
        uint8_t b = request[(*i)++];
        int v = b;
        if (b == 0xFD) {
            // Without an ask function the channel becomes 1, sent as 0, and the patch becomes 0.
            v = ask ? ask(0xFD) : 1;
            if (v < 0) return false;
            v -= 1;
        } else if (b == 0xFE) {
            v = ask ? ask(0xFE) : 0;
            if (v < 0) return false;
        } else if (b == 0xFF) {
            v = number;
        }
        *value = uint8_t(v);
        return true;
    };
    size_t i = 0;
    while (i < request.size()) {
        uint8_t value;
        // FC combines only when two more bytes follow it; otherwise it goes out as a plain byte.
        // The test keeps both item calls inside the vector.
        if (request[i] == 0xFC && i + 2 < request.size()) {
            ++i;
            uint8_t a, b;
            if (!item(&i, &a) || !item(&i, &b)) return false;
            value = uint8_t(a | b);
        } else if (!item(&i, &value)) {
            return false;
        }
        out->push_back(value);
    }
    return true;
}

namespace {

int AskPlaceholder(int kind) {
    int16_t v = kind == 0xFD ? 1 : 0;
    if (kind == 0xFD) return AskInteger(&v, "Channel/unit number:", 1, 32) == kDialogOkay ? v : -1;
    return AskInteger(&v, "Patch number:", 0, 127) == kDialogOkay ? v : -1;
}

PickList gList;

void DrawNames(uint16_t current, uint16_t first, int n, int firstRow, Window* w) {
    for (int k = 0; k < n; ++k) {
        int i = first + k;
        // The list has more rows than a short table has entries, so drawing stops at the end of
        // the table.
        if (i >= int(gDumpRequests.size())) break;
        char text[64];
        // Names are padded or cut to exactly 40 characters; with the leading space that is the
        // list's width of 41, so the highlight bar covers the full row.
        std::snprintf(text, sizeof text, " %-*.*s", 40, 40, gDumpRequests[size_t(i)].name.c_str());
        uint8_t colours = gColorSets[kDialog].normal;
        WinSetColors(colours, gColorSets[kDialog].bg, w);
        if (i == current) WinSwapColors(w);
        WinMoveCursor(w, firstRow + k, 0);
        WinPutRawString(w, text);
        WinSetColors(colours, gColorSets[kDialog].bg, w);
    }
}

// The choice of a request: its index, or -1 for Escape.
int ChooseRequest() {
    constexpr int kRows = 22, kCols = 47;
    if (gDumpRequests.empty()) gDumpRequests.push_back(FrontPanel());
    Window* w = WinCreate(kRows, kCols, (ScreenRows - kRows) / 2, (ScreenCols - kCols) / 2);
    if (!w) {
        InternalError("Out of window memory", kModule, __LINE__);
        return -1;
    }
    w->flags = uint8_t((w->flags & ~kWinScroll) | kWinKeepCursor);
    WinSetColors(gColorSets[kDialog].normal, gColorSets[kDialog].bg, w);
    WinClear(w);
    WinBox(w, 'D', 0);
    const char* title = "Select Dump Request Macro";
    // Centres the 25-character title together with the one character drawn on each side of it: 23
    // - 27 / 2 is column 10.
    WinMoveCursor(w, 0, kCols / 2 - (int(std::strlen(title)) + 2) / 2);
    WinPutRaw(w, 185);
    WinSwapColors(w);
    WinPutRawString(w, title);
    WinSwapColors(w);
    WinPutRaw(w, 204);
    gList = PickList{};
    gList.rows = kRows - 4;
    gList.width = 41;
    gList.draw = DrawNames;
    int current = gDumpRequestChosen < int(gDumpRequests.size()) ? gDumpRequestChosen : 0;
    if (!PickListCreate(2, 2, gColorSets[kDialog].normal, uint16_t(gDumpRequests.size()), uint16_t(current),
                        gColorSets[kDialog].bg, w, &gList)) {
        WinDelete(w);
        ScreenRedraw();
        InternalError("Out of window memory", kModule, __LINE__);
        return -1;
    }
    // The frame and title reach the screen only with the window itself.
    WinRefresh(w);
    int chosen = -1;
    for (;;) {
        int key = EventWait();
        int r = PickListKey(key, &gList);
        if (r == kPickDoubleClick || key == kKeyEnter) {
            chosen = gList.current;
            break;
        }
        if (key == kKeyEsc) break;
    }
    PickListDelete(&gList);
    WinDelete(w);
    ScreenRedraw();
    // Escape leaves the earlier choice in place for the next time.
    if (chosen >= 0) gDumpRequestChosen = chosen;
    return chosen;
}

}  // namespace

bool ReceiveDump(uint8_t* buffer, uint32_t* count, uint32_t capacity) {
    *count = 0;
    int chosen = ChooseRequest();
    if (chosen < 0) return false;
    std::atomic<uint32_t> got{0};
    // Capture starts before the first request goes out, so that an instrument answering at once
    // loses no bytes.
    KernelDumpCapture(true, capacity, &got, buffer);
    bool ok = true;
    if (chosen > 0) {
        const DumpRequest& d = gDumpRequests[size_t(chosen)];
        std::vector<uint8_t> bytes;
        // The counter is an int because a uint8_t could never pass a high of 255 and the loop
        // would not end. Placeholders are asked again for each number, and a cancel partway leaves
        // the earlier requests sent.
        for (int i = d.low; i <= d.high && ok; ++i) {
            if (!ExpandRequest(d.request, i, AskPlaceholder, &bytes)) {
                ok = false;
                break;
            }
            for (uint8_t b : bytes) SendSysxByte(b);
        }
    }
    // A full buffer ends the wait without an error here; the caller can tell by *count being equal
    // to capacity.
    while (ok && !KeyPeek() && got.load() < capacity && KernelReadErrors(false) == 0) {
        StatusPrintf("%lu bytes received (space for %lu).  Press a key when done.", (unsigned long)got.load(),
                     (unsigned long)capacity);
        WaitTicks(1);
    }
    // The capture was given the address of the local counter, so it must be stopped before this
    // function returns, on the cancelled path too.
    KernelDumpCapture(false, 0, nullptr, nullptr);
    while (KeyPeek()) KeyRead();
    StatusPrintf("%s", "");
    *count = got.load();
    unsigned errors = KernelReadErrors(true);
    // Overflow is tested first, so when both kinds of error are set only the overflow is reported.
    // *count is already stored and keeps the number received even when the result is false.
    if (errors & kErrOverflow) {
        ReportError("MIDI Data Error", "Wrenfold buffer overflow");
        ok = false;
    } else if (errors & kErrDriver) {
        ReportError("MIDI Data Error", "Interface framing/overrun");
        ok = false;
    }
    return ok;
}
