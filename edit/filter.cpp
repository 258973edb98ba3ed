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
// In the order of FilterCriterionIndex. The key ranges end at 108, so after a reset a note with
// key 109 does not match until the range is widened.
constexpr Initial kInitial[kFilterCriteria] = {
    {0, 108}, {0, 127}, {0, 65535}, {0, 108}, {0, 127}, {0, 127}, {0, 127},
    {0, 127}, {0, 127}, {0, 16383}, {0, 15}, {1, 99}, {0, 1919},
};

// Lets gEditFilter be filled by its own initialiser. kInitial is a compile-time constant, so its
// values are ready whenever that initialiser runs.
FilterRecord Initialised() {
    FilterRecord f;
    FilterReset(f);
    return f;
}

// With a min of 128 or more only min counts and max is ignored. Min 132 means pitch class 4: key
// 64 passes because 64 % 12 = 4, key 65 gives 5 and fails, and the "not" flag swaps the two
// results.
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

// The limits are put in order first, so min 100 with max 20 accepts 20..100 just as the reverse
// does. Comparing the result with the flag by != turns it round when invert is set.
bool FilterPasses(const FilterCriterion& c, int32_t v) {
    int32_t lo = c.min < c.max ? c.min : c.max;
    int32_t hi = c.min < c.max ? c.max : c.min;
    return (v >= lo && v <= hi) != c.invert;
}

bool FilterMatch(const Event& e, const FilterRecord& f) {
    // Statuses from 0xF0 up carry no channel and are tested as channel 0, which the dialog shows
    // as 1. A filter for channels 2..16 therefore rejects them.
    int chan = e.status >= 0xF0 ? 0 : e.Chan();
    if (!FilterPasses(f.c[kFltChannel], chan)) return false;
    Mbt m = TicksToMbt(gMeterMap, e.Time());
    if (!FilterPasses(f.c[kFltBeat], int32_t(m.beat)) || !FilterPasses(f.c[kFltTick], int32_t(m.tick))) return false;
    // Events outside 0x90..0xEF have no kind bit and no value criteria, so the channel, beat and
    // tick tests above decide alone.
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
    // The two 7-bit halves are joined into 0..16383, the scale in which the wheel limits are
    // stored; the dialog's signed values are converted before they get here.
    case kWheel: return FilterPasses(f.c[kFltWheel], Join7(e.data1, e.data2));
    default: return true;
    }
}

// ---- the dialog ----

