// The note view (see notewin.h): the grid, the key loop with the held
// note of a move, find, audition and following Now.
#include "ui/notewin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/timebase.h"
#include "core/trackcmd.h"
#include "realtime/transport.h"
#include "screen/dialog.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "screen/scrollbar.h"
#include "screen/window.h"
#include "ui/status.h"
#include "ui/viewkit.h"

// Draws the current track as a grid of pitches against time and edits its notes with keys and
// mouse. NoteViewRun waits for input, lets HandleKey act on it and redraws; a key it does not
// handle ends the loop and goes back to the caller. All positions live in gView: the cursor's
// pitch is the top pitch less its row, and its column is normally derived from the song's Now.
// Moving in time therefore means setting Now and letting PlaceNow find the column. Edits go
// straight into the track's event stream, and a note being moved is kept in gView until it is
// released.
const ViewOps kNoteViewOps = {"Notes", NoteViewOpen, NoteViewClose, NoteViewRedraw, NoteViewRedrawRow, NoteViewRun,
                              nullptr};

namespace {

constexpr const char* kHelpTopic = "NOTE VIEW";
constexpr const char* kFindPrompt = "FIND: Press direction key: <Up>, <Down>, <Left>, or <Right> . . . .";
constexpr const char* kAuditionPrompt = "Press SHIFT-SPACEBAR for next note, or any other key to stop";
// Control codes follow the alphabet, and F is the sixth letter.
constexpr int kCtrlF = 6;
// These codes are drawn, but they also serve as cell states: Paint compares against kNoteCell and
// kOverlap to tell a note from the lines behind it.
constexpr uint8_t kNoteCell = 220, kOverlap = 46, kRightArrow = 26, kLeftArrow = 27;
constexpr uint8_t kOctaveLine = 205, kBeatLine = 179, kMeasureLine = 186, kBeatCross = 216, kMeasureCross = 206;

// The top field is the pitch of the first grid row, x the ticks per column, left the time of the
// first column. With top 72 and row 3 the cursor is on pitch 69.
struct ViewState {
    int top = 72;
    int row = 0;
    int x = 15;
    uint32_t left = 0;
    int column = 0;
    // Starts at 0 so that the first PlaceNow sees a changed timebase and sets x from it.
    int lastTimebase = 0;
    bool haveTemplate = false;
    Event tmpl{};
    bool auditionFromCursor = true;
    uint32_t auditionIndex = 0;
    bool open = false;
    bool holding = false;  // a picked-up note is drawn at the cursor
    // While held, only the duration is kept up to date here. Pitch and time are taken from the
    // cursor and Now on release.
    Event held{};
    ScrollBar vbar{}, hbar{};
};
ViewState gView;

// The grid: view row 0 carries the measure numbers, the rows below are
// pitches; the strip takes the first columns.
int GridRows() { return ViewWindow() ? WinRows(ViewWindow()) - 1 : 1; }
// Without a window the grid counts as one cell, which keeps Span and the column arithmetic above
// zero.
int GridCols() { return ViewWindow() ? WinCols(ViewWindow()) - kNoteStripWidth : 1; }
// The lowest visible pitch, not below 0: with top 72 and 20 rows it is 53.
int Bottom() { return gView.top - (GridRows() - 1) < 0 ? 0 : gView.top - (GridRows() - 1); }
int CursorPitch() { return gView.top - gView.row; }
// Ticks across the whole grid: 70 columns of 15 ticks make 1050.
uint32_t Span() { return uint32_t(gView.x) * uint32_t(GridCols()); }
Stream& Notes() { return TrackEvents(gCurrentTrack); }

// The order matters. The top is settled first, then the row is fitted to the grid, and last it is
// held to the top so that CursorPitch does not go negative. With 20 rows a top of 5 becomes 19,
// which puts pitch 0 on the last row.
void ClampPitches() {
    const int rows = GridRows();
    if (gView.top > 127) gView.top = 127;
    if (gView.top < rows - 1 && rows <= 128) gView.top = rows - 1;
    if (gView.row >= rows) gView.row = rows - 1;
    if (gView.row > gView.top) gView.row = gView.top;
    if (gView.row < 0) gView.row = 0;
}

// Left time and cursor column from Now (recentred when Now is off the grid).
void PlaceNow(bool follow) {
    // A new timebase sets the zoom back to an eighth of a quarter note: 15 ticks per column at
    // 120.
    if (gView.lastTimebase != gTimebase) {
        gView.lastTimebase = gTimebase;
        gView.x = gTimebase / 8;
    }
    const uint32_t x = uint32_t(gView.x);
    const uint32_t now = gSong.now;
    if (follow) {
        // When following, Now's column becomes the first one, leaving the rest of the grid for
        // what comes next.
        gView.left = now / x * x;
    } else if (now < gView.left || now >= gView.left + Span()) {
        // Puts Now near the middle. With 15 ticks, 70 columns and Now at 2000, at is 1995 and half
        // is 525, so left is 1470 and the column 35. Close to the start of the song left stays at
        // 0.
        const uint32_t at = now / x * x, half = GridCols() / 2 * x;
        gView.left = at >= half ? at - half : 0;
    }
    // The left time is kept on a multiple of x, also after x has changed.
    gView.left = gView.left / x * x;
    gView.column = int((now - gView.left) / x);
}

// Whether a note covers a grid column, and with which character.
uint8_t NoteCellAt(const Event& e, int col) {
    // Signed 64-bit values are used because a note may start before the left edge, where unsigned
    // differences would wrap. A result of 0 means the column is not covered.
    const int64_t x = gView.x, left = gView.left, t = e.Time(), end = t + e.dur;
    const int cols = GridCols();
    if (t >= left) {
        const int64_t first = (t - left) / x;
        // Rounded down but at least one column, so that a very short note can still be seen and
        // picked. A duration of 119 at 15 ticks covers 7 columns.
        int64_t span = e.dur / x;
        if (span < 1) span = 1;
        const int64_t last = first + span - 1;
        if (col < first || col > last) return 0;
        if (col == cols - 1 && last > cols - 1) return kRightArrow;
        return kNoteCell;
    }
    if (end <= left) return 0;
    // A note coming in from the left shows its arrow in the first column even if less than a full
    // column of it remains.
    if (col == 0) return kLeftArrow;
    // Counted from the left edge: with 40 ticks remaining at 15 per column, last is 1, so columns
    // 0 and 1 are covered.
    const int64_t last = (end - left) / x - 1;
    if (col > last) return 0;
    if (col == cols - 1 && last > cols - 1) return kRightArrow;
    return kNoteCell;
}

// A note cell painted over another note becomes an overlap mark. Any other combination simply
// replaces the cell, so notes cover the beat lines.
void Paint(std::string& row, int col, uint8_t ch) {
    // Read as unsigned because plain char may be signed, and a code such as 220 would then compare
    // as a negative number.
    uint8_t& cell = reinterpret_cast<uint8_t&>(row[size_t(col)]);
    if ((cell == kNoteCell || cell == kOverlap) && ch == kNoteCell)
        cell = kOverlap;
    else
        cell = ch;
}

// ---- drawing ----

void DrawStatus(const char* extra) {
    char text[80];
    if (gView.holding)
        std::snprintf(text, sizeof text, "X=%-3d   Pitch=%-3s Duration=%-5d", gView.x, PitchName(CursorPitch()),
                      int(gView.held.dur));
    else
        std::snprintf(text, sizeof text, "X=%-3d   Track %-3d          %-5s", gView.x, gCurrentTrack + 1,
                      extra ? extra : "");
    ViewHeader(text);
}

void DrawMeasureNumbers() {
    Window* w = ViewWindow();
    const ColorSet& cs = gColorSets[kViewBody];
    WinSetColors(cs.normal, cs.bg, w);
    WinMoveCursor(w, 0, 0);
    WinClearToEol(w);
    // The row has been cleared by now, so above 60 ticks per column it stays blank.
    if (gView.x > 60) return;
    const int cols = GridCols();
    for (uint32_t t = MeasureStart(gMeterMap, gView.left); t < gView.left + Span(); t = NextMeasure(gMeterMap, t)) {
        // The walk begins at the measure containing the left edge, which may start before the
        // grid.
        if (t < gView.left) continue;
        const int col = int((t - gView.left) / uint32_t(gView.x));
        // A number is written only if its five characters and one more column fit, so it cannot
        // run past the right edge.
        if (col + 6 <= cols) WinPrintfAt(w, 0, kNoteStripWidth + col, "%-5u", unsigned(MeasureAt(gMeterMap, t)));
    }
}

// Paints from gView without correcting it, so positions must be valid beforehand. The held note
// and then the cursor colours come after the rows, which would otherwise cover them.
void DrawAll() {
    Window* w = ViewWindow();
    if (!gView.open || !w) return;
    const ColorSet& cs = gColorSets[kViewBody];
    DrawMeasureNumbers();
    for (int r = 0; r < GridRows(); ++r) {
        const int pitch = gView.top - r;
        WinSetColors(cs.normal, cs.bg, w);
        WinMoveCursor(w, r + 1, 0);
        WinClearToEol(w);
        if (pitch < 0) continue;
        const int pc = pitch % 12;
        // Pitch classes count from C as 0, so these five are the black keys; their labels get
        // swapped colours.
        const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
        WinPrintfAt(w, r + 1, 0, " %-3s  ", PitchName(pitch));
        if (black) WinFillAttr(w, r + 1, 0, r + 1, kNoteStripWidth - 1, cs.bg, cs.normal);
        std::string row = NoteGridRow(r);
        WinMoveCursor(w, r + 1, kNoteStripWidth);
        // The row can go out as a C string because no cell is ever 0: NoteCellAt's 0 is never
        // painted.
        WinPutRawString(w, row.c_str());
    }
    // A moved note has left the stream, so the rows do not show it; one cell at the cursor stands
    // for it.
    if (gView.holding && gView.row < GridRows())
        WinPrintfAt(w, gView.row + 1, kNoteStripWidth + gView.column, "%c", kNoteCell);
    WinFillAttr(w, gView.row + 1, kNoteStripWidth + gView.column, gView.row + 1, kNoteStripWidth + gView.column,
                cs.bg, cs.hot);
    WinRefresh(w);
    DrawStatus(nullptr);
    // The bar's value grows downwards while pitch grows upwards, hence the subtraction. BarMouse
    // reverses it after a drag.
    if (gView.vbar.win) ScrollBarSet(uint32_t(127 - gView.top), &gView.vbar);
    if (gView.hbar.win) ScrollBarSet(gView.left, &gView.hbar);
}

// The usual way to redraw after a change: it first brings the pitch range and the column back into
// line with the window and Now.
void Redraw() {
    ClampPitches();
    PlaceNow(false);
    DrawAll();
}

// ---- moving ----

void SetNow(uint32_t t) {
    // The mask keeps Now within the range used for event times, the same mask applied when a note
    // is stored.
    SetSongNow(t & kTimeMask);
    gPositionChanged = true;
}

// Returns false for a key it does not know, so callers can try it first and pass the rest on. Up
// and Down move the cursor inside the grid and scroll only at its edge.
bool PitchKey(int key) {
    const int rows = GridRows();
    switch (key) {
    case kKeyUp:
        if (gView.row > 0)
            --gView.row;
        else if (gView.top < 127)
            ++gView.top;
        break;
    case kKeyDown:
        if (gView.row < rows - 1 && CursorPitch() > 0)
            ++gView.row;
        else if (Bottom() > 0)
            --gView.top;
        break;
    // Scrolls the grid by one pitch while the cursor keeps its row, so the pitch under it changes
    // too.
    case kKeyAltZ:
        if (gView.top < 127) ++gView.top;
        break;
    case kKeyCtrlZ:
        if (Bottom() > 0) --gView.top;
        break;
    case kKeyPgUp:
        // A page is an octave. From top 115 it lands on 127, while from 116 it would overshoot and
        // is treated as Home.
        if (gView.top + 12 > 127) return PitchKey(kKeyHome);
        gView.top += 12;
        break;
    case kKeyPgDn:
        if (Bottom() < 12) return PitchKey(kKeyEnd);
        gView.top -= 12;
        break;
    case kKeyHome:
        if (gView.top == 127) ScreenBell();
        gView.top = 127;
        break;
    case kKeyEnd:
        if (Bottom() == 0 && gView.row == rows - 1) ScreenBell();
        // The last row becomes pitch 0 and the cursor goes there, unless the grid has more than
        // 128 rows, when the top stays at 127.
        gView.top = rows - 1 > 127 ? 127 : rows - 1;
        gView.row = rows - 1;
        break;
    default: return false;
    }
    ClampPitches();
    return true;
}

// Each key sets Now, and the PlaceNow at the end derives the column. Left and Right land on the
// start of a column, so a Now that lay inside one is snapped.
bool TimeKey(int key) {
    const uint32_t x = uint32_t(gView.x);
    switch (key) {
    case kKeyLeft:
        if (gView.column > 0) {
            SetNow(gView.left + uint32_t(gView.column - 1) * x);
        } else if (gView.left >= x) {
            gView.left -= x;
            SetNow(gView.left);
        }
        break;
    case kKeyRight:
        if (gView.column < GridCols() - 1) {
            SetNow(gView.left + uint32_t(gView.column + 1) * x);
        } else {
            // At the last column the grid scrolls instead, and the cursor stays on that column.
            gView.left += x;
            SetNow(gView.left + uint32_t(gView.column) * x);
        }
        break;
    case kKeyTab:
        gView.left += Span();
        SetNow(gView.left + uint32_t(gView.column) * x);
        break;
    case kKeyShiftTab:
        if (gView.left == 0) break;
        // Going back stops at time 0, while the cursor keeps its column.
        gView.left = gView.left >= Span() ? gView.left - Span() : 0;
        SetNow(gView.left + uint32_t(gView.column) * x);
        break;
    case kKeyCtrlLeft: SetNow(PrevMeasure(gMeterMap, gSong.now)); break;
    case kKeyCtrlRight: SetNow(NextMeasure(gMeterMap, gSong.now)); break;
    default: return false;
    }
    PlaceNow(false);
    return true;
}

void Zoom(bool in) {
    if (in) {
        if (gView.x < 2) {
            ScreenBell();
            return;
        }
        // An odd value goes straight to 1, so starting from 60 the steps are 30, 15 and 1.
        gView.x = (gView.x & 1) ? 1 : gView.x / 2;
    } else {
        // Zooming out from 1 returns to an eighth of a quarter, then doubles. At timebase 120 this
        // gives 15, 30 and 60; 120 is refused because a column must stay shorter than a quarter
        // note.
        const int to = gView.x == 1 ? gTimebase / 8 : gView.x * 2;
        if (gView.x != 1 && to >= gTimebase) {
            ScreenBell();
            return;
        }
        gView.x = to;
    }
    gView.left = gView.left / uint32_t(gView.x) * uint32_t(gView.x);
    if (gView.hbar.win) {
        // The bar works in ticks, so its steps change with the zoom. The page step is capped to
        // fit 16 bits.
        gView.hbar.lineStep = uint16_t(gView.x);
        gView.hbar.pageStep = uint16_t(Span() > 65535 ? 65535 : Span());
    }
}

// ---- the note under the cursor ----

// Index of the first note of the current track on the cursor's pitch
// covering the cursor column, or -1.
int64_t NoteUnderCursor() {
    const Stream& s = Notes();
    const Event* e = StreamEvents(s);
    const int pitch = CursorPitch();
    for (uint32_t i = 0; i < s.count; ++i) {
        if (e[i].Kind() != kNote || e[i].data1 != pitch) continue;
        // Uses the same test as the drawing, so a note can be picked exactly where its cells are
        // shown, including the single cell of a very short one.
        if (NoteCellAt(e[i], gView.column) != 0) return i;
    }
    return -1;
}

// Made when first needed, so that the length follows the timebase of that moment: a quarter less
// one tick, 119 at 120. The time and pitch given here are replaced on insertion.
void EnsureTemplate() {
    if (gView.haveTemplate) return;
    gView.tmpl = MakeEvent(0, 0x90, 60, 64, uint16_t(gTimebase - 1));
    gView.haveTemplate = true;
}

// The shared path for putting a note in: it keeps the song's end time and modified mark in step.
// On failure it has already reported the error, and returns false so that a caller can undo its
// own changes.
bool InsertNote(Event e) {
    Stream& s = Notes();
    if (!InsertEvent(s, FindAfterTime(s, e.Time()), e)) {
        ReportError(gMessages[kMsgNoMemory], "");
        return false;
    }
    ComputeEndTime();
    MarkSongModified();
    return true;
}

void InsertKey() {
    EnsureTemplate();
    Event e = gView.tmpl;
    // Now is used as it stands, not rounded to the column: with Now at 2000 the note starts at
    // 2000 even if its column begins at 1995.
    e.SetTime(gSong.now & kTimeMask);
    e.data1 = uint8_t(CursorPitch());
    InsertNote(e);
}

// Duration keys of a held note; false for any other key.
bool DurationKey(Event& e, int key) {
    const int tb = gTimebase;
    // Worked on as an int so that growth past 65535 is caught by the cap at the end instead of
    // wrapping.
    int d = e.dur;
    switch (key) {
    case '+':
    case kKeyGreyPlus: ++d; break;
    case '-':
    case kKeyGreyMinus:
        if (d > 1) --d;
        break;
    // Adds half: 119 becomes 178. The next case takes two thirds, making 119 into 79.
    case '.': d += d / 2; break;
    case '3': d = d * 2 / 3; break;
    // The named lengths end one tick before the full value, so at timebase 120 a whole note is
    // 479.
    case 'W': case 'w': d = 4 * tb - 1; break;
    case 'H': case 'h': d = 2 * tb - 1; break;
    case 'Q': case 'q': d = tb - 1; break;
    case 'E': case 'e': d = tb / 2 - 1; break;
    case 'S': case 's': d = tb / 4 - 1; break;
    case 'T': case 't': d = tb / 8 - 1; break;
    case '[':
        // Skipped when it would leave nothing, so a duration does not reach 0 or below here.
        if (d > tb / 8) d -= tb / 8;
        break;
    case ']': d += tb / 8; break;
    default: return false;
    }
    e.dur = uint16_t(d > 65535 ? 65535 : d);
    return true;
}

// The held note of a move: taken from the Stream unless it is copied; Now
// goes to its time.
void Hold(int64_t i, bool copy) {
    // Copied out by value first, because the deletion below removes the event from the stream.
    gView.held = StreamEvents(Notes())[i];
    if (!copy) {
        DeleteEvent(Notes(), uint32_t(i));
        MarkSongModified();
    }
    SetNow(gView.held.Time());
    gView.holding = true;
    Redraw();
}

// The end of a move: the held note goes in at the cursor's pitch and Now,
// or is thrown away.
void Release(bool drop) {
    // Cleared before the final Redraw so that the grid shows the stream's notes and no longer the
    // held one. Despite the sound of it, drop true puts the note in and false discards it.
    gView.holding = false;
    if (drop) {
        Event e = gView.held;
        e.data1 = uint8_t(CursorPitch());
        e.SetTime(gSong.now & kTimeMask);
        InsertNote(e);
    }
    // Needed for a discarded note too: Hold took it out without recomputing the end of the song.
    ComputeEndTime();
    MarkSongModified();
    Redraw();
}

// Enter: the note under the cursor is held and moved by the keys until
// Enter drops it or Del discards it.  With Shift it stays where it was.
void PickUp() {
    const int64_t i = NoteUnderCursor();
    if (!Idle() || i < 0) {
        ScreenBell();
        return;
    }
    // The Shift state is read once, at pick-up; with Shift the original stays in the stream and
    // the held note is a copy.
    Hold(i, (KeyShifts() & (kShiftRight | kShiftLeftBit)) != 0);
    for (;;) {
        const int key = EventWait();
        if (key == kKeyEnter || key == kKeyDel) {
            Release(key == kKeyEnter);
            return;
        }
        // Pitch and time keys are tried before duration keys. Here [ and ] change the held note's
        // length, whereas in the main loop they zoom.
        if (!PitchKey(key) && !TimeKey(key) && !DurationKey(gView.held, key)) ScreenBell();
        Redraw();
    }
}

// Ctrl-Enter: time, velocity, duration and channel of the note under the
// cursor.  On OK the note is put in again at its (new) time, after the
// events there; its key stays.
constexpr DialogItem kHiddenItems[] = {
    {1, 3, "Time:", kItemTime, 0, 0, nullptr},
    {3, 3, "Velocity:", kItemSigned, 1, 127, nullptr},
    {5, 3, "Duration:", kItemUnsigned, 0, 65535, nullptr},
    {7, 3, "Channel:", kItemSigned, 1, 16, nullptr},
};
// The items must keep the order of the variables passed to DialogRun in HiddenParameters.
constexpr Dialog kHidden{"Hidden Note Parameters", 13, 40, 4, kHiddenItems};

void HiddenParameters() {
    const int64_t i = NoteUnderCursor();
    if (!Idle() || i < 0) {
        ScreenBell();
        return;
    }
    const Event old = StreamEvents(Notes())[i];
    uint32_t time = old.Time();
    // The field's range begins at 1, so a stored 0 is raised to fit it.
    int16_t velocity = int16_t(old.data2 < 1 ? 1 : old.data2);
    uint16_t duration = old.dur;
    int16_t channel = int16_t(old.Chan() + 1);
    if (DialogRun<kHidden>(&time, &velocity, &duration, &channel) != kDialogOkay) return;
    // Channels are shown as 1 to 16 and stored as 0 to 15: channel 10 gives status 0x99.
    const Event e = MakeEvent(time & kTimeMask, uint8_t(0x90 | (channel - 1)), old.data1, uint8_t(velocity), duration);
    // An unchanged note returns here, before the song is touched or marked as modified.
    if (std::memcmp(&e, &old, sizeof e) == 0) return;
    DeleteEvent(Notes(), uint32_t(i));
    if (!InsertNote(e)) {
        InsertEvent(Notes(), uint32_t(i), old);  // the room it had is still free
        return;
    }
    Redraw();
}

void TakeTemplate() {
    const int64_t i = NoteUnderCursor();
    if (i < 0) {
        ScreenBell();
        return;
    }
    const Event& e = StreamEvents(Notes())[i];
    // The time is stored as 0 because InsertKey sets it, and the pitch too, from the cursor.
    // Channel, velocity and duration are what the template really carries over.
    gView.tmpl = MakeEvent(0, e.status, e.data1, e.data2, e.dur);
    gView.haveTemplate = true;
}

// ---- find ----

// The found event becomes the cursor; the grid scrolls when it must.
void GoToEvent(const Event& e) {
    SetNow(e.Time());
    // Find considers events of every kind, so data1 is capped to a pitch the grid can show.
    const int pitch = e.data1 > 127 ? 127 : e.data1;
    if (pitch > gView.top || pitch < Bottom()) {
        // Centres a pitch that is out of sight: for pitch 40 and 20 rows the top becomes 50 and
        // the row 10. The row is worked out after clamping, since that may move the top.
        gView.top = pitch + GridRows() / 2;
        ClampPitches();
    }
    gView.row = gView.top - pitch;
    ClampPitches();
    PlaceNow(false);
}

void Find() {
    if (!Idle()) {
        ScreenBell();
        return;
    }
    StatusPrintf("%s", kFindPrompt);
    int key;
    for (;;) {
        key = EventWait();
        if (key == 27 || key == kKeyUp || key == kKeyDown || key == kKeyLeft || key == kKeyRight) break;
        ScreenBell();
    }
    StatusPrintf("%s", "");
    if (key == 27) return;
    const Stream& s = Notes();
    const Event* e = StreamEvents(s);
    const int pitch = CursorPitch();
    const uint32_t now = gSong.now;
    int64_t found = -1;
    auto dist = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
    if (key == kKeyUp || key == kKeyDown) {
        // Up and Down look only at the time shown and take the nearest pitch on that side. Among
        // events of equal pitch the one closest to Now wins.
        int bestPitch = -1;
        for (uint32_t i = 0; i < s.count; ++i) {
            const uint32_t t = e[i].Time();
            if (t < gView.left || t >= gView.left + Span()) continue;
            const int p = e[i].data1;
            const bool side = key == kKeyUp ? (p > pitch && p <= 127) : (p < pitch);
            if (!side) continue;
            // The test for no result yet comes first, so the tie-break does not read e[found]
            // before found is set.
            const bool nearer = bestPitch < 0 || (key == kKeyUp ? p < bestPitch : p > bestPitch);
            if (nearer || (p == bestPitch && dist(t, now) < dist(e[found].Time(), now))) {
                bestPitch = p;
                found = i;
            }
        }
    } else {
        // Left and Right search the whole track in two passes: first the nearest time on that
        // side, then the event at that time closest in pitch.
        int64_t at = -1;
        for (uint32_t i = 0; i < s.count; ++i) {
            const uint32_t t = e[i].Time();
            if (key == kKeyLeft ? t < now : t > now) {
                // Relies on the stream being in time order: the last hit before Now is the latest,
                // and the first one after Now the earliest.
                if (key == kKeyLeft) at = t;  // the latest before Now
                else if (at < 0) at = t;      // the earliest after Now
            }
        }
        for (uint32_t i = 0; at >= 0 && i < s.count; ++i) {
            if (e[i].Time() != uint32_t(at)) continue;
            if (found < 0 || std::abs(e[i].data1 - pitch) < std::abs(e[found].data1 - pitch)) found = i;
        }
    }
    if (found < 0) {
        ScreenBell();
        return;
    }
    GoToEvent(e[found]);
}

// ---- audition ----

void Audition() {
    if (!Idle() || !InterfacePresent()) {
        ScreenBell();
        return;
    }
    const Stream& s = Notes();
    const Track& t = gSong.tracks[gCurrentTrack];
    if (gView.auditionFromCursor) {
        // The first note comes from under the cursor or, failing that, from the first note onward
        // from Now, and the cursor then moves to it.
        int64_t i = NoteUnderCursor();
        if (i < 0) {
            const Event* e = StreamEvents(s);
            for (uint32_t k = FindTime(s, gSong.now); k < s.count; ++k)
                if (e[k].Kind() == kNote) {
                    i = k;
                    break;
                }
            if (i < 0) {
                ScreenBell();
                return;
            }
            GoToEvent(e[i]);
            Redraw();
        }
        gView.auditionIndex = uint32_t(i);
        gView.auditionFromCursor = false;
    }
    if (gView.auditionIndex >= s.count) {
        ScreenBell();
        gView.auditionFromCursor = true;
        return;
    }
    const Event e = StreamEvents(s)[gView.auditionIndex];
    int key, channel;
    // Fills in the key and channel that were sounded, which AuditionEnd needs to stop that same
    // note.
    AuditionSend(t, e, &key, &channel);
    StatusPrintf("%s", kAuditionPrompt);
    EventMaskPush();
    // Only keys are let through, so a mouse press cannot end the wait. The pop restores the
    // caller's mask.
    EventMaskSet(kEventKey);
    const int next = EventWait();
    EventMaskPop();
    AuditionEnd(t, key, channel);
    if (!IsAuditionKey(next)) {
        StatusPrintf("%s", "");
        gView.auditionFromCursor = true;
        return;
    }
    const Event* ev = StreamEvents(s);
    uint32_t k = gView.auditionIndex + 1;
    while (k < s.count && ev[k].Kind() != kNote) ++k;
    if (k >= s.count) {
        ScreenBell();
        gView.auditionFromCursor = true;
        return;
    }
    gView.auditionIndex = k;
    GoToEvent(ev[k]);
}

// ---- following Now ----

void Follow() {
    const uint32_t x = uint32_t(gView.x), now = gSong.now;
    if (now < gView.left) return;
    const uint32_t nowCol = (now - gView.left) / x;
    if (x == 1) {
        // At one tick per column the cursor stays put and the grid slides beneath it: for Now 500
        // and column 20 the left edge becomes 480.
        if (nowCol <= uint32_t(gView.column)) return;
        gView.left = now - uint32_t(gView.column);
    } else if (nowCol >= uint32_t(GridCols() - 4)) {
        // Within the last four columns the grid turns a page, with Now in the first column.
        PlaceNow(true);
    } else if (nowCol > uint32_t(gView.column)) {
        // Moves one column per call, even if Now is further ahead.
        ++gView.column;
    } else {
        return;
    }
    // DrawAll is used because Redraw would work out the column again from Now and lose the single
    // step.
    DrawAll();
}

// ---- the key table ----

bool BarMouse(int16_t* handBack) {
    const int kind = EventKind();
    if (kind == kEventLeftDown && ScrollBarHit(&gView.vbar)) {
        // Indexed by the bar's result 1 to 6, so the order must match those codes; slot 0 is a
        // filler.
        static const int kKeysOf[] = {0, kKeyAltZ, kKeyCtrlZ, kKeyPgUp, kKeyPgDn, kKeyHome, kKeyEnd};
        int a = ScrollBarMouse(&gView.vbar);
        if (a >= 1 && a <= 6)
            PitchKey(kKeysOf[a]);
        else if (a == kBarDragged) {
            gView.top = 127 - int(gView.vbar.value);
            ClampPitches();
        }
        return true;
    }
    if (kind == kEventLeftDown && ScrollBarHit(&gView.hbar)) {
        // The press counts as handled but does nothing, because these actions move Now.
        if (!Idle()) return true;
        int a = ScrollBarMouse(&gView.hbar);
        if (a == kBarLineUp) TimeKey(kKeyLeft);
        else if (a == kBarLineDown) TimeKey(kKeyRight);
        else if (a == kBarPageUp) TimeKey(kKeyShiftTab);
        else if (a == kBarPageDown) TimeKey(kKeyTab);
        else if (a == kBarStart) {
            *handBack = kKeyCtrlHome;
            // Going to the beginning is left to the caller: Ctrl-Home is handed back, and false
            // keeps it from being taken as handled here.
            return false;
        } else if (a == kBarEnd || a == kBarDragged) {
            gView.left = gView.hbar.value / uint32_t(gView.x) * uint32_t(gView.x);
            SetNow(gView.left + uint32_t(gView.column) * uint32_t(gView.x));
        }
        return true;
    }
    return false;
}

// The pointer's cell relative to the grid (row 0 = the top pitch); it may
// lie outside the grid on any side.
void PointerCell(bool live, int* row, int* col) {
    // The extra row taken off below is the measure-number row, so a window at top 3 and a pointer
    // on screen row 8 give grid row 4.
    int r, c;
    MouseScreenPos(live, &r, &c);
    *row = r - ViewWindow()->top - 1;
    *col = c - ViewWindow()->left - kNoteStripWidth;
}

// Moves the cursor by columns and rows with the step keys, which scroll
// the grid at its edges.
void StepCursor(int columns, int rows) {
    // Going through the key handlers keeps Now, the column and the pitch limits consistent at each
    // step. At pitch 127 or time 0 further steps have no effect.
    for (; columns < 0; ++columns) TimeKey(kKeyLeft);
    for (; columns > 0; --columns) TimeKey(kKeyRight);
    for (; rows < 0; ++rows) PitchKey(kKeyUp);
    for (; rows > 0; --rows) PitchKey(kKeyDown);
}

// A left press on a note: the note follows the pointer cell by cell, keeping
// where it was grabbed, until the button is released, which drops it.
void MouseMove(int64_t i, int grabRow, int grabCol) {
    Hold(i, false);
    // Hold moves the cursor to the note's start, so movement is measured from the grabbed cell and
    // not from the cursor. That keeps the grab point fixed.
    int lastRow = grabRow, lastCol = grabCol;
    EventMaskPush();
    EventMaskSet(kEventLeftUp | kEventMoved);
    for (;;) {
        EventWait();
        if (EventKind() == kEventLeftUp) break;
        int row, col;
        PointerCell(true, &row, &col);
        // Inside the grid the cursor moves as the pointer did; outside it
        // each report steps once that way, scrolling at the edge.
        const int rows = GridRows(), cols = GridCols();
        // A pointer going from column 10 to 13 gives 3. Outside the grid each report gives one
        // step, and the last inside position is kept for when the pointer returns.
        const int dc = col < 0 ? -1 : col >= cols ? 1 : col - lastCol;
        const int dr = row < 0 ? -1 : row >= rows ? 1 : row - lastRow;
        if (col >= 0 && col < cols) lastCol = col;
        if (row >= 0 && row < rows) lastRow = row;
        StepCursor(dc, dr);
        Redraw();
    }
    EventMaskPop();
    Release(true);
}

// A right press: while the button is held, the pointer left or right of
// the grid scrolls it one column, above or below it one pitch.
void MouseScroll() {
    EventMaskPush();
    EventMaskSet(kEventRightUp | kEventMoved);
    for (;;) {
        EventWait();
        if (EventKind() == kEventRightUp) break;
        int row, col;
        PointerCell(true, &row, &col);
        const uint32_t x = uint32_t(gView.x);
        if (col < 0 && gView.left >= x) {
            gView.left -= x;
            // Now shifts with the left edge, so the cursor stays in its column while the grid
            // moves.
            SetNow(gSong.now >= x ? gSong.now - x : 0);
        } else if (col >= GridCols()) {
            gView.left += x;
            SetNow(gSong.now + x);
        }
        if (row < 0) PitchKey(kKeyAltZ);
        else if (row >= GridRows()) PitchKey(kKeyCtrlZ);
        Redraw();
    }
    EventMaskPop();
}

// A press inside the grid puts the cursor on its cell; false when the
// press was elsewhere.
bool GridMouse() {
    const int kind = EventKind();
    if (kind != kEventLeftDown && kind != kEventRightDown) return false;
    int row, col;
    PointerCell(false, &row, &col);
    // Rows below pitch 0 are blank and are refused like a press outside the grid.
    if (row < 0 || row >= GridRows() || col < 0 || col >= GridCols() || gView.top - row < 0) return false;
    if (kind == kEventRightDown) {
        MouseScroll();
        return true;
    }
    if (!Idle()) {
        ScreenBell();
        return true;
    }
    gView.row = row;
    SetNow(gView.left + uint32_t(col) * uint32_t(gView.x));
    // Must come before NoteUnderCursor, which reads the column that this derives from the new Now.
    PlaceNow(false);
    const int64_t i = NoteUnderCursor();
    if (i >= 0 && !(KeyShifts() & (kShiftRight | kShiftLeftBit))) {
        MouseMove(i, row, col);
        return true;
    }
    // The button is let go before anything else reads the mouse.
    EventMaskPush();
    EventMaskSet(kEventLeftUp);
    EventWait();
    EventMaskPop();
    // With a note under the pointer this is reached only when Shift was down, since otherwise the
    // press has started a drag.
    if (i >= 0) HiddenParameters();
    return true;
}

// True means the input was used up. False makes NoteViewRun end and return the value in handBack,
// which is the key itself unless BarMouse replaced it.
bool HandleKey(int key, int16_t* handBack) {
    *handBack = int16_t(key);
    // A key of -1 stands for a mouse event; the scroll bars are tried before the grid.
    if (key == -1) return BarMouse(handBack) || GridMouse();
    if (PitchKey(key)) return true;
    if (key == ']' || key == '[') {
        Zoom(key == ']');
        return true;
    }
    if (key == '/') {
        SoloTrack(gCurrentTrack);
        StatusRedraw(StatusItems::Solo);
        return true;
    }
    if (key == '\\') {
        EndSolo();
        StatusRedraw(StatusItems::Solo);
        return true;
    }
    if (IsAuditionKey(key)) {
        Audition();
        return true;
    }
    const bool timeKey = key == kKeyLeft || key == kKeyRight || key == kKeyTab || key == kKeyShiftTab ||
                         key == kKeyCtrlLeft || key == kKeyCtrlRight;
    const bool editKey = key == kKeyIns || key == kKeyEnter || key == kKeyCtrlEnter || key == '*' || key == kCtrlF;
    if (!timeKey && !editKey) return false;
    // Moving in time and editing need an idle transport. The key is still used up, so it does not
    // reach the command loop.
    if (!Idle()) {
        ScreenBell();
        return true;
    }
    if (timeKey) return TimeKey(key);
    switch (key) {
    case kKeyIns: InsertKey(); break;
    case kKeyEnter: PickUp(); break;
    case kKeyCtrlEnter: HiddenParameters(); break;
    case '*': TakeTemplate(); break;
    // Only Ctrl-F is left for this case, because the editKey test above let nothing else through.
    default: Find(); break;
    }
    return true;
}

}  // namespace

