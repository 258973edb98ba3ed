// The "Tempo Map" window (see utempo.h).
#include "edit/utempo.h"

#include <cstdio>
#include <vector>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/tempo.h"
#include "edit/editlink.h"
#include "edit/listwin.h"
#include "realtime/markers.h"
#include "screen/dialog.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/screen.h"

namespace {

// Edits the song's tempo map, with tempos held in hundredths, through operations that take plain
// arguments and a list window that drives them. Key dispatches a keystroke to a helper, which
// usually runs a dialog and passes the result to an operation such as TempoFill or TempoCopy. Fill
// and copy count the resulting entries before they remove anything, so a refusal for size leaves
// the map as it was. Operations finish with Changed and return the index of the row to show, or -1
// when refused. The window helpers share gWin.
constexpr const char* kModule = "utempo";
const char* const kReenter = "Please re-enter";
const char* const kNoMemory = "Not enough memory";

// What follows every change of the map.
void Changed() {
    SendTempoAt(gTempoMap, gSong.now, false);
    gStatusDirty |= StatusItems::Tempo;
    MarkSongModified();
}

// Takes 32 bits so that a nudged value is tested before it is narrowed to 16 bits; a negative
// result would otherwise wrap to a large tempo.
bool InRange(int32_t tempo) { return tempo >= kMinTempo && tempo <= kMaxTempo; }

// Removes the entries whose ticks lie in first..last (never entry 0).
void RemoveBetween(uint32_t first, uint32_t last) {
    // Working from the last entry down keeps a delete from shifting the indexes still to be
    // visited.
    for (int i = gTempoMap.count - 1; i >= 1; --i) {
        uint32_t t = TempoEntries(gTempoMap)[i].tick;
        if (t >= first && t <= last) DeleteTempo(gTempoMap, i);
    }
}

// Skips entry 0 just as RemoveBetween does, so the number is exactly what a removal over the same
// ticks would take out. The size checks depend on the two agreeing.
int CountBetween(uint32_t first, uint32_t last) {
    int n = 0;
    const TempoEntry* e = TempoEntries(gTempoMap);
    for (int i = 1; i < gTempoMap.count; ++i)
        if (e[i].tick >= first && e[i].tick <= last) ++n;
    return n;
}

// The lookup gives the entry in force, which may begin earlier, so its tick has to be compared.
bool HasEntryAt(uint32_t tick) { return TempoEntries(gTempoMap)[TempoIndexAtTick(gTempoMap, tick)].tick == tick; }

}  // namespace

bool TempoNudge(int index, int delta) {
    if (index < 0 || index >= gTempoMap.count) return false;
    const TempoEntry& e = TempoEntries(gTempoMap)[index];
    // Hundredths: 12000 is 120.00, and a delta of 100 makes it 121.00.
    int32_t t = int32_t(e.tempo) + delta;
    if (!InRange(t)) return false;
    SetTempoAt(gTempoMap, e.tick, uint16_t(t), false);
    Changed();
    return true;
}

int TempoAddChange(uint32_t tick, uint16_t tempo) {
    if (!InsertTempo(gTempoMap, tick, tempo, false)) {
        ReportError(kNoMemory, "");
        return -1;
    }
    Changed();
    return TempoIndexAtTick(gTempoMap, tick);
}

bool TempoDeleteEntry(int index) {
    if (gTempoMap.count <= 1) {
        ReportError("Cannot delete.", "Must have at least one tempo entry.");
        return false;
    }
    if (!DeleteTempo(gTempoMap, index)) return false;
    Changed();
    return true;
}

