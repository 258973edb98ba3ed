// The views' shared pieces (see viewkit.h).
#include "ui/viewkit.h"

#include "core/cmdline.h"
#include "platform/keyboard.h"
#include "realtime/rtlink.h"
#include "realtime/transport.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "ui/mainwin.h"

namespace {
ShortSender gSend = SendShortNow;
}  // namespace

bool IsEditStep(int key) { return key == kKeyEnter || IsPlusStep(key) || IsMinusStep(key); }

// Only the space character can qualify. With either Shift key held it does; without Shift it does
// only when gStartup.spaceToViews is set.
bool IsAuditionKey(int key) {
    if (key != ' ') return false;
    return gStartup.spaceToViews || (KeyShifts() & (kShiftRight | kShiftLeftBit)) != 0;
}

void ViewSetSender(ShortSender send) { gSend = send; }
void ViewSend(int port, int status, int data1, int data2) {
    if (gSend) gSend(port, status, data1, data2);
}

// In C++ the % of a negative number is negative, so the low branch adds 12 and reduces again: key
// 5 with Key+ -10 gives -5, which becomes 7. On the high side 130 gives 10 + 108 = 118. That
// branch yields 108 to 119, so the result still fits a MIDI data byte.
int AuditionKey(int key, int keyPlus) {
    int k = key + keyPlus;
    if (k < 0) return ((k % 12) + 12) % 12;
    if (k > 127) return k % 12 + 108;
    return k;
}

// The floor is 1 and not 0 because a Note On with velocity 0 means Note Off in MIDI, which is how
// AuditionEnd ends the note.
int AuditionVelocity(int vel, int velPlus) {
    int v = vel + velPlus;
    return v < 1 ? 1 : v > 127 ? 127 : v;
}

// Keep both outputs and hand them to AuditionEnd with the same track: the key sent may differ from
// the event's own, and the channel may be the track's. Only the note case changes *soundingKey
// from -1, so AuditionEnd does nothing after other kinds.
void AuditionSend(const Track& t, const Event& e, int* soundingKey, int* channel) {
    *soundingKey = -1;
    const int ch = t.channel >= 0 ? t.channel : e.Chan();
    *channel = ch;
    const int port = t.port;
    switch (e.Kind()) {
    case kNote: {
        int key = AuditionKey(e.data1, t.keyPlus);
        ViewSend(port, 0x90 | ch, key, AuditionVelocity(e.data2, t.velPlus));
        *soundingKey = key;
        break;
    }
    case kKeyAft: ViewSend(port, 0xA0 | ch, AuditionKey(e.data1, t.keyPlus), e.data2); break;
    case kControl: ViewSend(port, 0xB0 | ch, e.data1, e.data2); break;
    case kPatch: ViewSend(port, 0xC0 | ch, e.data1, -1); break;
    case kChanAft: ViewSend(port, 0xD0 | ch, e.data1, -1); break;
    case kWheel: ViewSend(port, 0xE0 | ch, e.data1, e.data2); break;
    default:
        // A Sysx event names a bank of the librarian, which this build does
        // not have: nothing goes out.
        break;
    }
}

void AuditionEnd(const Track& t, int key, int channel) {
    if (key >= 0) ViewSend(t.port, 0x90 | channel, key, 0);
}

namespace {
bool gAtCommandWait = false;
}  // namespace

int16_t ViewWaitFollowing(void (*follow)()) {
    gAtCommandWait = true;
    while (!Idle() && !EventPending()) {
        if (follow) follow();
        EventIdle();
        // Tested again after EventIdle, so that an event which came in during it is not held up by
        // KeyboardPump.
        if (Idle() || EventPending()) break;
        KeyboardPump(10);
    }
    int16_t key = EventWait();
    // Cleared before the key is returned, so ViewAtCommandWait answers false while the view acts
    // on that key.
    gAtCommandWait = false;
    return key;
}

bool ViewAtCommandWait() { return gAtCommandWait; }

void ViewBodyOpen(const char* header) {
    const ColorSet& cs = gColorSets[kViewBody];
    WinSetColors(cs.normal, cs.bg, ViewWindow());
    WinClear(ViewWindow());
    // The header stays in the frame window's cells until another view
    // writes its own.
    if (header) ViewHeader(header);
}

