// The event view (see eventview.h): the merged list, its drawing, the key
// loop with the in-place edits, insert, delete and re-insert, audition,
// following Now, and the mouse.
//
// Drawing follows the state lazily: when the top row's list position is
// what was drawn last and nothing else changed, only the old and the new
// cursor rows are drawn again; otherwise every row.
#include "ui/eventview.h"

#include <cstdio>
#include <cstring>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/tempo.h"
#include "core/trackcmd.h"
#include "realtime/transport.h"
#include "screen/dialog.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/lineedit.h"
#include "screen/message.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "screen/scrollbar.h"
#include "screen/window.h"
#include "ui/status.h"
#include "ui/viewkit.h"

// Shows the events of the displayed tracks as one list merged by time and lets the user walk,
// edit, audition, insert and delete them there. The shared state is gView: a cut, holding one
// index per track, says where the cursor is in the list, and a row says where that event sits on
// screen. EventViewRun takes a key or mouse press, HandleKey changes the cut, the row, the column
// or a track's events, and Update then draws what differs. A key that HandleKey does not take ends
// the loop and goes back to the caller. The redraw entry points do nothing until EventViewOpen has
// succeeded.
const char* const kEventViewHeader =
    "        Trk                    Ch Time         Event";

const ViewOps kEventViewOps = {"Events",           EventViewOpen, EventViewClose, EventViewRedraw,
                               EventViewRedrawRow, EventViewRun,  nullptr};