namespace {

// The dialog's values: the record as shown (channels one higher, wheel
// values 8192 lower), durations unsigned.
struct Shown {
    // The arrays follow the order of the kind bits and of FilterCriterionIndex. Only the first ten
    // criteria have a "Not" box, hence the shorter invert array.
    int16_t kind[6];
    int16_t invert[10];
    int16_t min[13], max[13];
    // Durations reach 65535, which an int16_t cannot hold, so the dialog edits these two in place
    // of min[2] and max[2].
    uint16_t durMin, durMax;
};

void ToShown(const FilterRecord& f, Shown& s) {
    for (int k = 0; k < 6; ++k) s.kind[k] = (f.kinds >> k) & 1;
    for (int i = 0; i < 10; ++i) s.invert[i] = f.c[i].invert;
    // Copies every criterion unchanged; the lines below then overwrite the wheel and channel
    // entries and fill the duration pair, so they must come after this loop.
    for (int i = 0; i < kFilterCriteria; ++i) {
        s.min[i] = int16_t(f.c[i].min);
        s.max[i] = int16_t(f.c[i].max);
    }
    s.durMin = uint16_t(f.c[kFltNoteDur].min);
    s.durMax = uint16_t(f.c[kFltNoteDur].max);
    // Stored 0..16383 is shown as -8192..8191, so the middle value 8192 appears as 0.
    s.min[kFltWheel] = int16_t(f.c[kFltWheel].min - 8192);
    s.max[kFltWheel] = int16_t(f.c[kFltWheel].max - 8192);
    s.min[kFltChannel] = int16_t(f.c[kFltChannel].min + 1);
    s.max[kFltChannel] = int16_t(f.c[kFltChannel].max + 1);
}

void FromShown(const Shown& s, FilterRecord& f) {
    // Clears the six kind bits, so that an unticked box switches its kind off, and leaves bits 6
    // and 7 set as FilterReset does.
    f.kinds = uint8_t(0xC0 | (f.kinds & 0xC0));
    for (int k = 0; k < 6; ++k)
        if (s.kind[k]) f.kinds = uint8_t(f.kinds | (1 << k));
    // The test i < 10 comes first so that invert is not read past its end; channel, beat and tick
    // always come back not inverted. The duration, wheel and channel limits set here are
    // provisional and are replaced below.
    for (int i = 0; i < kFilterCriteria; ++i) f.c[i] = {s.min[i], s.max[i], i < 10 && s.invert[i] != 0};
    f.c[kFltNoteDur].min = s.durMin;
    f.c[kFltNoteDur].max = s.durMax;
    f.c[kFltWheel].min = s.min[kFltWheel] + 8192;
    f.c[kFltWheel].max = s.max[kFltWheel] + 8192;
    f.c[kFltChannel].min = s.min[kFltChannel] - 1;
    f.c[kFltChannel].max = s.max[kFltChannel] - 1;
}

// ResetButton receives no pointer to the dialog's values, so it finds them here. Non-null only
// while FilterDialog is running its dialog.
Shown* gShown = nullptr;

// Puts the initial values into the variables the open dialog is editing. The caller's record is
// not touched, so a Cancel after Reset still leaves it as it was.
int ResetButton(int, int) {
    FilterRecord f;
    FilterReset(f);
    if (gShown) ToShown(f, *gShown);
    return 3;
}

Button gReset[] = {{"Reset", 0, 17, 3, 1, nullptr, 0, 0, 0}};

// One value of a kind on a row: its name, the "Not" box and the Min and
// Max fields ("min - max").  Values sit on every other row: the boxes of
// two neighbouring rows share the line between them.
#define VALUE(row, col, name, kind, lo, hi)                                                             \
    {row, col, name, kItemStatic, 0, 0, nullptr}, {row, col + 9, "Not", kItemCheck, 0, 1, nullptr},    \
        {row, col + 17, "", kind, lo, hi, nullptr}, {                                                   \
        row, col + 27, "-", kind, lo, hi, nullptr                                                       \
    }

// Gives 139, so a key field takes the keys 0..127 and the pitch classes 128..139.
constexpr int32_t kPitchMax = 128 + 11;  // pitch classes too

// The order of the items fixes the order of the value pointers in FilterDialog: each VALUE row
// takes three (the "Not" box, min, max), its static name none. A new item needs its pointer at the
// same place there.
constexpr DialogItem kItems[] = {
    {1, 2, "Note", kItemCheck, 0, 1, nullptr},
    {1, 13, "KeyAft", kItemCheck, 0, 1, nullptr},
    {1, 26, "Control", kItemCheck, 0, 1, nullptr},
    {1, 40, "Patch", kItemCheck, 0, 1, nullptr},
    {1, 51, "Z:ChnAft", kItemCheck, 0, 1, nullptr},
    {1, 65, "Wheel", kItemCheck, 0, 1, nullptr},
    VALUE(3, 1, "Note Key", kItemPitch, 0, kPitchMax),
    VALUE(5, 1, "Note Vel", kItemSigned, 0, 127),
    VALUE(7, 1, "Note Dur", kItemUnsigned, 0, 65535),
    VALUE(9, 1, "Aft  Key", kItemPitch, 0, kPitchMax),
    VALUE(11, 1, "Aft  Val", kItemSigned, 0, 127),
    VALUE(3, 40, "Ctl  Num", kItemSigned, 0, 127),
    VALUE(5, 40, "Ctl  Val", kItemSigned, 0, 127),
    VALUE(7, 40, "Pat  Num", kItemSigned, 0, 127),
    VALUE(9, 40, "ChA  Amt", kItemSigned, 0, 127),
    VALUE(11, 40, "Whl  Val", kItemSigned, -8192, 8191),
    // A row apart from the values, whose boxes lie at other columns.
    {14, 1, "Y:Chan", kItemSigned, 1, 16, nullptr},
    {14, 15, "-", kItemSigned, 1, 16, nullptr},
    {14, 27, "Beat", kItemSigned, 1, 99, nullptr},
    {14, 39, "-", kItemSigned, 1, 99, nullptr},
    {14, 51, "Tick", kItemSigned, 0, 1919, nullptr},
    {14, 63, "-", kItemSigned, 0, 1919, nullptr},
    {0, 0, "", kItemButtons, 1, 0, gReset},
};
#undef VALUE

constexpr Dialog kFilterDialog{"Event Filter", 22, 79, uint16_t(sizeof kItems / sizeof kItems[0]), kItems};

// The run, with the value types checked against the table when the program
// is compiled (the title differs from use to use).
template <class... P>
int RunFilterDialog(const char* title, P*... values) {
    // Checks only the types. Two int16_t pointers exchanged in the call still compile and would
    // tie fields to the wrong criteria.
    static_assert(DialogValuesFit<P...>(kFilterDialog), "the values do not fit the filter dialog");
    // The table is constant, so the title is set in a copy.
    Dialog d = kFilterDialog;
    d.title = title;
    return DialogRunWithButtons(d, ResetButton, values...);
}

}  // namespace

// Edits a converted copy: ToShown fills it, the dialog and its Reset button change it, and
// FromShown writes it back only after Okay. A null or empty prompt gives the standard title.
bool FilterDialog(FilterRecord& f, const char* prompt) {
    Shown s;
    ToShown(f, s);
    gShown = &s;
    int16_t* n = s.invert;
    int16_t* lo = s.min;
    int16_t* hi = s.max;
    int16_t* k = s.kind;
    int r = RunFilterDialog(prompt && prompt[0] ? prompt : kFilterDialog.title,  //
                            &k[0], &k[1], &k[2], &k[3], &k[4], &k[5],            // the kinds
                            &n[0], &lo[0], &hi[0], &n[1], &lo[1], &hi[1], &n[2], &s.durMin, &s.durMax,  // Note
                            &n[3], &lo[3], &hi[3], &n[4], &lo[4], &hi[4],                              // KeyAft
                            &n[5], &lo[5], &hi[5], &n[6], &lo[6], &hi[6],                              // Control
                            &n[7], &lo[7], &hi[7], &n[8], &lo[8], &hi[8], &n[9], &lo[9], &hi[9],       // the rest
                            &lo[10], &hi[10], &lo[11], &hi[11], &lo[12], &hi[12]);
    // The values are a local of this function, so the pointer is cleared before either return;
    // otherwise it would be left pointing at a dead object.
    gShown = nullptr;
    if (r != kDialogOkay) return false;
    FromShown(s, f);
    return true;
}
