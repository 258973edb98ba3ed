// The track view (see trackview.h): drawing, the key loop, the in-place
// edits, the keys of solo, insert and delete (the track commands do the
// work), and the mouse.
//
// Drawing follows the state lazily: Update compares the current track and
// the top track with what was drawn last and draws the rows that changed,
// or everything when the top moved or a change touched other rows.  A
// redraw asked for while an in-place entry runs is kept until it ends, so
// that the entry is not drawn over.
#include "ui/trackview.h"

#include <cstdio>
#include <cstring>

#include "core/cmdline.h"
#include "core/report.h"
#include "core/song.h"
#include "core/trackcmd.h"
#include "macros/macro.h"
#include "realtime/rtlink.h"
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

const TrackColumnPlace kTrackColumnPlaces[kTrackColumns] = {
    {1, 3}, {5, 15}, {21, 15}, {37, 1}, {39, 4}, {44, 4}, {49, 4}, {54, 6}, {61, 2}, {64, 2}, {67, 3},
};

const char* const kTrackViewHeader =
    " Num Name            Name2           P Loop Key+ Vel+ Offset Pt Ch Pat Events";

const ViewOps kTrackViewOps = {"Tracks",        TrackViewOpen, TrackViewClose, TrackViewRedraw,
                               TrackViewRedrawRow, TrackViewRun, TrackViewDown};

