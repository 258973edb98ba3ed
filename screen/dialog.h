// Dialog boxes: a static table of labelled fields, run by one call that is
// given pointers to the variables the fields edit.
//
// A dialog is a centred, double-framed window with its items and an Okay
// and a Cancel button.  The run loop keeps one item current and calls its
// editor; the key the editor ends with moves the focus (Tab, arrows,
// Alt-letters), adjusts the value (+ - [ ] ( ) { }) or ends the dialog
// (Enter, Esc, the buttons).  A value is written through its pointer as its
// field is left, and only ever as a value inside the field's range: an
// invalid entry is reported and the old value put back.  A cancelled dialog
// may therefore have changed some values; callers that need the old ones
// keep copies.  The static tables are never written: the run call keeps the
// value pointers apart.
//
// Value types by kind: radio, check box, signed, pitch, hundredths and the
// octave and hundred kinds int16_t; unsigned uint16_t; time uint32_t ticks;
// text a char buffer of at least maximum + 1 bytes.  Every value pointer
// carries its type: a run whose values do not fit its fields is an
// internal error and edits nothing, and a table that is a constant
// expression can be run with DialogRun<table>(...), which checks the
// values against it when the program is compiled.
//
// The dialogs know nothing of songs: what the time and pitch fields need
// (time text, measures, markers, pitch names) comes through a link table
// that the program sets up.
#pragma once

#include <cstdint>

struct Window;
struct Button;

enum DialogKind : uint16_t {
    kItemRadio = 0,       // label: "Title\0Choice\0Choice\0" (an empty string ends it)
    kItemCheck = 1,
    kItemTime = 2,
    kItemSigned = 3,
    kItemPitch = 4,       // a maximum of 128 or more also takes pitch classes ("C ?")
    kItemUnsigned = 5,
    kItemStatic = 6,      // the label only; never current
    kItemButtons = 7,     // min = button count, buttons = the array
    kItemText = 8,        // min = least length, max = width
    kItemHundredths = 9,  // value × 100; min and max in hundredths
    kItemOctaves = 10,    // signed, "[" "]" step an octave
    kItemReserved = 11,   // not drawn, takes a value pointer that is not used
    kItemHundreds = 12,   // signed, "[" "]" step a hundred
};

struct DialogItem {
    uint8_t row, col;    // of the label, in the dialog window
    const char* label;   // the first character is the hot letter
    uint16_t kind;
    int32_t min, max;    // range, or least length and width, or button count
    Button* buttons;     // kind 7 only
};

struct Dialog {
    const char* title;   // "" for none
    uint8_t rows, cols;  // at least 21 columns are used
    uint16_t count;
    const DialogItem* items;
};

// Custom-button callback: (button key, current item index) → 0 ends the
// dialog as cancelled, 1 as confirmed, 3 redraws every field value and
// goes on, anything else goes on.
using DialogCallback = int (*)(int buttonKey, int currentItem);

constexpr int kDialogOkay = 13;
constexpr int kDialogCancel = 0;

// The type of a value pointer.  Only the four types below have one, so a
// pointer of any other type does not compile.
enum class DialogValueType : uint8_t { kInt16, kUInt16, kTicks, kText };

template <class T>
struct DialogTypeOf;
template <>
struct DialogTypeOf<int16_t> {
    static constexpr DialogValueType value = DialogValueType::kInt16;
};
template <>
struct DialogTypeOf<uint16_t> {
    static constexpr DialogValueType value = DialogValueType::kUInt16;
};
template <>
struct DialogTypeOf<uint32_t> {
    static constexpr DialogValueType value = DialogValueType::kTicks;
};
template <>
struct DialogTypeOf<char> {
    static constexpr DialogValueType value = DialogValueType::kText;
};

struct DialogValue {
    void* pointer;
    DialogValueType type;
};

// Whether an item of the kind takes a value pointer (all but static text
// and buttons), and whether it takes one of the type.  A reserved item's
// value is never used and may be of any type.
constexpr bool DialogTakesValue(uint16_t kind) { return kind != kItemStatic && kind != kItemButtons; }
constexpr bool DialogKindTakes(uint16_t kind, DialogValueType type) {
    switch (kind) {
    case kItemRadio:
    case kItemCheck:
    case kItemSigned:
    case kItemPitch:
    case kItemHundredths:
    case kItemOctaves:
    case kItemHundreds:
        return type == DialogValueType::kInt16;
    case kItemUnsigned:
        return type == DialogValueType::kUInt16;
    case kItemTime:
        return type == DialogValueType::kTicks;
    case kItemText:
        return type == DialogValueType::kText;
    case kItemReserved:
        return true;
    default:
        return false;
    }
}

// Whether the value types, in item order, fit the dialog's items one for
// one (count and type).
constexpr bool DialogValuesFit(const Dialog& d, const DialogValueType* types, int count) {
    int n = 0;
    for (int i = 0; i < d.count; ++i) {
        if (!DialogTakesValue(d.items[i].kind)) continue;
        if (n >= count || !DialogKindTakes(d.items[i].kind, types[n])) return false;
        ++n;
    }
    return n == count;
}

template <class... P>
constexpr bool DialogValuesFit(const Dialog& d) {
    const DialogValueType types[] = {DialogTypeOf<P>::value..., DialogValueType::kInt16};
    return DialogValuesFit(d, types, int(sizeof...(P)));
}

