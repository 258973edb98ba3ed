// The line editor's rules; the windowed loop is at the end.
#include "screen/lineedit.h"

#include <cctype>
#include <cstring>

#include "screen/event.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace {

// The control keys of the editor.
constexpr int kKeyCtrlA = 1;
constexpr int kKeyCtrlF = 6;
constexpr int kKeyCtrlT = 20;
constexpr int kKeyCtrlU = 21;

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The list ends at 0 and may be null, which matches nothing. An entry of kLineExitAltLetters
// stands for the whole group of Alt-letters, so a list of 13, 7FFFh, 0 ends on Enter and also on
// Alt-Q (272).
bool InList(const int* keys, int key) {
    for (const int* k = keys; k && *k; ++k)
        if (*k == key || (*k == kLineExitAltLetters && IsAltLetter(int16_t(key)))) return true;
    return false;
}

// Removes the characters from up to but not including to. The count length - to + 1 moves the
// terminator as well: in "abcdef", 2 to 4 moves 3 bytes and leaves "abef". The cursor is left
// alone, so the caller adjusts it.
void DeleteRange(LineEditState* s, int from, int to) {
    if (to > s->length) to = s->length;
    if (from >= to) return;
    std::memmove(s->text + from, s->text + to, size_t(s->length - to + 1));
    s->length -= to - from;
}

// Skips back over the gap first, then over the word. In "ab, cd" with the cursor at 4 it passes
// the blank and the comma to 2, then "ab" to 0.
int PreviousWordStart(const LineEditState* s) {
    int i = s->cursor;
    while (i > 0 && !IsWordChar(s->text[i - 1])) --i;
    while (i > 0 && IsWordChar(s->text[i - 1])) --i;
    return i;
}

// Leaves the current word, then the gap behind it: in "ab, cd" the cursor goes from 0 by way of 2
// to 4. With no further word it stops at the end of the text.
int NextWordStart(const LineEditState* s) {
    int i = s->cursor;
    while (i < s->length && IsWordChar(s->text[i])) ++i;
    while (i < s->length && !IsWordChar(s->text[i])) ++i;
    return i;
}

bool Type(LineEditState* s, int ch) {
    if (s->cursor >= s->width || !CharFitsClass(ch, s->charClass)) return false;
    // The new character becomes the whole text wherever the cursor stood. The class test comes
    // first, so a refused character leaves the old text and the flag as they were.
    if (s->replacePending) {
        s->text[0] = char(ch);
        s->text[1] = 0;
        s->length = 1;
        s->cursor = 1;
        s->replacePending = false;
        return true;
    }
    if (s->length < s->width) {
        // Opens a gap at the cursor, moving the terminator along. This happens only below the full
        // width, so the text never outgrows it.
        std::memmove(s->text + s->cursor + 1, s->text + s->cursor, size_t(s->length - s->cursor + 1));
        ++s->length;
    }
    s->text[s->cursor++] = char(ch);  // a full field is overwritten
    return true;
}

}  // namespace

bool CharFitsClass(int ch, int charClass) {
    // Control characters would be drawn as symbols and stored in names.
    if (ch < 0x20 || ch > 0xFF || ch == 0x7F) return false;
    const bool digit = ch >= '0' && ch <= '9';
    const int lower = std::tolower(ch);
    switch (charClass) {
    case kClassAny:
        return true;
    case kClassSigned:
        return digit || ch == '-' || ch == '+';
    case kClassTime:
        // strchr also finds the terminator, but 0 was refused at the top, so only the listed
        // characters match.
        return digit || (ch < 0x80 && std::strchr(": |.", ch) != nullptr);
    case kClassHex:
        return digit || (lower >= 'a' && lower <= 'f');
    case kClassDecimal:
        return digit || ch == '-' || ch == '+' || ch == '.';
    case kClassPitch:
        return digit || (ch < 0x80 && std::strchr("abcdefg# ?:", lower) != nullptr);
    default:
        return false;
    }
}

void LineEditStart(LineEditState* s, const char* text, int width, int minLength, bool mustComplete,
                   const int* exitKeys, int charClass, bool replaceFirst, int cursor) {
    // The width is held to 1..95 before the copy, so text and terminator fit in the state. A
    // longer text is cut at the width, a null one counts as empty, and the cursor is brought into
    // 0..length. The exitKeys pointer is kept, not the list, so the list must outlive the edit.
    if (width > kLineEditMax) width = kLineEditMax;
    if (width < 1) width = 1;
    s->width = width;
    s->minLength = minLength;
    s->mustComplete = mustComplete;
    s->exitKeys = exitKeys;
    s->charClass = charClass;
    s->replacePending = replaceFirst;
    int n = 0;
    while (text && text[n] && n < width) {
        s->text[n] = text[n];
        ++n;
    }
    s->text[n] = 0;
    s->length = n;
    s->cursor = cursor < 0 ? 0 : cursor > n ? n : cursor;
}