namespace {

constexpr int kLastTrack = kTracks - 1;
constexpr int kCtrlA = 1, kCtrlN = 14, kCtrlT = 20;
constexpr const char* kHelpTopic = "TRACK VIEW";
constexpr const char* kKillQuestion = "Kill this track? (You cannot \"Undo\" later!!!)";

// In-place entries end on their field's exit keys and on these.
const int kNumberEntryExits[] = {kKeyEnter, kKeyTab, kKeyShiftTab, kKeyUp, kKeyDown, kKeyLeft, kKeyRight,
                                 kKeyGreyPlus, kKeyGreyMinus, '[', ']', '(', ')', '{', '}',
                                 kCtrlA, kCtrlN, kCtrlT, kKeyCtrlZ, 0};
const int kNameEntryExits[] = {kKeyEnter, kKeyTab, kKeyShiftTab, kKeyUp, kKeyDown, kKeyCtrlZ, 0};

struct ViewState {
    int top = 0;
    int column = 0;
    int pending = 0;      // the key that ended an in-place entry; 0 none
    bool open = false;
    bool editing = false;  // an in-place entry runs
    bool redrawWanted = false;
    bool full = false;     // the next update draws every row
    int drawnTop = -1, drawnCurrent = -1;
    ScrollBar bar{};
};

ViewState gView;
ProgramSender gSendProgram = SendShortNow;

int Rows() { return ViewWindow() ? WinRows(ViewWindow()) : 1; }
int MaxTop() { return kTracks > Rows() ? kTracks - Rows() : 0; }

// The current track visible, the top inside its range.
void ClampPlace() {
    if (gCurrentTrack < 0) gCurrentTrack = 0;
    if (gCurrentTrack > kLastTrack) gCurrentTrack = kLastTrack;
    if (gView.top > MaxTop()) gView.top = MaxTop();
    if (gView.top < 0) gView.top = 0;
    if (gCurrentTrack < gView.top) gView.top = gCurrentTrack;
    if (gCurrentTrack >= gView.top + Rows()) gView.top = gCurrentTrack - Rows() + 1;
    if (gView.column < 0) gView.column = 0;
    if (gView.column >= kTrackColumns) gView.column = kTrackColumns - 1;
}

// ---- drawing ----

void DrawTrack(int track) {
    Window* w = ViewWindow();
    int row = track - gView.top;
    if (!w || track < 0 || track > kLastTrack || row < 0 || row >= WinRows(w)) return;
    const ColorSet& cs = gColorSets[kViewBody];
    bool lit = (gSong.tracks[track].flags & kTrackSelected) || track == gCurrentTrack;
    WinSetColors(lit ? cs.hot : cs.normal, cs.bg, w);
    char text[kTrackRowSize];
    FormatTrackRow(track, text);
    WinMoveCursor(w, row, 0);
    WinPutRawString(w, text);
    WinClearToEol(w);
    if (track == gCurrentTrack) {
        const TrackColumnPlace& p = kTrackColumnPlaces[gView.column];
        WinFillAttr(w, row, p.col, row, p.col + p.width - 1, cs.bg, cs.hot);
    }
    WinSetColors(cs.normal, cs.bg, w);
}

void SetBar() {
    if (!gView.bar.win) return;
    gView.bar.total = uint32_t(MaxTop());
    ScrollBarSet(uint32_t(gView.top), &gView.bar);
}

void DrawAll() {
    Window* w = ViewWindow();
    if (!w) return;
    for (int r = 0; r < WinRows(w); ++r) {
        if (gView.top + r <= kLastTrack) {
            DrawTrack(gView.top + r);
        } else {
            WinMoveCursor(w, r, 0);
            WinClearToEol(w);
        }
    }
    WinRefresh(w);
}

// Brings the screen in line with the state (see the top of the file).
void Update() {
    if (!gView.open || !ViewWindow()) return;
    ClampPlace();
    if (gView.full || gView.top != gView.drawnTop) {
        DrawAll();
    } else {
        if (gView.drawnCurrent != gCurrentTrack) DrawTrack(gView.drawnCurrent);
        DrawTrack(gCurrentTrack);
        WinRefresh(ViewWindow());
    }
    gView.full = false;
    gView.drawnTop = gView.top;
    gView.drawnCurrent = gCurrentTrack;
    SetBar();
}

void DrawRowNow(int track) {
    DrawTrack(track);
    WinRefresh(ViewWindow());
}

// ---- moving ----

// The movement keys; false for any other key.
bool MoveKey(int key) {
    if (StepTrackRows(key, gCurrentTrack, gView.top, Rows(), MaxTop())) return true;
    const int cur = gCurrentTrack;
    switch (key) {
    case kKeyLeft:
        if (gView.column > 0) --gView.column;
        break;
    case kKeyRight:
        if (gView.column < kTrackColumns - 1) ++gView.column;
        break;
    case kKeyTab:
        if (gView.column < kTrackColumns - 1) {
            ++gView.column;
        } else if (cur < kLastTrack) {
            gView.column = 0;
            MoveKey(kKeyDown);
        }
        break;
    case kKeyShiftTab:
        if (gView.column > 0) {
            --gView.column;
        } else if (cur > 0) {
            gView.column = kTrackColumns - 1;
            MoveKey(kKeyUp);
        }
        break;
    default:
        return false;
    }
    return true;
}

// A track chosen by number: the cursor keeps its screen row where it can.
void GoToTrack(int track) {
    const int row = gCurrentTrack - gView.top;
    if (track < row)
        gView.top = 0;
    else if (track >= MaxTop())
        gView.top = MaxTop();
    else
        gView.top = track - row;
    gCurrentTrack = track;
}

// ---- solo, insert and delete ----

// The commands are the track commands'; the view refuses what the
// transport forbids, asks the question and redraws.
void Solo() {
    SoloTrack(gCurrentTrack);
    StatusRedraw(StatusItems::Solo);
}

void EndSoloKey() {
    EndSolo();
    StatusRedraw(StatusItems::Solo);
}

void InsertKey() {
    if (!Idle() || !InsertTrack(gCurrentTrack)) ScreenBell();
}

void DeleteKey() {
    if (!Idle()) {
        ScreenBell();
        return;
    }
    // A "No" leaves the track; the question box lay over the rows either way.
    if (TrackHasContents(gSong.tracks[gCurrentTrack]) && AskYesNo(kKillQuestion, 0) != 1) return;
    DeleteTrack(gCurrentTrack);
}

// ---- editing the cursor cell ----

bool IsPlusKey(int key) { return key == '+' || key == ']' || key == kKeyGreyPlus; }
bool IsMinusKey(int key) { return key == '-' || key == '[' || key == kKeyGreyMinus; }
bool IsEditKey(int key) { return key == kKeyEnter || IsPlusKey(key) || IsMinusKey(key); }

// The parameter of a number column (Loop to Pat).
TrackParam ColumnParam(int column) {
    static const TrackParam kParams[] = {kParamLoop, kParamKeyPlus, kParamVelPlus, kParamOffset,
                                         kParamPort, kParamChannel, kParamPatch};
    return kParams[column - kColLoop];
}

// The number columns as dialog items: their range and step kind.
DialogItem CellItem(int column) {
    DialogItem item{0, 0, "", kItemSigned, 1, kTracks, nullptr};
    if (column >= kColLoop) {
        ParamRange r = TrackParamRange(ColumnParam(column));
        item.min = r.min;
        item.max = r.max;
        if (column == kColKeyPlus) item.kind = kItemOctaves;
    }
    return item;
}

// The patch goes out at once on the track's port: on its forced channel,
// else on the channel of its first channel event.
void SendPatch(const Track& t) {
    if (!gSendProgram || t.patch < 0) return;
    int channel = t.channel;
    const Event* e = StreamEvents(t.events);
    for (uint32_t i = 0; channel < 0 && e && i < t.events.count; ++i)
        if (e[i].Kind() < kSysx) channel = e[i].Chan();
    if (channel < 0) return;
    gSendProgram(t.port, 0xC0 | channel, t.patch, -1);
}

// Runs an entry with redraws held back; the key that ended it is pending.
void BeginEntry() {
    gView.editing = true;
    const ColorSet& cs = gColorSets[kViewBody];
    WinSetColors(cs.bg, cs.hot, ViewWindow());
}

void EndEntry(int key) {
    gView.editing = false;
    gView.redrawWanted = false;
    gView.pending = key;
    gView.full = true;  // the entry drew over the row, and a redraw may wait
    const ColorSet& cs = gColorSets[kViewBody];
    WinSetColors(cs.normal, cs.bg, ViewWindow());
}

// An in-place number entry over the cursor cell; the exit key, or 0 for Esc.
int EditNumber(const DialogItem& item, int32_t* value) {
    const TrackColumnPlace& p = kTrackColumnPlaces[gView.column];
    BeginEntry();
    int key = EditNumberField(ViewWindow(), gCurrentTrack - gView.top, p.col, item, kNumberEntryExits, value);
    EndEntry(key);
    return key;
}

void EditName(bool secondary) {
    const Track& t = gSong.tracks[gCurrentTrack];
    const char* const* field = secondary ? &t.name2 : &t.name;
    const TrackColumnPlace& p = kTrackColumnPlaces[secondary ? kColName2 : kColName];
    char buf[kLineEditMax + 1];
    std::snprintf(buf, sizeof buf, "%.15s", *field ? *field : "");
    int cursor = int(std::strlen(buf));
    BeginEntry();
    int key = LineEdit(ViewWindow(), buf, gCurrentTrack - gView.top, p.col, 0, p.width, false, kNameEntryExits,
                       kClassAny, false, &cursor);
    EndEntry(key);
    if (key == 0) return;
    TrimBlanks(buf);
    if (std::strcmp(buf, *field ? *field : "") == 0) return;
    if (!SetTrackName(gCurrentTrack, secondary, buf)) ReportError(gMessages[kMsgNoMemory], "");
    MarkSongModified();
}

void EditCellBody(int key);
// Hotkeys do not expand while a cell is being edited.
void EditCell(int key) {
    MacroSetExpansion(false);
    EditCellBody(key);
    MacroSetExpansion(true);
}

void EditCellBody(int key) {
    const Track& t = gSong.tracks[gCurrentTrack];
    const int column = gView.column;
    switch (column) {
    case kColName:
    case kColName2:
        if (key == kKeyEnter) EditName(column == kColName2);
        return;
    case kColPlay: {
        if (t.flags & kTrackArchived) {
            ScreenBell();
            return;
        }
        uint8_t flags = t.flags;
        if (key == kKeyEnter)
            flags ^= kTrackMuted;
        else if (IsPlusKey(key))
            flags &= uint8_t(~kTrackMuted);
        else if (IsMinusKey(key))
            flags |= kTrackMuted;
        if (flags == t.flags) return;
        SetMuted(gCurrentTrack, (flags & kTrackMuted) != 0);
        MarkSongModified();
        return;
    }
    case kColLoop:
        // The playback routine reads the loop count as it plays.
        if (!Idle()) {
            ScreenBell();
            return;
        }
        break;
    default:
        break;
    }
    const DialogItem item = CellItem(column);
    int32_t v = column == kColNum ? gCurrentTrack + 1 : TrackParamAnswer(t, ColumnParam(column));
    const int32_t old = v;
    if (key == kKeyEnter) {
        if (EditNumber(item, &v) == 0) return;
    } else if (!DialogAdjustValue(item, key, &v)) {
        return;
    }
    if (column == kColNum) {
        GoToTrack(v - 1);
        return;
    }
    if (v == old) return;
    SetTrackParam(gCurrentTrack, ColumnParam(column), v);
    MarkSongModified();
    if (column == kColPatch) SendPatch(t);
}

// ---- the mouse ----

void BarMouse() {
    int action = ScrollBarMouse(&gView.bar);
    if (int key = ViewBarKey(action)) {
        MoveKey(key);
        return;
    }
    if (action != kBarDragged) return;
    int v = int(gView.bar.value) > MaxTop() ? MaxTop() : int(gView.bar.value);
    gView.top = v;
    gCurrentTrack = v;
}

// The left button: the clicked cell becomes the cursor cell; dragging up
// and down steps its value; a double click edits it.
void LeftPress(int track, int x) {
    gCurrentTrack = track;
    gView.column = TrackColumnAt(x);
    Update();
    MouseDoubleClick(0, true);
    const TrackColumnPlace& p = kTrackColumnPlaces[gView.column];
    DragToStep(ViewWindow()->left + p.col, p.width, EditCell, Update);
}

// The right button: toggles the clicked track's selection and paints the
// new state over the tracks the pointer passes; a double click selects the
// clicked track alone.
void RightPress(int track) {
    MouseDoubleClick(1, true);
    const bool former = (gSong.tracks[track].flags & kTrackSelected) != 0;
    SetSelected(track, !former);
    DrawRowNow(track);
    EventMaskPush();
    EventMaskSet(kEventRightUp | kEventMoved);
    int last = track;
    for (;;) {
        EventWait();
        if (EventKind() == kEventRightUp) break;
        int row = MouseWinRow(true, ViewWindow());
        if (row < 0 || MouseWinCol(true, ViewWindow()) < 0) continue;
        int to = gView.top + row;
        if (to > kLastTrack) to = kLastTrack;
        // A fast move comes as one jump: the tracks in between were passed
        // over too.
        const int step = to > last ? 1 : -1;
        for (int t = last; t != to;) {
            t += step;
            if (((gSong.tracks[t].flags & kTrackSelected) != 0) != former) continue;
            SetSelected(t, !former);
            DrawRowNow(t);
        }
        last = to;
    }
    EventMaskPop();
    if (MouseDoubleClick(1, false)) {
        SelectAll(false);
        SetSelected(track, true);
        gView.full = true;
    }
}

// False when the event is not the view's (the command loop takes it).
bool Mouse() {
    const int kind = EventKind();
    if (kind == kEventLeftDown && ScrollBarHit(&gView.bar)) {
        BarMouse();
        return true;
    }
    if (!MouseInWindow(false, ViewWindow())) return false;
    const int track = gView.top + MouseWinRow(false, ViewWindow());
    if (track > kLastTrack) {
        ScreenBell();
        return true;
    }
    if (kind == kEventLeftDown)
        LeftPress(track, MouseWinCol(false, ViewWindow()));
    else if (kind == kEventRightDown)
        RightPress(track);
    else
        return false;
    return true;
}

// ---- the key table ----

bool HandleKey(int key) {
    if (MoveKey(key)) return true;
    if (IsEditKey(key)) {
        EditCell(key);
        return true;
    }
    switch (key) {
    case kCtrlA: SelectAll(true); break;
    case kCtrlN:
    case '.': SelectAll(false); break;
    case kCtrlT: InvertSelection(); break;
    case ' ':
        if (!gStartup.spaceToViews && !(KeyShifts() & (kShiftRight | kShiftLeftBit))) return false;
        ToggleSelected(gCurrentTrack);
        break;
    case ',': ToggleSelected(gCurrentTrack); break;
    case '/': Solo(); break;
    case '*':
    case '\\': EndSoloKey(); break;
    case kKeyIns: InsertKey(); break;
    case kKeyDel: DeleteKey(); break;
    case -1: return Mouse();
    default: return false;
    }
    gView.full = true;
    return true;
}

}  // namespace

