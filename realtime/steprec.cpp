// Step recording (see steprec.h).
//
// A session keeps the event count at the last two moves of the position:
// the events between them are the ones "Delete" drops.  Any move backward
// or jump marks the take for sorting before it is merged, since the intake
// appends in arrival order.
//
// The window's controls answer the left button as their keys do.  Steps
// make no click: the host has no PC speaker, and the terminal bell is the
// error beep, so a step would sound like a refusal; the redrawn step time
// and pattern mark show each move.
#include "realtime/steprec.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "platform/keyboard.h"
#include "realtime/kernel.h"
#include "realtime/liverec.h"
#include "realtime/rtlink.h"
#include "realtime/settings.h"
#include "screen/controls.h"
#include "screen/dialog.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace {

StepState gStep;   // kept between uses of the command

constexpr const char* kModule = "steprec";
const char* const kValueNames[] = {"Whole",  "Half",  "Quarter", "4: Triplet Quarter", "Eighth", "8: Triplet Eighth",
                                   "Sixteenth", "6: Triplet Sixteenth", "Thirty-2nd", "3: Triplet Thirty-2nd"};
// Parts of a whole note, in the order of kValueNames. A whole note is four times the timebase, so
// at timebase 120 entry 3, a triplet quarter, is 480 / 6 = 80 ticks.
const uint32_t kDivisors[] = {1, 2, 4, 6, 8, 12, 16, 24, 32, 48};

// What belongs to one take and is reset by the next StepBegin, unlike gStep. The open flag guards
// Feed and tells StepEnd whether there is an intake to close.
struct Session {
    int track = 0;
    Stream take;
    int index = 0;            // pattern step
    // Both marks count events, not ticks. With 3 events played before the first move, that move
    // sets markPrev to 0 and markLast to 3; a second move with nothing new sets both to 3, and
    // Delete has nothing to drop.
    uint16_t markLast = 0;    // count at the last move
    uint16_t markPrev = 0;    // and at the move before it
    bool sort = false;        // moved backward or jumped
    bool open = false;
};
Session gS;

// Hands the intake the step's position and note length; whatever changes either must call this
// before the next event arrives.
void Feed() {
    if (gS.open) SetStepPosition(gStep.position, gStep.duration);
}

// The position changed: remember the count at this step and raise the end.
void Moved(uint32_t to, bool backOrJump) {
    if (backOrJump) gS.sort = true;
    gStep.position = to;
    // The old markLast must be saved before the current count replaces it.
    gS.markPrev = gS.markLast;
    gS.markLast = RecordCount();
    ExtendEndTime(to);
    Feed();
}

}  // namespace

void ResetStepState() {
    gStep = StepState{};
    gStep.stepChoice = 2;
    gStep.durChoice = kStepFollow;
    gStep.stepSize = 120;
    gStep.duration = 119;
    gStep.otherStep = 120;
    gStep.otherDur = 120;
    gStep.autoAdvance = true;
    std::memset(gStep.pattern, '!', kPatternMax);
    gStep.pattern[kPatternMax] = 0;
    gStep.patternLen = kPatternMax;
}

const StepState& StepSettings() { return gStep; }

void SetStepChoices(int stepChoice, int durChoice, bool dotted) {
    gStep.stepChoice = uint16_t(stepChoice);
    gStep.durChoice = uint16_t(durChoice);
    gStep.dotted = dotted;
}

void SetOtherStepValues(uint16_t step, uint16_t duration) {
    gStep.otherStep = step;
    gStep.otherDur = duration;
}

// Gives 0 for a choice outside the ten note values, which StepRecompute turns into a step of 1 or
// a duration of 0. A dotted quarter at timebase 120 is 120 * 3 / 2 = 180 ticks.
uint32_t NoteValueTicks(int choice, int timebase, bool dotted) {
    if (choice < 0 || choice > 9) return 0;
    uint32_t v = uint32_t(timebase) * 4 / kDivisors[choice];
    return dotted ? v * 3 / 2 : v;
}

