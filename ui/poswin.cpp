// The position window and the marker, GoTo, punch and auto-shuttle
// commands (see poswin.h).
#include "ui/poswin.h"

#include <cstdio>
#include <cstring>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/stream.h"
#include "core/tempo.h"
#include "realtime/markers.h"
#include "realtime/transport.h"
#include "screen/dialog.h"
#include "screen/event.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "screen/scrollbar.h"
#include "ui/mainwin.h"
#include "ui/status.h"


namespace {

constexpr uint8_t kTriangleLeft = 17, kTriangleRight = 16;

// The time fields of row 0: first column and width (the text is padded to
// the width, so a shorter text clears a longer one).
struct Field {
    int col, width;
};
enum { kFrom, kNowMbt, kNowSmpte, kThru, kFields };
// From fills columns 5 to 16, Now 25 to 36 and 42 to 55, Thru 56 to 67. The labels at 17, 37 and
// 68 lie between them, so redrawing a field never damages a label.
constexpr Field kField[kFields] = {{5, 12}, {25, 12}, {42, 14}, {56, 12}};
constexpr int kSliderLeft = 1, kSliderRight = 77;  // 80 − 3 cells

// Each entry must hold the widest field, 14 characters, and the closing zero. DrawField copies
// whole buffers, so its own must have the same size.
char gDrawn[kFields][20];  // the texts last drawn; "" forces a redraw
ScrollBar gSlider;
// False while there is no slider; drawing, mouse handling and deletion all test it before they
// touch gSlider.
bool gHasSlider = false;

const ColorSet& Colors() { return gColorSets[kPosWin]; }

// Limits a time to kTimeMask, the largest value the markers and Now are given here.
uint32_t Held(uint32_t t) { return t > kTimeMask ? kTimeMask : t; }

void DrawLabels(Window* w) {
    WinSetColors(Colors().hot, Colors().bg, w);
    WinMoveCursor(w, 0, 17);
    WinPutRaw(w, kTriangleLeft);
    WinPutRawString(w, "From");
    WinMoveCursor(w, 0, 37);
    WinPutRaw(w, kTriangleLeft);
    WinPutRawString(w, "Now");
    WinPutRaw(w, kTriangleRight);
    WinMoveCursor(w, 0, 68);
    WinPutRaw(w, kTriangleLeft);
    WinPutRawString(w, "Thru");
    WinSetColors(Colors().normal, Colors().bg, w);
}

// True when the field's text changed and was written.
bool DrawField(Window* w, int f, const char* text) {
    char padded[20];
    // Pads a short text and cuts a long one to exactly the field's width.
    std::snprintf(padded, sizeof padded, "%-*.*s", kField[f].width, kField[f].width, text);
    // The padded text is never empty, so an entry emptied by PosWinInvalidate always differs and
    // is drawn.
    if (std::strcmp(padded, gDrawn[f]) == 0) return false;
    std::memcpy(gDrawn[f], padded, sizeof padded);
    WinSetColors(Colors().normal, Colors().bg, w);
    WinMoveCursor(w, 0, kField[f].col);
    WinPutRawString(w, padded);
    return true;
}

// The slider's range is in ticks and never below 2, even for an empty song.
uint32_t SliderTotal() { return gSong.endTime < 2 ? 2 : gSong.endTime; }

bool DoubleClicked(int kind) {
    // A right click never counts as double, and returns before the double-click state is touched.
    if (kind != kEventLeftDown) return false;
    MouseDoubleClick(0, true);
    return MouseDoubleClick(0, false) != 0;
}

void FromTo(uint32_t t) {
    SetFrom(Held(t));
    PosWinRedraw();
}

void ThruTo(uint32_t t) {
    SetThru(Held(t));
    PosWinRedraw();
}

// Returns true once a click has hit the slider, even if nothing moved. Most parts act through
// Goto, which redraws this window itself, so the default case is the one that must ask for a
// redraw.
bool SliderMouse(int kind) {
    if (!gHasSlider || kind != kEventLeftDown || !ScrollBarHit(&gSlider)) return false;
    switch (ScrollBarMouse(&gSlider)) {
    case kBarLineUp: Goto(PrevBeat(gMeterMap, gSong.now)); break;
    case kBarLineDown: Goto(NextBeat(gMeterMap, gSong.now)); break;
    case kBarPageUp: CmdPrevMeasure(); break;
    case kBarPageDown: CmdNextMeasure(); break;
    case kBarStart: Goto(0); break;
    case kBarEnd: CmdGotoEnd(); break;
    // The slider's value needs no scaling: its total is the end time and its value is Now, both in
    // ticks.
    case kBarDragged: Goto(gSlider.value); break;
    default: PosWinRedraw(); break;
    }
    return true;
}

// A click counts over 12 columns from the field's start whatever its drawn width, so the SMPTE
// field answers on columns 42 to 53.
bool InField(int col, int f) { return col >= kField[f].col && col < kField[f].col + 12; }

// DialogRun gets one variable for each item in this order; an item moved here must be moved in
// CmdPunchValues too.
constexpr DialogItem kPunchItems[] = {
    {2, 2, "Enabled", kItemCheck, 0, 1, nullptr},
    {4, 2, "In time:", kItemTime, 0, 0, nullptr},
    // A row apart from "In time:": their boxes start a column apart and
    // would be drawn over each other on adjacent rows.
    {7, 2, "Out time:", kItemTime, 0, 0, nullptr},
};
constexpr Dialog kPunchDialog = {"Punch-In settings", 13, 30, 3, kPunchItems};

// Each check box is followed by its time, and CmdAutoShuttle passes its variables in the same
// order.
constexpr DialogItem kShuttleItems[] = {
    {2, 2, "Rewind", kItemCheck, 0, 1, nullptr},   {2, 16, "X:Time ", kItemTime, 0, 0, nullptr},
    {4, 2, "Stop", kItemCheck, 0, 1, nullptr},     {4, 16, "Y:Time ", kItemTime, 0, 0, nullptr},
    {6, 2, "Z:Restart", kItemCheck, 0, 1, nullptr},
};
constexpr Dialog kShuttleDialog = {"Auto-shuttle settings", 12, 40, 5, kShuttleItems};

}  // namespace