namespace {

constexpr const char* kHelpTopic = "EVENT VIEW";
constexpr const char* kAuditionPrompt = "Press SHIFT-SPACEBAR for next event, or any other key to stop";
constexpr int kRowWidth = 70;
constexpr int kColumns = 7;
// Following jumps instead of stepping when Now is this far past the cursor.
constexpr uint32_t kFollowJump = 480;

struct CellPlace {
    uint8_t col, width;
};
// Indexed by cursor column: track, channel, time, kind, data 1, data 2, duration. FormatEventRow
// writes its text at the same positions as plain numbers and EditCell switches on the same order,
// so all three must change together. The track name at column 12 has no cell and cannot be edited.
const CellPlace kCells[kColumns] = {{8, 3}, {31, 2}, {34, 12}, {47, 6}, {54, 3}, {58, 3}, {62, 5}};
// Indexed by Event::Kind(), as are the colours below, so a kind has to be checked to be below 7
// before it is used here.
const char* const kKindNames[7] = {"Note", "KeyAft", "Contrl", "Patch", "ChnAft", "Wheel", "Sysx"};
// Each kind's cell in a PC text colour of its own.
constexpr uint8_t kRed = 4, kGreen = 2, kCyan = 3, kMagenta = 5, kLightGrey = 7, kLightBlue = 9, kYellow = 14;
const uint8_t kKindColours[7] = {kLightGrey, kMagenta, kGreen, kYellow, kLightBlue, kCyan, kRed};

// Keys that close an in-place field and keep its value; the 0 ends the list. All but Enter are
// then carried out as ordinary keys through gView.pending.
const int kEntryExits[] = {kKeyEnter, kKeyTab, kKeyShiftTab, kKeyUp, kKeyDown, 0};

struct Entry {
    int track;
    uint32_t index;
};
// One index per displayed track, in ascending track order.
struct Cut {
    int n = 0;
    Entry e[kTracks];
};

struct ViewState {
    Cut cut;
    // Screen row of the cursor. ClampRow keeps it within the window and no greater than the list
    // position, so the rows above it always have events to show.
    int row = 0;
    // The column last asked for, which may be more than the present row has; read it through
    // EffectiveColumn.
    int column = 0;
    bool open = false;
    // Set while an in-place field is open, so that the redraw entry points do not paint over it.
    bool editing = false;
    // Asks Update for every row. Anything that changes the shown events without moving the top row
    // has to set it, or old text stays on the other rows.
    bool full = true;
    // The key that closed an in-place field, waiting to be handled by EventViewRun; 0 when there
    // is none.
    int pending = 0;
    // List position of the top row as last drawn. Real positions are never negative, so -1 makes
    // the first Update draw everything.
    int64_t drawnTop = -1;
    int drawnRow = -1;
    bool haveDeleted = false;
    Event deleted{};
    int kindChannel = 0;  // the channel of an event stepped to Sysx
    ScrollBar bar{};
};

ViewState gView;

// One row when there is no window, so that Rows() - 1 is still a valid row.
int Rows() { return ViewWindow() ? WinRows(ViewWindow()) : 1; }
const Stream& TrackStream(int track) { return gSong.tracks[track].events; }
// The index must be below the track's count; on the closing row there is no event to fetch.
const Event& EventOf(const Entry& en) { return StreamEvents(TrackStream(en.track))[en.index]; }

// ---- the merged list ----

// The entry holding the cursor event, or -1 on the closing row.
int CursorEntry(const Cut& c) {
    int best = -1;
    uint32_t bestTime = 0;
    for (int k = 0; k < c.n; ++k) {
        const Entry& en = c.e[k];
        // Testing with >= also covers an index left beyond the end of a track that has become
        // shorter: the track simply counts as used up.
        if (en.index >= TrackStream(en.track).count) continue;
        uint32_t t = EventOf(en).Time();
        // The strict comparison lets the lowest track win on equal times. Prev has to break ties
        // the opposite way for the two to undo each other.
        if (best < 0 || t < bestTime) {
            best = k;
            bestTime = t;
        }
    }
    return best;
}

// Steps over the cursor event by raising its track's index. On the closing row it changes nothing
// and returns false, which callers use as their end test.
bool Next(Cut& c) {
    int k = CursorEntry(c);
    if (k < 0) return false;
    ++c.e[k].index;
    return true;
}

// Looks at the event just before each track's index and steps back onto the latest. With track 1
// at times 0 and 10 and track 2 at 10, the list runs 0, 10 (track 1), 10 (track 2); going back
// from the end must give track 2 first, hence the >= below.
bool Prev(Cut& c) {
    int best = -1;
    uint32_t bestTime = 0;
    for (int k = 0; k < c.n; ++k) {
        const Entry& en = c.e[k];
        if (en.index == 0) continue;
        uint32_t t = StreamEvents(TrackStream(en.track))[en.index - 1].Time();
        if (best < 0 || t >= bestTime) {  // the higher track wins on equal times
            best = k;
            bestTime = t;
        }
    }
    if (best < 0) return false;
    --c.e[best].index;
    return true;
}

// The number of events before the cursor: indices 3 and 5 on two tracks give list position 8.
uint32_t ListPos(const Cut& c) {
    uint32_t p = 0;
    for (int k = 0; k < c.n; ++k) p += c.e[k].index;
    return p;
}

// The closing row is not counted, so the list position equals this total when the cursor is on
// that row.
uint32_t ListTotal(const Cut& c) {
    uint32_t p = 0;
    for (int k = 0; k < c.n; ++k) p += TrackStream(c.e[k].track).count;
    return p;
}

void PositionCut(Cut& c, uint32_t time) {
    for (int k = 0; k < c.n; ++k) c.e[k].index = FindTime(TrackStream(c.e[k].track), time);
}

// The indices start at 0, so a caller must position the cut afterwards. Going through the tracks
// upwards gives the ascending order that the tie rules and MoveToTrack rely on.
void BuildEntries(Cut& c) {
    c.n = 0;
    for (int t = 0; t < kTracks; ++t)
        if (TrackIsTarget(t)) c.e[c.n++] = Entry{t, 0};
}

void ClampRow() {
    const int maxRow = Rows() - 1;
    if (gView.row > maxRow) gView.row = maxRow;
    const uint32_t pos = ListPos(gView.cut);
    // Fewer events before the cursor than rows above it would leave blank rows at the top: at list
    // position 2, row 5 becomes row 2.
    if (uint32_t(gView.row) > pos) gView.row = int(pos);
    if (gView.row < 0) gView.row = 0;
}

// The cursor on one event of a track (which must be displayed).  The rows
// above stay where they were when they can: the cursor row moves by as
// many rows as the list position did.
void PositionOnEvent(int track, uint32_t index) {
    // The cut still holds its indices from before the edit, so this is the old list position. If
    // it was 10 on row 4 and the event is now at 13, the cursor goes to row 7 and the top row
    // stays at position 6.
    const int64_t before = ListPos(gView.cut);
    const Stream& s = TrackStream(track);
    if (index >= s.count) {
        PositionCut(gView.cut, gSong.now);
    } else {
        PositionCut(gView.cut, StreamEvents(s)[index].Time());
        // The time alone may match several events, so step through them until the track and index
        // match too. A track that is not displayed would never match, and the walk would run to
        // the closing row.
        for (;;) {
            int k = CursorEntry(gView.cut);
            if (k < 0 || (gView.cut.e[k].track == track && gView.cut.e[k].index == index)) break;
            Next(gView.cut);
        }
    }
    const int64_t row = gView.row + (int64_t(ListPos(gView.cut)) - before);
    gView.row = row < 0 ? 0 : row >= Rows() ? Rows() - 1 : int(row);
    ClampRow();
    gView.full = true;
}

// ---- drawing ----

int ColumnCount(const Event* e) {
    // The closing row has cells for track, channel and time only. Notes alone have a duration, and
    // only notes, key aftertouch and controllers have a second data value.
    if (!e) return 3;
    uint8_t kind = e->Kind();
    if (kind == kNote) return 7;
    if (kind == kKeyAft || kind == kControl) return 6;
    return 5;
}

// Limits the column for this row without changing gView.column. Column 6 of a note shows as column
// 4 on a patch row and is 6 again on the next note, unless a column key is pressed in between.
int EffectiveColumn(const Event* e) {
    int last = ColumnCount(e) - 1;
    return gView.column > last ? last : gView.column;
}

void Put(char* row, int col, const char* text) {
    for (int i = 0; text[i] && col + i < kRowWidth; ++i) row[col + i] = text[i];
}

const Event* CursorEvent(const Cut& c, int* track) {
    int k = CursorEntry(c);
    if (k < 0) {
        if (track) *track = -1;
        return nullptr;
    }
    if (track) *track = c.e[k].track;
    return &EventOf(c.e[k]);
}

void DrawRow(int r, const Cut& c, bool cursor) {
    Window* w = ViewWindow();
    const ColorSet& cs = gColorSets[kViewBody];
    int track;
    const Event* e = CursorEvent(c, &track);
    std::string text = FormatEventRow(track, e);
    WinSetColors(cursor ? cs.hot : cs.normal, cs.bg, w);
    WinMoveCursor(w, r, 0);
    WinPutRawString(w, text.c_str());
    WinClearToEol(w);
    if (e && e->Kind() < 7) WinFillAttr(w, r, 47, r, 52, kKindColours[e->Kind()], cs.bg);
    if (cursor) {
        const CellPlace& p = kCells[EffectiveColumn(e)];
        int width = p.width;
        // A wheel value is printed five characters wide, as in -8192, which is more than the three
        // of the usual data 1 cell.
        if (e && EffectiveColumn(e) == 4 && e->Kind() == kWheel) width = 5;
        WinFillAttr(w, r, p.col, r, p.col + width - 1, cs.bg, cs.hot);
    }
    WinSetColors(cs.normal, cs.bg, w);
}

void ClearRow(int r) {
    const ColorSet& cs = gColorSets[kViewBody];
    WinSetColors(cs.normal, cs.bg, ViewWindow());
    WinMoveCursor(ViewWindow(), r, 0);
    WinClearToEol(ViewWindow());
}

// Draws screen row r; false past the closing row (the row is cleared).
bool DrawRowAt(int r) {
    // Works on a copy, so that drawing another row leaves the cursor where it is.
    Cut c = gView.cut;
    for (int i = r; i < gView.row; ++i)
        if (!Prev(c)) return false;
    for (int i = gView.row; i < r; ++i)
        if (!Next(c)) {
            ClearRow(r);
            return false;
        }
    DrawRow(r, c, r == gView.row);
    return true;
}

void DrawAll() {
    Cut c = gView.cut;
    // ClampRow has made sure that there are at least this many events before the cursor, so the
    // result of Prev needs no check.
    for (int i = 0; i < gView.row; ++i) Prev(c);
    bool past = false;
    for (int r = 0; r < Rows(); ++r) {
        if (past) {
            ClearRow(r);
            continue;
        }
        DrawRow(r, c, r == gView.row);
        // Next fails on the closing row, which has just been drawn; the rows below it are only
        // cleared.
        past = !Next(c);
    }
}

void SetBar() {
    if (!gView.bar.win) return;
    uint32_t total = ListTotal(gView.cut);
    if (gView.bar.total != total) ScrollBarSetTotal(total, &gView.bar);
    ScrollBarSet(ListPos(gView.cut), &gView.bar);
}

void Update() {
    if (!gView.open || !ViewWindow()) return;
    ClampRow();
    // With the cursor at position 12 on row 4 the top is 8. Moving down to 13 on row 5 keeps it at
    // 8, so two rows are drawn; on the bottom row the row number cannot grow, the top becomes 9
    // and all rows are drawn.
    const int64_t top = int64_t(ListPos(gView.cut)) - gView.row;
    if (gView.full || top != gView.drawnTop) {
        DrawAll();
    } else {
        if (gView.drawnRow != gView.row) DrawRowAt(gView.drawnRow);
        DrawRowAt(gView.row);
    }
    WinRefresh(ViewWindow());
    gView.full = false;
    gView.drawnTop = top;
    gView.drawnRow = gView.row;
    SetBar();
}

// ---- moving ----

void Down() {
    // At the bottom row only the cut moves, which scrolls the list by one under a cursor that
    // stays in place. Up does the same at the top row.
    if (Next(gView.cut) && gView.row < Rows() - 1) ++gView.row;
}

void Up() {
    if (Prev(gView.cut) && gView.row > 0) --gView.row;
}

bool MoveKey(int key) {
    const int v = Rows();
    switch (key) {
    case kKeyUp: Up(); break;
    case kKeyDown: Down(); break;
    case kKeyPgUp:
        // The row is left alone, so the list moves by a window's height under the cursor; near the
        // start ClampRow then pulls the row up.
        for (int i = 0; i < v; ++i) Prev(gView.cut);
        break;
    case kKeyPgDn:
        for (int i = 0; i < v; ++i) Next(gView.cut);
        break;
    case kKeyHome:
        PositionCut(gView.cut, 0);
        gView.row = 0;
        break;
    case kKeyEnd:
        for (int k = 0; k < gView.cut.n; ++k) gView.cut.e[k].index = TrackStream(gView.cut.e[k].track).count;
        gView.row = v - 1;
        break;
    case kKeyAltZ:
        // Scrolls the list with the cursor row fixed. When position and row are equal the list's
        // first event is already at the top, and a step back would move the cursor instead of
        // scrolling.
        if (ListPos(gView.cut) > uint32_t(gView.row)) Prev(gView.cut);
        break;
    case kKeyCtrlZ: Next(gView.cut); break;
    default: return false;
    }
    ClampRow();
    return true;
}

// Column keys work while the transport runs too.
bool ColumnKey(int key) {
    const Event* e = CursorEvent(gView.cut, nullptr);
    const int col = EffectiveColumn(e), last = ColumnCount(e) - 1;
    switch (key) {
    case kKeyLeft:
        if (col > 0) gView.column = col - 1;
        break;
    case kKeyRight:
        if (col < last) gView.column = col + 1;
        break;
    case kKeyTab:
        if (col < last) {
            // Tab runs on to the first cell of the next event, and Shift-Tab back to the last cell
            // of the one before. Both change the event, so they wait until the transport is idle,
            // while moves within a row do not.
            gView.column = col + 1;
        } else if (e && Idle()) {
            gView.column = 0;
            Down();
        }
        break;
    case kKeyShiftTab:
        if (col > 0) {
            gView.column = col - 1;
        } else if (Idle() && ListPos(gView.cut) > 0) {
            Up();
            gView.column = ColumnCount(CursorEvent(gView.cut, nullptr)) - 1;
        }
        break;
    default: return false;
    }
    return true;
}

// ---- editing ----

void BeginEntry() {
    gView.editing = true;
    const ColorSet& cs = gColorSets[kViewBody];
    WinSetColors(cs.bg, cs.hot, ViewWindow());
}

void EndEntry(int key) {
    gView.editing = false;
    // Esc gives 0, which leaves nothing pending. With Tab, the value is stored first and the
    // cursor then moves to the next cell.
    gView.pending = key;
    gView.full = true;
    const ColorSet& cs = gColorSets[kViewBody];
    WinSetColors(cs.normal, cs.bg, ViewWindow());
}

// An in-place number entry over the cursor cell: the exit key, 0 for Esc.
int EntryNumber(int column, const DialogItem& item, int32_t* value) {
    BeginEntry();
    int key = EditNumberField(ViewWindow(), gView.row, kCells[column].col, item, kEntryExits, value);
    EndEntry(key);
    return key;
}

// A text entry over the cursor cell (time, pitch): the exit key, 0 for Esc.
int EntryText(int column, char* buf, int width, int charClass) {
    int cursor = int(std::strlen(buf));
    BeginEntry();
    int key = LineEdit(ViewWindow(), buf, gView.row, kCells[column].col, 0, width, false, kEntryExits, charClass,
                       true, &cursor);
    EndEntry(key);
    return key;
}

// A value by Enter (entry) or a step key; false when nothing was given.
bool AskValue(int column, int key, const DialogItem& item, const DialogItem& entryItem, int32_t* v) {
    if (key == kKeyEnter) return EntryNumber(column, entryItem, v) != 0;
    return DialogAdjustValue(item, key, v);
}

// Takes an event out of its track and puts it into another (or the same)
// at the first place of its time; the cursor follows it.  False (nothing
// changed) when memory is short.
bool Reinsert(int from, uint32_t index, int to, const Event& e) {
    // The caller's event must be a copy, because the delete shifts the events it could refer to.
    Stream& src = TrackEvents(from);
    const Event old = StreamEvents(src)[index];
    DeleteEvent(src, index);
    Stream& dst = TrackEvents(to);
    // The place is looked up after the delete because both tracks may be the same. With events at
    // 0, 10 and 20, moving the first to 15 gives place 1 of the remaining two; looked up earlier
    // it would be 2, behind the event at 20.
    uint32_t at = FindTime(dst, e.Time());
    if (!InsertEvent(dst, at, e)) {
        InsertEvent(src, index, old);  // the room it had is still free
        ReportError(gMessages[kMsgNoMemory], "");
        PositionOnEvent(from, index);
        return false;
    }
    ComputeEndTime();
    PositionOnEvent(to, at);
    return true;
}

void MoveToTrack(int entry, int key) {
    const Entry en = gView.cut.e[entry];
    int target = -1;
    if (key == kKeyEnter) {
        DialogItem item{0, 0, "", kItemSigned, 1, kTracks, nullptr};
        int32_t v = en.track + 1;
        if (EntryNumber(0, item, &v) == 0) return;
        target = v - 1;
    } else if (IsPlusStep(key)) {
        // A step goes to the neighbouring displayed track, which is the next entry of the cut, and
        // skips the tracks in between that are not shown.
        if (entry + 1 >= gView.cut.n) {
            ScreenBell();
            return;
        }
        target = gView.cut.e[entry + 1].track;
    } else {
        if (entry == 0) {
            ScreenBell();
            return;
        }
        target = gView.cut.e[entry - 1].track;
    }
    if (target == en.track) return;
    // Only a typed number can fail here. The cursor has to follow the event, and it cannot stand
    // on a track without an entry in the cut.
    if (!TrackIsTarget(target)) {
        ReportError("You can only move events to displayed tracks.", "Only currently selected tracks are displayed.");
        return;
    }
    const Event e = EventOf(en);
    if (Reinsert(en.track, en.index, target, e)) MarkSongModified();
}

void EditTime(const Entry& en, int key) {
    Event e = EventOf(en);
    uint32_t t = e.Time(), to = t;
    if (key == kKeyEnter) {
        char buf[kLineEditMax + 1];
        std::snprintf(buf, sizeof buf, "%s", FormatTime(gTempoMap, gMeterMap, t));
        TrimBlanks(buf);
        if (EntryText(2, buf, kCells[2].width, kClassTime) == 0) return;
        uint32_t m, b, k;
        ParseTime(gTempoMap, gMeterMap, buf, &m, &b, &k);
        to = MbtToTicks(gMeterMap, m, b, k);
    } else if (key == '+' || key == kKeyGreyPlus) {
        to = t + 1;
    } else if (key == '-' || key == kKeyGreyMinus) {
        // Time is unsigned, so a step down from 0 has to stay at 0 rather than wrap to a huge
        // value.
        to = t == 0 ? 0 : t - 1;
    } else if (key == ']') {
        to = NextMeasure(gMeterMap, t);
    } else if (key == '[') {
        to = PrevMeasure(gMeterMap, t);
    }
    // Later times do not fit the event's time field, so they are held at its largest value.
    if (to > kTimeMask) to = kTimeMask;
    if (to == t) return;
    e.SetTime(to);
    if (!Reinsert(en.track, en.index, en.track, e)) return;
    // Now moves along with the event, but only after the move has succeeded.
    SetSongNow(to);
    gPositionChanged = true;
    MarkSongModified();
}

void StepKind(Event& e, int key) {
    const bool forward = key == kKeyEnter || IsPlusStep(key);
    const uint8_t kind = e.Kind() < 7 ? e.Kind() : uint8_t(kNote);
    // Adding 6 modulo 7 is one step back without a negative result: kind 0 becomes 6 and kind 3
    // becomes 2.
    const uint8_t next = uint8_t(forward ? (int(kind) + 1) % 7 : (int(kind) + 6) % 7);
    int chan = e.Chan();
    // A Sysx event shows no channel of its own, so the channel is put aside on the way in and
    // restored on the way out. Stepping an event on channel 5 through Sysx brings it back on
    // channel 5. There is one such value for the whole view, not one per event.
    if (kind == kSysx)
        chan = gView.kindChannel;
    else if (next == kSysx)
        gView.kindChannel = chan;
    e.status = KindStatus(next, uint8_t(chan));
}

// data 1 by kind: a pitch, a wheel value, a bank or a 7-bit number.
bool EditData1(Event& e, int key) {
    const uint8_t kind = e.Kind();
    if (kind == kNote || kind == kKeyAft) {
        int32_t v = e.data1;
        const DialogItem item{0, 0, "", kItemPitch, 0, 127, nullptr};
        if (key == kKeyEnter) {
            // A note played on the MIDI keyboard, or the pitch's name.
            BeginEntry();
            const int exit = EditPitchField(ViewWindow(), gView.row, kCells[4].col, item, kEntryExits, &v);
            EndEntry(exit);
            if (exit == 0) return false;
        } else if (!DialogAdjustValue(item, key, &v)) {
            return false;
        }
        e.data1 = uint8_t(v);
        return true;
    }
    if (kind == kWheel) {
        int32_t v = e.WheelVal();
        // Step keys and typing share the range but use different item types, so they change the
        // value differently.
        DialogItem step{0, 0, "", kItemHundreds, -8192, 8191, nullptr};
        DialogItem entry{0, 0, "", kItemSigned, -8192, 8191, nullptr};
        if (!AskValue(4, key, step, entry, &v)) return false;
        e.SetWheelVal(v);
        return true;
    }
    DialogItem item{0, 0, "", kItemSigned, 0, kind == kSysx ? 63 : 127, nullptr};
    int32_t v = e.data1;
    if (!AskValue(4, key, item, item, &v)) return false;
    e.data1 = uint8_t(v);
    return true;
}

void EditCell(int key) {
    if (!Idle()) {
        ScreenBell();
        return;
    }
    const int k = CursorEntry(gView.cut);
    if (k < 0) {
        ScreenBell();
        return;
    }
    const Entry en = gView.cut.e[k];
    Event e = EventOf(en);
    const int column = EffectiveColumn(&e);
    switch (column) {
    case 0: MoveToTrack(k, key); return;
    case 2: EditTime(en, key); return;
    case 1: {
        if (e.Kind() == kSysx) {
            ScreenBell();
            return;
        }
        DialogItem item{0, 0, "", kItemSigned, 1, 16, nullptr};
        int32_t v = e.Chan() + 1;
        if (!AskValue(1, key, item, item, &v)) return;
        e.status = KindStatus(e.Kind(), uint8_t(v - 1));
        break;
    }
    case 3: StepKind(e, key); break;
    case 4:
        if (!EditData1(e, key)) return;
        break;
    case 5: {
        DialogItem item{0, 0, "", kItemSigned, 0, 127, nullptr};
        int32_t v = e.data2;
        if (!AskValue(5, key, item, item, &v)) return;
        e.data2 = uint8_t(v);
        break;
    }
    default: {
        DialogItem item{0, 0, "", kItemUnsigned, 0, 65535, nullptr};
        int32_t v = e.dur;
        if (!AskValue(6, key, item, item, &v)) return;
        e.dur = uint16_t(v);
        break;
    }
    }
    // The time is unchanged when control gets here, so the event can be overwritten where it is
    // without upsetting the order. Time and track changes return earlier and go through Reinsert.
    Event& stored = StreamEvents(TrackStream(en.track))[en.index];
    // An entry that leaves the value as it was does not mark the song as modified.
    if (std::memcmp(&stored, &e, sizeof e) == 0) return;
    stored = e;
    MarkSongModified();
    gView.full = true;
}

// ---- insert, delete, re-insert ----

void InsertAt(int track, uint32_t index, const Event& e) {
    if (!InsertEvent(TrackEvents(track), index, e)) {
        ReportError("Not enough memory", "Cannot insert a new event");
        return;
    }
    ComputeEndTime();
    MarkSongModified();
    PositionOnEvent(track, index);
}

void InsertKey() {
    const int k = CursorEntry(gView.cut);
    if (k >= 0) {
        const Entry en = gView.cut.e[k];
        const Event e = EventOf(en);
        // The copy goes in at the original's own index, so it stands before it with the same time,
        // and the cursor is then on the copy.
        InsertAt(en.track, en.index, e);
        return;
    }
    const uint32_t now = gSong.now & kTimeMask;
    uint32_t beat = BeatLengthAt(gMeterMap, now);
    // A note on channel 1, pitch 60, velocity 64, lasting one tick less than the beat: a beat of
    // 120 ticks gives 119. A beat length of 0 gives 0 instead of wrapping round.
    Event e = MakeEvent(now, 0x90, 60, 64, uint16_t(beat > 0 ? beat - 1 : 0));
    InsertAt(gCurrentTrack, FindTime(TrackStream(gCurrentTrack), now), e);
}

void DeleteKey() {
    const int k = CursorEntry(gView.cut);
    if (k < 0) {
        ScreenBell();
        return;
    }
    const Entry en = gView.cut.e[k];
    // Copied before the delete, and only the latest deletion is kept.
    gView.deleted = EventOf(en);
    gView.haveDeleted = true;
    // The indices stay a cut: the track's index now names its next event.
    DeleteEvent(TrackEvents(en.track), en.index);
    ComputeEndTime();
    MarkSongModified();
    ClampRow();
    gView.full = true;
}

void ReinsertKey() {
    if (!gView.haveDeleted) {
        ScreenBell();
        return;
    }
    int track;
    CursorEvent(gView.cut, &track);
    // The closing row belongs to no track, so the current track receives the event.
    if (track < 0) track = gCurrentTrack;
    // The kept event is not used up, so the key can be pressed again to place more copies, each at
    // the position Now has by then.
    Event e = gView.deleted;
    e.SetTime(gSong.now & kTimeMask);
    InsertAt(track, FindTime(TrackStream(track), e.Time()), e);
}

// ---- audition and following ----

void Audition() {
    if (!InterfacePresent() || !Idle()) {
        ScreenBell();
        return;
    }
    // Each pass sounds one event, waits for a key and then ends that event with the key and
    // channel that AuditionSend filled in. A key that stops the audition is used up here and not
    // carried out as a command.
    for (;;) {
        int track;
        const Event* e = CursorEvent(gView.cut, &track);
        if (!e) {
            ScreenBell();
            return;
        }
        const Track& t = gSong.tracks[track];
        int key, channel;
        AuditionSend(t, *e, &key, &channel);
        StatusPrintf("%s", kAuditionPrompt);
        EventMaskPush();
        // Only keys are let through while waiting; the pop restores the view's own mask, which
        // also admits the mouse.
        EventMaskSet(kEventKey);
        int next = EventWait();
        EventMaskPop();
        AuditionEnd(t, key, channel);
        if (!IsAuditionKey(next)) {
            StatusPrintf("%s", "");
            return;
        }
        Down();
        // EventViewRun does not get control back between events, so the new cursor row has to be
        // drawn here.
        Update();
    }
}

void Follow() {
    const Event* e = CursorEvent(gView.cut, nullptr);
    const uint32_t now = gSong.now;
    if (!e || e->Time() >= now) return;
    // With Now at 1000, an event at 500 is 500 ticks behind and the cursor jumps; one at 600 is
    // 400 behind and the cursor takes a single step.
    if (now - e->Time() > kFollowJump) {
        PositionCut(gView.cut, now);
        gView.row = Rows() / 2;
        ClampRow();
    } else {
        Next(gView.cut);
        // The cursor moves down only as far as the middle row; from there the list scrolls,
        // leaving later events in view below it.
        if (gView.row < Rows() / 2) ++gView.row;
    }
    Update();
}

// ---- the mouse ----

int ColumnAt(int x) {
    int k = 0;
    while (k + 1 < kColumns && x >= kCells[k + 1].col) ++k;
    return k;
}

void RowTo(int r) {
    while (gView.row > r && ListPos(gView.cut) > 0) Up();
    while (gView.row < r && CursorEntry(gView.cut) >= 0) {
        int before = gView.row;
        Down();
        // Down leaves the row unchanged once the window's last row is reached, so without this
        // test a target below it would scroll on through the list.
        if (gView.row == before) break;
    }
}

void BarMouse() {
    int action = ScrollBarMouse(&gView.bar);
    if (int key = ViewBarKey(action)) {
        MoveKey(key);
        return;
    }
    if (action != kBarDragged) return;
    // A list position does not say how it divides among the tracks, so the cut is found by
    // stepping from the start: a bar value of 3 takes three steps.
    PositionCut(gView.cut, 0);
    for (uint32_t i = 0; i < gView.bar.value && Next(gView.cut); ++i) {
    }
    ClampRow();
}

void LeftPress(int r, int x) {
    RowTo(r);
    gView.column = ColumnAt(x);
    Update();
    MouseDoubleClick(0, true);
    if (!Idle()) return;
    const CellPlace& p = kCells[EffectiveColumn(CursorEvent(gView.cut, nullptr))];
    // Dragging is turned into step keys for EditCell, so the mouse obeys the same ranges and
    // checks as the keyboard.
    DragToStep(ViewWindow()->left + p.col, p.width, EditCell, Update);
}

bool Mouse() {
    const int kind = EventKind();
    if (kind == kEventLeftDown && ScrollBarHit(&gView.bar)) {
        if (Idle()) BarMouse();
        // A press on the bar counts as handled even while the transport runs and it has no effect;
        // returning false would end EventViewRun.
        return true;
    }
    if (!MouseInWindow(false, ViewWindow()) || kind != kEventLeftDown) return false;
    LeftPress(MouseWinRow(false, ViewWindow()), MouseWinCol(false, ViewWindow()));
    return true;
}

// ---- the key table ----

bool HandleKey(int key) {
    // A mouse press that the view does not take returns false, and EventViewRun then hands -1 to
    // its caller.
    if (key == -1) return Mouse();
    if (ColumnKey(key)) return true;
    switch (key) {
    case '/':
        SoloTrack(gCurrentTrack);
        StatusRedraw(StatusItems::Solo);
        return true;
    case '*':
    case '\\':
        EndSolo();
        StatusRedraw(StatusItems::Solo);
        return true;
    default: break;
    }
    const bool moving = key == kKeyUp || key == kKeyDown || key == kKeyPgUp || key == kKeyPgDn ||
                        key == kKeyHome || key == kKeyEnd || key == kKeyAltZ || key == kKeyCtrlZ;
    if (moving) {
        // Following Now owns the cursor while the transport runs.
        if (Idle()) MoveKey(key);
        return true;
    }
    if (IsEditStep(key)) {
        EditCell(key);
        return true;
    }
    if (IsAuditionKey(key)) {
        Audition();
        return true;
    }
    if (key == kKeyIns || key == kKeyDel || key == '.') {
        if (!Idle()) {
            ScreenBell();
            return true;
        }
        if (key == kKeyIns)
            InsertKey();
        else if (key == kKeyDel)
            DeleteKey();
        else
            ReinsertKey();
        return true;
    }
    return false;
}

// The displayed tracks again (the selection may have changed), the cursor
// kept on its event when that is still there, else at its time.
bool SameCut(const Cut& a, const Cut& b) {
    if (a.n != b.n) return false;
    for (int k = 0; k < a.n; ++k)
        if (a.e[k].track != b.e[k].track || a.e[k].index != b.e[k].index) return false;
    return true;
}

void Rebuild() {
    const Cut before = gView.cut;
    const int row = gView.row;
    int track;
    const Event* e = CursorEvent(gView.cut, &track);
    // Time, track and index have to be saved before BuildEntries, which sets all the indices back
    // to 0.
    const uint32_t at = e ? e->Time() : 0;
    const uint32_t index = e ? gView.cut.e[CursorEntry(gView.cut)].index : 0;
    BuildEntries(gView.cut);
    if (e) {
        PositionCut(gView.cut, at);
        for (;;) {
            int k = CursorEntry(gView.cut);
            // The search stays among events of the same time; going past them means the old event
            // is no longer in the list.
            if (k < 0 || EventOf(gView.cut.e[k]).Time() != at) break;
            if (gView.cut.e[k].track == track && gView.cut.e[k].index == index) break;
            Next(gView.cut);
        }
        // The search may have run past the last event of that time, so go back to the first place
        // at that time.
        if (CursorEntry(gView.cut) < 0 || EventOf(gView.cut.e[CursorEntry(gView.cut)]).Time() != at)
            PositionCut(gView.cut, at);
    } else {
        // A cursor on the closing row stays there, even when the displayed tracks have changed.
        for (int k = 0; k < gView.cut.n; ++k) gView.cut.e[k].index = TrackStream(gView.cut.e[k].track).count;
    }
    ClampRow();
    // What is drawn stays valid when the list came out the same.
    if (!SameCut(before, gView.cut) || row != gView.row) gView.full = true;
}

}  // namespace