// Built in layers: blank or octave line, then beat and measure lines, then notes. A later layer
// replaces an earlier one, so the order decides what is visible.
std::string NoteGridRow(int row) {
    const int cols = GridCols();
    std::string out(size_t(cols), ' ');
    const int pitch = gView.top - row;
    if (pitch < 0) return out;
    // The octave line falls on the tonic of the key signature, not necessarily on C.
    const int tonic = gKeySignature % 12;
    const bool octave = pitch % 12 == tonic;
    if (octave) out.assign(size_t(cols), char(kOctaveLine));
    // Beat and measure lines.
    const uint32_t x = uint32_t(gView.x), end = gView.left + Span();
    uint32_t t = MeasureStart(gMeterMap, gView.left);
    while (t < end) {
        const uint32_t measure = t;
        const uint32_t next = NextMeasure(gMeterMap, t);
        for (uint32_t b = measure; b < next && b < end; b = NextBeat(gMeterMap, b)) {
            if (b < gView.left) continue;
            const int col = int((b - gView.left) / x);
            const bool bar = b == measure;
            uint8_t ch = bar ? (octave ? kMeasureCross : kMeasureLine) : (octave ? kBeatCross : kBeatLine);
            out[size_t(col)] = char(ch);
        }
        t = next;
    }
    // Notes.
    const Stream& s = Notes();
    if (s.count == 0) return out;
    const Event* e = StreamEvents(s);
    // Begins one grid width before the left edge so that notes which started off the grid can
    // still show their tail.
    const uint32_t from = gView.left >= Span() ? gView.left - Span() : 0;
    for (uint32_t i = FindTime(s, from); i < s.count && e[i].Time() < end; ++i) {
        if (e[i].Kind() != kNote || e[i].data1 != pitch) continue;
        for (int c = 0; c < cols; ++c)
            if (uint8_t ch = NoteCellAt(e[i], c)) Paint(out, c, ch);
    }
    return out;
}

