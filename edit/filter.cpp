// The event filter (see filter.h).
#include "edit/filter.h"

#include "core/meter.h"
#include "core/song.h"
#include "screen/controls.h"
#include "screen/dialog.h"

namespace {

struct Initial {
    int32_t min, max;
};
constexpr Initial kInitial[kFilterCriteria] = {
    {0, 108}, {0, 127}, {0, 65535}, {0, 108}, {0, 127}, {0, 127}, {0, 127},
    {0, 127}, {0, 127}, {0, 16383}, {0, 15}, {1, 99}, {0, 1919},
};

FilterRecord Initialised() {
    FilterRecord f;
    FilterReset(f);
    return f;
}

bool KeyPasses(const FilterCriterion& c, int key) {
    if (c.min >= 128) return ((key % 12) == c.min - 128) != c.invert;
    return FilterPasses(c, key);
}

bool KindOn(const FilterRecord& f, int kind) { return (f.kinds >> kind) & 1; }

}  // namespace

// The shared record has the initial values from the start.
FilterRecord gEditFilter = Initialised();

void FilterReset(FilterRecord& f) {
    f.kinds = 0xFF;
    for (int i = 0; i < kFilterCriteria; ++i) f.c[i] = {kInitial[i].min, kInitial[i].max, false};
}

bool FilterPasses(const FilterCriterion& c, int32_t v) {
    int32_t lo = c.min < c.max ? c.min : c.max;
    int32_t hi = c.min < c.max ? c.max : c.min;
    return (v >= lo && v <= hi) != c.invert;
}

bool FilterMatch(const Event& e, const FilterRecord& f) {
    int chan = e.status >= 0xF0 ? 0 : e.Chan();
    if (!FilterPasses(f.c[kFltChannel], chan)) return false;
    Mbt m = TicksToMbt(gMeterMap, e.Time());
    if (!FilterPasses(f.c[kFltBeat], int32_t(m.beat)) || !FilterPasses(f.c[kFltTick], int32_t(m.tick))) return false;
    if (e.status < 0x90 || e.status >= 0xF0) return true;
    int kind = e.Kind();
    if (!KindOn(f, kind)) return false;
    switch (kind) {
    case kNote:
        return KeyPasses(f.c[kFltNoteKey], e.data1) && FilterPasses(f.c[kFltNoteVel], e.data2) &&
               FilterPasses(f.c[kFltNoteDur], e.dur);
    case kKeyAft: return KeyPasses(f.c[kFltAftKey], e.data1) && FilterPasses(f.c[kFltAftVal], e.data2);
    case kControl: return FilterPasses(f.c[kFltCtlNum], e.data1) && FilterPasses(f.c[kFltCtlVal], e.data2);
    case kPatch: return FilterPasses(f.c[kFltPatch], e.data1);
    case kChanAft: return FilterPasses(f.c[kFltChanAft], e.data1);
    case kWheel: return FilterPasses(f.c[kFltWheel], Join7(e.data1, e.data2));
    default: return true;
    }
}

// ---- the dialog ----