std::string FormatEventRow(int track, const Event* e) {
    char row[kRowWidth + 1];
    std::memset(row, ' ', kRowWidth);
    row[kRowWidth] = 0;
    char buf[32];
    if (!e) {
        Put(row, 34, FormatTime(gTempoMap, gMeterMap, gSong.endTime));
        Put(row, 47, "EndAll");
        return row;
    }
    const uint32_t time = e->Time();
    // Both ends of the range count as inside it, and such rows are marked at each edge.
    if (gSong.from <= time && time <= gSong.thru) {
        row[6] = 16;
        row[69] = 17;
    }
    std::snprintf(buf, sizeof buf, "%3d", track + 1);
    Put(row, 8, buf);
    const char* name = gSong.tracks[track].name;
    if (name) {
        // At most 18 characters, columns 12 to 29, so that a long name cannot reach the channel at
        // 31.
        std::snprintf(buf, sizeof buf, "%.18s", name);
        Put(row, 12, buf);
    }
    const uint8_t kind = e->Kind();
    if (kind == kSysx || kind > kSysx)
        Put(row, 31, "--");
    else {
        std::snprintf(buf, sizeof buf, "%2d", e->Chan() + 1);
        Put(row, 31, buf);
    }
    Put(row, 34, FormatTime(gTempoMap, gMeterMap, time));
    // A kind beyond the name table shows its track and time only, as there is no name to look up
    // for it.
    if (kind > kSysx) return row;
    Put(row, 47, kKindNames[kind]);
    switch (kind) {
    case kNote:
    case kKeyAft: Put(row, 54, PitchName(e->data1)); break;
    case kWheel:
        std::snprintf(buf, sizeof buf, "%5d", e->WheelVal());
        Put(row, 54, buf);
        break;
    default:
        std::snprintf(buf, sizeof buf, "%3d", e->data1);
        Put(row, 54, buf);
        break;
    }
    if (kind == kNote || kind == kKeyAft || kind == kControl) {
        std::snprintf(buf, sizeof buf, "%3d", e->data2);
        Put(row, 58, buf);
    }
    if (kind == kNote) {
        std::snprintf(buf, sizeof buf, "%5u", unsigned(e->dur));
        Put(row, 62, buf);
    }
    return row;
}

