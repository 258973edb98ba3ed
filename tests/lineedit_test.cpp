// The line editor's rules, key by key: classes, replace-first, insert and
// overwrite, words, deletion, exits and the must-complete rule.
#include "screen/lineedit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The keys from kHome on that have codes above 255 cannot be confused with a character byte.
constexpr int kBs = 8, kEnter = 13, kTab = 9, kEsc = 27, kHome = 327, kLeft = 331, kRight = 333, kEnd = 335,
              kDel = 339, kCtrlLeft = 371, kCtrlRight = 372, kCtrlT = 20, kCtrlU = 21, kCtrlA = 1, kCtrlF = 6;
// An exit list ends with 0. Esc is not in it, yet it still cancels, as the exit test shows.
const int kExits[] = {kEnter, kTab, 0};

TEST(LineEdit, CharacterClasses) {
    struct Case {
        int cls;
        const char* yes;
        const char* no;
    } cases[] = {
        {kClassAny, "aZ9 -~\x80\xff", "\x01\x1f\x7f"},
        {kClassSigned, "0123456789-+", "a .:"},
        {kClassTime, "0123456789: |.", "a-+,"},
        {kClassHex, "0123456789abcdefABCDEF", "gG -"},
        {kClassDecimal, "0123456789-+.", "a :e"},
        {kClassPitch, "0123456789abcdefgABCDEFG# ?:", "hH-+.b\x01"},
    };
    for (const Case& c : cases) {
        // The cast matters: where char is signed, \x80 and \xff would arrive as negative numbers,
        // which are refused even by kClassAny.
        for (const char* p = c.yes; *p; ++p) EXPECT_TRUE(CharFitsClass(uint8_t(*p), c.cls)) << c.cls << " " << *p;
        for (const char* p = c.no; *p; ++p) {
            if (*p == 'b' && c.cls == kClassPitch) continue;  // the flat sign is a letter of the class
            EXPECT_FALSE(CharFitsClass(uint8_t(*p), c.cls)) << c.cls << " " << int(*p);
        }
    }
    EXPECT_TRUE(CharFitsClass('b', kClassPitch));
    // Codes outside 0 to 255 are no characters, so a special key cannot be typed into a field of
    // any text.
    EXPECT_FALSE(CharFitsClass(256, kClassAny));
    EXPECT_FALSE(CharFitsClass(-1, kClassAny));
}

// last is the result of the final key only, while beeps counts over the whole sequence. With no
// keys, last stays GoOn.
struct Outcome {
    std::string text;
    int cursor;
    LineStep last;
    int beeps;
};

// Runs a fresh editor over a key sequence and returns what is left. It does not stop at Exit or
// Cancel, so keys after one of these are still fed in.
Outcome Keys(const char* start, int width, std::vector<int> keys, bool replaceFirst = false, int cls = kClassAny,
         int cursor = 0, bool mustComplete = false, int minLength = 0) {
    LineEditState s;
    // LineEditStart takes minLength before mustComplete, the reverse of the order in Keys.
    LineEditStart(&s, start, width, minLength, mustComplete, kExits, cls, replaceFirst, cursor);
    Outcome r{"", 0, LineStep::GoOn, 0};
    for (int k : keys) {
        r.last = LineEditKey(&s, k);
        if (r.last == LineStep::Beep) ++r.beeps;
    }
    r.text = s.text;
    r.cursor = s.cursor;
    return r;
}

// Each row runs its keys while the table is built; the loop only compares. Inserting needs room:
// in "abcd" at width 4, X and Y overwrite positions 0 and 1 and give "XYcd", but with the cursor
// at 4 there is nothing to overwrite and the key beeps. A start cursor of 9 in "ab" becomes 2, so
// X is appended.
TEST(LineEdit, TypingInsertsOverwritesAndReplaces) {
    struct Case {
        const char* what;
        Outcome got;
        const char* text;
        int cursor;
        int beeps;
    } cases[] = {
        {"insert at the cursor", Keys("abc", 10, {kRight, 'X'}), "aXbc", 2, 0},
        {"replace-first replaces the old text", Keys("12:1:0", 12, {'3'}, true, kClassTime), "3", 1, 0},
        {"a rejected character keeps replace pending", Keys("42", 4, {'x', '7'}, true, kClassSigned), "7", 1, 1},
        {"moving first cancels the replace", Keys("42", 4, {kEnd, '7'}, true, kClassSigned), "427", 3, 0},
        {"a full field overwrites", Keys("abcd", 4, {kHome, 'X', 'Y'}), "XYcd", 2, 0},
        {"nothing is typed at the width", Keys("abcd", 4, {kEnd, 'X'}), "abcd", 4, 1},
        {"control characters are refused", Keys("", 5, {2, 'a'}), "a", 1, 1},
        {"the start text is cut to the width", Keys("abcdef", 3, {}), "abc", 0, 0},
        {"the cursor is clipped to the text", Keys("ab", 5, {'X'}, false, kClassAny, 9), "abX", 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.text, c.text) << c.what;
        EXPECT_EQ(c.got.cursor, c.cursor) << c.what;
        EXPECT_EQ(c.got.beeps, c.beeps) << c.what;
    }
}