// The run with its values in item order (one for every item that takes
// one).  13 confirmed, 0 cancelled; values that do not fit the items are
// an internal error, and the run gives 0 without showing the dialog.
int DialogRunValues(const Dialog& d, DialogCallback callback, const DialogValue* values, int valueCount);

template <class... P>
int DialogRunWithButtons(const Dialog& d, DialogCallback callback, P*... values) {
    const DialogValue v[] = {DialogValue{static_cast<void*>(values), DialogTypeOf<P>::value}...,
                             DialogValue{nullptr, DialogValueType::kInt16}};
    return DialogRunValues(d, callback, v, int(sizeof...(P)));
}

template <class... P>
int DialogRun(const Dialog& d, P*... values) {
    return DialogRunWithButtons(d, nullptr, values...);
}

// The same for a table that is a constant expression: values that do not
// fit it do not compile.
template <const Dialog& D, class... P>
int DialogRunWithButtons(DialogCallback callback, P*... values) {
    static_assert(DialogValuesFit<P...>(D), "the values do not fit the dialog's items");
    return DialogRunWithButtons(D, callback, values...);
}

template <const Dialog& D, class... P>
int DialogRun(P*... values) {
    static_assert(DialogValuesFit<P...>(D), "the values do not fit the dialog's items");
    return DialogRunWithButtons(D, nullptr, values...);
}

// What the time and pitch fields need from the program.  The table must
// outlive its use; null disconnects.  Without a table, or for a null
// entry, a time field shows and takes plain ticks, "[" "]" and the marker
// keys (F5 Now, F9 From, F10 Thru) do nothing, and a pitch field shows and
// takes the note number.
struct DialogFieldLink {
    const char* (*formatTime)(uint32_t ticks);              // a static buffer
    bool (*parseTime)(const char* text, uint32_t* ticks);   // false: no time
    uint32_t (*nextMeasure)(uint32_t ticks);                // the start of the next measure
    uint32_t (*prevMeasure)(uint32_t ticks);                // and of the previous one
    uint32_t (*now)();
    uint32_t (*from)();
    uint32_t (*thru)();
    const char* (*pitchName)(int pitch);                    // 3 characters, a static buffer
    int (*parsePitch)(const char* text, bool classes);      // -1: no pitch; classes: "C ?" too
    // Notes played on the MIDI keyboard for a pitch field: open gives 1
    // when notes can be taken, 0 when there is no memory for them, -1 when
    // there is no MIDI input (the field takes typed names only); take gives
    // the key of a note played since the last look, or -1; close ends it.
    int (*openNoteInput)();
    int (*takeNote)();
    void (*closeNoteInput)();
};

void SetDialogFieldLink(const DialogFieldLink* link);

// One-value questions: a dialog of 10 rows with the prompt and one field.
int AskString(char* buffer, const char* prompt, int minLength, int width);
int AskInteger(int16_t* value, const char* prompt, int min, int max);
int AskSemitones(int16_t* value, const char* prompt, int min, int max);
int AskTime(uint32_t* value, const char* prompt);

// ---- the rules of the run loop and the fields, on their own ----

// Whether the item can be current (not static text, buttons or reserved).
bool DialogItemFocusable(const DialogItem& item);
// The item that Tab, Shift-Tab or an arrow key moves to from `current`.
int DialogMoveFocus(const DialogItem* items, int count, int current, int key);
// The first focusable item whose label begins with the letter, or -1.
int DialogItemForLetter(const DialogItem* items, int count, int letter);

// Value adjustment keys for the number, pitch and hundredths kinds: false
// when the key does not adjust this kind.  The value stays in the range.
bool DialogAdjustValue(const DialogItem& item, int key, int32_t* value);
// The same for a time field: +/- one tick, "]" "[" to the next and
// previous measure start (false without a link that knows measures).
bool DialogAdjustTime(int key, uint32_t* ticks);

// The number editor of the signed, unsigned and hundredths kinds on its
// own, for in-place entries: the value's text at (row, col) of the window,
// typed over and ended by one of the exit keys (a list ended by 0).  An
// entry that is no number of the item's range is reported with the range
// and typed again.  The exit key, *value then the entry, or 0 for Esc.
int EditNumberField(Window* w, int row, int col, const DialogItem& item, const int* exitKeys, int32_t* value);

// The pitch editor on its own, the same way: notes played on the MIDI
// keyboard (through the link) or a pitch name typed at (row, col).  After a
// played note the keys "-+[]" end it too.  The exit key, *value then the
// pitch, or 0 for Esc (*value unchanged).
int EditPitchField(Window* w, int row, int col, const DialogItem& item, const int* exitKeys, int32_t* value);

// Widths of the number editors' text.
int SignedFieldWidth(int32_t min, int32_t max);
int UnsignedFieldWidth(uint32_t max);
int HundredthsFieldWidth(int32_t min, int32_t max);

// Text of the number editors.  The parsers take blanks around the number
// and give false for anything else or a value outside the range.
bool ParseSignedField(const char* text, int32_t min, int32_t max, int32_t* value);
bool ParseUnsignedField(const char* text, uint32_t min, uint32_t max, uint32_t* value);
bool ParseHundredthsField(const char* text, int32_t min, int32_t max, int32_t* value);
// "%d.%02d", with the sign in front for negative values ("-0.50").
void FormatHundredths(int32_t value, char* out);