void StepRecompute(int timebase) {
    bool dotted = gStep.dotted;
    uint32_t step = gStep.stepChoice == kStepOther ? gStep.otherStep : NoteValueTicks(gStep.stepChoice, timebase, dotted);
    // A step of 0 would leave the position where it is; the cap is the same 32766 that the
    // question for an Other value allows.
    if (step == 0) step = 1;
    gStep.stepSize = uint16_t(step > 32766 ? 32766 : step);
    uint32_t len;
    if (gStep.durChoice == kStepFollow)
        len = gStep.stepSize;
    else if (gStep.durChoice == kStepOther)
        len = gStep.otherDur;
    else
        len = NoteValueTicks(gStep.durChoice, timebase, dotted);
    // One tick short of the chosen length: when the duration follows a step of 120 it becomes 119,
    // so a note ends before the next step begins.
    gStep.duration = uint16_t(len > 0 ? len - 1 : 0);
}

// Stores '!' for a step that takes notes and '.' for a rest; a character other than blank or dot
// counts as a step. Dots at the end stay, blanks there do not: an exclamation mark followed by two
// dots and two blanks gives a pattern of length 3.
void SetStepPattern(const char* text) {
    char p[kPatternMax + 1];
    int n = 0;
    bool any = false;
    for (; text[n] && n < kPatternMax; ++n) {
        bool rest = text[n] == ' ' || text[n] == '.';
        p[n] = rest ? '.' : '!';
        any |= !rest;
    }
    // Trailing blanks of a typed text are no steps of the pattern.
    while (n > 0 && text[n - 1] == ' ') --n;
    // The stored pattern must hold at least one '!', because the loops in StepAutoAdvance and
    // StepDelete end only on one. A text of nothing but rests, or an empty one, therefore becomes
    // a full row of steps.
    if (!any || n == 0) {
        std::memset(p, '!', kPatternMax);
        n = kPatternMax;
    }
    p[n] = 0;
    std::memcpy(gStep.pattern, p, size_t(n) + 1);
    gStep.patternLen = uint16_t(n);
}

// Starts a take at the song's Now. The sizes are recomputed first, since the timebase may differ
// from the last session's and the intake is opened with the resulting duration. The record gate
// opens only once the intake exists; after false the caller does not call StepEnd.
bool StepBegin(int track) {
    gS = Session{};
    gS.track = track;
    StepRecompute(gTimebase);
    gStep.position = gSong.now;
    ExtendEndTime(gStep.position);
    ExtendEndTime(1);
    if (!OpenStepRecord(gS.take, gStep.position, gStep.duration)) return false;
    gS.open = true;
    KernelSetRecordGate(true);
    KernelNoteBalance(true);
    return true;
}

bool StepAutoAdvance(int noteBalance) {
    // Waits until something was recorded since the last move and the note balance is back at 0, so
    // that the notes of a chord share one step.
    if (!gStep.autoAdvance || RecordCount() <= gS.markLast || noteBalance != 0) return false;
    uint32_t to = gStep.position;
    int len = gStep.patternLen ? gStep.patternLen : 1;
    // Rests are skipped but take their time: in a pattern of step, rest, rest, step, with a step
    // size of 120, index 0 at position 0 moves to index 3 at position 360.
    do {
        gS.index = (gS.index + 1) % len;
        to += gStep.stepSize;
    } while (gStep.pattern[gS.index] != '!');
    Moved(to, false);
    return true;
}

// Moves made by hand leave the pattern index where it is; the automatic advance and StepDelete are
// what walk the pattern.
void StepForward() { Moved(gStep.position + gStep.stepSize, false); }

void StepBack() {
    uint32_t to = gStep.position > gStep.stepSize ? gStep.position - gStep.stepSize : 0;
    Moved(to, true);
}

void StepJump(uint32_t position) { Moved(position, true); }

bool StepCanDelete() { return gS.markLast > gS.markPrev; }