// Replaces the tempos in from..thru with an even ramp from start to end and returns the index of
// the entry at `from`. Nothing changes until all the checks have passed.
int TempoFill(uint16_t start, uint16_t end, uint32_t from, uint32_t thru, uint16_t step) {
    if (thru < from) {
        ReportError("Thru time can't be less than From time", kReenter);
        return -1;
    }
    if (!InRange(start) || !InRange(end) || step == 0) return -1;
    int32_t span = int32_t(end) - int32_t(start);
    // Whole steps that fit in the difference: 10000 to 12000 by 300 gives 2000 / 300 = 6 steps,
    // hence seven entries.
    uint32_t n = uint32_t(span < 0 ? -span : span) / step;
    // No more steps than ticks, so no two entries share a tick: over 0..4 there are at most 4
    // steps, on ticks 0 to 4.
    if (n > thru - from) n = thru - from;
    // A difference smaller than one step is one step all the same: the fill
    // still ends at the ending tempo.
    bool single = from == thru || start == end;
    if (!single && n == 0) n = 1;
    uint32_t inserted = single ? 1 : n + 1;
    // Entries after `from` up to `thru` go away, and an entry at `from` itself is replaced rather
    // than added. With 5 entries, two of them after `from` in the range, one at `from`, and 7 to
    // insert, the total is 5 - 2 + 7 - 1 = 9.
    uint64_t total = uint64_t(gTempoMap.count) - uint64_t(CountBetween(from + 1, thru)) + inserted -
                     (HasEntryAt(from) ? 1 : 0);
    if (total > uint64_t(kMaxTempoEntries)) {
        char text[64];
        std::snprintf(text, sizeof text, "Total cannot exceed %d tempo changes", kMaxTempoEntries);
        ReportError(text, kReenter);
        return -1;
    }
    // The entry at `from` is left for InsertTempo to replace. The test also keeps an empty range,
    // from + 1 above thru, from being walked.
    if (from < thru) RemoveBetween(from + 1, thru);
    bool ok = true;
    if (single) {
        ok = InsertTempo(gTempoMap, from, end, false);
    } else {
        for (uint32_t i = 0; i <= n && ok; ++i) {
            // Divides the whole difference by n instead of adding `step`, so the last entry is
            // exactly the ending tempo. For 10000 to 12000 in 6 steps, i = 1 gives 10333 and i = 3
            // gives 11000. The actual step can thus be larger than the one asked for.
            int32_t tempo = int32_t(start) + int32_t(int64_t(i) * span / int64_t(n));
            // Spreads the entries evenly: over 960 ticks in 6 steps they are 160 apart. The
            // product is taken in 64 bits because it can pass 32 bits on long ranges.
            uint32_t tick = from + uint32_t(uint64_t(thru - from) * i / n);
            ok = InsertTempo(gTempoMap, tick, uint16_t(tempo), false);
        }
    }
    if (!ok) ReportError(kNoMemory, "");
    // Also runs when an insert failed, since the old entries are already gone.
    Changed();
    return TempoIndexAtTick(gTempoMap, from);
}

int TempoCopy(uint32_t from, uint32_t thru, uint32_t to, uint16_t repetitions) {
    if (thru < from || repetitions == 0) return -1;
    // 64 bits hold even the full tick range, whose length is one more than 32 bits can express.
    uint64_t length = uint64_t(thru) - from + 1;
    uint64_t spanEnd = uint64_t(to) + length * repetitions;  // one past the last tick
    // Source and copies may touch but not overlap: ticks 960..1919 copied once to 0 end at 960 and
    // pass, twice end at 1920 and are refused.
    if (to <= thru && spanEnd > from) {
        ReportError("Cannot copy material over itself", "");
        return -1;
    }
    // The last tick of the copies must still fit in 32 bits; the casts below rely on it.
    if (spanEnd - 1 > 0xFFFFFFFFu) {
        ReportError(kNoMemory, "");
        return -1;
    }
    // The changes in force over from..thru; the first is the one in force
    // at from, placed at from itself so that the copy stays in its span.
    struct Change {
        uint32_t offset;
        uint16_t tempo;
    };
    // Holds the values themselves, because removing and inserting entries changes the table that e
    // points into.
    std::vector<Change> source;
    const TempoEntry* e = TempoEntries(gTempoMap);
    int last = TempoIndexAtTick(gTempoMap, thru);
    for (int i = TempoIndexAtTick(gTempoMap, from); i <= last; ++i)
        source.push_back({e[i].tick > from ? e[i].tick - from : 0, e[i].tempo});
    // Takes off the entries the copies will overwrite and adds the source changes once per
    // repetition. 20 entries with 3 in the span, and 4 source changes copied twice, make 20 - 3 +
    // 8 = 25.
    uint64_t total = uint64_t(gTempoMap.count) - uint64_t(CountBetween(to, uint32_t(spanEnd - 1))) +
                     uint64_t(source.size()) * repetitions;
    if (total > uint64_t(kMaxTempoEntries)) {
        ReportError(kNoMemory, "");
        return -1;
    }
    RemoveBetween(to, uint32_t(spanEnd - 1));
    bool ok = true;
    for (uint32_t k = 0; k < repetitions && ok; ++k)
        for (const Change& c : source) {
            // With `to` 1920, length 960 and offset 480, the second copy puts its change at 1920 +
            // 960 + 480 = 3360.
            ok = InsertTempo(gTempoMap, uint32_t(to + k * length + c.offset), c.tempo, false);
            if (!ok) break;
        }
    if (!ok) ReportError(kNoMemory, "");
    Changed();
    return TempoIndexAtTick(gTempoMap, to);
}