// In "one two, three" the words start at 0, 4 and 9. Ctrl-left from the end at 14 therefore stops
// at 9 and then 4, and Ctrl-F from 5 passes the comma and the blank to reach 9. Ctrl-T at 4 in
// "one two three" removes "two" and the blank after it, four characters, but on a blank it removes
// just that one.
TEST(LineEdit, MovingAndDeleting) {
    struct Case {
        const char* what;
        Outcome got;
        const char* text;
        int cursor;
    } cases[] = {
        {"left stops at 0", Keys("ab", 5, {kLeft, kLeft}), "ab", 0},
        {"right stops at the end", Keys("ab", 5, {kRight, kRight, kRight}), "ab", 2},
        {"end and home", Keys("abc", 5, {kEnd}), "abc", 3},
        {"ctrl-left to the previous word", Keys("one two, three", 20, {kCtrlLeft}, false, 0, 14), "one two, three", 9},
        {"ctrl-a from inside a word", Keys("one two", 20, {kCtrlA}, false, 0, 6), "one two", 4},
        {"ctrl-left twice", Keys("one two, three", 20, {kCtrlLeft, kCtrlLeft}, false, 0, 14), "one two, three", 4},
        {"ctrl-right to the next word", Keys("one two, three", 20, {kCtrlRight}), "one two, three", 4},
        {"ctrl-f over punctuation", Keys("one two, three", 20, {kCtrlF}, false, 0, 5), "one two, three", 9},
        {"backspace", Keys("abc", 5, {kEnd, kBs}), "ab", 2},
        {"del under the cursor", Keys("abc", 5, {kDel}), "bc", 0},
        {"ctrl-t: word and one more", Keys("one two three", 20, {kCtrlT}, false, 0, 4), "one three", 4},
        {"ctrl-t on a blank deletes it", Keys("a  b", 10, {kCtrlT}, false, 0, 1), "a b", 1},
        {"ctrl-u clears", Keys("abc", 5, {kEnd, kCtrlU}), "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.text, c.text) << c.what;
        EXPECT_EQ(c.got.cursor, c.cursor) << c.what;
    }
}

TEST(LineEdit, ExitsEscAndMustComplete) {
    EXPECT_EQ(Keys("a", 5, {kEnter}).last, LineStep::Exit);
    EXPECT_EQ(Keys("a", 5, {kTab}).last, LineStep::Exit);
    EXPECT_EQ(Keys("a", 5, {-1}).last, LineStep::Exit);  // a mouse event
    EXPECT_EQ(Keys("a", 5, {kEsc}).last, LineStep::Cancel);
    EXPECT_EQ(Keys("a", 5, {kRight + 1000}).last, LineStep::Beep);  // not an editing key
    // With mustComplete and minLength 1, Enter on an empty field beeps and
    // editing goes on; Esc beeps too.
    Outcome r = Keys("", 5, {kEnter, kEsc, 'x', kEnter}, false, kClassAny, 0, true, 1);
    // The two beeps are the first Enter and the Esc. The x brings the length up to the minimum of
    // 1, so the second Enter is accepted.
    EXPECT_EQ(r.beeps, 2);
    EXPECT_EQ(r.last, LineStep::Exit);
    EXPECT_EQ(r.text, "x");
    // Alt-letters end editing only where the list says so.
    const int withAlt[] = {kEnter, kLineExitAltLetters, 0};
    // kLineExitAltLetters is a single list entry that stands for the Alt-letters as a group. The
    // same key 286 beeps further down with kExits, which lacks that entry.
    LineEditState a;
    LineEditStart(&a, "", 5, 0, false, withAlt, kClassAny, false, 0);
    EXPECT_EQ(LineEditKey(&a, 286), LineStep::Exit);  // Alt-A
    EXPECT_EQ(LineEditKey(&a, 282), LineStep::Beep);  // a gap of the Alt-letter table
    EXPECT_EQ(Keys("a", 5, {286}).last, LineStep::Beep);
    EXPECT_EQ(Keys("a", 5, {0}).last, LineStep::GoOn);  // no key
    // An exit key that is also a character is never typed.
    const int exits[] = {'q', 0};
    LineEditState s;
    LineEditStart(&s, "", 5, 0, false, exits, kClassAny, false, 0);
    // kClassAny would accept q as text, so the exit list has to be consulted before the character
    // is typed.
    EXPECT_EQ(LineEditKey(&s, 'q'), LineStep::Exit);
    EXPECT_STREQ(s.text, "");
}

TEST(LineEdit, SetTextFillsTheFieldAndEndsReplace) {
    LineEditState s;
    // Starts with replace-first on, so that the check of replacePending below shows
    // LineEditSetText turning it off.
    LineEditStart(&s, "1:1:0", 12, 0, false, kExits, kClassTime, true, 0);
    LineEditSetText(&s, "    5:01:000");
    EXPECT_STREQ(s.text, "    5:01:000");
    // The new text is exactly 12 characters, the full width, and the cursor goes behind the last
    // one.
    EXPECT_EQ(s.cursor, 12);
    // Were replace still pending, the next typed character would wipe out the text just set.
    EXPECT_FALSE(s.replacePending);
    // Backspace works from that end position and takes only the last 0, leaving 11 characters.
    EXPECT_EQ(LineEditKey(&s, kBs), LineStep::GoOn);
    EXPECT_STREQ(s.text, "    5:01:00");
}

}  // namespace
