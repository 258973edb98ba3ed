// The notepad (see notepad.h).  The text stays in the caller's block the
// whole time: every edit changes the block in place and resizes it by the
// difference, so the block always holds a valid text (lines ending in line
// feeds, then one zero byte) and `length` always matches it.
#include "screen/notepad.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/report.h"
#include "platform/readfile.h"
#include "platform/safefile.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/lineedit.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace {

constexpr const char* kModule = "notepad";
constexpr int kCols = 80;
constexpr int kKeyCtrlY = 25;
constexpr int kKeyF10 = kKeyF1 + 9;
constexpr int kShownWidth = kCols - 2;  // text columns inside the frame

const int kLineExits[] = {kKeyEnter, kKeyUp,    kKeyDown,       kKeyPgUp, kKeyPgDn, kKeyCtrlHome,
                          kKeyCtrlEnd, kKeyCtrlY, kKeyCtrlEnter, kKeyF10,  kKeyEsc,  0};

struct Pad {
    Handle h;
    uint16_t length;  // the zero byte included
    int line;         // current line
    int top;          // line shown in the first text row
    int col;          // cursor column in the line
    int rows;         // window rows
    Window* w;
    const char* title;
};

char* Text(const Pad& p) { return static_cast<char*>(derefHandle(p.h)); }

// The number of lines: every line ends with a line feed.
int LineCount(const char* t, int length) {
    int n = 0;
    for (int i = 0; i < length && t[i]; ++i)
        if (t[i] == '\n') ++n;
    return n;
}

// Offset of the first character of line `line` (the zero byte's offset
// when there is no such line).
int LineStart(const char* t, int length, int line) {
    int i = 0;
    for (int l = 0; l < line && i < length && t[i]; ++i)
        if (t[i] == '\n') ++l;
    return i;
}

// Characters before the line's line feed (or before the zero byte).
int LineLength(const char* t, int length, int start) {
    int i = start;
    while (i < length && t[i] && t[i] != '\n') ++i;
    return i - start;
}

int Area(const Pad& p) { return p.rows - 3 > 0 ? p.rows - 3 : 1; }

int CurrentStart(const Pad& p) { return LineStart(Text(p), p.length, p.line); }
int CurrentLength(const Pad& p) { return LineLength(Text(p), p.length, CurrentStart(p)); }

// Keeps the current line inside the text area and the column on the line.
void Settle(Pad& p) {
    int lines = LineCount(Text(p), p.length);
    if (p.line > lines - 1) p.line = lines - 1;
    if (p.line < 0) p.line = 0;
    if (p.top > p.line) p.top = p.line;
    if (p.line >= p.top + Area(p)) p.top = p.line - Area(p) + 1;
    if (p.top < 0) p.top = 0;
    int limit = CurrentLength(p);
    if (limit > kNotepadLineWidth) limit = kNotepadLineWidth;
    if (p.col > limit) p.col = limit;
    if (p.col < 0) p.col = 0;
}

// Replaces count bytes at `at` with n bytes of src (which must not lie in
// the block), resizing the block.  False, with "Not enough memory" shown
// and the text unchanged, when the block cannot grow.
bool Replace(Pad& p, int at, int count, const char* src, int n) {
    long newLength = long(p.length) - count + n;
    if (newLength > long(kNotepadMaxLength)) {
        ReportError(gMessages[kMsgNoMemory], "");
        return false;
    }
    int tail = p.length - (at + count);
    if (n > count) {
        if (!resizeHandle(p.h, uint32_t(newLength))) {
            ReportError(gMessages[kMsgNoMemory], "");
            return false;
        }
        char* t = Text(p);
        std::memmove(t + at + n, t + at + count, size_t(tail));
        std::memcpy(t + at, src, size_t(n));
    } else {
        char* t = Text(p);
        std::memmove(t + at + n, t + at + count, size_t(tail));
        if (n) std::memcpy(t + at, src, size_t(n));
        resizeHandle(p.h, uint32_t(newLength));  // shrinking keeps the data
    }
    p.length = uint16_t(newLength);
    return true;
}

void SplitLine(Pad& p) {
    if (!Replace(p, CurrentStart(p) + p.col, 0, "\n", 1)) return;
    ++p.line;
    p.col = 0;
}

void DeleteLine(Pad& p) {
    const char* t = Text(p);
    if (p.line >= LineCount(t, p.length) - 1) {
        ScreenBell();
        return;
    }
    int start = CurrentStart(p);
    int n = LineLength(t, p.length, start);
    if (t[start + n] != '\n') {
        InternalError("deleteLine()", kModule, __LINE__);
        return;
    }
    Replace(p, start, n + 1, nullptr, 0);
}

