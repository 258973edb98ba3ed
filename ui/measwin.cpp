// The measure view (see measwin.h): cells, keys, mouse and following Now.
#include "ui/measwin.h"

#include <cstdio>
#include <cstring>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/trackcmd.h"
#include "realtime/transport.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "screen/scrollbar.h"
#include "screen/window.h"
#include "ui/viewkit.h"
#include "ui/poswin.h"
#include "ui/status.h"

// Shows the tracks as rows and the measures as columns of a grid, and handles moving, selecting,
// muting, soloing and measure edits on it. MeasureViewRun waits for a key or mouse event, letting
// Follow track Now meanwhile, passes it to HandleKey and redraws after each one that was used; the
// first one not used goes back to the caller. The place is held in gView and gCurrentTrack, and
// cursor moves between measures are written to the song's Now. MeasureViewOpen must come first,
// since drawing does nothing while the view is closed.
const ViewOps kMeasureViewOps = {"Measures",           MeasureViewOpen, MeasureViewClose,    MeasureViewRedraw,
                                 MeasureViewRedrawRow, MeasureViewRun,  MeasureViewTrackDown};

namespace {

constexpr const char* kHelpTopic = "MEASURE VIEW";
constexpr int kLastTrack = kTracks - 1;
constexpr int kCtrlA = 1, kCtrlN = 14, kCtrlT = 20;
constexpr int kFollowColumn = 25;
constexpr uint8_t kFilled = 254, kEmpty = 249;

// The measure counts from 0 and the column is the grid cell the cursor stands in. The left measure
// is not stored but derived: measure 40 in column 25 puts measure 15 at the left edge. Changing
// one of the two alone therefore scrolls the grid, changing both by the same amount moves the
// cursor over it.
struct ViewState {
    int top = 0;
    uint32_t measure = 0;
    int column = 0;
    bool open = false;
    ScrollBar vbar{}, hbar{};
};
ViewState gView;

int Rows() { return ViewWindow() ? WinRows(ViewWindow()) : 1; }
int MaxTop() { return kTracks > Rows() ? kTracks - Rows() : 0; }
// Unsigned, so the column must not exceed the measure; ClampPlace keeps it so.
uint32_t LeftMeasure() { return gView.measure - uint32_t(gView.column); }
// The first tick of measure m (from 0).
uint32_t StartOf(uint32_t m) { return MbtToTicks(gMeterMap, m + 1, 1, 0); }
// MeasureAt counts from 1, the view from 0.
uint32_t NowMeasure() { return MeasureAt(gMeterMap, gSong.now) - 1; }

// Brings the place back into range after a move. The track is limited first, because the top row
// is then scrolled just far enough to show it: with 16 rows, top 0 and track 20 the top becomes 5.
// The column is limited to the measure last, so that the left measure cannot fall below 0.
void ClampPlace() {
    if (gCurrentTrack < 0) gCurrentTrack = 0;
    if (gCurrentTrack > kLastTrack) gCurrentTrack = kLastTrack;
    if (gView.top > MaxTop()) gView.top = MaxTop();
    if (gView.top < 0) gView.top = 0;
    if (gCurrentTrack < gView.top) gView.top = gCurrentTrack;
    if (gCurrentTrack >= gView.top + Rows()) gView.top = gCurrentTrack - Rows() + 1;
    if (gView.column < 0) gView.column = 0;
    if (gView.column >= kMeasureCells) gView.column = kMeasureCells - 1;
    if (uint32_t(gView.column) > gView.measure) gView.column = int(gView.measure);
}

// ---- drawing ----

void DrawTrack(int track) {
    Window* w = ViewWindow();
    const int row = track - gView.top;
    // A track scrolled out of the window is skipped, so callers need not check that its row shows.
    if (!w || row < 0 || row >= WinRows(w)) return;
    const Track& t = gSong.tracks[track];
    const ColorSet& cs = gColorSets[kViewBody];
    const bool selected = (t.flags & kTrackSelected) != 0;
    const bool lit = selected || track == gCurrentTrack;
    // The selected marks win over those of the current track; a track that is both is told apart
    // by its cursor cell.
    char left = ' ', right = ' ';
    if (selected) {
        left = 16;
        right = 17;
    } else if (track == gCurrentTrack) {
        left = 26;
        right = 27;
    }
    // Archived hides muted: a track with both flags shows 'a'.
    const char play = (t.flags & kTrackArchived) ? 'a' : (t.flags & kTrackMuted) ? 'm' : 'P';
    char text[40];
    std::snprintf(text, sizeof text, "%c%3d %-15.15s %c", left, track + 1, t.name ? t.name : "---------------", play);
    WinSetColors(lit ? cs.hot : cs.normal, cs.bg, w);
    WinMoveCursor(w, row, 0);
    WinClearToEol(w);
    WinMoveCursor(w, row, 1);
    WinPutRawString(w, text);
    WinSetColors(cs.normal, cs.bg, w);
    const std::string cells = MeasureCells(track, LeftMeasure());
    WinMoveCursor(w, row, kMeasureGridCol);
    WinPutRawString(w, cells.c_str());
    WinPrintfAt(w, row, 76, "%c", right);
    if (lit) {
        WinFillAttr(w, row, 76, row, 76, cs.hot, cs.bg);
        // The From..Thru measures shine on the lit rows.
        const int64_t from = int64_t(MeasureAt(gMeterMap, gSong.from)) - 1 - LeftMeasure();
        // Signed 64-bit, so that a marker left of the grid comes out negative instead of wrapping
        // round.
        const int64_t thru = int64_t(MeasureAt(gMeterMap, gSong.thru)) - 1 - LeftMeasure();
        // The range is clipped to the grid. From at -5 starts at cell 0; a range wholly to the
        // left gives a negative b, and one wholly to the right gives a equal to kMeasureCells, so
        // in both cases a > b and nothing is lit.
        int a = from < 0 ? 0 : int(from > kMeasureCells ? kMeasureCells : from);
        int b = thru >= kMeasureCells ? kMeasureCells - 1 : int(thru);
        if (gSong.from <= gSong.thru && a <= b)
            WinFillAttr(w, row, kMeasureGridCol + a, row, kMeasureGridCol + b, cs.hot, cs.bg);
    }
    // Done last, so that the cursor cell shows on top of the From..Thru colours.
    if (track == gCurrentTrack)
        WinFillAttr(w, row, kMeasureGridCol + gView.column, row, kMeasureGridCol + gView.column, cs.normal,
                    cs.bg | 8);
}

void DrawHeader() {
    char text[80];
    std::memset(text, ' ', sizeof text);
    std::memcpy(text, "        TRK  NAME", 17);
    for (int c = 0; c < kMeasureCells; ++c) {
        uint32_t m = LeftMeasure() + uint32_t(c);
        // Every eighth measure is labelled, by its number from 1: 1, 9, 17 and so on. With measure
        // 15 at the left, the first label is 17, over cell 1. A label near the right edge is cut
        // off before column 77, where the text ends.
        if (m % 8 != 0) continue;
        char num[12];
        int n = std::snprintf(num, sizeof num, "%-5u", unsigned(m + 1));
        for (int i = 0; i < n && kMeasureGridCol + c + i < 77; ++i) text[kMeasureGridCol + c + i] = num[i];
    }
    text[77] = 0;
    ViewHeader(text);
}

void SetBars() {
    if (gView.vbar.win) ScrollBarSet(uint32_t(gView.top), &gView.vbar);
    if (gView.hbar.win) {
        uint32_t total = MeasureBarTotal();
        // The song's end can have moved since the last drawing, so the total is brought up to date
        // before the value is set.
        if (gView.hbar.total != total) ScrollBarSetTotal(total, &gView.hbar);
        ScrollBarSet(LeftMeasure(), &gView.hbar);
    }
}

// The left measure the header was last drawn for. Drawing the header composes the whole screen
// again, so DrawAll does it only when this differs; the start value matches no real place and
// forces the first drawing.
uint32_t gDrawnLeft = 0xFFFFFFFF;

void DrawAll() {
    if (!gView.open || !ViewWindow()) return;
    ClampPlace();
    for (int r = 0; r < Rows(); ++r) DrawTrack(gView.top + r);
    WinRefresh(ViewWindow());
    if (gDrawnLeft != LeftMeasure()) {
        gDrawnLeft = LeftMeasure();
        DrawHeader();
    }
    SetBars();
}

// ---- moving ----

bool TrackKey(int key) { return StepTrackRows(key, gCurrentTrack, gView.top, Rows(), MaxTop()); }

// Away from the left edge the cursor moves and the grid stands still, as measure and column fall
// together. In column 0 only the measure falls, which scrolls the grid by one. MeasureRight does
// the same at the other edge.
void MeasureLeft() {
    if (gView.measure == 0) return;
    --gView.measure;
    if (gView.column > 0) --gView.column;
}

void MeasureRight() {
    if (gView.measure >= kMaxMeasure - 1) return;
    ++gView.measure;
    if (gView.column < kMeasureCells - 1) ++gView.column;
}

void NowToCursor() {
    SetSongNow(StartOf(gView.measure));
    gPositionChanged = true;
}

void CursorToNow() {
    // Off the grid, Now's measure is put in column 25, or further left near the start of the song:
    // measure 30 gives left measure 5, measure 3 gives column 3 and left measure 0.
    uint32_t m = NowMeasure();
    // Keep the grid when Now's measure is on it.
    if (m >= LeftMeasure() && m < LeftMeasure() + kMeasureCells) {
        gView.column = int(m - LeftMeasure());
    } else {
        gView.column = int(m < 25 ? m : 25);
    }
    gView.measure = m;
}

bool MeasureKey(int key) {
    switch (key) {
    case kKeyLeft:
    case kKeyCtrlPgUp: MeasureLeft(); break;
    case kKeyRight:
    case kKeyCtrlPgDn: MeasureRight(); break;
    // The column stays, so the grid moves on by a full page. Going back stops at measure 0, where
    // ClampPlace brings the column to 0 as well.
    case kKeyTab: gView.measure += kMeasureCells; break;
    case kKeyShiftTab:
        gView.measure = gView.measure >= uint32_t(kMeasureCells) ? gView.measure - kMeasureCells : 0;
        break;
    default: return false;
    }
    ClampPlace();
    NowToCursor();
    return true;
}

// ---- insert and delete a measure ----

void InsertMeasure() {
    // The shift starts at the beginning of Now's measure, not at Now, so that measure's own events
    // move too and an empty measure of the same length is left in their place. Only the current
    // track changes.
    const uint32_t start = MeasureStart(gMeterMap, gSong.now);
    const uint32_t len = MeasureLengthAt(gMeterMap, start);
    ShiftLater(TrackEvents(gCurrentTrack), start, len);
}

void DeleteMeasure() {
    const uint32_t start = MeasureStart(gMeterMap, gSong.now);
    const uint32_t next = NextMeasure(gMeterMap, start);
    Stream& s = TrackEvents(gCurrentTrack);
    // The measure's events go first, then the later ones close the gap. If the measure runs from
    // tick 1920 to 3840, an event at 4000 ends up at 2080.
    DeleteEvents(s, FindTime(s, start), FindTime(s, next));
    ShiftEarlier(s, next, next - start);
}

void MeasureEdit(bool insert) {
    // Events are moved only while the transport is idle; otherwise the bell sounds and nothing
    // changes.
    if (!Idle()) {
        ScreenBell();
        return;
    }
    if (insert)
        InsertMeasure();
    else
        DeleteMeasure();
    // Keys typed while the work ran are dropped.
    while (KeyPeek()) KeyRead();
    // The edit can move the track's last event, and the horizontal bar takes its total from the
    // end time at the next redraw.
    ComputeEndTime();
    MarkSongModified();
    CursorToNow();
}

// ---- following Now ----

void Follow() {
    // One measure per call: if Now is further ahead, later calls catch up, and a Now that went
    // back is not followed. The cursor walks right up to column 25; from there the grid scrolls
    // under it.
    if (NowMeasure() <= gView.measure) return;
    ++gView.measure;
    if (gView.column < kFollowColumn) ++gView.column;
    DrawAll();
}

// ---- the mouse ----

void VBar() {
    int action = ScrollBarMouse(&gView.vbar);
    if (int key = ViewBarKey(action)) {
        TrackKey(key);
        return;
    }
    if (action != kBarDragged) return;
    // A drag puts the cursor on the top row, at the track the bar points to.
    int v = int(gView.vbar.value) > MaxTop() ? MaxTop() : int(gView.vbar.value);
    gView.top = gCurrentTrack = v;
}

// False when the key goes back to the command loop (Ctrl-Home).
bool HBar(int16_t* handBack) {
    // Moving the grid moves Now, so while the transport runs the press is used up without effect.
    if (!Idle()) return true;
    switch (ScrollBarMouse(&gView.hbar)) {
    case kBarLineUp:
        // Line steps leave the column alone, so the grid scrolls under the cursor. Stopping at
        // left measure 0 keeps the column from exceeding the measure.
        if (LeftMeasure() > 0) --gView.measure;
        break;
    case kBarLineDown: ++gView.measure; break;
    case kBarPageUp: MeasureKey(kKeyShiftTab); return true;
    case kBarPageDown: MeasureKey(kKeyTab); return true;
    case kBarStart: *handBack = kKeyCtrlHome; return false;
    // The bar's value is the left measure; the cursor's column is added to get its measure.
    case kBarDragged:
    case kBarEnd: gView.measure = gView.hbar.value + uint32_t(gView.column); break;
    default: return true;
    }
    ClampPlace();
    NowToCursor();
    return true;
}

// A drag over the grid: the cursor follows; From and Thru span the
// measures passed over.
void GridDrag() {
    // The span only grows: a drag from measure 5 to 8 and back to 6 leaves From and Thru around 5
    // to 8. Thru is the last tick before the measure after hi.
    uint32_t lo = gView.measure, hi = gView.measure;
    EventMaskPush();
    EventMaskSet(kEventLeftUp | kEventMoved);
    for (;;) {
        SetFromThru(StartOf(lo), StartOf(hi + 1) - 1);
        DrawAll();
        EventWait();
        if (EventKind() == kEventLeftUp) break;
        int row = MouseWinRow(true, ViewWindow()), col = MouseWinCol(true, ViewWindow()) - kMeasureGridCol;
        // Above or below the window the tracks scroll by one key step for each event received;
        // left or right of the grid the measure steps likewise.
        if (row < 0) {
            TrackKey(kKeyAltZ);
        } else if (row >= Rows()) {
            TrackKey(kKeyCtrlZ);
        } else {
            gCurrentTrack = gView.top + row;
        }
        if (col < 0) {
            MeasureLeft();
        } else if (col >= kMeasureCells) {
            MeasureRight();
        } else {
            // The measure must be set before the column, as LeftMeasure is computed from the old
            // column.
            gView.measure = LeftMeasure() + uint32_t(col);
            gView.column = col;
        }
        ClampPlace();
        if (gView.measure < lo) lo = gView.measure;
        if (gView.measure > hi) hi = gView.measure;
    }
    EventMaskPop();
    // Now is set once, after the button is released, to the measure where the drag ended.
    NowToCursor();
}

void RightPress(int track) {
    MouseDoubleClick(1, true);
    // The pressed track's state decides for the whole drag: every track passed over gets the
    // opposite of it. Tracks that already have the new state are left alone, so passing over one
    // twice does not turn it back.
    const bool former = (gSong.tracks[track].flags & kTrackSelected) != 0;
    SetSelected(track, !former);
    DrawAll();
    EventMaskPush();
    EventMaskSet(kEventRightUp | kEventMoved);
    for (;;) {
        EventWait();
        if (EventKind() == kEventRightUp) break;
        int row = MouseWinRow(true, ViewWindow());
        if (row < 0 || row >= Rows()) continue;
        int t = gView.top + row;
        if (((gSong.tracks[t].flags & kTrackSelected) != 0) == former) {
            SetSelected(t, !former);
            DrawAll();
        }
    }
    EventMaskPop();
    // A double click overrides the toggling and leaves the pressed track as the only selected one.
    if (MouseDoubleClick(1, false)) {
        SelectAll(false);
        SetSelected(track, true);
    }
}

bool Mouse(int16_t* handBack) {
    const int kind = EventKind();
    // The bars are tried before the window test, because they sit on the frame, outside the view
    // window.
    if (kind == kEventLeftDown && ScrollBarHit(&gView.vbar)) {
        VBar();
        return true;
    }
    if (kind == kEventLeftDown && ScrollBarHit(&gView.hbar)) return HBar(handBack);
    if (!MouseInWindow(false, ViewWindow())) return false;
    const int track = gView.top + MouseWinRow(false, ViewWindow());
    const int col = MouseWinCol(false, ViewWindow());
    if (kind == kEventRightDown) {
        RightPress(track);
        return true;
    }
    if (kind != kEventLeftDown) return false;
    // A press left of the grid toggles mute, also while the transport runs. Waiting for the
    // release here keeps it from the key loop.
    if (col < kMeasureGridCol) {
        SetMuted(track, !(gSong.tracks[track].flags & kTrackMuted));
        MarkSongModified();
        DrawAll();
        EventMaskPush();
        EventMaskSet(kEventLeftUp);
        EventWait();
        EventMaskPop();
        return true;
    }
    // A press on the grid will move Now, so it needs an idle transport.
    if (!Idle() || col >= kMeasureGridCol + kMeasureCells) {
        ScreenBell();
        return true;
    }
    gCurrentTrack = track;
    // Taken before the column changes, since the left measure is derived from it; the grid thus
    // stays where it was.
    const uint32_t left = LeftMeasure();
    gView.column = col - kMeasureGridCol;
    gView.measure = left + uint32_t(gView.column);
    GridDrag();
    return true;
}

// ---- the key table ----

// False when the key is not the view's; *handBack then names it.
bool HandleKey(int key, int16_t* handBack) {
    *handBack = int16_t(key);
    // Track moves come first and work while the transport runs; the measure keys below change Now
    // and only ring the bell then.
    if (TrackKey(key)) return true;
    if (key == kKeyLeft || key == kKeyRight || key == kKeyCtrlPgUp || key == kKeyCtrlPgDn ||
        key == kKeyTab || key == kKeyShiftTab) {
        if (!Idle())
            ScreenBell();
        else
            MeasureKey(key);
        return true;
    }
    if (key == ' ') {
        // When the space is not an audition key at this moment, it goes back to the command loop.
        if (!IsAuditionKey(key)) return false;
        ToggleSelected(gCurrentTrack);
        return true;
    }
    switch (key) {
    case kKeyF1 + 9:
        SetFromThru(gSong.from, MeasureEnd(gMeterMap, gSong.now));
        PosWinRedraw();
        return true;
    case ',': ToggleSelected(gCurrentTrack); return true;
    case kCtrlA: SelectAll(true); return true;
    case kCtrlN: SelectAll(false); return true;
    case kCtrlT: InvertSelection(); return true;
    case '.':
        SelectAll(false);
        CursorToNow();
        return true;
    case '/':
        SoloTrack(gCurrentTrack);
        StatusRedraw(StatusItems::Solo);
        return true;
    case '*':
    case '\\':
        EndSolo();
        StatusRedraw(StatusItems::Solo);
        return true;
    case kKeyIns: MeasureEdit(true); return true;
    case kKeyDel: MeasureEdit(false); return true;
    // -1 stands for a mouse event. Mouse can replace the key handed back, as a press on the start
    // of the horizontal bar does with Ctrl-Home.
    case -1: return Mouse(handBack);
    default: return false;
    }
}

}  // namespace