void StepDelete() {
    if (!StepCanDelete()) return;
    // Cuts the take back to the count before the step, which also drops events that arrived after
    // the last move.
    TruncateRecord(gS.markPrev);
    if (gStep.autoAdvance) {
        // Back through the pattern to the previous step that takes notes.
        int len = gStep.patternLen ? gStep.patternLen : 1;
        // Mirrors StepAutoAdvance: in a pattern of step, rest, rest, step, with a step size of
        // 120, index 3 at position 360 returns to index 0 at position 0.
        uint32_t to = gStep.position;
        do {
            gS.index = (gS.index + len - 1) % len;
            to = to > gStep.stepSize ? to - gStep.stepSize : 0;
        } while (gStep.pattern[gS.index] != '!');
        gStep.position = to;
        gS.sort = true;
    }
    // Equal marks make a second Delete refuse until new events were recorded and the position has
    // moved.
    gS.markLast = gS.markPrev = RecordCount();
    Feed();
}

bool StepToggleDotted() {
    // StepRecompute applies the dot only to note values, so it would have no effect on a typed
    // number. ChooseItem refuses the opposite order, Other while dotted.
    if (gStep.stepChoice == kStepOther || gStep.durChoice == kStepOther) {
        ReportError("Dotted can't be used with \"Other\" step or duration", "");
        return false;
    }
    gStep.dotted = !gStep.dotted;
    StepRecompute(gTimebase);
    Feed();
    return true;
}

uint32_t StepPosition() { return gStep.position; }
int StepPatternIndex() { return gS.index; }
uint16_t StepRecorded() { return RecordCount(); }

// Ends the session, closing the gate before the intake. A kept take with events is merged into the
// track and unmutes it; a dropped or empty one leaves the track's events alone. Either way the
// take is freed and Now moves to the last step position.
void StepEnd(bool keep) {
    KernelSetRecordGate(false);
    uint16_t n = gS.open ? CloseLiveRecord(gS.take) : 0;
    gS.open = false;
    if (keep && n > 0) {
        if (!ResizeStream(gS.take, n)) InternalError("Stream reallocation", kModule, __LINE__);
        if (gS.sort) SortStream(gS.take);
        Stream& events = TrackEvents(gS.track);
        Stream merged;
        // The merge goes into a third stream, and the track's old one is freed only once that
        // worked. The track then takes over the merged stream, which is why it is not freed here.
        if (MergeStreams(merged, events, false, gS.take, false, 0)) {
            FreeStream(events);
            events = merged;
        } else {
            FreeStream(merged);
            ReportError("Part or all of recorded material lost", "");
        }
        SetMuted(gS.track, false);
        MarkSongModified();
        ComputeEndTime();
    }
    FreeStream(gS.take);
    SetSongNow(gStep.position);
}

// ---- the step-entry window ----