bool PosWinCreate() {
    Window* w = PosWindow();
    if (!w) return false;
    w->flags = uint8_t((w->flags & ~kWinScroll) | kWinKeepCursor);
    WinSetColors(Colors().normal, Colors().bg, w);
    WinClear(w);
    // The labels are drawn here and not in PosWinRedraw, so they must follow the clearing of the
    // window.
    DrawLabels(w);
    gSlider = ScrollBar{};
    gSlider.total = SliderTotal();
    gSlider.lineStep = 1;
    gSlider.pageStep = 1;
    gHasSlider = ScrollBarCreate(1, kSliderLeft, 1, Colors().normal, Colors().bg, kSliderRight, &gSlider, w) != 0;
    // The window has just been cleared, so the remembered texts no longer match it. Without this,
    // fields with unchanged times would stay blank.
    PosWinInvalidate();
    PosWinRedraw();
    // False can also mean that the window is there without its slider; the time fields are drawn
    // and work all the same.
    return gHasSlider;
}

void PosWinDelete() {
    if (gHasSlider) ScrollBarDelete(&gSlider);
    // Makes a second call harmless and keeps later redraws away from the deleted slider.
    gHasSlider = false;
}

void PosWinInvalidate() {
    for (auto& d : gDrawn) d[0] = 0;
}

void PosWinRedraw() {
    Window* w = PosWindow();
    if (!w) return;
    bool changed = DrawField(w, kFrom, FormatTime(gTempoMap, gMeterMap, gSong.from));
    // The |= form calls DrawField each time. A short-circuit || would skip the remaining fields
    // after the first change.
    changed |= DrawField(w, kNowMbt, FormatMbt(gTempoMap, gMeterMap, gSong.now));
    // The first character of the SMPTE text is left out.
    changed |= DrawField(w, kNowSmpte, FormatSmpte(gTempoMap, gMeterMap, gSong.now) + 1);
    changed |= DrawField(w, kThru, FormatTime(gTempoMap, gMeterMap, gSong.thru));
    if (gHasSlider && (gSlider.total != SliderTotal() || gSlider.value != gSong.now)) {
        // The new total goes in before ScrollBarSet, so that Now is placed on the right scale.
        gSlider.total = SliderTotal();
        ScrollBarSet(gSong.now, &gSlider);
    }
    if (changed) WinRefresh(w);
}

// Returns true when the click was used. The From and Thru markers can be set while playing, but
// whatever moves Now needs an idle transport.
bool PosWinMouse() {
    Window* w = PosWindow();
    int kind = EventKind();
    if (!w || (kind != kEventLeftDown && kind != kEventRightDown)) return false;
    int row = MouseWinRow(false, w), col = MouseWinCol(false, w);
    if (row < 0 || col < 0) return false;
    if (row == 1) return Idle() && SliderMouse(kind);
    if (InField(col, kFrom)) {
        // A single click with either button sets From to Now; a left double click sets it to the
        // song's start.
        FromTo(DoubleClicked(kind) ? 0 : gSong.now);
        return true;
    }
    if (InField(col, kThru)) {
        if (DoubleClicked(kind)) {
            CmdThruEnd();
        } else {
            ThruTo(gSong.now);
        }
        return true;
    }
    if (InField(col, kNowMbt) || InField(col, kNowSmpte)) {
        if (!Idle()) return false;
        // The right button goes to Thru. With the left, a double click asks for a time and a
        // single one goes to From, so the double click must be tested before the plain case.
        if (kind == kEventRightDown)
            Goto(gSong.thru);
        else if (DoubleClicked(kind))
            CmdGotoTime();
        else
            Goto(gSong.from);
        return true;
    }
    return false;
}