// Returns one character a cell, filled where at least one event starts in the measure. The events
// must be in time order, as the walk stops at the first one at or past the right edge.
std::string MeasureCells(int track, uint32_t leftMeasure) {
    std::string cells(kMeasureCells, char(kEmpty));
    const Stream& s = gSong.tracks[track].events;
    if (s.count == 0) return cells;
    const uint32_t start = StartOf(leftMeasure);
    const uint32_t end = StartOf(leftMeasure + kMeasureCells);
    const Event* e = StreamEvents(s);
    // One walk from the first event of the left measure.
    for (uint32_t i = FindTime(s, start); i < s.count && e[i].Time() < end; ++i) {
        uint32_t m = MeasureAt(gMeterMap, e[i].Time()) - 1 - leftMeasure;
        if (m < uint32_t(kMeasureCells)) cells[m] = char(kFilled);
    }
    return cells;
}

MeasureCursor MeasureViewCursor() { return {gView.top, gView.measure, gView.column}; }

// Counts at least 512 measures: a song ending in measure 40 gives 512, one ending in 600 gives
// 600.
uint32_t MeasureBarTotal() {
    uint32_t end = MeasureAt(gMeterMap, gSong.endTime);
    return end > 512 ? end : 512;
}

bool MeasureViewOpen() {
    if (!ViewWindow()) return false;
    ClampPlace();
    gView.measure = NowMeasure();
    gView.column = int(gView.measure < 25 ? gView.measure : 25);
    // Bars left from an earlier opening are removed before new ones are made.
    ViewBarDelete(&gView.vbar);
    ViewBarDelete(&gView.hbar);
    if (!ViewBarCreate(&gView.vbar, true, uint32_t(MaxTop()), uint32_t(gView.top), 1, uint16_t(Rows())) ||
        !ViewBarCreate(&gView.hbar, false, MeasureBarTotal(), LeftMeasure(), 1, kMeasureCells)) {
        // If only the second bar fails, the first must not stay behind; the false result lets
        // SwitchView return to the old view.
        ViewBarDelete(&gView.vbar);
        InternalError("Cannot create the scroll bars", "measwin", __LINE__);
        return false;
    }
    ViewBodyOpen(nullptr);
    gView.open = true;
    // The header line may hold another view's text, so it must be drawn even if the left measure
    // is the same as before.
    gDrawnLeft = 0xFFFFFFFF;
    DrawAll();
    return true;
}