// Moves the line feed that ends the current line over the next line's
// characters until that line is used up or this one is full.
void JoinLine(Pad& p) {
    char* t = Text(p);
    if (p.line >= LineCount(t, p.length) - 1) {
        ScreenBell();
        return;
    }
    int start = CurrentStart(p);
    int end = start + LineLength(t, p.length, start);  // the line feed
    int nextLength = LineLength(t, p.length, end + 1);
    int room = kNotepadJoinWidth - (end - start);
    int k = nextLength < room ? nextLength : room > 0 ? room : 0;
    std::memmove(t + end, t + end + 1, size_t(k));
    t[end + k] = '\n';
}

// Edits the shown part of the current line, starting with `key`; the rest
// of a line longer than that stays behind it.  Returns the exit key.
int EditLine(Pad& p, int key) {
    char buffer[kLineEditMax + 1];
    int start = CurrentStart(p);
    int head = CurrentLength(p);
    if (head > kNotepadLineWidth) head = kNotepadLineWidth;
    std::memcpy(buffer, Text(p) + start, size_t(head));
    buffer[head] = 0;
    EventPushKey(int16_t(key));
    int cursor = p.col;
    int exit = LineEdit(p.w, buffer, p.line - p.top + 1, 1, 0, kNotepadLineWidth, false, kLineExits, kClassAny,
                        false, &cursor);
    if (exit == 0) return 0;
    int n = int(std::strlen(buffer));
    if (n != head || std::memcmp(buffer, Text(p) + start, size_t(n)) != 0) {
        if (!Replace(p, start, head, buffer, n)) return exit;
    }
    p.col = cursor;
    return exit;
}

void Draw(const Pad& p) {
    const ColorSet& c = gColorSets[kViewBody];
    Window* w = p.w;
    WinSetColors(c.hot, c.bg, w);
    WinClear(w);
    const char* t = Text(p);
    int lines = LineCount(t, p.length);
    for (int r = 0; r < p.rows - 2; ++r) {
        int line = p.top + r;
        WinMoveCursor(w, r + 1, 1);
        if (line == lines) {
            WinPutRaw(w, 21);
            break;
        }
        int start = LineStart(t, p.length, line);
        int n = LineLength(t, p.length, start);
        for (int i = 0; i < n && i < kShownWidth; ++i) WinPutRaw(w, uint8_t(t[start + i]));
    }
    WinSetColors(c.bg, c.normal, w);
    WinBox(w, 'D', 0);
    WinMoveCursor(w, 0, 2);
    char title[kCols + 1];
    std::snprintf(title, sizeof title, "\271NOTEPAD: %s\314", p.title ? p.title : "");
    WinPutRawString(w, title);
    WinMoveCursor(w, p.rows - 1, 2);
    WinPutRawString(w, "\271Press ESCAPE or F10 to exit\314");
    WinSetColors(c.hot, c.bg, w);
    WinMoveCursor(w, p.line - p.top + 1, p.col + 1);
    WinRefresh(w);
}

// One key; false when it leaves the notepad.
bool Dispatch(Pad& p, int key) {
    int lines = LineCount(Text(p), p.length);
    switch (key) {
    case 0:  // no key (help was shown for F1)
        break;
    case kKeyEsc:
    case kKeyF10:
        return false;
    case kKeyUp:
        if (p.line == 0) ScreenBell();
        --p.line;
        break;
    case kKeyDown:
        if (p.line >= lines - 1) ScreenBell();
        ++p.line;
        break;
    case kKeyPgUp:
        p.line -= Area(p);
        p.top -= Area(p);
        break;
    case kKeyPgDn:
        p.line += Area(p);
        p.top += Area(p);
        if (p.line > lines - 1) p.line = lines - 1;
        if (p.top > p.line) p.top = p.line;
        break;
    case kKeyCtrlHome:
        p.line = p.top = p.col = 0;
        break;
    case kKeyCtrlEnd:
        p.line = p.top = lines - 1;
        p.col = 0;
        break;
    case kKeyEnter:
        SplitLine(p);
        break;
    case kKeyCtrlY:
        DeleteLine(p);
        break;
    case kKeyCtrlEnter:
        JoinLine(p);
        break;
    default: {
        int exit = EditLine(p, key);
        if (exit == key) ScreenBell();
        Settle(p);
        if (exit != 0 && exit != key) return Dispatch(p, exit);
        break;
    }
    }
    Settle(p);
    return true;
}

