// Dialog boxes: the rules of focus and value adjustment, the number text
// of the fields, and (below them) the run loop and the field editors.
#include "screen/dialog.h"

#include "core/report.h"
#include "platform/keyboard.h"
#include "screen/controls.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/lineedit.h"
#include "screen/message.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "screen/window.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Decimal digits of a value; 0 counts as one digit, 999 as three.
int Digits(uint32_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// Null until a link is set. The link and its members are optional: before a call the code tests
// for them and otherwise falls back to plain numbers or does without.
const DialogFieldLink* gFieldLink = nullptr;

// Widened before the sign is changed, because the lowest 32-bit value has no positive counterpart
// in 32 bits.
uint32_t Magnitude(int32_t v) { return v < 0 ? uint32_t(-(int64_t)v) : uint32_t(v); }

// The value comes in as 64 bits so that a step past the 32-bit range is held at the bound instead
// of wrapping round.
int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return int32_t(v < lo ? lo : v > hi ? hi : v); }

// The text without blanks around it, in a bounded copy.
bool Trimmed(const char* text, char* out, size_t size) {
    while (*text == ' ') ++text;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') --n;
    // Text of blanks alone is refused, and so is text too long for the copy: it is not cut, since
    // a cut number would read as another value. A 32-byte buffer takes 31 characters.
    if (n == 0 || n >= size) return false;
    std::memcpy(out, text, n);
    out[n] = 0;
    return true;
}

// Optional sign and at least one digit, nothing else; at most 18 digits
// are read so that the value cannot overflow.
bool ReadInteger(const char* p, bool allowMinus, int64_t* value) {
    bool negative = false;
    // Steps over the sign while noting which one it was. Where a minus is not allowed it stays in
    // place and then fails as a non-digit.
    if (*p == '+' || (allowMinus && *p == '-')) negative = *p++ == '-';
    // An empty text or a sign alone is no number.
    if (!*p) return false;
    int64_t v = 0;
    for (int n = 0; *p; ++p, ++n) {
        if (*p < '0' || *p > '9' || n >= 18) return false;
        v = v * 10 + (*p - '0');
    }
    *value = negative ? -v : v;
    return true;
}

}  // namespace

// The pointer is kept, not a copy of the link, so the link must outlive every dialog and field
// editor that uses it.
void SetDialogFieldLink(const DialogFieldLink* link) { gFieldLink = link; }

// The one test for items that can be edited: Tab, the arrows, Alt-letters, clicks and the choice
// of the first field all rely on it.
bool DialogItemFocusable(const DialogItem& item) {
    return item.kind != kItemStatic && item.kind != kItemButtons && item.kind != kItemReserved;
}

