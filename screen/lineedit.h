// The line editor: one line of text edited in place in a window, ended by
// one of the caller's exit keys.  Dialog fields, the one-value questions,
// the notepad and the in-place entries of the views all type through it.
//
// The editing rules live in LineEditState and LineEditKey, apart from the
// window, so that they can be tested key by key; LineEdit runs them against
// EventWait and draws the text after every key.  The work text never holds
// more than the width (at most 95 characters), and the caller's buffer is
// written only when editing ends with an exit key: Esc leaves it as it was.
#pragma once

#include <cstdint>

struct Window;

constexpr int kLineEditMax = 95;

// Character classes: which typed characters a field takes.
enum : int {
    kClassAny = 0,      // any printable character
    kClassSigned = 1,   // digits, "-" and "+"
    kClassTime = 2,     // digits and ": |."
    kClassHex = 3,      // digits and a-f
    kClassDecimal = 4,  // digits and "-+."
    kClassPitch = 5,    // digits and "abcdefg#b ?:"
};

bool CharFitsClass(int ch, int charClass);

// In an exit list: every Alt-letter ends editing too (dialog fields, so
// that Alt and a label's letter can move to another field).
constexpr int kLineExitAltLetters = 0x7FFF;

struct LineEditState {
    char text[kLineEditMax + 1];
    int length;
    int width;           // 1..95
    int cursor;          // 0..length
    int minLength;
    bool mustComplete;
    bool replacePending;  // the first character typed replaces the text
    int charClass;
    const int* exitKeys;  // ended by 0
};

// What a key did.
enum class LineStep { GoOn, Beep, Exit, Cancel };

void LineEditStart(LineEditState* s, const char* text, int width, int minLength, bool mustComplete,
                   const int* exitKeys, int charClass, bool replaceFirst, int cursor);
// One key (a mouse event is -1 and ends editing like an exit key; 0, no
// key, does nothing).
LineStep LineEditKey(LineEditState* s, int key);
// Replaces the whole text (a key that fills in a value), cursor at its end.
void LineEditSetText(LineEditState* s, const char* text);

// Edits buffer in window w at (row, col) in `width` columns.  Returns the
// exit key (the buffer then holds the text and *cursorPos the cursor), or 0
// for Esc (the buffer unchanged).  cursorPos may be null (start at 0).
int LineEdit(Window* w, char* buffer, int row, int col, int minLength, int width, bool mustComplete,
             const int* exitKeys, int charClass, bool replaceFirst, int* cursorPos);
