// Dialog boxes: the rules of focus and value adjustment, the number text
// of the fields, and (below them) the run loop and the field editors.
#include "screen/dialog.h"

#include "core/meter.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kKeyTab = 9;
constexpr int kKeyShiftTab = 271;
constexpr int kKeyUp = 328;
constexpr int kKeyLeft = 331;
constexpr int kKeyRight = 333;
constexpr int kKeyDown = 336;
constexpr int kKeyGreyMinus = 18989;
constexpr int kKeyGreyPlus = 20011;

int Digits(uint32_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

uint32_t Magnitude(int32_t v) { return v < 0 ? uint32_t(-(int64_t)v) : uint32_t(v); }

int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return int32_t(v < lo ? lo : v > hi ? hi : v); }

// The text without blanks around it, in a bounded copy.
bool Trimmed(const char* text, char* out, size_t size) {
    while (*text == ' ') ++text;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') --n;
    if (n == 0 || n >= size) return false;
    std::memcpy(out, text, n);
    out[n] = 0;
    return true;
}

// Optional sign and at least one digit, nothing else; at most 18 digits
// are read so that the value cannot overflow.
bool ReadInteger(const char* p, bool allowMinus, int64_t* value) {
    bool negative = false;
    if (*p == '+' || (allowMinus && *p == '-')) negative = *p++ == '-';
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

bool DialogItemFocusable(const DialogItem& item) {
    return item.kind != kItemStatic && item.kind != kItemButtons && item.kind != kItemReserved;
}

int DialogMoveFocus(const DialogItem* items, int count, int current, int key) {
    if (key == kKeyTab || key == kKeyShiftTab) {
        int step = key == kKeyTab ? 1 : -1;
        for (int n = 1; n <= count; ++n) {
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
        long distance = (key == kKeyLeft || key == kKeyRight) ? std::labs(dc) + 100 * std::labs(dr)
                                                              : std::labs(dr) + 100 * std::labs(dc);
        if (best == current || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int DialogItemForLetter(const DialogItem* items, int count, int letter) {
    for (int i = 0; i < count; ++i)
        if (DialogItemFocusable(items[i]) && items[i].label &&
            std::toupper(uint8_t(items[i].label[0])) == std::toupper(letter))
            return i;
    return -1;
}

bool DialogAdjustValue(const DialogItem& item, int key, int32_t* value) {
    const bool plus = key == '+' || key == kKeyGreyPlus;
    const bool minus = key == '-' || key == kKeyGreyMinus;
    int64_t v = *value;
    int64_t step = 0;
    switch (item.kind) {
    case kItemPitch:
        if (v >= 128) {
            // A pitch class has no octave: octave steps leave it, single
            // steps go round the twelve classes.
            if (plus || minus) {
                *value = int32_t(128 + ((v - 128 + (plus ? 1 : 11)) % 12));
                return true;
            }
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
            if (to >= item.min && to <= item.max) *value = int32_t(to);
            return true;
        }
        step = plus ? 1 : minus ? -1 : 0;
        break;
    case kItemHundreds:
        step = plus ? 1 : minus ? -1 : key == ']' ? 100 : key == '[' ? -100 : 0;
        break;
    case kItemHundredths:
        step = plus ? 100 : minus ? -100 : key == ']' ? 1000 : key == '[' ? -1000 : key == ')' ? 10
             : key == '(' ? -10 : key == '}' ? 1 : key == '{' ? -1 : 0;
        break;
    default:
        return false;
    }
    if (step == 0) return false;
    *value = Clamp(v + step, item.min, item.max);
    return true;
}

bool DialogAdjustTime(int key, uint32_t* ticks) {
    uint32_t t = *ticks;
    if (key == '+' || key == kKeyGreyPlus) {
        if (t < 0xFFFFFFFFu) ++t;
    } else if (key == '-' || key == kKeyGreyMinus) {
        if (t > 0) --t;
    } else if (key == ']') {
        t = NextMeasure(gMeterMap, t);
    } else if (key == '[') {
        t = PrevMeasure(gMeterMap, t);
    } else {
        return false;
    }
    *ticks = t;
    return true;
}

int SignedFieldWidth(int32_t min, int32_t max) {
    uint32_t m = Magnitude(min) > Magnitude(max) ? Magnitude(min) : Magnitude(max);
    return Digits(m) + (min < 0 ? 1 : 0);
}

int UnsignedFieldWidth(uint32_t max) { return Digits(max); }

int HundredthsFieldWidth(int32_t min, int32_t max) {
    uint32_t m = Magnitude(min) > Magnitude(max) ? Magnitude(min) : Magnitude(max);
    return Digits(m) + 2 + (min < 0 ? 1 : 0);
}

bool ParseSignedField(const char* text, int32_t min, int32_t max, int32_t* value) {
    char t[32];
    int64_t v;
    if (!Trimmed(text, t, sizeof t) || !ReadInteger(t, true, &v) || v < min || v > max) return false;
    *value = int32_t(v);
    return true;
}

bool ParseUnsignedField(const char* text, uint32_t min, uint32_t max, uint32_t* value) {
    char t[32];
    int64_t v;
    if (!Trimmed(text, t, sizeof t) || !ReadInteger(t, false, &v) || v < int64_t(min) || v > int64_t(max))
        return false;
    *value = uint32_t(v);
    return true;
}

bool ParseHundredthsField(const char* text, int32_t min, int32_t max, int32_t* value) {
    char t[32];
    if (!Trimmed(text, t, sizeof t)) return false;
    char* p = t;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    char* dot = std::strchr(p, '.');
    char* fraction = nullptr;
    if (dot) {
        *dot = 0;
        fraction = dot + 1;
    }
    int64_t whole = 0, hundredths = 0;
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
    uint32_t m = Magnitude(value);
    std::sprintf(out, "%s%u.%02u", value < 0 ? "-" : "", m / 100, m % 100);
}