int ViewBarKey(int action) {
    switch (action) {
    case kBarLineUp: return kKeyAltZ;
    case kBarLineDown: return kKeyCtrlZ;
    case kBarPageUp: return kKeyPgUp;
    case kBarPageDown: return kKeyPgDn;
    case kBarStart: return kKeyHome;
    case kBarEnd: return kKeyEnd;
    default: return 0;
    }
}

bool ViewBarCreate(ScrollBar* bar, bool vertical, uint32_t total, uint32_t value, uint16_t line, uint16_t page) {
    if (!ViewWindow()) return false;
    // The bar's place is counted from its parent, so the view's corner is first turned into an
    // offset from the frame window. Without a frame window the view is its own parent and both
    // offsets are 0.
    Window* parent = FrameWindow() ? FrameWindow() : ViewWindow();
    const int rows = WinRows(ViewWindow());
    const int top = ViewWindow()->top - parent->top;
    const int left = ViewWindow()->left - parent->left;
    const ColorSet& frame = gColorSets[kFrame];
    *bar = ScrollBar{};
    bar->total = total;
    bar->value = value;
    bar->lineStep = line;
    bar->pageStep = page;
    int ok;
    if (vertical) {
        const int col = left + WinCols(ViewWindow());
        ok = ScrollBarCreate(top, col, top + rows - 1, frame.normal, frame.bg, col, bar, parent);
    } else {
        const int row = top + rows;
        ok = ScrollBarCreate(row, left, row, frame.normal, frame.bg, left + WinCols(ViewWindow()) - 1, bar, parent);
    }
    if (!ok) *bar = ScrollBar{};
    return ok != 0;
}

void ViewBarDelete(ScrollBar* bar) {
    if (bar->win) ScrollBarDelete(bar);
    *bar = ScrollBar{};
}

// True means the key belongs to this set, even when the list's end kept it from moving anything.
// Up and Down scroll only from the edge rows; Alt-Z and Ctrl-Z move cur together with top, so the
// cursor stays on its screen row.
bool StepTrackRows(int key, int& cur, int& top, int rows, int maxTop) {
    switch (key) {
    case kKeyUp:
        if (cur == 0) break;
        if (cur == top) --top;
        --cur;
        break;
    case kKeyDown:
        if (cur == kTracks - 1) break;
        if (cur == top + rows - 1) ++top;
        ++cur;
        break;
    case kKeyAltZ:
        if (top == 0) break;
        --top;
        --cur;
        break;
    case kKeyCtrlZ:
        if (top + rows >= kTracks) break;
        ++top;
        ++cur;
        break;
    case kKeyPgUp:
        if (top < rows) return StepTrackRows(kKeyHome, cur, top, rows, maxTop);
        cur -= rows;
        top -= rows;
        break;
    case kKeyPgDn:
        // With 20 rows and 256 tracks, top 215 still pages to 235, while top 216 acts as End.
        if (top + 2 * rows >= kTracks) return StepTrackRows(kKeyEnd, cur, top, rows, maxTop);
        cur += rows;
        top += rows;
        break;
    case kKeyHome: cur = top = 0; break;
    case kKeyEnd:
        cur = kTracks - 1;
        top = maxTop;
        break;
    default: return false;
    }
    return true;
}

void DragToStep(int left, int width, void (*editCell)(int key), void (*update)()) {
    int last, col;
    MouseScreenPos(false, &last, &col);
    // The terminal's pointer cannot be held; the cell's columns are, and
    // every row crossed counts as one step.
    MouseConfine(0, left, ScreenRows - 1, left + width - 1);
    EventMaskPush();
    EventMaskSet(kEventLeftUp | kEventMoved);
    for (;;) {
        EventWait();
        if (EventKind() == kEventLeftUp) break;
        int row;
        MouseScreenPos(true, &row, &col);
        const bool both = MouseHeld(1) != 0;
        // The variable last follows the pointer row by row: a jump from row 10 to row 7 makes
        // three steps, each with its own update.
        for (; row < last; --last) {
            editCell(both ? ']' : '+');
            update();
        }
        for (; row > last; ++last) {
            editCell(both ? '[' : '-');
            update();
        }
    }
    EventMaskPop();
    MouseConfineToWindow(nullptr);
    // The event mask and the pointer limits are put back first, so the edit a double click starts
    // does not run under the drag's.
    if (MouseDoubleClick(0, false)) editCell(kKeyEnter);
}
