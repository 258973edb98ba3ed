// The dialog run loop's rules on their own: focus moves, Alt-letters, value
// adjustment, and the number editors' widths and text.
#include <gtest/gtest.h>

#include <string>

#include "screen/dialog.h"
#include "support/timefix.h"
#include "ui/fieldlink.h"

namespace {

// Some of these codes do not fit in a byte, so keys are carried as int. The tables below expect
// kGreyPlus and kGreyMinus to step a value just as '+' and '-' do.
constexpr int kTab = 9, kShiftTab = 271, kUp = 328, kDown = 336, kLeft = 331, kRight = 333, kGreyPlus = 20011,
              kGreyMinus = 18989;

// Row and column are cast because braces reject an implicit narrowing from int, so keep both
// within 0 to 255. The label is passed as a bare pointer, which is why the callers use string
// literals.
DialogItem Item(int row, int col, uint16_t kind, const char* label = "x", int32_t min = 0, int32_t max = 100) {
    return DialogItem{uint8_t(row), uint8_t(col), label, kind, min, max, nullptr};
}

TEST(DialogRules, TabWrapsAndSkipsStaticText) {
    const DialogItem items[] = {
        Item(1, 2, kItemStatic), Item(2, 2, kItemSigned), Item(3, 2, kItemCheck),
        Item(4, 2, kItemStatic), Item(5, 2, kItemText),   Item(6, 2, kItemButtons),
    };
    // Focus is an index into the whole array, static items included. Item 5 holds the buttons, and
    // Tab from 4 must pass over it as well as over static item 0 to land on 1.
    EXPECT_EQ(DialogMoveFocus(items, 6, 4, kTab), 1);       // from the last focusable to the first
    EXPECT_EQ(DialogMoveFocus(items, 6, 1, kShiftTab), 4);  // and back
    EXPECT_EQ(DialogMoveFocus(items, 6, 2, kTab), 4);       // over the static text
    EXPECT_EQ(DialogMoveFocus(items, 6, 0, kTab), 1);       // the first focus when item 0 is static
}

TEST(DialogRules, ArrowsMoveToTheNearestItemInTheirDirection) {
    // Two columns of fields and a field that lies between the rows.
    const DialogItem items[] = {
        Item(2, 2, kItemSigned),  // 0
        Item(2, 30, kItemSigned), // 1
        Item(4, 2, kItemSigned),  // 2
        Item(4, 30, kItemSigned), // 3
        Item(6, 16, kItemSigned), // 4
        Item(6, 16, kItemStatic), // 5, never a candidate
    };
    struct Case {
        int from, key, to;
    } cases[] = {
        {0, kRight, 1}, {1, kRight, 1},  // nothing further right: stays
        {1, kLeft, 0},  {0, kDown, 2},  {2, kUp, 0},   {0, kUp, 0},
        {3, kDown, 4},  {4, kUp, 2},    // tie between 2 and 3 (equal distance): the earlier item
        {2, kRight, 3}, // the same row (28) before a nearer column two rows down (14 + 200)
        {4, kRight, 3}, // two rows up (14 + 200) before four rows up (14 + 400)
    };
    for (const Case& c : cases) EXPECT_EQ(DialogMoveFocus(items, 6, c.from, c.key), c.to) << c.from << " key " << c.key;
    // With two focusable items any arrow goes to the other one; with one
    // nothing moves.
    const DialogItem two[] = {Item(2, 2, kItemSigned), Item(2, 40, kItemStatic), Item(5, 2, kItemCheck)};
    // Item 2 lies straight below item 0, so neither Left nor Right points at it. The move succeeds
    // only through the rule for two focusable items, and the static item out at column 40 must not
    // count as one.
    EXPECT_EQ(DialogMoveFocus(two, 3, 0, kLeft), 2);
    EXPECT_EQ(DialogMoveFocus(two, 3, 2, kRight), 0);
    const DialogItem one[] = {Item(2, 2, kItemText), Item(4, 2, kItemStatic)};
    EXPECT_EQ(DialogMoveFocus(one, 2, 0, kDown), 0);
}

TEST(DialogRules, AltLetterFindsTheFirstFocusableItemByItsLabel) {
    const DialogItem items[] = {Item(1, 2, kItemStatic, "Note:"), Item(2, 2, kItemSigned, "Number:"),
                                Item(3, 2, kItemCheck, "name"), Item(4, 2, kItemText, "Kind")};
    // Three labels start with this letter. "Note:" is passed over as static text, and "Number:"
    // wins over "name" because it comes first. The match ignores case, and -1 means that no item
    // answers to the letter.
    EXPECT_EQ(DialogItemForLetter(items, 4, 'n'), 1);
    EXPECT_EQ(DialogItemForLetter(items, 4, 'K'), 3);
    EXPECT_EQ(DialogItemForLetter(items, 4, 'z'), -1);
}

TEST(DialogRules, ValueAdjustment) {
    // Each row gives one key press. The kind decides both the step and what happens at a bound:
    // octaves refuse a step that would overshoot, other numbers stop at the bound, and pitch
    // classes 128 to 139 wrap. Hundredths step by 100 for '+', 1000 for ']', 10 for ')' and 1 for
    // '}'.
    struct Case {
        uint16_t kind;
        int32_t min, max, value;
        int key;
        // True means that the key belongs to this kind of item, even when the value is already at
        // its bound and stays put.
        bool handled;
        int32_t result;
    } cases[] = {
        {kItemOctaves, -127, 127, 120, ']', true, 120},  // +12 would pass the maximum: no change
        {kItemOctaves, -127, 127, 100, ']', true, 112},
        {kItemOctaves, -127, 127, -120, '[', true, -120},
        {kItemOctaves, -127, 127, 5, '+', true, 6},
        {kItemSigned, -127, 127, 120, ']', true, 127},   // the bound, not past it
        {kItemSigned, -127, 127, -120, '[', true, -127},
        {kItemSigned, 0, 10, 0, '-', true, 0},
        {kItemSigned, 0, 10, 3, kGreyPlus, true, 4},
        {kItemSigned, 0, 10, 3, kGreyMinus, true, 2},
        {kItemSigned, 0, 10, 3, '(', false, 3},
        {kItemUnsigned, 0, 65535, 65530, ']', true, 65535},
        {kItemHundreds, -32767, 32767, 50, ']', true, 150},
        {kItemHundreds, -100, 100, -50, '[', true, -100},
        {kItemHundredths, 800, 25000, 12000, '+', true, 12100},
        {kItemHundredths, 800, 25000, 12000, ']', true, 13000},
        {kItemHundredths, 800, 25000, 12000, ')', true, 12010},
        {kItemHundredths, 800, 25000, 12000, '(', true, 11990},
        {kItemHundredths, 800, 25000, 12000, '}', true, 12001},
        {kItemHundredths, 800, 25000, 805, '-', true, 800},
        {kItemHundredths, 800, 25000, 805, '{', true, 804},
        {kItemPitch, 0, 127, 60, ']', true, 72},
        {kItemPitch, 0, 127, 120, ']', true, 127},
        {kItemPitch, 0, 127, 60, '-', true, 59},
        {kItemPitch, 0, 139, 128 + 11, '+', true, 128},  // a pitch class goes round
        {kItemPitch, 0, 139, 128, '-', true, 128 + 11},
        {kItemPitch, 0, 139, 130, ']', true, 130},       // and keeps no octave
        {kItemCheck, 0, 1, 0, '+', false, 0},            // check boxes adjust themselves
        {kItemText, 0, 10, 0, '+', false, 0},
    };
    for (const Case& c : cases) {
        DialogItem it = Item(1, 1, c.kind, "x", c.min, c.max);
        int32_t v = c.value;
        EXPECT_EQ(DialogAdjustValue(it, c.key, &v), c.handled) << c.kind << " " << c.value << " " << c.key;
        // Checked for unhandled keys too, since those must leave the value untouched.
        EXPECT_EQ(v, c.result) << c.kind << " " << c.value << " " << c.key;
    }
}

class DialogTime : public TimeTest {
protected:
    void SetUp() override {
        TimeTest::SetUp();
        // The link is set through a free function and so outlasts the fixture object. It goes in
        // after the base set-up and is cleared before the base tear-down.
        SetDialogFieldLink(&kSongFieldLink);
    }
    void TearDown() override {
        SetDialogFieldLink(nullptr);
        TimeTest::TearDown();
    }
};

// Timebase 120 in 4/4: a measure is 480 ticks.
TEST_F(DialogTime, TimeFieldSteps) {
    // The bracket keys go to measure starts instead of adding a fixed step: 100 and 480 move on to
    // 480 and 960, while 500 drops to 480 and 480 to 0. Time stops at 0, which matters because an
    // unsigned tick would wrap.
    struct Case {
        uint32_t from;
        int key;
        uint32_t to;
    } cases[] = {
        {100, '+', 101}, {100, kGreyMinus, 99}, {0, '-', 0},    {100, ']', 480}, {480, ']', 960},
        {500, '[', 480}, {480, '[', 0},         {0, '[', 0},    {7, kGreyPlus, 8},
    };
    for (const Case& c : cases) {
        uint32_t t = c.from;
        EXPECT_TRUE(DialogAdjustTime(c.key, &t)) << c.from << " " << c.key;
        EXPECT_EQ(t, c.to) << c.from << " " << c.key;
    }
    uint32_t t = 5;
    // This key steps hundredths fields only, so a time field reports it as unhandled and keeps its
    // 5 ticks.
    EXPECT_FALSE(DialogAdjustTime('(', &t));
    EXPECT_EQ(t, 5u);
}

TEST(DialogRules, FieldWidths) {
    EXPECT_EQ(SignedFieldWidth(-127, 127), 4);
    EXPECT_EQ(SignedFieldWidth(0, 127), 3);
    // The sign column is added to the widest digit count: 127 needs three digits and the negative
    // minimum adds one, although neither "-1" nor "127" is four characters long.
    EXPECT_EQ(SignedFieldWidth(-1, 127), 4);
    EXPECT_EQ(SignedFieldWidth(-32767, 32767), 6);
    EXPECT_EQ(SignedFieldWidth(1, 9999), 4);
    EXPECT_EQ(UnsignedFieldWidth(65535), 5);
    EXPECT_EQ(UnsignedFieldWidth(0), 1);
    // Hundredths get one column more than their longest bound: "250.00" has six characters and
    // "-1.00" five, giving 7 and 6.
    EXPECT_EQ(HundredthsFieldWidth(800, 25000), 7);
    EXPECT_EQ(HundredthsFieldWidth(-100, 50), 6);
}

TEST(DialogRules, NumberText) {
    // Spaces around a number are accepted, but not between sign and digits. A number outside the
    // range is refused, not clamped, and so is one too long for the integer type.
    struct Signed {
        const char* text;
        int32_t min, max;
        bool ok;
        int32_t value;
    } s[] = {
        {"200", -127, 127, false, 0}, {"127", -127, 127, true, 127}, {" -5 ", -127, 127, true, -5},
        {"+3", 0, 9, true, 3},        {"3a", 0, 9, false, 0},        {"", 0, 9, false, 0},
        {"-", -9, 9, false, 0},       {"- 3", -9, 9, false, 0},      {"99999999999999999999", 0, 9, false, 0},
        {"-128", -127, 127, false, 0},
    };
    for (const Signed& c : s) {
        int32_t v = 0;
        EXPECT_EQ(ParseSignedField(c.text, c.min, c.max, &v), c.ok) << c.text;
        // The output is compared only after a successful parse, so these rows promise nothing
        // about its content after a failure.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    uint32_t u = 0;
    EXPECT_TRUE(ParseUnsignedField("65535", 0, 65535, &u));
    EXPECT_EQ(u, 65535u);
    EXPECT_FALSE(ParseUnsignedField("65536", 0, 65535, &u));
    // A minus sign has to be refused outright, not wrapped round to a large unsigned value.
    EXPECT_FALSE(ParseUnsignedField("-1", 0, 65535, &u));
    EXPECT_FALSE(ParseUnsignedField("0", 1, 16, &u));

    // Digits after the second decimal are cut off, not rounded, so "120.559" gives 12055. A lone
    // point has no digits and fails. "251" and "-2" are well formed but become 25100 and -200,
    // outside the limits of -100 and 25000 used below.
    struct Hundredths {
        const char* text;
        bool ok;
        int32_t value;
    } h[] = {
        {"120", true, 12000},   {"120.5", true, 12050}, {"120.55", true, 12055}, {"120.559", true, 12055},
        {".5", true, 50},       {"-0.5", true, -50},    {"120.", true, 12000},   {".", false, 0},
        {"1.x", false, 0},      {"1.2.3", false, 0},    {"251", false, 0},       {"-2", false, 0},
        {" 8 ", true, 800},
    };
    for (const Hundredths& c : h) {
        int32_t v = 0;
        EXPECT_EQ(ParseHundredthsField(c.text, -100, 25000, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    char buf[16];
    struct Shown {
        int32_t v;
        const char* text;
    } f[] = {{12050, "120.50"}, {5, "0.05"}, {-50, "-0.50"}, {-12345, "-123.45"}, {0, "0.00"}};
    // 5 checks the zero padding of the fraction. -50 checks the sign, which integer division by
    // 100 would lose because the whole part is 0.
    for (const Shown& c : f) {
        FormatHundredths(c.v, buf);
        EXPECT_STREQ(buf, c.text);
    }
}

}  // namespace
