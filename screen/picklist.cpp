// Pick lists (see picklist.h).
#include "screen/picklist.h"

#include "screen/event.h"
#include "screen/keys.h"
#include "screen/mouse.h"
#include "screen/screen.h"

namespace {

// Keeps a scrolling list and its scroll bar in step. Keys and mouse clicks are turned into a
// wanted current item and top line, which MoveTo stores and paints through the list's draw
// callback before updating the bar. PickListCreate must succeed before input is handled. The top
// line stays between 0 and MaxTop, the last position that still fills the window: 25 items in 10
// rows give 15.
int MaxTop(const PickList* l) { return l->count > l->rows ? l->count - l->rows : 0; }

void SetBar(PickList* l) {
    // The total is the number of lines the list can scroll, kept at 1 when everything fits so that
    // the bar's range is not zero.
    l->bar.total = l->count > l->rows ? uint32_t(l->count - l->rows) : 1;
    ScrollBarSet(l->top, &l->bar);
}

// Makes an invisible current item the middle row.
void Reveal(PickList* l) {
    if (l->current >= l->top && l->current < l->top + l->rows) return;
    // With 25 items in 10 rows and top 0, current 12 gives top 7, while current 22 gives 17, cut
    // to 15.
    int top = l->current - l->rows / 2;
    if (top > MaxTop(l)) top = MaxTop(l);
    l->top = uint16_t(top < 0 ? 0 : top);
}

void DrawItem(PickList* l, int item) {
    // Items out of view are skipped here, so callers may pass an old current item that has just
    // scrolled away.
    if (item < l->top || item >= l->top + l->rows || item >= l->count) return;
    l->draw(l->current, uint16_t(item), 1, item - l->top, l->win);
}

// Moves to a new current and top: a one-line move scrolls the window and
// draws the items that changed, anything else redraws the whole list.
void MoveTo(PickList* l, int current, int top) {
    int oldCurrent = l->current, oldTop = l->top;
    if (current == oldCurrent && top == oldTop) return;
    // Stored before any drawing, because DrawItem tests against the new top and passes the new
    // current to the callback; the old item is thus redrawn as an ordinary one.
    l->current = uint16_t(current);
    l->top = uint16_t(top);
    if (top == oldTop) {
        DrawItem(l, oldCurrent);
        DrawItem(l, current);
    } else if (top == oldTop - 1 || top == oldTop + 1) {
        // Inserting or deleting at row 0 shifts the whole list, leaving just the first or last row
        // to be filled.
        WinMoveCursor(l->win, 0, 0);
        if (top < oldTop) {
            WinInsertLine(l->win);
            DrawItem(l, top);
        } else {
            WinDeleteLine(l->win);
            DrawItem(l, top + l->rows - 1);
        }
        DrawItem(l, oldCurrent);
        DrawItem(l, current);
    } else {
        WinClear(l->win);
        int n = l->count - top < l->rows ? l->count - top : l->rows;
        if (n > 0) l->draw(l->current, l->top, n, 0, l->win);
    }
    WinRefresh(l->win);
    SetBar(l);
}

// Returns 1 for a key the list uses, even when it is already at the end and nothing moves, and 0
// for other keys.
int Key(int key, PickList* l) {
    int step = l->rows > 1 ? l->rows - 1 : 1;
    int cur = l->current, top = l->top, last = l->count ? l->count - 1 : 0;
    switch (key) {
    case kKeyUp:
        if (cur == 0) return 1;
        --cur;
        if (cur < top) top = cur;
        break;
    case kKeyDown:
        if (cur >= last) return 1;
        ++cur;
        if (cur >= top + l->rows) top = cur - l->rows + 1;
        break;
    case kKeyPgUp:
        // Paging goes to Home if either value would pass zero: with 10 rows the step is 9, so
        // current 12 with top 5 lands on item 0, not 3.
        if (cur - step < 0 || top - step < 0) return Key(kKeyHome, l);
        cur -= step;
        top -= step;
        break;
    case kKeyPgDn:
        if (cur + step > last || top + step > MaxTop(l)) return Key(kKeyEnd, l);
        cur += step;
        top += step;
        break;
    case kKeyHome: cur = top = 0; break;
    case kKeyEnd:
        cur = last;
        top = MaxTop(l);
        break;
    case kKeyCtrlZ:
        if (top + l->rows >= l->count) return 1;
        // Top and current move together, so the highlight keeps its screen row.
        ++top;
        ++cur;
        break;
    case kKeyAltZ:
        if (top == 0) return 1;
        --top;
        --cur;
        break;
    default: return 0;
    }
    MoveTo(l, cur, top);
    return 1;
}

int Mouse(PickList* l) {
    if (EventKind() != kEventLeftDown) return 0;
    if (ScrollBarHit(&l->bar)) {
        switch (ScrollBarMouse(&l->bar)) {
        case kBarLineUp: Key(kKeyAltZ, l); break;
        case kBarLineDown: Key(kKeyCtrlZ, l); break;
        case kBarPageUp: Key(kKeyPgUp, l); break;
        case kBarPageDown: Key(kKeyPgDn, l); break;
        case kBarStart: Key(kKeyHome, l); break;
        case kBarEnd: Key(kKeyEnd, l); break;
        case kBarDragged: {
            int v = int(l->bar.value) > MaxTop(l) ? MaxTop(l) : int(l->bar.value);
            // A drag makes the first visible item current, as the bar's value is used for both.
            MoveTo(l, v, v);
            break;
        }
        default: SetBar(l); break;
        }
        return 1;
    }
    // Uses the cell recorded at the press, since the pointer may have moved since then.
    int row = MouseWinRow(false, l->win);
    if (row < 0 || MouseWinCol(false, l->win) < 0) return 0;
    int item = l->top + row;
    if (item >= l->count) return 1;
    // Armed before the redraw, so that a second press made during it still counts.
    MouseDoubleClick(0, true);
    MoveTo(l, item, l->top);
    return MouseDoubleClick(0, false) ? kPickDoubleClick : 1;
}

}  // namespace