EventCursor EventViewCursor() {
    // Track -1 tells the caller that the cursor is on the closing row; the index then means
    // nothing.
    EventCursor c{-1, 0, 0, gView.row};
    int k = CursorEntry(gView.cut);
    if (k >= 0) {
        c.track = gView.cut.e[k].track;
        c.index = gView.cut.e[k].index;
    }
    c.column = EffectiveColumn(CursorEvent(gView.cut, nullptr));
    return c;
}

void EventViewPositionAt(uint32_t time, int row) {
    BuildEntries(gView.cut);
    PositionCut(gView.cut, time);
    gView.row = row;
    ClampRow();
    gView.full = true;
    // Draws nothing while the view is closed, but the row is kept and used by the next
    // EventViewOpen, which sets the list position from Now.
    Update();
}

void EventViewSetColumn(int column) {
    gView.column = column < 0 ? 0 : column >= kColumns ? kColumns - 1 : column;
    gView.full = true;
    Update();
}

bool EventViewOpen() {
    if (!ViewWindow()) return false;
    BuildEntries(gView.cut);
    PositionCut(gView.cut, gSong.now);
    ClampRow();
    // Any bar from an earlier opening is removed before a new one is made. If that fails, the view
    // is not marked open.
    ViewBarDelete(&gView.bar);
    if (!ViewBarCreate(&gView.bar, true, ListTotal(gView.cut), ListPos(gView.cut), 1, uint16_t(Rows())))
        return false;
    ViewBodyOpen(kEventViewHeader);
    gView.open = true;
    gView.pending = 0;
    gView.full = true;
    Update();
    return true;
}