// Makes the block a valid text of the returned length: cut at the first
// zero byte, a line feed and a zero byte added when missing.  0 when the
// block cannot grow by them.
uint16_t MakeValid(Handle h, uint32_t length) {
    uint32_t room = heapBlockBytes(h);
    if (length > room) length = room;
    if (length > kNotepadMaxLength) length = kNotepadMaxLength;
    char* t = static_cast<char*>(derefHandle(h));
    uint32_t n = 0;
    while (n < length && t[n]) ++n;  // characters before the zero byte
    if (n > kNotepadMaxLength - 2) n = kNotepadMaxLength - 2;
    bool feed = n == 0 || t[n - 1] != '\n';
    uint32_t want = n + (feed ? 1 : 0) + 1;
    if (want > room && !resizeHandle(h, want)) return 0;
    t = static_cast<char*>(derefHandle(h));
    if (feed) t[n++] = '\n';
    t[n] = 0;
    return uint16_t(n + 1);
}

}  // namespace

uint16_t NotepadLoad(Handle h, uint32_t size, const char* fileName) {
    if (h == kNoHandle) {
        InternalError("Null handle in notepad", kModule, __LINE__);
        return 0;
    }
    if (size > kNotepadMaxLength) size = kNotepadMaxLength;
    if (size < 3) size = 3;
    std::string text;
    bool truncated = false;
    FILE* f = fileName ? OpenReadStream(fileName) : nullptr;
    // A missing file is an empty one; one that is there but cannot be read
    // (a FIFO, a folder, no permission) says why.
    if (fileName && !f && errno != ENOENT) ReportError(ReadFileErrorText(errno), fileName);
    if (f) {
        size_t limit = size - 3;
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            // Text as DOS editors wrote it: line ends of two bytes, an
            // end-of-file mark; a zero byte would end the text early.
            if (c == '\r' || c == 0) continue;
            if (c == 0x1A) break;
            if (text.size() >= limit) {
                truncated = true;
                break;
            }
            text.push_back(c == '\t' ? ' ' : char(c));
        }
        std::fclose(f);
    }
    if (truncated) ReportError("Notepad file was too big.", "It was truncated.");
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    uint32_t n = uint32_t(text.size()) + 1;
    if (!resizeHandle(h, n)) {
        ReportError(gMessages[kMsgNoMemory], "");
        return 0;
    }
    char* t = static_cast<char*>(derefHandle(h));
    std::memcpy(t, text.data(), text.size());
    t[text.size()] = 0;
    return uint16_t(n);
}

bool NotepadSave(Handle h, const char* fileName) {
    const char* t = static_cast<const char*>(derefHandle(h));
    size_t n = t ? strnlen(t, heapBlockBytes(h)) : 0;
    SafeFile f;
    if (!SafeWriteBegin(&f, fileName)) {
        ReportFileError("Cannot open file", fileName, f.error);
        return false;
    }
    SafeWrite(&f, t, n);
    if (!SafeWriteCommit(&f)) {
        ReportFileError("Cannot write file", fileName, f.error);
        return false;
    }
    return true;
}

uint16_t Notepad(Handle h, uint16_t length, int topRow, int rows, const char* title) {
    if (h == kNoHandle) {
        InternalError("Null handle in notepad", kModule, __LINE__);
        return length;
    }
    uint16_t valid = MakeValid(h, length);
    if (valid == 0) {
        ReportError(gMessages[kMsgNoMemory], "");
        return length;
    }
    Pad p{h, valid, 0, 0, 0, rows, nullptr, title};
    p.w = WinCreate(rows, kCols, topRow, 0);
    if (!p.w) {
        ReportError(gMessages[kMsgNoWindowMemory], "");
        return valid;
    }
    HelpPushTopic("NOTEPAD");
    CursorShow();
    EventMaskPush();
    EventMaskSet(kEventKey);
    for (;;) {
        Draw(p);
        if (!Dispatch(p, EventWait())) break;
    }
    EventMaskPop();
    CursorHide();
    HelpPopTopic();
    WinDelete(p.w);
    ScreenRedraw();
    return p.length;
}

bool NotepadEditText(std::string* text, int topRow, int rows, const char* title) {
    std::string body = *text;
    if (body.empty() || body.back() != '\n') body += '\n';
    size_t length = body.size() + 1;  // with the zero byte
    Handle h = length <= kNotepadMaxLength ? allocHandle(uint32_t(length)) : kNoHandle;
    if (h == kNoHandle) {
        ReportError(gMessages[kMsgNoMemory], "");
        return false;
    }
    std::memcpy(derefHandle(h), body.c_str(), length);
    uint16_t n = Notepad(h, uint16_t(length), topRow, rows, title);
    const char* p = static_cast<const char*>(derefHandle(h));
    text->assign(p, n > 0 ? n - 1u : 0u);
    freeHandle(h);
    return true;
}