// The caller sets rows, width and draw in the list beforehand; they are used here but not filled
// in.
int PickListCreate(int top, int left, int fg, uint16_t count, uint16_t current, int bg, Window* parent,
                   PickList* list) {
    list->win = WinCreateSub(list->rows, list->width, top, left, parent);
    if (!list->win) return 0;
    list->win->flags = uint8_t((list->win->flags & ~kWinScroll) | kWinKeepCursor);
    WinSetColors(fg, bg, list->win);
    WinBoxAround(parent, list->win, 'S', 0);
    list->bar = ScrollBar{};
    list->bar.lineStep = 1;
    list->bar.pageStep = uint16_t(list->rows > 1 ? list->rows - 1 : 1);
    // The bar stands in the column just right of the list: left 2 and width 20 put it in column
    // 22.
    if (!ScrollBarCreate(top, left + list->width, top + list->rows - 1, fg, bg, left + list->width, &list->bar,
                         parent)) {
        WinDelete(list->win);
        list->win = nullptr;
        return 0;
    }
    list->count = count;
    list->current = count == 0 ? 0 : current < count ? current : uint16_t(count - 1);
    list->top = 0;
    Reveal(list);
    PickListRedraw(list);
    return 1;
}

void PickListDelete(PickList* list) {
    // The bar's windows are newer than the list's: they go first.
    ScrollBarDelete(&list->bar);
    if (list->win) WinDelete(list->win);
    list->win = nullptr;
}

int PickListKey(int key, PickList* list) {
    if (!list->win) return 0;
    if (key == -1) return Mouse(list);
    return Key(key, list);
}

void PickListSetCount(uint16_t count, PickList* list) {
    list->count = count;
    if (list->current >= count) list->current = count ? uint16_t(count - 1) : 0;
    // MaxTop reads the new count, so the count has to be stored first. Going from 25 items to 12
    // in 10 rows brings top 15 down to 2.
    if (list->top > MaxTop(list)) list->top = uint16_t(MaxTop(list));
    Reveal(list);
    PickListRedraw(list);
}

void PickListSetCurrent(uint16_t item, PickList* list) {
    if (item >= list->count) item = list->count ? uint16_t(list->count - 1) : 0;
    uint16_t oldCurrent = list->current, oldTop = list->top;
    list->current = item;
    Reveal(list);
    uint16_t top = list->top;
    // Reveal works on the list's own fields, so the new item is put there just to compute its top.
    // The old pair is then put back; otherwise MoveTo would see no change and paint nothing.
    list->current = oldCurrent;
    list->top = oldTop;
    if (list->win) MoveTo(list, item, top);
}

void PickListRedraw(PickList* list) {
    if (!list->win) return;
    WinClear(list->win);
    int n = list->count - list->top < list->rows ? list->count - list->top : list->rows;
    if (n > 0) list->draw(list->current, list->top, n, 0, list->win);
    WinRefresh(list->win);
    SetBar(list);
}

void PickListRedrawItem(uint16_t item, PickList* list) {
    if (!list->win) return;
    DrawItem(list, item);
    WinRefresh(list->win);
}
