// The mouse driver (see mousedrv.h).
#include "platform/mousedrv.h"

#include <cstring>
#include <utility>

#include "platform/display.h"

namespace {

// Turns mouse events into button and pointer state that the program polls. MouseDrvEvent updates
// the live state and appends each change to a ring per button; MouseDrvButton takes one entry per
// call and falls back to the live state once the ring is empty. Counts and the motion flag run
// beside the rings and are cleared by their own readers. Until MouseDrvReset finds a display open,
// events are dropped and button queries answer false.
struct Transition {
    bool down;
    int16_t row, col;
    uint8_t shifts;
};

constexpr int kQueue = 32;

struct Queue {
    Transition t[kQueue];
    // head is the oldest entry and (head + count) % kQueue the next free place: with head 30 and
    // count 5 that is 3.
    int head, count;
};

// The part of the state that a save and restore carry.
struct Saved {
    int top, left, bottom, right;  // confinement
    int showCount;
    bool motion;
};

bool gPresent = false;
int gRows = 25, gCols = 80;
int gRow = 0, gCol = 0;
bool gLive[2] = {false, false};
Queue gQueue[2] = {};
int gPresses[2] = {0, 0};
int gReleases[2] = {0, 0};
bool gMoved = false;
uint8_t gShifts = 0;
Saved gSaved = {0, 0, 24, 79, -1, false};

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void ClampPointer() {
    // A restored rectangle may come from a larger screen, so its far edges are cut here: bottom 49
    // on 25 rows gives 24.
    int bottom = gSaved.bottom < gRows - 1 ? gSaved.bottom : gRows - 1;
    int right = gSaved.right < gCols - 1 ? gSaved.right : gCols - 1;
    gRow = Clamp(gRow, gSaved.top, bottom);
    gCol = Clamp(gCol, gSaved.left, right);
}

void Reports() {
    if (!gPresent) return;
    DisplayMouseReports(gSaved.motion ? MouseReports::Motion : MouseReports::Buttons);
}

}  // namespace

bool MouseDrvReset(int* buttons) {
    gPresent = DisplayIsOpen();
    for (int b = 0; b < 2; ++b) {
        gLive[b] = false;
        gQueue[b] = {};
        gPresses[b] = gReleases[b] = 0;
    }
    gSaved = {0, 0, gRows - 1, gCols - 1, -1, false};
    // The centre follows the size last given to MouseDrvSetScreen; 25 by 80 gives row 12, column
    // 40.
    gRow = gRows / 2;
    gCol = gCols / 2;
    gMoved = false;
    if (buttons) *buttons = gPresent ? 2 : 0;
    // Has to come after gPresent and gSaved are set, since they decide whether reports are
    // requested and which kind.
    Reports();
    return gPresent;
}

void MouseDrvClose() {
    if (gPresent) DisplayMouseReports(MouseReports::Off);
    gPresent = false;
}

bool MouseDrvPresent() { return gPresent; }

bool MouseDrvEvent(MouseAction a, int button, int row, int col, uint8_t shifts) {
    if (!gPresent) return false;
    if (gRow != row || gCol != col) gMoved = true;
    gRow = row;
    gCol = col;
    ClampPointer();
    if (a == MouseAction::Move) return false;
    bool queued = false;
    // The middle button is not one of the driver's; a release that names no
    // button (old protocol) releases whatever is held.
    for (int b = 0; b < 2; ++b) {
        if (button >= 0 && button != b) continue;
        bool down = a == MouseAction::Press;
        // A repeated state adds no count and no entry, so a button's transitions alternate between
        // down and up.
        if (gLive[b] == down) continue;
        gLive[b] = down;
        if (down)
            ++gPresses[b];
        else
            ++gReleases[b];
        Queue& q = gQueue[b];
        if (q.count == kQueue) {  // nobody looks: keep the newest
            q.head = (q.head + 1) % kQueue;
            --q.count;
        }
        // Stores the clamped cell, so a click outside the confinement is recorded at its edge.
        q.t[(q.head + q.count) % kQueue] = {down, int16_t(gRow), int16_t(gCol), shifts};
        ++q.count;
        queued = true;
    }
    return queued;
}

