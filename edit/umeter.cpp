// The "Meter Map" window (see umeter.h).
#include "edit/umeter.h"

#include <cstdio>
#include <vector>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/tempo.h"
#include "edit/editlink.h"
#include "edit/listwin.h"
#include "screen/dialog.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/screen.h"

namespace {

// Edits the song's meter map, both through functions that take plain arguments and through a list
// window that collects those arguments in dialogs. The window's Key loop dispatches to Add,
// Delete, Copy or GotoTime; the first three call the public operations, which change gMeterMap and
// then call Changed once. Entry indexes returned by the operations tell the window which row to
// show. The open window lives in gWin, which the drawing and command helpers share.
constexpr const char* kModule = "umeter";
constexpr uint32_t kLastMeasure = 32767;  // what the dialogs offer

void Changed() {
    SendMeterAt(gMeterMap, gSong.now, false);
    gStatusDirty |= StatusItems::Meter;
    MarkSongModified();
}

// The answer depends on the meters before that measure, so a tick must be worked out afresh after
// the map changes.
uint32_t MeasureTick(uint32_t measure) { return MbtToTicks(gMeterMap, measure, 1, 0); }

int IndexOfMeasure(uint32_t measure) { return MeterIndexAtMeasure(gMeterMap, measure); }

// Puts a meter at a measure without sending it; false when it cannot.
bool PutMeter(uint32_t measure, int numerator, int denominator) {
    return SetMeter(MeasureTick(measure), numerator, denominator, false);
}

}  // namespace

int MeterAddChange(uint32_t measure, int numerator, int denominator) {
    // Measure 0 is refused before MeasureTick is asked for it, with the same message as a full
    // map.
    if (measure < 1 || !PutMeter(measure, numerator, denominator)) {
        ReportError("Not enough memory", "");
        return -1;
    }
    Changed();
    return IndexOfMeasure(measure);
}

bool MeterDeleteEntry(int index) {
    if (gMeterMap.count <= 1) {
        ReportError("Cannot delete.", "Must have at least one meter entry.");
        return false;
    }
    if (!DeleteMeter(index)) return false;
    Changed();
    return true;
}

int MeterCopy(uint32_t from, uint32_t thru, uint32_t to, uint16_t repetitions) {
    if (from < 1 || to < 1 || thru < from || repetitions == 0) return -1;
    uint32_t length = thru - from + 1;
    // 64 bits keep a long copy from wrapping past the checks. Measures 1..4 copied twice to 9 have
    // length 4 and end before measure 17.
    uint64_t spanEnd = uint64_t(to) + uint64_t(length) * repetitions;  // the measure after the copies
    // Touching spans are allowed, overlapping ones are not: 5..8 copied once to 1 ends at 5 and
    // passes, but twice ends at 9 and is refused.
    if (to <= thru && spanEnd > from) {
        ReportError("Cannot copy material over itself", "");
        return -1;
    }
    if (spanEnd > kMaxMeasure) {
        ReportError("Not enough memory", "");
        return -1;
    }
    struct Change {
        uint32_t offset;
        uint8_t numerator, denominator;
    };
    // Holds copies of the values, since the deletes and inserts below change the table that e
    // points into. A meter that began before `from` gets offset 0, so it starts with the copy.
    std::vector<Change> source;
    const MeterEntry* e = MeterEntries(gMeterMap);
    int last = IndexOfMeasure(thru);
    for (int i = IndexOfMeasure(from); i <= last; ++i)
        source.push_back({e[i].measure > from ? e[i].measure - from : 0, e[i].numerator, e[i].denominator});
    // Taken by value before the span is cleared, because the entry that sets this meter may lie
    // inside the span.
    MeterEntry after = e[IndexOfMeasure(uint32_t(spanEnd))];
    // Clear the span (entry 0 stays; the copy puts its own meter there).
    for (int i = gMeterMap.count - 1; i >= 1; --i) {
        // Going from the last entry down keeps a delete from shifting the indexes still to be
        // visited; the table is fetched again on each pass.
        uint32_t m = MeterEntries(gMeterMap)[i].measure;
        if (m >= to && m < spanEnd) DeleteMeter(i);
    }
    // Without an entry here the last copied meter would run on past the copies.
    bool ok = PutMeter(uint32_t(spanEnd), after.numerator, after.denominator);
    for (uint32_t k = 0; k < repetitions && ok; ++k)
        for (const Change& c : source) {
            // Measures are filled in ascending order, so the meters before each one are already in
            // place when its tick is worked out. With `to` 9, length 4 and offset 2, the second
            // copy puts its change at 15.
            ok = PutMeter(to + k * length + c.offset, c.numerator, c.denominator);
            if (!ok) break;
        }
    if (!ok) ReportError("Not enough memory", "");
    // Also needed after a failure, since the span has been cleared by then.
    Changed();
    return IndexOfMeasure(to);
}

// ---- the window ----