void FormatTrackRow(int track, char* out) {
    const Track& t = gSong.tracks[track];
    static const char kNoName[] = "---------------";
    char left = ' ', right = ' ';
    if (t.flags & kTrackSelected) {
        left = 16;
        right = 17;
    } else if (track == gCurrentTrack) {
        left = 26;
        right = 27;
    }
    const char play = (t.flags & kTrackArchived) ? 'a' : (t.flags & kTrackMuted) ? 'm' : 'P';
    char channel[8] = "--", patch[8] = "---";
    if (t.channel >= 0) std::snprintf(channel, sizeof channel, "%d", t.channel + 1);
    if (t.patch >= 0) std::snprintf(patch, sizeof patch, "%d", int(t.patch));
    // Names longer than a column (from files) are cut to keep the layout.
    char row[160];  // room for any value; the real row is 77 characters
    std::snprintf(row, sizeof row, "%c%3u %-15.15s %-15.15s %c %4d %+4d %+4d %+6d %2d %2s %3s %5u%c", left,
                  unsigned(track + 1), t.name ? t.name : kNoName, t.name2 ? t.name2 : kNoName, play, int(t.loop),
                  int(t.keyPlus), int(t.velPlus), int(t.offset), int(t.port) + 1, channel, patch,
                  unsigned(t.events.count), right);
    std::snprintf(out, kTrackRowSize, "%.*s", int(kTrackRowSize - 1), row);
}