bool MouseDrvButton(int b, int* row, int* col) {
    if (!gPresent || b < 0 || b > 1) return false;
    Queue& q = gQueue[b];
    if (q.count > 0) {
        const Transition& t = q.t[q.head];
        // t still refers to the old slot, whose contents stay until a later event reuses it.
        q.head = (q.head + 1) % kQueue;
        --q.count;
        gShifts = t.shifts;
        *row = t.row;
        *col = t.col;
        return t.down;
    }
    *row = gRow;
    *col = gCol;
    return gLive[b];
}

bool MouseDrvPeekButton(int b) {
    if (!gPresent || b < 0 || b > 1) return false;
    const Queue& q = gQueue[b];
    return q.count > 0 ? q.t[q.head].down : gLive[b];
}

bool MouseDrvPeekMoved() { return gPresent && gMoved; }

void MouseDrvPosition(int* row, int* col) {
    *row = gRow;
    *col = gCol;
}

int MouseDrvPresses(int b) {
    if (!gPresent || b < 0 || b > 1) return 0;
    int n = gPresses[b];
    gPresses[b] = 0;
    return n;
}

int MouseDrvReleases(int b) {
    if (!gPresent || b < 0 || b > 1) return 0;
    int n = gReleases[b];
    gReleases[b] = 0;
    return n;
}

// Presses already taken from the ring drop out of the count: with down, up, down waiting it
// becomes 2.
void MouseDrvArmPresses(int b) {
    if (b < 0 || b > 1) return;
    const Queue& q = gQueue[b];
    int n = 0;
    for (int i = 0; i < q.count; ++i)
        if (q.t[(q.head + i) % kQueue].down) ++n;
    gPresses[b] = n;
}

void MouseDrvDiscard(int b) {
    if (b < 0 || b > 1) return;
    gQueue[b] = {};
}

bool MouseDrvMoved() {
    bool m = gMoved;
    gMoved = false;
    return gPresent && m;
}

uint8_t MouseDrvShifts() { return gShifts; }

void MouseDrvSetPos(int row, int col) {
    gRow = row;
    gCol = col;
    ClampPointer();
}

void MouseDrvConfine(int top, int left, int bottom, int right) {
    // Ordering comes before clamping: rows 30 and 5 on a 25-row screen become 5 to 24.
    if (top > bottom) std::swap(top, bottom);
    if (left > right) std::swap(left, right);
    gSaved.top = Clamp(top, 0, gRows - 1);
    gSaved.bottom = Clamp(bottom, 0, gRows - 1);
    gSaved.left = Clamp(left, 0, gCols - 1);
    gSaved.right = Clamp(right, 0, gCols - 1);
    ClampPointer();
}

// The terminal draws its own pointer; the counter is kept so that a save
// and restore carry it as the driver did.
void MouseDrvShow() {
    // Stops at 0, so surplus shows are not stored up; two hides from 0 need two shows.
    if (gSaved.showCount < 0) ++gSaved.showCount;
}
void MouseDrvHide() { --gSaved.showCount; }

void MouseDrvSetMotionReports(bool on) {
    if (gSaved.motion == on) return;
    gSaved.motion = on;
    Reports();
}

void MouseDrvSetScreen(int rows, int cols) {
    gRows = rows > 0 ? rows : 25;
    gCols = cols > 0 ? cols : 80;
    gSaved.bottom = gRows - 1;
    gSaved.right = gCols - 1;
    ClampPointer();
}

size_t MouseDrvStateSize() { return sizeof(Saved); }
void MouseDrvSaveState(void* buffer) { std::memcpy(buffer, &gSaved, sizeof gSaved); }
// The buffer must hold MouseDrvStateSize() bytes. Pointer, counts and rings are not in it, so the
// current pointer is moved into the restored rectangle.
void MouseDrvRestoreState(const void* buffer) {
    std::memcpy(&gSaved, buffer, sizeof gSaved);
    ClampPointer();
    Reports();
}