namespace {

// The radio index is the stored power of two: the third choice is 2, meaning 1 << 2 = 4. The order
// of the items must match the variables passed to DialogRun.
constexpr DialogItem kAddItems[] = {
    {2, 2, "At Measure:", kItemUnsigned, 1, kLastMeasure, nullptr},
    {5, 2, "Numerator (BPM):", kItemUnsigned, 1, 99, nullptr},
    {8, 2, "Denominator\0A: 1\0B: 2\0C: 4\0D: 8\0", kItemRadio, 0, 0, nullptr},
};
// Framed fields three rows apart, so that their boxes do not meet.
constexpr Dialog kAddDialog = {"Add meter change", 19, 36, 3, kAddItems};

constexpr DialogItem kCopyItems[] = {
    {2, 2, "From:", kItemUnsigned, 1, kLastMeasure, nullptr},
    {5, 2, "Thru:", kItemUnsigned, 1, kLastMeasure, nullptr},
    {8, 2, "To:", kItemUnsigned, 1, kLastMeasure, nullptr},
    {11, 2, "Repetitions:", kItemUnsigned, 1, 1000, nullptr},
};
constexpr Dialog kCopyDialog = {"Copy meter changes", 18, 36, 4, kCopyItems};

constexpr int kButtonCount = 5;
// The number after a label is the position of its key letter: 3 in Copy is y and 1 in Exit is x,
// as Key expects.
Button gButtons[kButtonCount] = {
    {"Add", 0, 0, 0, 0, nullptr, 0, 0, 0},  {"Delete", 0, 0, 0, 0, nullptr, 0, 0, 0},
    {"Goto", 0, 0, 0, 0, nullptr, 0, 0, 0}, {"Copy", 3, 0, 0, 0, nullptr, 0, 0, 0},
    {"Exit", 1, 0, 0, 0, nullptr, 0, 0, 0},
};

ListWindow gWin;

// Rows past the end of the map are left undrawn. The denominator is stored as an exponent, so 6/8
// is held as 6 and 3.
void DrawRows(uint16_t current, uint16_t first, int n, int firstRow, Window* w) {
    const MeterEntry* e = MeterEntries(gMeterMap);
    for (int k = 0; k < n; ++k) {
        int i = first + k;
        if (i >= gMeterMap.count) break;
        char text[32];
        std::snprintf(text, sizeof text, "%5u %2u/%-2u ", unsigned(e[i].measure), unsigned(e[i].numerator),
                      1u << e[i].denominator);
        ListDrawRow(w, firstRow + k, gWin.list.width, text, i == current, false);
    }
}

int Current() { return gWin.list.current; }

void Show(int current) { ListWindowShow(&gWin, gMeterMap.count, current); }

void Add() {
    const MeterEntry e = MeterEntries(gMeterMap)[Current()];
    uint16_t measure = e.measure, numerator = e.numerator;
    // The dialog offers exponents 0..3 only; a finer denominator starts the choice at 2, a
    // quarter.
    int16_t denominator = int16_t(e.denominator > 3 ? 2 : e.denominator);
    if (DialogRun<kAddDialog>(&measure, &numerator, &denominator) != kDialogOkay) return;
    Show(MeterAddChange(measure, numerator, denominator));
}

void Delete() {
    if (MeterDeleteEntry(Current())) Show(Current());
}

void Copy() {
    uint16_t from = uint16_t(MeasureAt(gMeterMap, gSong.from)), thru = uint16_t(MeasureAt(gMeterMap, gSong.thru)),
             to = uint16_t(MeasureAt(gMeterMap, gSong.now)), repetitions = 1;
    if (DialogRun<kCopyDialog>(&from, &thru, &to, &repetitions) != kDialogOkay) return;
    int at = MeterCopy(from, thru, to, repetitions);
    if (at >= 0) Show(at);
}

void GotoTime() {
    uint32_t t;
    if (MapWindowGoto(&t)) Show(MeterIndexAtTick(gMeterMap, t));
}

bool Key(int key) {
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    switch (key) {
    // 0 and -1 are passed over silently, where other unknown keys ring the bell.
    case 0:
    case -1: return true;
    case 'A':
    case kKeyIns: Add(); return true;
    case 'D':
    case kKeyDel: Delete(); return true;
    case 'G': GotoTime(); return true;
    case 'Y': Copy(); return true;
    case kKeyEnter:
    case kKeyEsc:
    case 'X': return false;
    default: ScreenBell(); return true;
    }
}

}  // namespace

void MeterMapWindow() {
    ListWindowShape shape = MapWindowShape("Meter Map", "Meas. Meter", gButtons, kButtonCount);
    uint16_t current = uint16_t(MeterIndexAtTick(gMeterMap, gSong.now));
    if (!ListWindowOpen(&gWin, shape, gMeterMap.count, current, DrawRows, gButtons, kButtonCount)) {
        InternalError("Out of window memory", kModule, __LINE__);
        return;
    }
    HelpPushTopic("METER MAP");
    // Key does the work, and the loop ends when it returns false.
    while (Key(ListWindowNextKey(&gWin))) {
    }
    HelpPopTopic();
    ListWindowClose(&gWin);
    EditSongChanged();
}