void MeasureViewClose() {
    ViewBarDelete(&gView.vbar);
    ViewBarDelete(&gView.hbar);
    gView.open = false;
    const ColorSet& cs = gColorSets[kViewBody];
    if (ViewWindow()) WinSetColors(cs.normal, cs.bg, ViewWindow());
}

void MeasureViewRedraw() { DrawAll(); }

// Nothing is clamped or scrolled here: a current track outside the window is simply not drawn.
void MeasureViewRedrawRow() {
    if (!gView.open) return;
    DrawTrack(gCurrentTrack);
    WinRefresh(ViewWindow());
}

void MeasureViewTrackDown() {
    TrackKey(kKeyDown);
    DrawAll();
}

int16_t MeasureViewRun() {
    // The help topic and event mask are pushed for the length of the loop and popped on its single
    // way out.
    HelpPushTopic(kHelpTopic);
    EventMaskPush();
    EventMaskSet(kEventKey | kEventLeftDown | kEventRightDown);
    int16_t result;
    for (;;) {
        int key = ViewWaitFollowing(Follow);
        int16_t handBack;
        if (!HandleKey(key, &handBack)) {
            result = handBack;
            break;
        }
        DrawAll();
    }
    EventMaskPop();
    HelpPopTopic();
    return result;
}