// ---- the window ----

namespace {

constexpr DialogItem kAddItems[] = {
    {2, 2, "At Time:", kItemTime, 0, 0, nullptr},
    {5, 2, "Tempo:", kItemHundredths, kMinTempo, kMaxTempo, nullptr},
};
// Framed fields three rows apart, so that their boxes do not meet.
constexpr Dialog kAddDialog = {"Add new change", 12, 40, 2, kAddItems};

constexpr DialogItem kChangeItems[] = {
    {2, 2, "Tempo:", kItemHundredths, kMinTempo, kMaxTempo, nullptr},
};
constexpr Dialog kChangeDialog = {"Enter new tempo:", 9, 30, 1, kChangeItems};

// The items stand in the order of the variables Fill passes to DialogRun, and the two must change
// together. The step is in hundredths too, so 1..1000 means 0.01 to 10.00.
constexpr DialogItem kFillItems[] = {
    {2, 2, "Starting tempo:", kItemHundredths, kMinTempo, kMaxTempo, nullptr},
    {5, 2, "Ending tempo:", kItemHundredths, kMinTempo, kMaxTempo, nullptr},
    {8, 2, "From time:", kItemTime, 0, 0, nullptr},
    {11, 2, "Thru time:", kItemTime, 0, 0, nullptr},
    {14, 2, "Step amount:", kItemHundredths, 1, 1000, nullptr},
};
constexpr Dialog kFillDialog = {"Tempo fill", 21, 44, 5, kFillItems};

constexpr DialogItem kCopyItems[] = {
    {2, 2, "From:", kItemTime, 0, 0, nullptr},
    {5, 2, "Thru:", kItemTime, 0, 0, nullptr},
    {8, 2, "To:", kItemTime, 0, 0, nullptr},
    {11, 2, "Repetitions:", kItemUnsigned, 1, 1000, nullptr},
};
constexpr Dialog kCopyDialog = {"Copy tempo changes", 17, 44, 4, kCopyItems};

constexpr int kButtonCount = 7;
// The number after a label is the position of its key letter: 3 in Copy is y, which leaves C for
// Change, and 1 in Exit is x.
Button gButtons[kButtonCount] = {
    {"Add", 0, 0, 0, 0, nullptr, 0, 0, 0},    {"Delete", 0, 0, 0, 0, nullptr, 0, 0, 0},
    {"Change", 0, 0, 0, 0, nullptr, 0, 0, 0}, {"Fill", 0, 0, 0, 0, nullptr, 0, 0, 0},
    {"Goto", 0, 0, 0, 0, nullptr, 0, 0, 0},   {"Copy", 3, 0, 0, 0, nullptr, 0, 0, 0},
    {"Exit", 1, 0, 0, 0, nullptr, 0, 0, 0},
};

ListWindow gWin;

void DrawRows(uint16_t current, uint16_t first, int n, int firstRow, Window* w) {
    const TempoEntry* e = TempoEntries(gTempoMap);
    for (int k = 0; k < n; ++k) {
        int i = first + k;
        if (i >= gTempoMap.count) break;
        TempoEntry x = e[i];
        char text[48];
        // The remainder is padded to two digits, so 12005 reads 120.05 and not 120.5.
        std::snprintf(text, sizeof text, "%-15s %3d.%02d", FormatTime(gTempoMap, gMeterMap, x.tick), x.tempo / 100,
                      x.tempo % 100);
        // Rows whose tick lies in From..Thru, both ends included, are drawn as marked.
        bool marked = x.tick >= gSong.from && x.tick <= gSong.thru;
        ListDrawRow(w, firstRow + k, gWin.list.width, text, i == current, marked);
    }
}

int Current() { return gWin.list.current; }

void Show(int current) { ListWindowShow(&gWin, gTempoMap.count, current); }

void Nudge(int delta) {
    if (!TempoNudge(Current(), delta)) {
        ScreenBell();
        return;
    }
    // A nudge changes neither the number of entries nor their order, so redrawing the one row is
    // enough.
    PickListRedrawItem(uint16_t(Current()), &gWin.list);
}

void Add() {
    TempoEntry e = TempoEntries(gTempoMap)[Current()];
    uint32_t tick = e.tick;
    int16_t tempo = int16_t(e.tempo);
    if (DialogRun<kAddDialog>(&tick, &tempo) != kDialogOkay) return;
    Show(TempoAddChange(tick, uint16_t(tempo)));
}

void Delete() {
    if (TempoDeleteEntry(Current())) Show(Current());
}

void Change() {
    int16_t tempo = int16_t(TempoEntries(gTempoMap)[Current()].tempo);
    if (DialogRun<kChangeDialog>(&tempo) != kDialogOkay) return;
    SetTempoNow(uint16_t(tempo));
    MarkSongModified();
    Show(Current());
}

void Fill() {
    // The ending tempo starts equal to the starting one, so accepting the dialog unchanged puts a
    // single entry at From. The step starts at 1.00.
    int16_t start = int16_t(TempoEntries(gTempoMap)[Current()].tempo), end = start, step = 100;
    uint32_t from = gSong.from, thru = gSong.thru;
    for (;;) {
        if (DialogRun<kFillDialog>(&start, &end, &from, &thru, &step) != kDialogOkay) return;
        // A refusal gives -1 and brings the dialog back with the user's values still in it;
        // cancelling is the other way out.
        int at = TempoFill(uint16_t(start), uint16_t(end), from, thru, uint16_t(step));
        if (at >= 0) {
            Show(at);
            return;
        }
    }
}

void Copy() {
    uint32_t from = gSong.from, thru = gSong.thru, to = gSong.now;
    uint16_t repetitions = 1;
    if (DialogRun<kCopyDialog>(&from, &thru, &to, &repetitions) != kDialogOkay) return;
    int at = TempoCopy(from, thru, to, repetitions);
    if (at >= 0) Show(at);
}

void GotoTime() {
    uint32_t t;
    if (MapWindowGoto(&t)) Show(TempoIndexAtTick(gTempoMap, t));
}

void Markers(bool from) {
    if (from)
        SetFrom(gSong.now);
    else
        SetThru(gSong.now);
    EditMarkersMoved();
    // Moving a marker can change the marking of many rows, so the whole list is redrawn.
    PickListRedraw(&gWin.list);
}

// One key of the window; false when it closes.
bool Key(int key) {
    // Letters are folded to upper case, so one case label serves both forms.
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    switch (key) {
    case 0: return true;
    // The pairs nudge by growing amounts: braces 0.01, parentheses 0.10, minus and plus 1.00,
    // square brackets 10.00.
    case '{': Nudge(-1); return true;
    case '}': Nudge(1); return true;
    case '(': Nudge(-10); return true;
    case ')': Nudge(10); return true;
    case '-':
    case kKeyGreyMinus: Nudge(-100); return true;
    case '+':
    case kKeyGreyPlus: Nudge(100); return true;
    case '[': Nudge(-1000); return true;
    case ']': Nudge(1000); return true;
    case 'A':
    case kKeyIns: Add(); return true;
    case 'D':
    case kKeyDel: Delete(); return true;
    case 'C': Change(); return true;
    case 'F': Fill(); return true;
    case 'G': GotoTime(); return true;
    case 'Y': Copy(); return true;
    // Eight past F1 is F9, which sets From to Now; the next key, F10, sets Thru.
    case kKeyF1 + 8: Markers(true); return true;
    case kKeyF1 + 9: Markers(false); return true;
    case kKeyEnter:
    case kKeyEsc:
    case 'X': return false;
    case -1: return true;
    default: ScreenBell(); return true;
    }
}

}  // namespace

void TempoMapWindow() {
    char header[32];
    // The 15 columns match the time column that DrawRows prints, so the heading stands over the
    // tempos.
    std::snprintf(header, sizeof header, "%-15s Tempo", "Time");
    ListWindowShape shape = MapWindowShape("Tempo Map", header, gButtons, kButtonCount);
    // Opens on the tempo in force at Now.
    uint16_t current = uint16_t(TempoIndexAtTick(gTempoMap, gSong.now));
    if (!ListWindowOpen(&gWin, shape, gTempoMap.count, current, DrawRows, gButtons, kButtonCount)) {
        InternalError("Out of window memory", kModule, __LINE__);
        return;
    }
    HelpPushTopic("TEMPO MAP");
    // The body is empty because Key carries out the command; it returns false to close the window.
    while (Key(ListWindowNextKey(&gWin))) {
    }
    HelpPopTopic();
    ListWindowClose(&gWin);
    EditSongChanged();
}