int TrackColumnAt(int x) {
    int k = 0;
    while (k + 1 < kTrackColumns && x >= kTrackColumnPlaces[k + 1].col) ++k;
    return k;
}

int TrackViewTop() { return gView.top; }
int TrackViewColumn() { return gView.column; }

void TrackViewSetPlace(int top, int column) {
    gView.top = top;
    gView.column = column;
    gView.full = true;
    if (gView.open)
        Update();
    else
        ClampPlace();
}

void TrackViewSetProgramSender(ProgramSender send) { gSendProgram = send; }

bool TrackViewOpen() {
    if (!ViewWindow()) return false;
    ViewBarDelete(&gView.bar);
    ClampPlace();
    if (!ViewBarCreate(&gView.bar, true, uint32_t(MaxTop()), uint32_t(gView.top), 1, uint16_t(WinRows(ViewWindow()))))
        return false;
    ViewBodyOpen(kTrackViewHeader);
    gView.open = true;
    gView.pending = 0;
    gView.full = true;
    Update();
    return true;
}

void TrackViewClose() {
    ViewBarDelete(&gView.bar);
    gView.open = false;
    gView.pending = 0;
}

void TrackViewRedraw() {
    if (gView.editing) {
        gView.redrawWanted = true;
        return;
    }
    gView.full = true;
    Update();
}

void TrackViewRedrawRow() {
    if (gView.editing || !gView.open) return;
    ClampPlace();
    DrawRowNow(gCurrentTrack);
}

void TrackViewDown() {
    MoveKey(kKeyDown);
    Update();
}

int16_t TrackViewRun() {
    HelpPushTopic(kHelpTopic);
    EventMaskPush();
    EventMaskSet(kEventKey | kEventLeftDown | kEventRightDown);
    int16_t result;
    for (;;) {
        int key;
        if (gView.pending != 0 && gView.pending != kKeyEnter)
            key = gView.pending;
        else
            key = ViewWaitFollowing(nullptr);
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