namespace {

Window* gWin = nullptr;
int gFocus = 0;   // 0 Step size, 1 Duration

// Where the window's controls are drawn (window rows and columns, the frame
// at row 0): the buttons 13 columns apart, the two lists, the check boxes,
// the pattern's characters and the slider.
constexpr int kButtonRow = 1, kButtonCol = 2, kButtonStep = 13;
constexpr int kListRow = 5, kStepListCol = 2, kDurListCol = 34, kListWidth = 26;
// StepMouse finds the controls by these numbers, so they must fit the text Draw prints: column 2
// plus the 16 characters of the first box and 3 blanks gives 21.
constexpr int kCheckRow = 18, kDottedCol = 21;
constexpr int kPatternRow = 19, kPatternCol = 10;
constexpr int kSliderRow = 21, kSliderCol = 2, kSliderWidth = 60;

const char* ValueName(int choice, bool duration) {
    if (choice == kStepOther) return "Other...";
    if (choice == kStepFollow && duration) return "Follow step-size";
    return choice >= 0 && choice < 10 ? kValueNames[choice] : "";
}

void DrawList(int col, const char* title, int choice, bool duration, bool focused) {
    WinPrintfAt(gWin, kListRow - 1, col, "%s%s", title, focused ? " \x10" : "  ");
    int n = duration ? 12 : 11;
    for (int i = 0; i < n; ++i) WinPrintfAt(gWin, kListRow + i, col, "(%c) %-22s", i == choice ? 7 : ' ', ValueName(i, duration));
}

void Draw() {
    if (!gWin) return;
    WinPrintfAt(gWin, kButtonRow, kButtonCol, "%-12s %-12s %-12s %-12s", "Goto...", "Delete", "Okay", "Cancel");
    WinPrintfAt(gWin, 2, 2, "Step time: %-16s  events: %-6u", FormatTime(gTempoMap, gMeterMap, gStep.position),
                unsigned(RecordCount()));
    DrawList(kStepListCol, "Step size", gStep.stepChoice, false, gFocus == 0);
    DrawList(kDurListCol, "Duration", gStep.durChoice, true, gFocus == 1);
    WinPrintfAt(gWin, kCheckRow, kStepListCol, "[%c] Auto advance   [%c] . (Dotted)", gStep.autoAdvance ? 'X' : ' ',
                gStep.dotted ? 'X' : ' ');
    char pat[kPatternMax + 1];
    std::snprintf(pat, sizeof pat, "%s", gStep.pattern);
    WinPrintfAt(gWin, kPatternRow, kStepListCol, "P" "attern[%-16s]", pat);
    WinPrintfAt(gWin, kPatternRow + 1, kStepListCol, "%*s", 17, "");
    WinPrintfAt(gWin, kPatternRow + 1, kPatternCol + StepPatternIndex(), "^");
    // An end of 0 is taken as 1 to avoid dividing by zero, and the product is formed in 64 bits so
    // that a late position can't overflow it. With an end of 1920, position 480 puts the mark at
    // cell 480 * 60 / 1920 = 15.
    uint32_t end = gSong.endTime ? gSong.endTime : 1;
    int at = int(uint64_t(gStep.position > end ? end : gStep.position) * uint32_t(kSliderWidth) / end);
    WinMoveCursor(gWin, kSliderRow, kSliderCol);
    for (int i = 0; i <= kSliderWidth; ++i) WinPutRaw(gWin, i == at ? 0xDB : 0xB0);
    ScreenRedraw();
}

void ChooseOther(bool duration) {
    int16_t v = int16_t(duration ? gStep.otherDur : gStep.otherStep);
    if (AskInteger(&v, duration ? "Duration:" : "Step size:", 1, 32766) != kDialogOkay) return;
    (duration ? gStep.otherDur : gStep.otherStep) = uint16_t(v);
}

// Makes choice `next` of the focused list.
void ChooseItem(int next) {
    uint16_t& c = gFocus == 0 ? gStep.stepChoice : gStep.durChoice;
    if (gStep.dotted && next == kStepOther) {
        ReportError("Dotted can't be used with \"Other\" step or duration", "");
        return;
    }
    c = uint16_t(next);
    if (next == kStepOther) ChooseOther(gFocus == 1);
    StepRecompute(gTimebase);
}

void Choose(int delta) {
    int c = gFocus == 0 ? gStep.stepChoice : gStep.durChoice;
    int n = gFocus == 0 ? 11 : 12;
    // Adding n keeps the sum from going negative: up from item 0 of 11 gives 10, the last item.
    ChooseItem((c + delta + n) % n);
}

void ThruTo(int port, int channel, int keyPlus, int velPlus) {
    ThruSettings t = gSettings.thru;
    // In Auto mode ThruIdlePass would overwrite these values with the followed track's, so the
    // choice switches to manual.
    t.mode = kThruModeManual;
    t.port = int8_t(port);
    t.channel = int8_t(channel);
    t.keyPlus = int8_t(keyPlus);
    t.velPlus = int8_t(velPlus);
    gSettings.thru = t;
    SendThruToKernel();
}

void EditPattern() {
    char text[kPatternMax + 1];
    std::snprintf(text, sizeof text, "%-16s", gStep.pattern);
    if (AskString(text, "Pattern:", 0, kPatternMax) == kDialogOkay) SetStepPattern(text);
}

// One key; false when the session ends (keep tells how).
bool StepKey(int key, bool* keep) {
    int up = key < 256 ? std::toupper(key) : key;
    if (key == ' ' || key == '+' || key == kKeyGreyPlus) {
        StepForward();
    } else if (key == '-' || key == kKeyGreyMinus) {
        StepBack();
    } else if (key == kKeyCtrlPgUp) {
        StepJump(PrevMeasure(gMeterMap, gStep.position));
    } else if (key == kKeyCtrlPgDn) {
        StepJump(NextMeasure(gMeterMap, gStep.position));
    } else if (key == kKeyCtrlHome) {
        StepJump(0);
    } else if (key == kKeyCtrlEnd) {
        StepJump(ComputeEndTime());
    } else if (up == 'G' || key == kKeyF1 + 4) {
        uint32_t t = gStep.position;
        if (AskTime(&t, "Goto time:") == kDialogOkay) StepJump(t);
    } else if (up == 'D' || key == kKeyDel) {
        if (!StepCanDelete())
            ReportError("This step has no events to delete.", "");
        else if (AskYesNo("Delete events at this step?", 1) == 1)
            StepDelete();
    } else if (up == 'A' || key == kAltLetterFirst + 14) {
        gStep.autoAdvance = !gStep.autoAdvance;
    } else if (key == '.') {
        StepToggleDotted();
    } else if (up == 'P' || key == kAltLetterFirst + 9) {
        EditPattern();
    } else if (key == kKeyTab || key == kKeyShiftTab || key == kKeyLeft || key == kKeyRight) {
        gFocus = 1 - gFocus;
    } else if (key == kAltLetterFirst + 15) {   // Alt-S
        gFocus = 0;
    } else if (key == kAltLetterFirst + 16) {   // Alt-D
        gFocus = 1;
    } else if (key == kKeyUp || key == kKeyDown) {
        Choose(key == kKeyUp ? -1 : 1);
    } else if (key == '=') {
        const Track& t = gSong.tracks[gCurrentTrack];
        ThruTo(t.port, t.channel, t.keyPlus, t.velPlus);
    } else if (key >= kKeyAlt1 && key < kKeyAlt1 + 9) {
        // Alt-1 is port 0 and higher keys wrap: with 4 ports, Alt-6 gives 5 % 4 = 1.
        ThruTo((key - kKeyAlt1) % (gOutputPorts > 0 ? gOutputPorts : 1), -1, 0, 0);
    } else if (key == kKeyEnter) {
        *keep = true;
        return false;
    } else if (key == kKeyEsc) {
        // An empty take is dropped without asking; any answer but yes stays in the session.
        if (RecordCount() == 0 || AskYesNo("Throw away your step-recording?", 1) == 1) {
            *keep = false;
            return false;
        }
    } else {
        ScreenBell();
    }
    // A new step size or duration reaches the intake here, as ChooseItem does not call Feed
    // itself.
    Feed();
    return true;
}

// A click on pattern character i: toggles a step of the pattern; beyond
// its end the pattern grows with rests up to a new step there.
void PatternClick(int i) {
    // The caller keeps i below kPatternMax, which leaves room for the 0 at i + 1. On a pattern of
    // length 2, a click on cell 4 adds two rests and a step, giving length 5. Clicking away the
    // only step leaves nothing but rests, which SetStepPattern replaces with a full row of steps.
    char p[kPatternMax + 1];
    std::snprintf(p, sizeof p, "%s", gStep.pattern);
    int n = gStep.patternLen;
    if (i < n) {
        p[i] = p[i] == '!' ? '.' : '!';
    } else {
        for (int k = n; k < i; ++k) p[k] = '.';
        p[i] = '!';
        p[i + 1] = 0;
    }
    SetStepPattern(p);
    if (gS.index >= gStep.patternLen) gS.index = 0;
}

// A left click in the window does what its control's key does; false when
// the session ends.
bool StepMouse(bool* keep) {
    int row = MouseWinRow(false, gWin), col = MouseWinCol(false, gWin);
    WaitLeftRelease();   // the press chose the cell; the click ends with the release
    if (row < 0 || col < 0) return true;
    if (row == kButtonRow && col >= kButtonCol && col < kButtonCol + 4 * kButtonStep - 1) {
        const int keys[] = {'G', 'D', kKeyEnter, kKeyEsc};
        int b = (col - kButtonCol) / kButtonStep;
        // A button takes 12 columns and a blank one. Column 20 is offset 18: 18 / 13 = 1 picks
        // Delete, and the remainder 5 lies on the button; a remainder of 12 is the gap and does
        // nothing.
        if ((col - kButtonCol) % kButtonStep < kButtonStep - 1) return StepKey(keys[b], keep);
        return true;
    }
    int item = row - kListRow;
    if (item >= 0 && col >= kStepListCol && col < kStepListCol + kListWidth && item < 11) {
        gFocus = 0;
        ChooseItem(item);
    } else if (item >= 0 && col >= kDurListCol && col < kDurListCol + kListWidth && item < 12) {
        gFocus = 1;
        ChooseItem(item);
    } else if (row == kCheckRow && col >= kStepListCol && col < kDottedCol - 3) {
        gStep.autoAdvance = !gStep.autoAdvance;
    } else if (row == kCheckRow && col >= kDottedCol && col < kDottedCol + 14) {
        StepToggleDotted();
    } else if (row == kPatternRow && col >= kStepListCol && col < kPatternCol) {
        EditPattern();
    } else if (row == kPatternRow && col >= kPatternCol && col < kPatternCol + kPatternMax) {
        PatternClick(col - kPatternCol);
    } else if (row == kSliderRow && col >= kSliderCol && col <= kSliderCol + kSliderWidth) {
        uint32_t end = gSong.endTime ? gSong.endTime : 1;
        // The inverse of the slider in Draw: cell 15 with an end of 1920 gives position 480.
        StepJump(uint32_t(uint64_t(col - kSliderCol) * end / kSliderWidth));
    }
    Feed();
    return true;
}

}  // namespace