// Needs a state already set up by LineEditStart, whose width limits the copy. Here text must not
// be null.
void LineEditSetText(LineEditState* s, const char* text) {
    int n = 0;
    while (text[n] && n < s->width) {
        s->text[n] = text[n];
        ++n;
    }
    s->text[n] = 0;
    s->length = n;
    s->cursor = n;
    s->replacePending = false;
}

LineStep LineEditKey(LineEditState* s, int key) {
    if (key == 0) return LineStep::GoOn;
    // Exit keys are tested before the editing keys, so a caller's list can take over an arrow or
    // Esc. With mustComplete, a text of 2 characters and a minLength of 4 beeps and editing goes
    // on.
    if (key == -1 || InList(s->exitKeys, key)) {
        if (s->mustComplete && s->length < s->minLength) return LineStep::Beep;
        return LineStep::Exit;
    }
    // Once the user moves or edits, the old text is being worked on and
    // the next character no longer replaces it.
    bool pending = s->replacePending;
    s->replacePending = false;
    switch (key) {
    case kKeyLeft:
        if (s->cursor == 0) return LineStep::Beep;
        --s->cursor;
        return LineStep::GoOn;
    case kKeyRight:
        if (s->cursor >= s->length || s->cursor >= s->width) return LineStep::Beep;
        ++s->cursor;
        return LineStep::GoOn;
    case kKeyHome:
        s->cursor = 0;
        return LineStep::GoOn;
    case kKeyEnd:
        s->cursor = s->length;
        return LineStep::GoOn;
    case kKeyCtrlLeft:
    case kKeyCtrlA:
        s->cursor = PreviousWordStart(s);
        return LineStep::GoOn;
    case kKeyCtrlRight:
    case kKeyCtrlF:
        s->cursor = NextWordStart(s);
        return LineStep::GoOn;
    case kKeyBackspace:
        if (s->cursor == 0) return LineStep::Beep;
        DeleteRange(s, s->cursor - 1, s->cursor);
        --s->cursor;
        return LineStep::GoOn;
    case kKeyDel:
        if (s->cursor >= s->length) return LineStep::Beep;
        DeleteRange(s, s->cursor, s->cursor + 1);
        return LineStep::GoOn;
    case kKeyCtrlT: {
        int end = s->cursor;
        while (end < s->length && IsWordChar(s->text[end])) ++end;
        // The end + 1 takes the character after the word too: "ab cd" at 0 becomes "cd". Off a
        // word it deletes just the character under the cursor, and at the end of the text
        // DeleteRange changes nothing.
        DeleteRange(s, s->cursor, end + 1);
        return LineStep::GoOn;
    }
    case kKeyCtrlU:
        s->text[0] = 0;
        s->length = 0;
        s->cursor = 0;
        return LineStep::GoOn;
    case kKeyEsc:
        s->replacePending = pending;
        return s->mustComplete ? LineStep::Beep : LineStep::Cancel;
    default:
        break;
    }
    // Type has to see the flag to replace the old text, so it is put back. A key that only beeps
    // here therefore keeps the replacement pending.
    s->replacePending = pending;
    if (key > 0 && key < 256 && Type(s, key)) return LineStep::GoOn;
    return LineStep::Beep;
}

int LineEdit(Window* w, char* buffer, int row, int col, int minLength, int width, bool mustComplete,
             const int* exitKeys, int charClass, bool replaceFirst, int* cursorPos) {
    if (col + width > WinCols(w)) width = WinCols(w) - col;
    // A field outside the window gives 0, the same answer as Esc, with the buffer untouched.
    if (width < 1 || row < 0 || row >= WinRows(w)) return 0;
    LineEditState s;
    LineEditStart(&s, buffer, width, minLength, mustComplete, exitKeys, charClass, replaceFirst,
                  cursorPos ? *cursorPos : 0);
    CursorShow();
    int result = 0;
    for (;;) {
        // Padding to the full width wipes characters left on screen by a deletion. In a full field
        // the cursor may stand one past the last column, so it is shown on the last one.
        WinPrintfAt(w, row, col, "%-*s", s.width, s.text);
        WinMoveCursor(w, row, col + (s.cursor < s.width ? s.cursor : s.width - 1));
        WinRefresh(w);
        int key = EventWait();
        LineStep step = LineEditKey(&s, key);
        if (step == LineStep::Beep) {
            ScreenBell();
        } else if (step == LineStep::Cancel) {
            break;
        } else if (step == LineStep::Exit) {
            // Copies the terminator too, so the caller's buffer needs room for width + 1 bytes.
            std::memcpy(buffer, s.text, size_t(s.length) + 1);
            if (cursorPos) *cursorPos = s.cursor;
            result = key;
            break;
        }
    }
    CursorHide();
    return result;
}