// Tab and Shift-Tab follow the order of the list and wrap round; arrow keys go by the position on
// the screen. If nothing suits, the focus stays where it is.
int DialogMoveFocus(const DialogItem* items, int count, int current, int key) {
    if (key == kKeyTab || key == kKeyShiftTab) {
        int step = key == kKeyTab ? 1 : -1;
        for (int n = 1; n <= count; ++n) {
            // Adding the count before the second remainder keeps the index positive. With four
            // items, Shift-Tab from item 0 gives -1, then 3.
            int i = ((current + step * n) % count + count) % count;
            if (DialogItemFocusable(items[i])) return i;
        }
        return current;
    }
    int focusable = 0, other = -1;
    for (int i = 0; i < count; ++i)
        if (DialogItemFocusable(items[i])) {
            ++focusable;
            if (i != current) other = i;
        }
    if (focusable <= 1) return current;
    // With just two fields every arrow leads to the other one, wherever it lies.
    if (focusable == 2) return other;
    const DialogItem& c = items[current];
    int best = current;
    long bestDistance = 0;
    for (int i = 0; i < count; ++i) {
        if (i == current || !DialogItemFocusable(items[i])) continue;
        const DialogItem& it = items[i];
        long dr = long(it.row) - c.row, dc = long(it.col) - c.col;
        bool candidate = (key == kKeyRight && dc > 0) || (key == kKeyLeft && dc < 0) ||
                         (key == kKeyDown && dr > 0) || (key == kKeyUp && dr < 0);
        if (!candidate) continue;
        // Distance across the arrow's direction weighs a hundredfold, so the same row or column is
        // preferred. For Right, a field 20 columns away on the same row (20) beats one 2 columns
        // away on the next row (102).
        long distance = (key == kKeyLeft || key == kKeyRight) ? std::labs(dc) + 100 * std::labs(dr)
                                                              : std::labs(dr) + 100 * std::labs(dc);
        // While best is still the current item no candidate has been found, so the first one is
        // taken. On equal distances the earlier item in the list stays.
        if (best == current || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Only the first letter of the label counts, in either case. When two fields share a letter the
// earlier one is found, so the later one cannot be reached this way.
int DialogItemForLetter(const DialogItem* items, int count, int letter) {
    for (int i = 0; i < count; ++i)
        if (DialogItemFocusable(items[i]) && items[i].label &&
            std::toupper(uint8_t(items[i].label[0])) == std::toupper(letter))
            return i;
    return -1;
}

// The result says whether the key belongs to this kind of field, not whether the value changed.
// Plus at the upper bound still returns true, so RunLoop redraws the value instead of beeping.
bool DialogAdjustValue(const DialogItem& item, int key, int32_t* value) {
    const bool plus = key == '+' || key == kKeyGreyPlus;
    const bool minus = key == '-' || key == kKeyGreyMinus;
    int64_t v = *value;
    int64_t step = 0;
    switch (item.kind) {
    case kItemPitch:
        // Values from 128 up are pitch classes. Plus on 139 gives (11 + 1) % 12 = 0, thus 128;
        // minus on 128 gives (0 + 11) % 12 = 11, thus 139.
        if (v >= 128) {
            // A pitch class has no octave: octave steps leave it, single
            // steps go round the twelve classes.
            if (plus || minus) {
                *value = int32_t(128 + ((v - 128 + (plus ? 1 : 11)) % 12));
                return true;
            }
            // The octave keys count as understood although they change nothing here, so there is
            // no beep.
            return key == '[' || key == ']';
        }
        step = plus ? 1 : minus ? -1 : key == ']' ? 12 : key == '[' ? -12 : 0;
        break;
    case kItemSigned:
    case kItemUnsigned:
        step = plus ? 1 : minus ? -1 : key == ']' ? 10 : key == '[' ? -10 : 0;
        break;
    case kItemOctaves:
        if (key == ']' || key == '[') {
            // An octave step that would pass a bound is not taken at all.
            int64_t to = v + (key == ']' ? 12 : -12);
            // With a maximum of 24, an octave up from 15 would be 27 and is refused, leaving 15.
            // Clamping to 24 would change the note's name as well as its octave.
            if (to >= item.min && to <= item.max) *value = int32_t(to);
            return true;
        }
        step = plus ? 1 : minus ? -1 : 0;
        break;
    case kItemHundreds:
        step = plus ? 1 : minus ? -1 : key == ']' ? 100 : key == '[' ? -100 : 0;
        break;
    case kItemHundredths:
        // The value is stored in hundredths, so plus adds 1.00, "]" 10.00, ")" 0.10 and "}" 0.01;
        // their partners subtract the same.
        step = plus ? 100 : minus ? -100 : key == ']' ? 1000 : key == '[' ? -1000 : key == ')' ? 10
             : key == '(' ? -10 : key == '}' ? 1 : key == '{' ? -1 : 0;
        break;
    default:
        return false;
    }
    // No step means that the key is not one of this field's adjusting keys.
    if (step == 0) return false;
    *value = Clamp(v + step, item.min, item.max);
    return true;
}

bool DialogAdjustTime(int key, uint32_t* ticks) {
    uint32_t t = *ticks;
    if (key == '+' || key == kKeyGreyPlus) {
        // Stops at the highest tick, as minus stops at 0; wrapping would throw the time from one
        // end of the range to the other.
        if (t < 0xFFFFFFFFu) ++t;
    } else if (key == '-' || key == kKeyGreyMinus) {
        if (t > 0) --t;
    } else if (key == ']' && gFieldLink && gFieldLink->nextMeasure) {
        t = gFieldLink->nextMeasure(t);
    } else if (key == '[' && gFieldLink && gFieldLink->prevMeasure) {
        t = gFieldLink->prevMeasure(t);
    } else {
        // Also the answer for the measure keys when the link offers no measure functions, so the
        // caller beeps.
        return false;
    }
    *ticks = t;
    return true;
}

int SignedFieldWidth(int32_t min, int32_t max) {
    // The bound with more digits sets the width, and a negative minimum adds a column for the
    // sign: -5 to 100 gives 3 + 1 = 4.
    uint32_t m = Magnitude(min) > Magnitude(max) ? Magnitude(min) : Magnitude(max);
    return Digits(m) + (min < 0 ? 1 : 0);
}

int UnsignedFieldWidth(uint32_t max) { return Digits(max); }

int HundredthsFieldWidth(int32_t min, int32_t max) {
    // The bounds are in hundredths: -1250 to 1250 has 4 digits, and 2 + 1 more make 7 columns,
    // enough for "-12.50".
    uint32_t m = Magnitude(min) > Magnitude(max) ? Magnitude(min) : Magnitude(max);
    return Digits(m) + 2 + (min < 0 ? 1 : 0);
}

bool ParseSignedField(const char* text, int32_t min, int32_t max, int32_t* value) {
    char t[32];
    int64_t v;
    // The value is written only after every test has passed, so a failed parse leaves the caller's
    // old one.
    if (!Trimmed(text, t, sizeof t) || !ReadInteger(t, true, &v) || v < min || v > max) return false;
    *value = int32_t(v);
    return true;
}

bool ParseUnsignedField(const char* text, uint32_t min, uint32_t max, uint32_t* value) {
    char t[32];
    int64_t v;
    // The bounds are compared as 64-bit signed numbers, so a maximum of 4294967295 works. A typed
    // minus has already failed in ReadInteger.
    if (!Trimmed(text, t, sizeof t) || !ReadInteger(t, false, &v) || v < int64_t(min) || v > int64_t(max))
        return false;
    *value = uint32_t(v);
    return true;
}

// Reads sign, whole part and fraction separately, then joins them: "-1.257" gives whole 1 and
// hundredths 25, so -125. The value stays untouched on failure.
bool ParseHundredthsField(const char* text, int32_t min, int32_t max, int32_t* value) {
    char t[32];
    if (!Trimmed(text, t, sizeof t)) return false;
    char* p = t;
    bool negative = false;
    // The sign is kept apart from the whole part because "-.5" has none to carry it; it is applied
    // to the sum and gives -50.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    char* dot = std::strchr(p, '.');
    char* fraction = nullptr;
    if (dot) {
        *dot = 0;
        fraction = dot + 1;
    }
    int64_t whole = 0, hundredths = 0;
    // An empty whole part is allowed here and counts as 0, so ".5" is accepted.
    if (*p && !ReadInteger(p, false, &whole)) return false;
    if (fraction) {
        for (const char* f = fraction; *f; ++f)
            if (*f < '0' || *f > '9') return false;
        // One digit is tenths, two are hundredths; more are cut.
        if (fraction[0]) hundredths = (fraction[0] - '0') * 10;
        if (fraction[0] && fraction[1]) hundredths += fraction[1] - '0';
    }
    if (!*p && !(fraction && *fraction)) return false;  // neither digits before nor after the point
    int64_t v = whole * 100 + hundredths;
    if (negative) v = -v;
    if (v < min || v > max) return false;
    *value = int32_t(v);
    return true;
}

void FormatHundredths(int32_t value, char* out) {
    // The sign is printed on its own: -50 has a whole part of 0, which could not show it, and
    // comes out as "-0.50". The output needs at least 13 bytes for the longest value, as no size
    // is passed.
    uint32_t m = Magnitude(value);
    std::sprintf(out, "%s%u.%02u", value < 0 ? "-" : "", m / 100, m % 100);
}

// ---- the number editor ----

namespace {

// Signed values are "%d", unsigned "%u", hundredths "%d.%02d".
void NumberText(const DialogItem& it, int32_t value, char* out, size_t size) {
    if (it.kind == kItemUnsigned)
        std::snprintf(out, size, "%u", unsigned(value));
    else if (it.kind == kItemHundredths)
        FormatHundredths(value, out);
    else
        std::snprintf(out, size, "%d", int(value));
}

// Must choose its parser by the same kinds as NumberText, so that the text shown at the start of
// an edit reads back as the same value.
bool ReadNumber(const DialogItem& it, const char* text, int32_t* value) {
    if (it.kind == kItemUnsigned) {
        uint32_t u;
        if (!ParseUnsignedField(text, uint32_t(it.min), uint32_t(it.max), &u)) return false;
        *value = int32_t(u);
        return true;
    }
    if (it.kind == kItemHundredths) return ParseHundredthsField(text, it.min, it.max, value);
    return ParseSignedField(text, it.min, it.max, value);
}

void RangeText(const DialogItem& it, char* out, size_t size) {
    if (it.kind == kItemUnsigned) {
        std::snprintf(out, size, "Acceptable range is %u thru %u", unsigned(it.min), unsigned(it.max));
    } else if (it.kind == kItemHundredths) {
        char lo[24], hi[24];
        FormatHundredths(it.min, lo);
        FormatHundredths(it.max, hi);
        std::snprintf(out, size, "Acceptable range is %s thru %s", lo, hi);
    } else {
        std::snprintf(out, size, "Acceptable range is %d thru %d", int(it.min), int(it.max));
    }
}

}  // namespace

// Edits one number until it is valid or Escape is pressed, and returns the key that ended it. Each
// round starts from the stored value, so a rejected entry is replaced by the last good one.
int EditNumberField(Window* w, int row, int col, const DialogItem& item, const int* exitKeys, int32_t* value) {
    const int width = item.kind == kItemUnsigned     ? UnsignedFieldWidth(uint32_t(item.max))
                      : item.kind == kItemHundredths ? HundredthsFieldWidth(item.min, item.max)
                                                     : SignedFieldWidth(item.min, item.max);
    const int charClass = item.kind == kItemHundredths ? kClassDecimal : kClassSigned;
    for (;;) {
        char buf[kLineEditMax + 1];
        NumberText(item, *value, buf, sizeof buf);
        int cursor = 0;
        int key = LineEdit(w, buf, row, col, 0, width, false, exitKeys, charClass, true, &cursor);
        // Escape returns before the text is read, leaving the value alone. Any other exit key, Tab
        // included, gets out only with a number inside the bounds.
        if (key == 0 || ReadNumber(item, buf, value)) return key;
        char range[80];
        RangeText(item, range, sizeof range);
        ReportError("Invalid number", range);
    }
}

// ---- the run loop and the field editors ----

namespace {

// These two stand for the standard buttons and are negative to stay apart from letters. They must
// also differ from -1, which RunLoop takes as a mouse click, and from the keys of a dialog's own
// buttons.
constexpr int kOkayKey = -100;
constexpr int kCancelKey = -101;
constexpr int kNoKey = 1;  // the pending key when there is none
// Relies on the function keys being numbered in sequence from F1.
constexpr int kKeyF5 = kKeyF1 + 4, kKeyF9 = kKeyF1 + 8, kKeyF10 = kKeyF1 + 9;

// Exit keys of the field editors.  Number editors also end on the keys
// that adjust their value; every field ends on the Alt-letters, so that
// the run loop can move to the item they name.
const int kNumberExits[] = {kKeyEnter, kKeyTab, kKeyShiftTab, kKeyUp, kKeyDown, kKeyLeft, kKeyRight,
                            kKeyGreyPlus, kKeyGreyMinus, '[', ']', '(', ')', '{', '}', kLineExitAltLetters, 0};
// Plain minus and plus end a pitch field, whereas the list for numbers leaves them out because
// they are typed there as a sign.
const int kPitchExits[] = {kKeyEnter, kKeyTab, kKeyShiftTab, kKeyUp, kKeyDown, kKeyLeft, kKeyRight,
                           kKeyGreyPlus, kKeyGreyMinus, '-', '+', '[', ']', kLineExitAltLetters, 0};
// Left, Right and the adjusting characters are not exits here, since they belong to the text being
// edited.
const int kTextExits[] = {kKeyEnter, kKeyTab, kKeyShiftTab, kKeyUp, kKeyDown, kLineExitAltLetters, 0};
const int kTimeExits[] = {kKeyEnter, kKeyTab, kKeyShiftTab, kKeyUp, kKeyDown, kKeyGreyPlus, kKeyGreyMinus,
                          '-', '+', '[', ']', kKeyF5, kKeyF9, kKeyF10, kLineExitAltLetters, 0};

// What one run of a dialog box shares among drawing, editing and the run loop; DialogRunValues
// fills it and takes it down again.
struct Run {
    const Dialog* d;
    DialogCallback callback;
    // These point at the caller's own variables. Each editor writes there when its field is left,
    // so Cancel does not bring back fields already changed; a caller that needs the old values
    // keeps copies.
    std::vector<void*> values;  // by item index; null for static text and buttons
    Window* w;
    Button buttons[2];
    // Null when the dialog has no buttons of its own. The item's min holds their number.
    const DialogItem* custom;  // the item with the custom buttons
    ColorSet colors;
};

int LabelLength(const DialogItem& it) { return it.label ? int(std::strlen(it.label)) : 0; }

// Width of the single-line box around the value, and of the text inside.
int BoxWidth(const DialogItem& it) {
    // Counts one column more than the text inside, so a time field of 13 shows 12 characters.
    // Drawing, clicks and the cut in DrawValue all depend on this.
    switch (it.kind) {
    case kItemTime:
        return 13;
    case kItemSigned:
    case kItemOctaves:
    case kItemHundreds:
        return 7;
    case kItemPitch:
        return 4;
    case kItemUnsigned:
        return 6;
    case kItemText:
        return int(it.max) + 1;
    case kItemHundredths:
        return 9;
    default:
        return 0;
    }
}

// The box's left edge stands directly after the label and the value one column further: column 2
// with a label of 5 puts the edge at 7 and the value at 8.
int ValueColumn(const DialogItem& it) { return it.col + LabelLength(it) + 1; }

// Valid for the kinds stored as 16-bit signed numbers, radio and check items included; time,
// unsigned and text items have other types.
int16_t* Int16Of(Run& r, int i) { return static_cast<int16_t*>(r.values[i]); }

// Time and pitch text through the program's link; plain numbers without it.
const char* TimeText(uint32_t ticks) {
    if (gFieldLink && gFieldLink->formatTime) return gFieldLink->formatTime(ticks);
    // Shared by all calls, so the text holds only until the next one; callers print or copy it at
    // once.
    static char text[16];
    std::snprintf(text, sizeof text, "%u", unsigned(ticks));
    return text;
}

bool ReadTime(const char* text, uint32_t* ticks) {
    if (gFieldLink && gFieldLink->parseTime) return gFieldLink->parseTime(text, ticks);
    return ParseUnsignedField(text, 0, 0xFFFFFFFFu, ticks);
}

// The marker a function key fills in: false when there is none.
bool MarkerTime(int key, uint32_t* ticks) {
    if (!gFieldLink) return false;
    // Any key other than F5 and F9 is taken as Thru, so callers must pass only the three marker
    // keys.
    uint32_t (*marker)() = key == kKeyF5 ? gFieldLink->now : key == kKeyF9 ? gFieldLink->from : gFieldLink->thru;
    if (!marker) return false;
    *ticks = marker();
    return true;
}

const char* PitchText(int pitch) {
    if (gFieldLink && gFieldLink->pitchName) return gFieldLink->pitchName(pitch);
    static char text[16];
    std::snprintf(text, sizeof text, "%d", pitch);
    return text;
}

// The pitch of a typed name, or -1; the range is checked by the caller.
int ReadPitch(const char* text, const DialogItem& it) {
    // Names of pitch classes are admitted only when the field's range reaches 128, where the
    // classes begin.
    if (gFieldLink && gFieldLink->parsePitch) return gFieldLink->parsePitch(text, it.max >= 128);
    int32_t v;
    return ParseSignedField(text, 0, 255, &v) ? int(v) : -1;
}

// Pads each value with blanks on the right, so that a shorter value covers what is left of a
// longer one.
void ValueText(Run& r, int i, char* out, size_t size) {
    const DialogItem& it = r.d->items[i];
    switch (it.kind) {
    case kItemTime:
        std::snprintf(out, size, "%-12s", TimeText(*static_cast<uint32_t*>(r.values[i])));
        break;
    case kItemSigned:
    case kItemOctaves:
    case kItemHundreds:
        std::snprintf(out, size, "%-6d", *Int16Of(r, i));
        break;
    case kItemPitch:
        std::snprintf(out, size, "%-3s", PitchText(*Int16Of(r, i)));
        break;
    case kItemUnsigned:
        std::snprintf(out, size, "%-4u", unsigned(*static_cast<uint16_t*>(r.values[i])));
        break;
    case kItemText:
        // The same number serves as width and as limit: short text is filled up to max and longer
        // text is cut there.
        std::snprintf(out, size, "%-*.*s", int(it.max), int(it.max), static_cast<char*>(r.values[i]));
        break;
    case kItemHundredths: {
        char h[24];
        FormatHundredths(*Int16Of(r, i), h);
        std::snprintf(out, size, "%-8s", h);
        break;
    }
    default:
        out[0] = 0;
        break;
    }
}

void DrawValue(Run& r, int i) {
    char text[kLineEditMax + 8];
    ValueText(r, i, text, sizeof text);
    const DialogItem& it = r.d->items[i];
    WinSetColors(r.colors.normal, r.colors.bg, r.w);
    // Cuts the text to the inside of the box, so that a long time or pitch name from the link does
    // not overwrite the right edge.
    text[BoxWidth(it) - 1 < int(sizeof text) ? BoxWidth(it) - 1 : 0] = 0;
    WinPrintfAt(r.w, it.row, ValueColumn(it), "%s", text);
}

void DrawItem(Run& r, int i) {
    const DialogItem& it = r.d->items[i];
    const ColorSet& c = r.colors;
    switch (it.kind) {
    case kItemRadio:
        RadioDraw(it.row, it.col, *Int16Of(r, i), c.normal, c.hot, it.label, r.w);
        return;
    case kItemCheck:
        CheckBoxDraw(*Int16Of(r, i), it.row, it.col, c.normal, c.hot, it.label, r.w);
        return;
    case kItemStatic:
        WinSetColors(c.normal, c.bg, r.w);
        WinPrintfAt(r.w, it.row, it.col, "%s", it.label ? it.label : "");
        return;
    case kItemButtons:
    case kItemReserved:
        return;
    default:
        break;
    }
    int len = LabelLength(it);
    if (len > 0) {
        // The first letter is drawn in the hot colour because it is the Alt-letter that
        // DialogItemForLetter looks for.
        WinSetColors(c.hot, c.bg, r.w);
        WinPrintfAt(r.w, it.row, it.col, "%c", it.label[0]);
        WinSetColors(c.normal, c.bg, r.w);
        WinPrintf(r.w, "%s", it.label + 1);
    }
    WinSetColors(c.normal, c.bg, r.w);
    // Boxes of fields on neighbouring rows share the line between them.
    WinBoxJoined(r.w, it.row - 1, it.row + 1, it.col + len, it.col + len + BoxWidth(it));
    DrawValue(r, i);
}

void DrawAll(Run& r) {
    for (int i = 0; i < r.d->count; ++i) DrawItem(r, i);
}

int EditNumber(Run& r, int i) {
    const DialogItem& it = r.d->items[i];
    const bool isUnsigned = it.kind == kItemUnsigned;
    // Unsigned values must be read through their own type: 40000 seen as a signed 16-bit number
    // would be -25536.
    int32_t v = isUnsigned ? *static_cast<uint16_t*>(r.values[i]) : *Int16Of(r, i);
    int key = EditNumberField(r.w, it.row, ValueColumn(it), it, kNumberExits, &v);
    if (key != 0) {
        if (isUnsigned)
            *static_cast<uint16_t*>(r.values[i]) = uint16_t(v);
        else
            *Int16Of(r, i) = int16_t(v);
    }
    // Drawn after Escape too, so that text given up in the editor is replaced by the stored value.
    DrawValue(r, i);
    return key;
}

bool IsExitKey(const int* exits, int key) {
    for (const int* k = exits; *k; ++k)
        if (*k == kLineExitAltLetters ? IsAltLetter(int16_t(key)) : *k == key) return true;
    return false;
}

// Notes played on the MIDI keyboard until a key: the last note played
// within the field's range is taken.  A key before any note is left for
// the text entry (*typed); after a note, Escape cancels (0) and the exit
// keys and "-+[]" end the field with that key.
int PlayedPitch(Window* w, int row, int col, const DialogItem& it, const int* exits, int32_t* v, bool* typed) {
    bool played = false;
    for (;;) {
        int note = gFieldLink->takeNote ? gFieldLink->takeNote() : -1;
        // Note 0 is a real note, so only a negative number means that nothing was played.
        if (note >= 0) {
            played = true;
            // A note outside the range still counts as played, but the last good pitch stays.
            if (note >= it.min && note <= it.max) *v = note;
            WinPrintfAt(w, row, col, "%-3s", PitchText(int(*v)));
            ScreenRedraw();
        }
        if (!EventPending()) {
            EventIdle();
            KeyboardPump(5);
            continue;
        }
        if (!played) {
            *typed = true;
            // The key has not been fetched, so it is still waiting when LineEdit starts and
            // becomes the first one typed.
            return 0;
        }
        int key = EventWait();
        if (key == kKeyEsc) return 0;
        // The range is tested first because strchr finds the closing zero of the string for key 0
        // and would cut larger key codes down to a character.
        if (key > 0 && key < 256 && std::strchr("-+[]", key)) return key;
        if (IsExitKey(exits, key)) return key;
        ScreenBell();
    }
}

// A pitch played on the MIDI keyboard, or typed as its name; a name that
// is no pitch of the field's range beeps and is typed again.  *v changes
// only when the field ends with a key other than Escape.
int PitchEntry(Window* w, int row, int col, const DialogItem& it, const int* exits, int32_t* v) {
    // Without a way to take notes the result is -1 and the pitch can only be typed; 0 means the
    // input could not be opened, and a positive number that it is open and must be closed again.
    int input = gFieldLink && gFieldLink->openNoteInput ? gFieldLink->openNoteInput() : -1;
    if (input == 0) {
        ReportError(gMessages[kMsgNoMemory], "");
        return 0;
    }
    if (input > 0) {
        bool typed = false;
        // Listening works on a copy, so notes tried out before an Escape leave the caller's pitch
        // as it was.
        int32_t played = *v;
        int key = PlayedPitch(w, row, col, it, exits, &played, &typed);
        // Closed before the result is looked at, so each way on, text entry included, runs with
        // the note input shut.
        if (gFieldLink->closeNoteInput) gFieldLink->closeNoteInput();
        if (!typed) {
            if (key != 0) *v = played;
            return key;
        }
    }
    for (;;) {
        char buf[kLineEditMax + 1];
        std::snprintf(buf, sizeof buf, "%s", PitchText(int(*v)));
        int cursor = 0;
        int key = LineEdit(w, buf, row, col, 0, 3, false, exits, kClassPitch, true, &cursor);
        if (key == 0) return 0;
        int pitch = ReadPitch(buf, it);
        if (pitch >= 0 && pitch >= it.min && pitch <= it.max) {
            *v = pitch;
            return key;
        }
        ScreenBell();
    }
}

int EditPitch(Run& r, int i) {
    const DialogItem& it = r.d->items[i];
    int32_t v = *Int16Of(r, i);
    WinSetColors(r.colors.normal, r.colors.bg, r.w);
    int key = PitchEntry(r.w, it.row, ValueColumn(it), it, kPitchExits, &v);
    if (key != 0) *Int16Of(r, i) = int16_t(v);
    DrawValue(r, i);
    return key;
}

int EditText(Run& r, int i) {
    const DialogItem& it = r.d->items[i];
    char* buffer = static_cast<char*>(r.values[i]);
    char buf[kLineEditMax + 1];
    // Edited in a copy, so Escape leaves the caller's text untouched.
    std::snprintf(buf, sizeof buf, "%.*s", int(it.max), buffer);
    int cursor = int(std::strlen(buf));
    int key = LineEdit(r.w, buf, it.row, ValueColumn(it), int(it.min), int(it.max), false, kTextExits, kClassAny,
                       false, &cursor);
    // The closing zero is copied too, so the caller's buffer must hold max + 1 bytes. For text
    // items min and max are lengths, not values.
    if (key != 0) std::memcpy(buffer, buf, std::strlen(buf) + 1);
    DrawValue(r, i);
    return key;
}

int EditTime(Run& r, int i) {
    const DialogItem& it = r.d->items[i];
    uint32_t* v = static_cast<uint32_t*>(r.values[i]);
    // Every way out must reach the matching pop at the end; that is why Escape breaks out of the
    // loop instead of returning.
    HelpPushTopic("TIME STRINGS");
    char buf[kLineEditMax + 1];
    std::snprintf(buf, sizeof buf, "%s", TimeText(*v));
    // At first typing replaces the whole text. After a marker key it is turned off, so the time
    // filled in can be edited from its end.
    bool replace = true;
    int result = 0;
    for (;;) {
        int cursor = int(std::strlen(buf));
        int key = LineEdit(r.w, buf, it.row, ValueColumn(it), 0, 12, false, kTimeExits, kClassTime, replace,
                           replace ? nullptr : &cursor);
        if (key == 0) break;
        // F5, F9 and F10 fill in Now, From and Thru, and editing goes on.
        if (key == kKeyF5 || key == kKeyF9 || key == kKeyF10) {
            uint32_t t;
            if (MarkerTime(key, &t))
                std::snprintf(buf, sizeof buf, "%s", TimeText(t));
            else
                ScreenBell();
            replace = false;
            continue;
        }
        uint32_t t;
        if (ReadTime(buf, &t)) {
            *v = t;
            result = key;
            break;
        }
        ReportError("Invalid time string format", "Please re-enter");
        // The rejected text gives way to the last good time, which the next typing replaces again.
        std::snprintf(buf, sizeof buf, "%s", TimeText(*v));
        replace = true;
    }
    DrawValue(r, i);
    HelpPopTopic();
    return result;
}

// Runs the editor for the item's kind and returns the key that ended it, 0 for Escape or -1 for a
// click. The first key matters to radio and check items only, where it carries an Alt-letter or a
// click.
int EditItem(Run& r, int i, int firstKey) {
    const DialogItem& it = r.d->items[i];
    switch (it.kind) {
    case kItemRadio:
        return RadioEdit(it.row, it.col, firstKey, it.label, Int16Of(r, i), r.w);
    case kItemCheck:
        return CheckBoxEdit(it.row, it.col, firstKey, it.label ? it.label[0] : 0, it.label, Int16Of(r, i), r.w);
    case kItemTime:
        return EditTime(r, i);
    case kItemSigned:
    case kItemOctaves:
    case kItemHundreds:
    case kItemUnsigned:
    case kItemHundredths:
        return EditNumber(r, i);
    case kItemPitch:
        return EditPitch(r, i);
    case kItemText:
        return EditText(r, i);
    default:
        // Kinds without an editor just wait for an event; RunLoop does not put the focus on them.
        return EventWait();
    }
}

// The item under the pointer (recorded by the click), or -1.
int ItemAtPointer(Run& r) {
    int row = MouseWinRow(false, r.w), col = MouseWinCol(false, r.w);
    if (row < 0 || col < 0) return -1;
    for (int i = 0; i < r.d->count; ++i) {
        const DialogItem& it = r.d->items[i];
        if (!DialogItemFocusable(it)) continue;
        if (it.kind == kItemRadio) {
            int choices = RadioChoices(it.label);
            // The label holds several strings with zeros between them, so this measures the title
            // alone; the loop widens it to the longest choice, plus 4 columns for what is drawn
            // beside it.
            int width = int(std::strlen(it.label));
            for (int k = 0; k < choices; ++k) {
                int n = int(std::strlen(RadioChoice(it.label, k))) + 4;
                if (n > width) width = n;
            }
            // The title row does not count as a hit. A list at row 3 with four choices answers on
            // rows 4 to 7.
            if (row > it.row && row <= it.row + choices && col >= it.col && col < it.col + width) return i;
        } else if (it.kind == kItemCheck) {
            if (row == it.row && col >= it.col && col <= it.col + LabelLength(it) + 3) return i;
        } else if (row == it.row && col >= it.col && col <= it.col + LabelLength(it) + BoxWidth(it)) {
            return i;
        }
    }
    return -1;
}

// A custom button's answer: -1 goes on, 0 or 13 ends the dialog.
int CallBack(Run& r, int key, int current) {
    // Answers from the dialog's callback: 0 ends as Cancel does, 1 ends as Okay does, 3 draws all
    // the items again because their values may have changed, and anything else just goes on.
    if (!r.callback) return -1;
    int answer = r.callback(key, current);
    if (answer == 0) return 0;
    if (answer == 1) return 13;
    if (answer == 3) DrawAll(r);
    WinRefresh(r.w);
    return -1;
}

// Each round runs the focused item's editor and acts on the key it ended with, in this order:
// click, Escape, Enter, focus keys, Alt-letters, then keys that adjust the value. Okay returns 13
// and Cancel 0.
int RunLoop(Run& r) {
    const Dialog& d = *r.d;
    int customCount = r.custom ? int(r.custom->min) : 0;
    int current = -1;
    // Focus starts on the first item that can take it. With none, current stays -1 and the loop
    // waits for events itself.
    for (int i = 0; i < d.count && current < 0; ++i)
        if (DialogItemFocusable(d.items[i])) current = i;
    int pending = kNoKey;
    for (;;) {
        WinRefresh(r.w);
        int key;
        if (current >= 0) {
            key = EditItem(r, current, pending);
        } else if (pending != kNoKey) {
            key = pending;
        } else {
            // No field to edit: Esc cancels as an editor's 0 would, and no
            // key (0) is nothing.
            key = EventWait();
            if (key == 0) continue;
            if (key == kKeyEsc) key = 0;
        }
        // A pending key serves one round only; left in place it would toggle a check box again and
        // again.
        pending = kNoKey;
        if (key == -1) {
            // The buttons are asked before the fields, and the standard ones before the dialog's
            // own.
            int hit = ButtonsMouse(2, r.buttons);
            if (hit == kOkayKey) return 13;
            if (hit == kCancelKey) return 0;
            if (customCount > 0) {
                int b = ButtonsMouse(customCount, r.custom->buttons);
                if (b != 0) {
                    int end = CallBack(r, b, current);
                    // An answer of 0 ends the dialog too, so the test must be for -1, not for
                    // zero.
                    if (end >= 0) return end;
                    continue;
                }
            }
            int i = ItemAtPointer(r);
            if (i >= 0) {
                current = i;
                pending = -1;  // the editor acts on the click itself
            }
            continue;
        }
        if (key == 0) {
            ButtonsKey(kCancelKey, 2, r.buttons);
            return 0;
        }
        if (key == kKeyEnter) {
            // The editor stored its value before it returned Enter, so nothing is left to collect
            // here.
            ButtonsKey(kOkayKey, 2, r.buttons);
            return 13;
        }
        if (current >= 0 && (key == kKeyTab || key == kKeyShiftTab || key == kKeyUp || key == kKeyDown ||
                             key == kKeyLeft || key == kKeyRight)) {
            current = DialogMoveFocus(d.items, d.count, current, key);
            continue;
        }
        if (IsAltLetter(int16_t(key))) {
            int letter = AltLetter(int16_t(key));
            int i = DialogItemForLetter(d.items, d.count, letter);
            if (i >= 0) {
                current = i;
                // A check box toggles on its letter; other fields only take
                // the focus (the letter would be typed into a text field).
                if (d.items[i].kind == kItemCheck) pending = letter;
            }
            // A letter may name both a field and a button: the focus moves first, and the callback
            // then sees the new item. The beep comes only when neither matches.
            if (customCount > 0 && ButtonsKey(letter, customCount, r.custom->buttons)) {
                int end = CallBack(r, letter, current);
                if (end >= 0) return end;
            } else if (i < 0) {
                ScreenBell();
            }
            continue;
        }
        if (current < 0) {
            ScreenBell();
            continue;
        }
        const DialogItem& it = d.items[current];
        // The editor ended on an adjusting key after storing what was typed. Typing 12 in a signed
        // field and then "]" stores 12, steps it to 22 and draws it, and the next round edits the
        // same field again.
        bool adjusted = false;
        if (it.kind == kItemTime) {
            adjusted = DialogAdjustTime(key, static_cast<uint32_t*>(r.values[current]));
        } else if (it.kind == kItemUnsigned) {
            // Stored as 16 bits, so the item's bounds, which limit the step, must lie within 0 to
            // 65535.
            int32_t v = *static_cast<uint16_t*>(r.values[current]);
            adjusted = DialogAdjustValue(it, key, &v);
            if (adjusted) *static_cast<uint16_t*>(r.values[current]) = uint16_t(v);
        } else if (it.kind != kItemText && it.kind != kItemRadio && it.kind != kItemCheck) {
            int32_t v = *Int16Of(r, current);
            adjusted = DialogAdjustValue(it, key, &v);
            if (adjusted) *Int16Of(r, current) = int16_t(v);
        }
        if (adjusted)
            DrawValue(r, current);
        else
            ScreenBell();
    }
}

}  // namespace

// Checks the values, builds the window, runs the loop and takes everything down again. It returns
// 13 for Okay and 0 for Cancel; 0 also follows any failure to set up.
int DialogRunValues(const Dialog& d, DialogCallback callback, const DialogValue* values, int valueCount) {
    Run r{};
    r.d = &d;
    r.callback = callback;
    r.colors = gColorSets[kDialog];
    int needed = 0;
    for (int i = 0; i < d.count; ++i)
        if (DialogTakesValue(d.items[i].kind)) ++needed;
    // Counts and types are checked before a window exists, because the editors later cast the
    // untyped pointers by item kind alone.
    if (needed != valueCount) {
        InternalError("Wrong number of dialog values", "dialog", __LINE__);
        return 0;
    }
    // The extra element keeps the array from being empty for a dialog without values.
    std::vector<DialogValueType> types(size_t(valueCount) + 1);
    for (int v = 0; v < valueCount; ++v) types[size_t(v)] = values[v].type;
    if (!DialogValuesFit(d, types.data(), valueCount)) {
        InternalError("Dialog value of the wrong type", "dialog", __LINE__);
        return 0;
    }
    // Values are matched to items by order alone: items that take none get a null pointer and use
    // up no value.
    r.values.resize(d.count);
    for (int i = 0, v = 0; i < d.count; ++i)
        r.values[i] = DialogTakesValue(d.items[i].kind) ? values[v++].pointer : nullptr;

    // At least 21 columns, the space counted on for the two standard buttons, even if the dialog
    // asks for less.
    const int width = d.cols < 21 ? 21 : d.cols;
    // Centres the box: with 25 screen rows and a dialog of 10, the top is 12 - 5 - 1 = 6. A box
    // too large for the screen starts at 0.
    int top = ScreenRows / 2 - d.rows / 2 - 1, left = ScreenCols / 2 - width / 2 - 1;
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    r.w = WinCreate(d.rows, width, top, left);
    if (!r.w) {
        InternalError(gMessages[kMsgNoWindowMemory], "dialog", __LINE__);
        return 0;
    }
    r.w->flags &= uint8_t(~kWinScroll);
    WinSetColors(r.colors.normal, r.colors.bg, r.w);
    // Centres the pair of buttons, Cancel standing 9 columns after Okay: 41 columns put them at 10
    // and 19. In the narrowest boxes they move one column right.
    int okay = d.cols < 21 ? 0 : (d.cols - 21) / 2;
    if (d.cols < 23) ++okay;
    r.buttons[0] = Button{"Okay", kOkayKey, uint8_t(d.rows - 4), uint8_t(okay), 2, nullptr, 0, 0, 0};
    r.buttons[1] = Button{"Cancel", kCancelKey, uint8_t(d.rows - 4), uint8_t(okay + 9), 1, nullptr, 0, 0, 0};
    if (!ButtonsCreate(2, r.colors.hot, r.colors.normal, r.buttons, r.w)) {
        WinDelete(r.w);
        ScreenRedraw();
        InternalError(gMessages[kMsgNoWindowMemory], "dialog", __LINE__);
        return 0;
    }
    StatusPrintf("DIALOG BOX: Press <Return> only when done with entire dialog box.");
    WinClear(r.w);
    WinBox(r.w, 'D', 0);
    if (d.title && d.title[0]) {
        int len = int(std::strlen(d.title));
        // The title is centred together with one mark on either side: in a width of 40, a title of
        // 10 starts its left mark at 20 - 6 - 1 = 13.
        WinMoveCursor(r.w, 0, width / 2 - (len + 2) / 2 - 1);
        WinPutRaw(r.w, 185);
        WinSwapColors(r.w);
        WinPrintf(r.w, "%s", d.title);
        WinSwapColors(r.w);
        WinPutRaw(r.w, 204);
    }
    bool buttonsOk = true;
    for (int i = 0; i < d.count; ++i) {
        const DialogItem& it = d.items[i];
        if (it.kind != kItemButtons) continue;
        // Run has room for a single list of buttons, so a second one is reported and skipped and
        // the dialog still runs.
        if (r.custom) {
            InternalError("Multiple button list", "dialog", __LINE__);
            continue;
        }
        if (!ButtonsCreate(int(it.min), r.colors.hot, r.colors.normal, it.buttons, r.w)) {
            buttonsOk = false;
            break;
        }
        // Set only after the buttons were made, so the clean-up below does not delete a list whose
        // creation failed.
        r.custom = &it;
    }
    int result = 0;
    if (buttonsOk) {
        DrawAll(r);
        // The mask must be popped after the loop, whichever way it ends, or the caller would go on
        // with the dialog's choice of events.
        EventMaskPush();
        EventMaskSet(kEventKey | kEventLeftDown);
        result = RunLoop(r);
        EventMaskPop();
    } else {
        InternalError(gMessages[kMsgNoWindowMemory], "dialog", __LINE__);
    }
    // Buttons go before the window they were made in, the dialog's own first.
    if (r.custom) ButtonsDelete(int(r.custom->min), r.custom->buttons);
    ButtonsDelete(2, r.buttons);
    WinDelete(r.w);
    ScreenRedraw();
    StatusPrintf("%s", "");
    return result;
}

// ---- the one-value questions ----

namespace {

template <class T>
int AskOne(const DialogItem& item, int cols, T* value) {
    // The dialog holds a pointer to the caller's item, which lives until the run is over. The
    // width is stored in one byte, hence the limit of 255.
    const Dialog d{"", 10, uint8_t(cols > 255 ? 255 : cols), 1, &item};
    return DialogRun(d, value);
}

}  // namespace

int AskString(char* buffer, const char* prompt, int minLength, int width) {
    // The editor works in a buffer of kLineEditMax characters, so a wider field is narrowed to
    // that. The caller's buffer needs width + 1 bytes.
    if (width > kLineEditMax) width = kLineEditMax;
    const DialogItem item{2, 2, prompt, kItemText, minLength, width, nullptr};
    return AskOne(item, int(std::strlen(prompt)) + width + 8, buffer);
}

int AskInteger(int16_t* value, const char* prompt, int min, int max) {
    const DialogItem item{2, 2, prompt, kItemSigned, min, max, nullptr};
    return AskOne(item, int(std::strlen(prompt)) + 13, value);
}

int AskSemitones(int16_t* value, const char* prompt, int min, int max) {
    // The octave kind makes the bracket keys move by 12 semitones and refuse a step past a bound,
    // where AskInteger moves by 10 and stops at it.
    const DialogItem item{2, 2, prompt, kItemOctaves, min, max, nullptr};
    return AskOne(item, int(std::strlen(prompt)) + 13, value);
}

int AskTime(uint32_t* value, const char* prompt) {
    // The zero bounds set no limit, because neither the time editor nor DialogAdjustTime reads
    // them.
    const DialogItem item{2, 2, prompt, kItemTime, 0, 0, nullptr};
    return AskOne(item, int(std::strlen(prompt)) + 21, value);
}

int EditPitchField(Window* w, int row, int col, const DialogItem& item, const int* exitKeys, int32_t* value) {
    // The same entry as in a dialog, for other windows: setting the colours, storing the pitch and
    // drawing it afterwards are left to the caller, as EditPitch does for a dialog.
    return PitchEntry(w, row, col, item, exitKeys, value);
}