// Moves Now without redrawing the view or the status line, which Goto adds. The position is stored
// first because the meter and tempo sent next are looked up at gSong.now.
void SetNow(uint32_t t) {
    SetSongNow(Held(t));
    gPositionChanged = true;
    SendMeterAt(gMeterMap, gSong.now, false);
    SendTempoAt(gTempoMap, gSong.now, false);
    PosWinRedraw();
}

void Goto(uint32_t t) {
    SetNow(t);
    ViewRedraw();
    // Tempo and meter may differ at the new place, so both are shown again.
    StatusRedraw(StatusItems::Tempo | StatusItems::Meter);
}

uint32_t NextMeasureTarget(uint32_t t) {
    uint32_t last = MeasureEnd(gMeterMap, t);
    // From inside a measure the target is that measure's end. If t is already there, the end of
    // the next measure is taken; otherwise repeated commands would stay on the same tick.
    return t == last ? MeasureEnd(gMeterMap, NextMeasure(gMeterMap, t)) : last;
}

void CmdFromValue() {
    uint32_t t = gSong.from;
    // The dialog works on a copy, so leaving it without Okay keeps the marker.
    if (AskTime(&t, "Enter value for From marker:") == kDialogOkay) FromTo(t);
}

void CmdThruValue() {
    uint32_t t = gSong.thru;
    if (AskTime(&t, "Enter value for Thru marker:") == kDialogOkay) ThruTo(t);
}

void CmdFromNow() { FromTo(gSong.now); }
void CmdThruNow() { ThruTo(gSong.now); }
void CmdFromStart() { FromTo(0); }
// The end is computed anew here and not read from gSong.endTime.
void CmdThruEnd() { ThruTo(ComputeEndTime()); }

void CmdGotoTime() {
    uint32_t t = gSong.now;
    if (AskTime(&t, "Goto time:") == kDialogOkay) Goto(t);
}

void CmdGotoFrom() { Goto(gSong.from); }
void CmdGotoThru() { Goto(gSong.thru); }
void CmdGotoBeginning() { Goto(0); }
void CmdGotoEnd() { Goto(ComputeEndTime()); }
void CmdPrevMeasure() { Goto(PrevMeasure(gMeterMap, gSong.now)); }
void CmdNextMeasure() { Goto(NextMeasureTarget(gSong.now)); }

// Edits copies and stores them together at the end, so a cancel at any point leaves gPunch as it
// was. After a refused entry the dialog opens again with the values just typed.
void CmdPunchValues() {
    int16_t enabled = gPunch.enabled ? 1 : 0;
    uint32_t in = gPunch.in, out = gPunch.out;
    for (;;) {
        if (DialogRun<kPunchDialog>(&enabled, &in, &out) != kDialogOkay) return;
        in = Held(in);
        // Limited before the comparison: two times beyond the limit become equal and are refused
        // if punch-in is enabled.
        out = Held(out);
        // The order matters only when punch-in is enabled. With it off, even In = Out is stored.
        if (!enabled || in < out) break;
        ReportError("Punch-in time must be less than Punch-out time", "");
    }
    gPunch = PunchSettings{enabled != 0, in, out};
    MarkSongModified();
    StatusRedraw(StatusItems::Punch | StatusItems::Changed);
}

void CmdAutoShuttle() {
    int16_t rewind = (gSong.flags & kShuttleRewinds) ? 1 : 0, stop = (gSong.flags & kShuttleStops) ? 1 : 0,
            restart = (gSong.flags & kShuttleRestarts) ? 1 : 0;
    uint32_t x = gSong.shuttleRewind, y = gSong.shuttleStop;
    for (;;) {
        if (DialogRun<kShuttleDialog>(&rewind, &x, &stop, &y, &restart) != kDialogOkay) return;
        x = Held(x);
        y = Held(y);
        // Checked even with all three boxes off, unlike the punch times, so X = 0 with Y = 0 is
        // refused.
        if (x < y) break;
        ReportError("Rewind time must be less than Stop time", "");
    }
    // Nothing in the song changes before this point, so every cancel above leaves flags and times
    // alone.
    SetShuttle(kShuttleRewinds, rewind != 0);
    SetShuttle(kShuttleStops, stop != 0);
    SetShuttle(kShuttleRestarts, restart != 0);
    SetShuttleTimes(x, y);
    MarkSongModified();
    StatusRedraw(StatusItems::Shuttle | StatusItems::Changed);
}