NoteViewPlace NoteViewState() {
    return {gView.top, gView.row, gView.x, gView.left, gView.column, GridRows(), GridCols()};
}

// Places the grid as asked, then corrects it: pitches are clamped, the left time is rounded to a
// column, and the grid is recentred if Now would be out of sight.
void NoteViewSetPlace(int topPitch, int cursorRow, uint32_t left) {
    gView.top = topPitch;
    gView.row = cursorRow;
    gView.left = left / uint32_t(gView.x) * uint32_t(gView.x);
    ClampPitches();
    PlaceNow(false);
    DrawAll();
}

// Empty until a template has been taken or a first note inserted with Ins.
Event NoteViewTemplate() { return gView.tmpl; }

bool NoteViewOpen() {
    if (!ViewWindow()) return false;
    ClampPitches();
    PlaceNow(false);
    const uint32_t m128 = MbtToTicks(gMeterMap, 128, 1, 0);
    // The horizontal bar covers at least the time up to measure 128, so there is room to scroll
    // past the end of a short song.
    const uint32_t total = gSong.endTime > m128 ? gSong.endTime : m128;
    // Old bars are removed first, which lets the view be opened again without an intervening
    // close.
    ViewBarDelete(&gView.vbar);
    ViewBarDelete(&gView.hbar);
    const int rows = GridRows();
    if (!ViewBarCreate(&gView.vbar, true, uint32_t(126 - rows > 0 ? 126 - rows : 1), uint32_t(127 - gView.top), 1,
                       12) ||
        !ViewBarCreate(&gView.hbar, false, total, gView.left, uint16_t(gView.x),
                       uint16_t(Span() > 65535 ? 65535 : Span()))) {
        // If the second bar fails the first may already exist, so it is taken down before
        // returning false.
        ViewBarDelete(&gView.vbar);
        InternalError("Cannot create the scroll bars", "notewin", __LINE__);
        return false;
    }
    ViewBodyOpen(nullptr);
    // Set before DrawAll, which draws nothing while the view is not open.
    gView.open = true;
    DrawAll();
    return true;
}

void NoteViewClose() {
    ViewBarDelete(&gView.vbar);
    ViewBarDelete(&gView.hbar);
    gView.open = false;
}

void NoteViewRedraw() { Redraw(); }
void NoteViewRedrawRow() { Redraw(); }

int16_t NoteViewRun() {
    HelpPushTopic(kHelpTopic);
    EventMaskPush();
    // Moves and button releases are left out here; the drag loops push a mask of their own for
    // them.
    EventMaskSet(kEventKey | kEventLeftDown | kEventRightDown);
    Redraw();
    int16_t result;
    for (;;) {
        // While waiting, Follow is passed along to keep the grid with a moving Now.
        const int key = ViewWaitFollowing(Follow);
        int16_t handBack;
        if (!HandleKey(key, &handBack)) {
            result = handBack;
            break;
        }
        Redraw();
    }
    // The mask and the help topic are popped once each on the only way out, matching the pushes
    // above.
    EventMaskPop();
    HelpPopTopic();
    return result;
}