// The last deleted event is kept, so it can still be put back after the view is opened again.
void EventViewClose() {
    ViewBarDelete(&gView.bar);
    gView.open = false;
    gView.pending = 0;
}

void EventViewRedraw() {
    if (gView.editing || !gView.open) return;
    Rebuild();
    gView.full = true;  // the song changed under the rows
    Update();
}

// Draws the cursor row alone and does not read the track selection again, so it suits only changes
// within that event.
void EventViewRedrawRow() {
    if (gView.editing || !gView.open) return;
    DrawRowAt(gView.row);
    WinRefresh(ViewWindow());
}

int16_t EventViewRun() {
    HelpPushTopic(kHelpTopic);
    EventMaskPush();
    EventMaskSet(kEventKey | kEventLeftDown);
    Rebuild();
    Update();
    int16_t result;
    for (;;) {
        int key;
        // Enter merely finishes a field; handled again as a key it would start another edit.
        if (gView.pending != 0 && gView.pending != kKeyEnter)
            key = gView.pending;
        else
            key = ViewWaitFollowing(Follow);
        // Cleared before HandleKey, because an edit started there may leave a new key for the next
        // pass.
        gView.pending = 0;
        if (!HandleKey(key)) {
            result = int16_t(key);
            break;
        }
        Update();
    }
    EventMaskPop();
    HelpPopTopic();
    return result;
}
