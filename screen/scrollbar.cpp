// Scroll bars (see scrollbar.h).
#include "screen/scrollbar.h"

#include "screen/event.h"
#include "screen/mouse.h"
#include "screen/screen.h"

namespace {

// Turns mouse input on a track or its arrows into a new value and an action code. The owner fills
// in value, total and steps, then calls ScrollBarCreate, which builds the arrows and the track
// window. ScrollBarMouse changes the value through Step or a drag, and ScrollBarSet then
// recomputes the thumb, draws the cells and refreshes the track. The last action is kept in gLast,
// shared by all bars.
int gLast = kBarNone;

int TrackLast(const ScrollBar* bar) { return bar->vertical ? bar->win->lastRow : bar->win->lastCol; }

int PointerCell(const ScrollBar* bar, bool live) {
    return bar->vertical ? MouseWinRow(live, bar->win) : MouseWinCol(live, bar->win);
}

// The pointer's cell along the track, held to the track's ends.
int PointerAlong(const ScrollBar* bar) {
    int row, col;
    MouseScreenPos(true, &row, &col);
    int cell = bar->vertical ? row - bar->win->top : col - bar->win->left;
    int last = TrackLast(bar);
    // Holding the cell to the track lets a drag beyond either end still reach 0 or the total.
    return cell < 0 ? 0 : cell > last ? last : cell;
}

// One step back or forward; reaching an end gives that end's action.
int Step(ScrollBar* bar, bool forward, uint32_t step, int action) {
    if (!forward) {
        // Comparing before subtracting keeps the unsigned value from wrapping below 0: value 5
        // with step 5 or more becomes 0.
        if (bar->value <= step) {
            bar->value = 0;
            return kBarStart;
        }
        bar->value -= step;
        return action;
    }
    // The sum is taken in 64 bits so that it cannot wrap. With total 100 and step 10, value 90
    // lands on 100 and reports kBarEnd.
    if (uint64_t(bar->value) + step >= bar->total) {
        bar->value = bar->total;
        return kBarEnd;
    }
    bar->value += step;
    return action;
}

}  // namespace

// With last 10 and total 100, value 50 gives 5, value 1 gives 0 raised to 1, and value 99 gives 9.
// On a two-cell track the final limit wins, so any value below the total gives 0. An empty total
// puts the thumb at last.
uint16_t ScrollBarThumbFor(uint32_t value, uint32_t total, int last) {
    if (last <= 0) return 0;
    if (total == 0 || value >= total) return uint16_t(last);
    int64_t t = int64_t(uint64_t(value) * uint64_t(last) / total);
    if (t == 0 && value != 0) t = 1;
    if (t >= last) t = last - 1;
    return uint16_t(t);
}

int ScrollBarCreate(int top, int left, int bottom, int fg, int bg, int right, ScrollBar* bar, Window* parent) {
    bar->vertical = left == right;
    int length = bar->vertical ? bottom - top + 1 : right - left + 1;
    if (length < 1) return 0;
    // Five cells make two arrows and three track cells; two cells are all track.
    bar->hasArrows = length >= 3;
    int start = bar->hasArrows ? 1 : 0, cells = bar->hasArrows ? length - 2 : length;
    if (bar->hasArrows) {
        static const char* kVertical[2] = {"\x1e", "\x1f"};
        static const char* kHorizontal[2] = {"\x11", "\x10"};
        for (int i = 0; i < 2; ++i) {
            Button& a = bar->arrows[i];
            a.label = bar->vertical ? kVertical[i] : kHorizontal[i];
            a.hot = -1;
            a.frame = 0;
            a.row = uint8_t(bar->vertical ? (i ? bottom : top) : top);
            a.col = uint8_t(bar->vertical ? left : (i ? right : left));
        }
        if (!ButtonsCreate(2, fg, fg, bar->arrows, parent)) return 0;
        for (Button& a : bar->arrows) {
            a.bg = uint8_t(bg);
            ButtonDraw(&a, false);
        }
    }
    bar->win = bar->vertical ? WinCreateSub(cells, 1, top + start, left, parent)
                             : WinCreateSub(1, cells, top, left + start, parent);
    if (!bar->win) {
        if (bar->hasArrows) ButtonsDelete(2, bar->arrows);
        return 0;
    }
    // Without kWinKeepCursor each refresh of the track would pull the screen cursor onto it.
    bar->win->flags = uint8_t((bar->win->flags & ~kWinScroll) | kWinKeepCursor);
    WinSetColors(fg, bg, bar->win);
    bar->thumb = ScrollBarThumbFor(bar->value, bar->total, TrackLast(bar));
    ScrollBarDraw(bar);
    return 1;
}