namespace {

// The dialog's values: the record as shown (channels one higher, wheel
// values 8192 lower), durations unsigned.
struct Shown {
    int16_t kind[6];
    int16_t invert[10];
    int16_t min[13], max[13];
    uint16_t durMin, durMax;
};

void ToShown(const FilterRecord& f, Shown& s) {
    for (int k = 0; k < 6; ++k) s.kind[k] = (f.kinds >> k) & 1;
    for (int i = 0; i < 10; ++i) s.invert[i] = f.c[i].invert;
    for (int i = 0; i < kFilterCriteria; ++i) {
        s.min[i] = int16_t(f.c[i].min);
        s.max[i] = int16_t(f.c[i].max);
    }
    s.durMin = uint16_t(f.c[kFltNoteDur].min);
    s.durMax = uint16_t(f.c[kFltNoteDur].max);
    s.min[kFltWheel] = int16_t(f.c[kFltWheel].min - 8192);
    s.max[kFltWheel] = int16_t(f.c[kFltWheel].max - 8192);
    s.min[kFltChannel] = int16_t(f.c[kFltChannel].min + 1);
    s.max[kFltChannel] = int16_t(f.c[kFltChannel].max + 1);
}

void FromShown(const Shown& s, FilterRecord& f) {
    f.kinds = uint8_t(0xC0 | (f.kinds & 0xC0));
    for (int k = 0; k < 6; ++k)
        if (s.kind[k]) f.kinds = uint8_t(f.kinds | (1 << k));
    for (int i = 0; i < kFilterCriteria; ++i) f.c[i] = {s.min[i], s.max[i], i < 10 && s.invert[i] != 0};
    f.c[kFltNoteDur].min = s.durMin;
    f.c[kFltNoteDur].max = s.durMax;
    f.c[kFltWheel].min = s.min[kFltWheel] + 8192;
    f.c[kFltWheel].max = s.max[kFltWheel] + 8192;
    f.c[kFltChannel].min = s.min[kFltChannel] - 1;
    f.c[kFltChannel].max = s.max[kFltChannel] - 1;
}

Shown* gShown = nullptr;

int ResetButton(int, int) {
    FilterRecord f;
    FilterReset(f);
    if (gShown) ToShown(f, *gShown);
    return 3;
}

Button gReset[] = {{"Reset", 0, 19, 34, 1, nullptr, 0, 0, 0}};

// One value of a kind: "Not" box, Min and Max, on a row of its own.
#define VALUE(row, name, kind, lo, hi)                                                                    \
    {row, 12, name, kItemStatic, 0, 0, nullptr}, {row, 17, "Not", kItemCheck, 0, 1, nullptr},            \
        {row, 26, "Min:", kind, lo, hi, nullptr}, {                                                       \
        row, 40, "Max:", kind, lo, hi, nullptr                                                             \
    }

constexpr int32_t kPitchMax = 128 + 11;  // pitch classes too

constexpr DialogItem kItems[] = {
    {2, 2, "Note", kItemCheck, 0, 1, nullptr},
    VALUE(2, "Key", kItemPitch, 0, kPitchMax),
    VALUE(3, "Vel", kItemSigned, 0, 127),
    VALUE(4, "Dur", kItemUnsigned, 0, 65535),
    {6, 2, "KeyAft", kItemCheck, 0, 1, nullptr},
    VALUE(6, "Key", kItemPitch, 0, kPitchMax),
    VALUE(7, "Val", kItemSigned, 0, 127),
    {9, 2, "Control", kItemCheck, 0, 1, nullptr},
    VALUE(9, "Num", kItemSigned, 0, 127),
    VALUE(10, "Val", kItemSigned, 0, 127),
    {12, 2, "Patch", kItemCheck, 0, 1, nullptr},
    VALUE(12, "Num", kItemSigned, 0, 127),
    {14, 2, "Z:ChnAft", kItemCheck, 0, 1, nullptr},
    VALUE(14, "Amt", kItemSigned, 0, 127),
    {16, 2, "Wheel", kItemCheck, 0, 1, nullptr},
    VALUE(16, "Val", kItemSigned, -8192, 8191),
    {2, 55, "Y:Chan Min:", kItemSigned, 1, 16, nullptr},
    {3, 55, "       Max:", kItemSigned, 1, 16, nullptr},
    {6, 55, "Beat   Min:", kItemSigned, 1, 99, nullptr},
    {7, 55, "       Max:", kItemSigned, 1, 99, nullptr},
    {9, 55, "Tick   Min:", kItemSigned, 0, 1919, nullptr},
    {10, 55, "       Max:", kItemSigned, 0, 1919, nullptr},
    {0, 0, "", kItemButtons, 1, 0, gReset},
};
#undef VALUE

constexpr Dialog kFilterDialog{"Event Filter", 22, 79, uint16_t(sizeof kItems / sizeof kItems[0]), kItems};

}  // namespace

bool FilterDialog(FilterRecord& f, const char* prompt) {
    Shown s;
    ToShown(f, s);
    Dialog d = kFilterDialog;
    d.title = prompt && prompt[0] ? prompt : kFilterDialog.title;
    gShown = &s;
    int16_t* n = s.invert;
    int16_t* lo = s.min;
    int16_t* hi = s.max;
    int r = DialogRunWithButtons(
        d, ResetButton,
        &s.kind[0], &n[0], &lo[0], &hi[0], &n[1], &lo[1], &hi[1], &n[2], &s.durMin, &s.durMax,  // Note
        &s.kind[1], &n[3], &lo[3], &hi[3], &n[4], &lo[4], &hi[4],                              // KeyAft
        &s.kind[2], &n[5], &lo[5], &hi[5], &n[6], &lo[6], &hi[6],                              // Control
        &s.kind[3], &n[7], &lo[7], &hi[7],                                                     // Patch
        &s.kind[4], &n[8], &lo[8], &hi[8],                                                     // ChnAft
        &s.kind[5], &n[9], &lo[9], &hi[9],                                                     // Wheel
        &lo[10], &hi[10], &lo[11], &hi[11], &lo[12], &hi[12]);
    gShown = nullptr;
    if (r != kDialogOkay) return false;
    FromShown(s, f);
    return true;
}