void StepRecordCommand() {
    // A length of 0 means the state was never set up, since ResetStepState and SetStepPattern
    // store at least 1.
    if (gStep.patternLen == 0) ResetStepState();
    int track = gCurrentTrack;
    gWin = WinCreate(23, 75, (ScreenRows - 23) / 2, 2);
    if (!gWin) {
        InternalError("Step-entry window", kModule, __LINE__);
        return;
    }
    WinSetColors(15, 1, gWin);
    WinClear(gWin);
    WinBox(gWin, 'd', 0);
    WinPrintfAt(gWin, 0, 26, " Step-entry recording ");
    if (!StepBegin(track)) {
        ReportError(gMessages[kMsgNoMemory], "");
        WinDelete(gWin);
        gWin = nullptr;
        return;
    }
    bool keep = false;
    Draw();
    uint16_t drawn = RecordCount();
    EventMaskPush();
    EventMaskSet(kEventKey | kEventLeftDown);
    // The loop polls instead of blocking in EventWait, because recorded notes raise the count
    // without a key or click, and both the automatic advance and the display have to follow them.
    for (;;) {
        if (StepAutoAdvance(KernelNoteBalance(false))) Draw();
        if (EventPending()) {
            int key = EventWait();
            // A key of -1 stands for an event that is no key; of those only a left press acts, the
            // others keep the session running.
            bool on = key == -1 ? EventKind() != kEventLeftDown || StepMouse(&keep) : StepKey(key, &keep);
            if (!on) break;
            Draw();
        } else {
            EventIdle();
            KeyboardPump(5);
        }
        if (RecordCount() != drawn) {
            drawn = RecordCount();
            Draw();
        }
    }
    EventMaskPop();
    StepEnd(keep);
    WinDelete(gWin);
    gWin = nullptr;
    ScreenRedraw();
}