void ScrollBarDelete(ScrollBar* bar) {
    if (bar->win) WinDelete(bar->win);
    bar->win = nullptr;
    if (bar->hasArrows) ButtonsDelete(2, bar->arrows);
    bar->hasArrows = false;
}

// Changes the window's cells only; they reach the display when the track or its parent is
// refreshed.
void ScrollBarDraw(ScrollBar* bar) {
    Window* w = bar->win;
    if (!w) return;
    for (int r = 0; r <= w->lastRow; ++r)
        for (int c = 0; c <= w->lastCol; ++c) w->rows[r][c] = Cell{176, w->attr};
    if (bar->vertical)
        w->rows[bar->thumb][0].ch = 219;
    else
        w->rows[0][bar->thumb].ch = 219;
}

// Needs a created bar, since the track window gives the thumb's range.
void ScrollBarSet(uint32_t value, ScrollBar* bar) {
    bar->value = value;
    if (value >= bar->total) bar->total = value;
    bar->thumb = ScrollBarThumbFor(bar->value, bar->total, TrackLast(bar));
    ScrollBarDraw(bar);
    WinRefresh(bar->win);
}

// A total below the current value does not hold: with value 40, a total of 30 is raised to 40
// again by ScrollBarSet.
void ScrollBarSetTotal(uint32_t total, ScrollBar* bar) {
    bar->total = total;
    ScrollBarSet(bar->value, bar);
}

bool ScrollBarHit(const ScrollBar* bar) {
    if (!bar->win) return false;
    if (MouseInWindow(false, bar->win)) return true;
    return bar->hasArrows && (MouseInWindow(false, bar->arrows[0].win) || MouseInWindow(false, bar->arrows[1].win));
}

int ScrollBarMouse(ScrollBar* bar) {
    int action = kBarNone;
    bool onTrack = false;
    for (int i = 0; bar->hasArrows && i < 2 && action == kBarNone; ++i) {
        if (!MouseInWindow(false, bar->arrows[i].win)) continue;
        // A press that ButtonsMouse answers with 0 moves nothing and reports kBarNone.
        if (ButtonsMouse(1, &bar->arrows[i]) == 0) return gLast = kBarNone;
        action = i == 0 ? Step(bar, false, bar->lineStep, kBarLineUp) : Step(bar, true, bar->lineStep, kBarLineDown);
    }
    if (action == kBarNone) {
        int cell = PointerCell(bar, false);
        if (cell < 0) return gLast = kBarNone;
        if (cell != bar->thumb) {
            onTrack = true;
            action = cell < bar->thumb ? Step(bar, false, bar->pageStep, kBarPageUp)
                                       : Step(bar, true, bar->pageStep, kBarPageDown);
        } else {
            EventMaskPush();
            // During a drag only movement and the release are asked for; the owner's mask comes
            // back with the pop.
            EventMaskSet(kEventLeftUp | kEventMoved);
            int last = TrackLast(bar);
            for (;;) {
                EventWait();
                // Cell 3 of a track with last 10 and total 200 gives value 60. A one-cell track
                // has last 0, and skipping it avoids a division by zero. The release's own
                // position is applied before the loop ends.
                if (last > 0) ScrollBarSet(uint32_t(uint64_t(PointerAlong(bar)) * bar->total / last), bar);
                if (EventKind() == kEventLeftUp) break;
            }
            EventMaskPop();
            action = bar->value == 0 ? kBarStart : bar->value >= bar->total ? kBarEnd : kBarDragged;
        }
    }
    // Arrow and track steps have changed only the value so far; this call moves the thumb and
    // shows it.
    ScrollBarSet(bar->value, bar);
    // A held button repeats a track step at this pace.
    if (onTrack && MouseHeld(0)) WaitTicks(3);
    return gLast = action;
}

int ScrollBarLastAction() { return gLast; }
