// The Edit menu's dialogs (see editmenu.h).
//
// Every dialog value except the times is kept from one use of a command to
// the next; From and Thru start at the markers (Paste's start at Now) each
// time a dialog opens.  A range whose Thru lies before its From is
// reported and the dialog shown again.
#include "ui/editmenu.h"

#include "core/song.h"
#include "core/statusbits.h"
#include "core/timebase.h"
#include "core/undo.h"
#include "edit/clipboard.h"
#include "edit/clipcmd.h"
#include "edit/filter.h"
#include "edit/search.h"
#include "edit/transform.h"
#include "core/report.h"
#include "screen/dialog.h"
#include "screen/message.h"
#include "ui/poswin.h"
#include "ui/mainwin.h"

namespace {

// Shows the dialog until it is cancelled (false) or confirmed with From
// not after Thru.
template <const Dialog& D, class... P>
bool AskRange(uint32_t* from, uint32_t* thru, P*... values) {
    *from = gSong.from;
    *thru = gSong.thru;
    // The markers are loaded once, before the loop, so after a bad range the user finds the times
    // as typed. The caller must also pass from and thru among the values, at the places of the
    // dialog's time items; otherwise the dialog could not change the times tested here.
    for (;;) {
        if (DialogRun<D>(values...) != kDialogOkay) return false;
        // Equal times pass, so a range may start and end on the same tick.
        if (*thru >= *from) return true;
        ReportError("Thru time can't be less than From time", "Please re-enter");
    }
}

// With use false no dialog appears and the answer is true, so callers treat "no filter" and
// "filter confirmed" alike. The commands that come through here share gEditFilter, so criteria
// entered for one are there for the next.
bool AskFilter(bool use, const char* prompt) { return !use || FilterDialog(gEditFilter, prompt); }

void Busy(bool on) { PleaseWait(on); }

// After every command: the view, and the status window's event counts
// (Main, Scrap).
void Redraw() {
    // Or-ed in, so that other items already waiting to be redrawn stay marked.
    gStatusDirty |= StatusItems::Counts;
    ViewRedraw();
}

// The filter where asked for, then the command under the busy indicator,
// then the redraw.
template <class F>
void Apply(TransformRange& r, bool filter, const char* prompt, F run) {
    // A cancelled filter leaves before the busy indicator is shown and before run is called, so
    // the song is untouched.
    if (!AskFilter(filter, prompt)) return;
    // Must be set before run: the callers' lambdas hold r by reference and hand it to the edit
    // function.
    r.useFilter = filter;
    Busy(true);
    run();
    Busy(false);
    Redraw();
}

// ---- Cut and Copy ----

constexpr DialogItem kCutItems[] = {
    {1, 3, "Edge kind\0Jagged\0Sharp\0", kItemRadio, 0, 1, nullptr},
    // Its frame ends a column inside the dialog's.
    {1, 23, "Hole\0Leave hole\0Delete hole\0Use event filter...\0", kItemRadio, 0, 2, nullptr},
    {6, 3, "From:", kItemTime, 0, 0, nullptr},
    {8, 3, "Thru:", kItemTime, 0, 0, nullptr},
};
// The 4 is the number of items and must follow the table. In a radio item the first string is the
// caption and the upper limit is the index of the last choice, so three choices go with 0 to 2.
constexpr Dialog kCut{"Cut", 14, 50, 4, kCutItems};

constexpr DialogItem kCopyItems[] = {
    {1, 3, "Edge kind\0Jagged\0Sharp\0", kItemRadio, 0, 1, nullptr},
    {2, 24, "Use event filter...", kItemCheck, 0, 1, nullptr},
    {6, 3, "From:", kItemTime, 0, 0, nullptr},
    {8, 3, "Thru:", kItemTime, 0, 0, nullptr},
};
constexpr Dialog kCopy{"Copy", 14, 50, 4, kCopyItems};

void Cut() {
    // The radio's index is used directly as the hole kind, so the order of the choices in
    // kCutItems must agree with the kHole constants.
    static int16_t edge = 0, hole = kLeaveHole;
    uint32_t from, thru;
    if (!AskRange<kCut>(&from, &thru, &edge, &hole, &from, &thru)) return;
    // The filter is a third kind of hole here and not a separate check box, so CutEvents learns of
    // it from hole alone.
    if (!AskFilter(hole == kHoleFilter, "Please enter cut criteria...")) return;
    Busy(true);
    CutEvents(from, thru, hole, edge == 1);
    Busy(false);
    Redraw();
}

void Copy() {
    static int16_t edge = 0, filter = 0;
    uint32_t from, thru;
    if (!AskRange<kCopy>(&from, &thru, &edge, &filter, &from, &thru)) return;
    if (!AskFilter(filter, "Please enter copy criteria...")) return;
    Busy(true);
    // Unlike Cut, the filter choice travels as its own flag beside the edge kind.
    CopyEvents(from, thru, edge == 1, filter);
    Busy(false);
    Redraw();
}

// ---- Paste ----

constexpr DialogItem kPasteItems[] = {
    {2, 3, "Repetitions:", kItemSigned, 1, 32767, nullptr},
    {4, 3,
     "Hole kind\0Selected track(s)\0All tracks\0None: merge with existing events\0Replace existing events\0",
     kItemRadio, 0, 3, nullptr},
    {10, 3, "Align repetitions on measures", kItemCheck, 0, 1, nullptr},
    {12, 3, "Starting at time:", kItemTime, 0, 0, nullptr},
};
constexpr Dialog kPaste{"Paste", 18, 50, 4, kPasteItems};
// Shares the item table with kPaste; only the title differs.
constexpr Dialog kPasteOne{"Paste to one track", 18, 50, 4, kPasteItems};

struct PasteValues {
    int16_t repetitions = 1, hole = kHoleMerge, align = 1;
};

void Paste(bool oneTrack, const char* label) {
    // Two sets of remembered values, so a change made in "Paste to one track" does not show up in
    // the plain Paste dialog.
    static PasteValues all, one;
    PasteValues& v = oneTrack ? one : all;
    // A negative result ends the command before any dialog is shown.
    if (oneTrack && SingleTrack() < 0) return;
    uint32_t start = gSong.now;
    // The dialog is a template argument and so must be a compile-time constant, which is why the
    // whole call is repeated and not just the dialog chosen.
    int r = oneTrack ? DialogRun<kPasteOne>(&v.repetitions, &v.hole, &v.align, &start)
                     : DialogRun<kPaste>(&v.repetitions, &v.hole, &v.align, &start);
    if (r != kDialogOkay) return;
    Busy(true);
    PasteClipboard({start, v.repetitions, v.hole, v.align != 0, oneTrack, label});
    Busy(false);
    Redraw();
}

// ---- the transforms ----

constexpr DialogItem kQuantizeItems[] = {
    {1, 3,
     "Resolution:\0Whole\0Half\0Quarter\0" "4: Quarter (3)\0Eighth\0" "8: 8th (3)\0Sixteenth\0" "6: 16th (3)\0"
     "Thirty-second\0" "3: 32nd (3)\0Other...\0",
     kItemRadio, 0, 10, nullptr},
    {2, 26, "Starting times", kItemCheck, 0, 1, nullptr},
    {3, 26, "Durations", kItemCheck, 0, 1, nullptr},
    {5, 26, "Percent strength:", kItemSigned, 1, 100, nullptr},
    {7, 26, "Use event filter...", kItemCheck, 0, 1, nullptr},
    {10, 26, "From:", kItemTime, 0, 0, nullptr},
    {12, 26, "Thru:", kItemTime, 0, 0, nullptr},
};
// In the table above, a literal is split after \0 where the next text starts with a digit. Joined,
// "\04" would be read as one octal escape, and both the separator and the digit would be lost.
constexpr Dialog kQuantize{"Quantize", 19, 60, 7, kQuantizeItems};

void Quantize(const char* label) {
    // Indexes count from 0 after the caption: 8 is "Thirty-second" and 10 is "Other...". The tick
    // count typed for "Other..." is remembered apart from the choice, starting at 15.
    static int16_t res = 8, starts = 1, durs = 0, strength = 100, filter = 0, other = 15;
    TransformRange r{0, 0, false, label};
    if (!AskRange<kQuantize>(&r.from, &r.thru, &res, &starts, &durs, &strength, &filter, &r.from, &r.thru)) return;
    // With both boxes clear the command ends here; the dialog is not shown again, as it is for a
    // bad range.
    if (!starts && !durs) {
        ReportError("Nothing for me to do", "(Thanks for the break!)");
        return;
    }
    uint32_t ticks = QuantizeTicks(res, gTimebase);
    // "Other..." has no note length of its own, so the typed number replaces the ticks worked out
    // above. The lower limit of 1 keeps the resolution from being zero.
    if (res == 10) {
        if (!AskInteger(&other, "Enter resolution in ticks...", 1, 32767)) return;
        ticks = uint32_t(other);
    }
    Apply(r, filter, "Indicate which events to quantize", [&] { QuantizeEvents(r, ticks, starts, durs, strength); });
}

constexpr DialogItem kLengthItems[] = {
    {1, 3, "Starting times", kItemCheck, 0, 1, nullptr},
    {2, 3, "Durations (notes only)", kItemCheck, 0, 1, nullptr},
    {4, 3, "Percent of original value?", kItemSigned, 1, 32767, nullptr},
    {6, 3, "Use event filter...", kItemCheck, 0, 1, nullptr},
    {8, 3, "From:", kItemTime, 0, 0, nullptr},
    {10, 3, "Thru:", kItemTime, 0, 0, nullptr},
};
constexpr Dialog kLength{"Change event times", 15, 50, 6, kLengthItems};

void Length(const char* label) {
    static int16_t starts = 1, durs = 1, percent = 100, filter = 0;
    TransformRange r{0, 0, false, label};
    if (!AskRange<kLength>(&r.from, &r.thru, &starts, &durs, &percent, &filter, &r.from, &r.thru)) return;
    if (!starts && !durs) {
        ReportError("Nothing for me to do", "(Thanks for the break!)");
        return;
    }
    // The lambda runs inside Apply, while these locals still exist; it must not be stored for
    // later.
    Apply(r, filter, "Enter criteria for events to be changed", [&] { LengthEvents(r, starts, durs, percent); });
}

constexpr DialogItem kSlideItems[] = {
    {2, 3, "Amount:", kItemSigned, -32767, 32767, nullptr},
    {4, 3, "Units\0Measures\0Ticks\0", kItemRadio, 0, 1, nullptr},
    {8, 3, "Use event filter...", kItemCheck, 0, 1, nullptr},
    {10, 3, "From:", kItemTime, 0, 0, nullptr},
    {12, 3, "Thru:", kItemTime, 0, 0, nullptr},
};
constexpr Dialog kSlide{"Slide", 17, 50, 5, kSlideItems};

void Slide(const char* label) {
    static int16_t amount = 0, units = 0, filter = 0;
    TransformRange r{0, 0, false, label};
    if (!AskRange<kSlide>(&r.from, &r.thru, &amount, &units, &filter, &r.from, &r.thru)) return;
    // Time 0 is shown to the user as 1:1:0. Only a range starting there is refused; a later From
    // with a negative amount goes on to SlideEvents.
    if (r.from == 0 && amount < 0) {
        ReportError("From is 1:1:0", "No room to slide earlier");
        return;
    }
    // Choice 0 is Measures, so the last argument is true for measures and false for ticks.
    Apply(r, filter, "Indicate which events to slide", [&] { SlideEvents(r, amount, units == 0); });
}

constexpr DialogItem kRetroItems[] = {
    {1, 3, "Use event filter...", kItemCheck, 0, 1, nullptr},
    {3, 3, "From:", kItemTime, 0, 0, nullptr},
    {5, 3, "Thru:", kItemTime, 0, 0, nullptr},
};
constexpr Dialog kRetrograde{"Retrograde", 10, 44, 3, kRetroItems};

void Retrograde(const char* label) {
    static int16_t filter = 0;
    TransformRange r{0, 0, false, label};
    if (!AskRange<kRetrograde>(&r.from, &r.thru, &filter, &r.from, &r.thru)) return;
    Apply(r, filter, "Enter criteria for retrograded events", [&] { RetrogradeEvents(r); });
}

constexpr DialogItem kTransposeItems[] = {
    {2, 3, "Amount:", kItemSigned, -127, 127, nullptr},
    {4, 3, "Harmonic math", kItemCheck, 0, 1, nullptr},
    {5, 3, "Use event filter", kItemCheck, 0, 1, nullptr},
    {7, 3, "From:", kItemTime, 0, 0, nullptr},
    {9, 3, "Thru:", kItemTime, 0, 0, nullptr},
};
constexpr Dialog kTranspose{"Transpose note pitches", 14, 50, 5, kTransposeItems};

void Transpose(const char* label) {
    static int16_t amount = 0, harmonic = 0, filter = 0;
    TransformRange r{0, 0, false, label};
    if (!AskRange<kTranspose>(&r.from, &r.thru, &amount, &harmonic, &filter, &r.from, &r.thru)) return;
    // Nothing would move, so the command ends without asking for the filter or redrawing.
    if (amount == 0) return;
    Apply(r, filter, "Supply transposition criteria", [&] { TransposeEvents(r, amount, harmonic); });
}

constexpr DialogItem kVelocityItems[] = {
    {2, 3, "Starting velocity:", kItemSigned, 0, 127, nullptr},
    {4, 3, "Ending velocity:  ", kItemSigned, 0, 127, nullptr},
    {6, 3, "From time:", kItemTime, 0, 0, nullptr},
    {8, 3, "Thru time:", kItemTime, 0, 0, nullptr},
    {10, 3, "Use event filter...", kItemCheck, 0, 1, nullptr},
};
constexpr Dialog kVelocity{"Velocity scale", 15, 50, 5, kVelocityItems};

void Velocity(const char* label) {
    static int16_t first = 64, last = 64, filter = 0;
    TransformRange r{0, 0, false, label};
    // In this dialog the filter box comes after the times, so the arguments do too. The order must
    // follow kVelocityItems, as each value is matched to its item by position.
    if (!AskRange<kVelocity>(&r.from, &r.thru, &first, &last, &r.from, &r.thru, &filter)) return;
    Apply(r, filter, "Scale velocities for which note events", [&] { VelocityScaleEvents(r, first, last); });
}

constexpr DialogItem kFillItems[] = {
    {2, 3, "Controller # (or -1 for Pitch Wheel):", kItemSigned, -1, 127, nullptr},
    {4, 3, "MIDI channel:", kItemSigned, 1, 16, nullptr},
    {6, 3, "Starting value:", kItemSigned, -8192, 8191, nullptr},
    {8, 3, "Ending value:  ", kItemSigned, -8192, 8191, nullptr},
    {10, 3, "From time:", kItemTime, 0, 0, nullptr},
    {12, 3, "Thru time:", kItemTime, 0, 0, nullptr},
};
// The value items allow the whole pitch wheel range, -8192 to 8191, whichever controller is
// chosen; the tighter limit for the others is tested in Fill.
constexpr Dialog kFill{"Controller fill", 17, 56, 6, kFillItems};

void Fill(const char* label) {
    static int16_t controller = 0, channel = 1, first = 64, last = 64;
    TransformRange r{0, 0, false, label};
    // After refused values the dialog opens again with controller, channel and values as typed,
    // since they are static, but AskRange sets From and Thru back to the markers.
    for (;;) {
        if (!AskRange<kFill>(&r.from, &r.thru, &controller, &channel, &first, &last, &r.from, &r.thru)) return;
        if (ControllerValuesValid(controller, first, last)) break;
        ReportError("Valid controller values are 0..127", "Please re-enter");
    }
    // Done by hand and not through Apply, because this command has no filter; r.useFilter stays
    // false.
    Busy(true);
    ControllerFill(r, controller, channel, first, last);
    Busy(false);
    Redraw();
}

// ---- Interpolate ----

void Interpolate(const char* label) {
    // References to shared records, not copies: the search criteria are the same ones CmdSearch
    // edits and Find uses.
    FilterRecord& search = SearchRecord();
    FilterRecord& repl = ReplaceRecord();
    // Esc in the replacement box goes round to the search box again; only Esc in the search box
    // leaves the command.
    for (;;) {
        if (!FilterDialog(search, "Enter search criteria...then hit <Return> for replacement box.")) return;
        if (FilterDialog(repl, "Use range fields only for replacements...<Esc> returns to search box.")) break;
    }
    Busy(true);
    // No range is asked for, so the markers are used as they stand, without the From and Thru test
    // the other commands get from AskRange.
    InterpolateEvents(gSong.from, gSong.thru, search, repl, label);
    Busy(false);
    Redraw();
}

void Find(bool skipAtNow) {
    uint32_t t;
    // The search starts from Now. t has no value until a match is found, so it is read only after
    // this test.
    if (!FindMatch(SearchRecord(), gSong.now, skipAtNow, &t)) {
        ReportError("No matches found in selected tracks", "");
        return;
    }
    Goto(t);
}

void DoUndo() {
    Busy(true);
    UndoLast(gClipboard);
    Busy(false);
    Redraw();
}

}  // namespace

// The entry numbers are positions in the menu, so moving a menu line means changing its case here.
// Entries 1 and 6 have no case and do nothing. Undo, Copy and Cut take no label; the others pass
// it on with their edit.
void EditMenuCommand(int entry, const char* label) {
    switch (entry) {
    case 0: DoUndo(); break;
    case 2: Copy(); break;
    case 3: Cut(); break;
    case 4: Paste(false, label); break;
    case 5: Paste(true, label); break;
    case 7: Quantize(label); break;
    case 8: Interpolate(label); break;
    case 9: Length(label); break;
    case 10: Slide(label); break;
    case 11: Retrograde(label); break;
    case 12: Transpose(label); break;
    case 13: Velocity(label); break;
    case 14: Fill(label); break;
    default: break;
    }
}

void CmdSearch() {
    // Cancelling the criteria leaves Now where it was.
    if (FilterDialog(SearchRecord(), "Please enter search criteria...")) Find(false);
}

// Uses the criteria as last left, with no dialog. The true asks to pass over a match at Now, so
// that repeating the command moves on from the one just found.
void CmdSearchAgain() { Find(true); }
