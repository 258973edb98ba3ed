// The menu bar (see menu.h).
//
// A menu opened from the keyboard highlights its first entry that can be
// chosen.  One opened with the mouse follows the pointer while the left
// button is held and chooses the entry under it on release.  A release over
// the menu's own title (a click on it) keeps the menu open: the highlight
// then follows the pointer, and a click on an entry chooses it.
#include "screen/menu.h"

#include <cctype>
#include <cstring>

#include "screen/event.h"
#include "screen/keys.h"
#include "screen/mouse.h"
#include "screen/screen.h"

namespace {

// Runs a menu bar and its pull-down windows, and starts the actions of the entries chosen.
// MenuBarRun picks the menu from a key or a press on the bar and calls PullDown, which waits for
// events and answers an entry or a code; the codes for next, previous and under the pointer make
// MenuBarRun open another menu. MenuDispatchKey is the second way to an action, straight from an
// accelerator key with no menu opened. The last choice made through the bar is kept here for the
// MenuLast functions. A bar needs MenuBarCreate before it can be run.
MenuBar* gLastBar = nullptr;
int gLastMenu = -1, gLastEntry = -1;
void (*gHelpHook)(const char*, const char*) = nullptr;
void (*gHelpKeyHook)(bool) = nullptr;

bool IsSeparator(const MenuEntry& e) { return (e.flags & kMenuSeparator) || e.text[0] == '-'; }
// The highlight, the hot letters and the mouse all go through this test, so a disabled entry or a
// separator is passed over by each of them.
bool Choosable(const MenuEntry& e) { return e.enabled && !IsSeparator(e); }

void Help(const char* title, const char* text) {
    if (gHelpHook) gHelpHook(title, text);
}

int Len(const char* s) { return s ? int(std::strlen(s)) : 0; }

struct Geometry {
    int textWidth;   // widest text, with "..." counted
    int accelWidth;
    int width, left;
};

// The 6 extra columns are two borders, the check mark and a gap of three. With a text width of 8
// and an accelerator width of 2 the window is 16 wide: mark in column 1, text in 2 to 9,
// accelerator in 13 and 14, border in 15. DrawEntry relies on these places.
Geometry Measure(const Menu& m) {
    Geometry g = {0, 0, 0, 0};
    for (int i = 0; i < m.count; ++i) {
        const MenuEntry& e = m.entries[i];
        int t = Len(e.text) + ((e.flags & kMenuDialog) ? 3 : 0);
        if (t > g.textWidth) g.textWidth = t;
        if (e.accelKey != -1 && Len(e.accelName) > g.accelWidth) g.accelWidth = Len(e.accelName);
    }
    g.width = g.textWidth + g.accelWidth + 6;
    g.left = m.column;
    // Shifts a menu that would pass the right edge and leaves one column free: on 80 columns, a
    // menu at 70 that is 16 wide moves to 63 and ends at 78.
    if (g.left + g.width >= ScreenCols) g.left = ScreenCols - g.width - 1;
    // A menu wider than the screen would otherwise start at a negative column.
    if (g.left < 0) g.left = 0;
    return g;
}

void DrawEntry(Window* w, const MenuBar* bar, const Menu& m, const Geometry& g, int i, bool highlighted) {
    const MenuEntry& e = m.entries[i];
    int row = i + 1, inner = w->lastCol - 1;
    WinSetColors(bar->normal, bar->bg, w);
    if (IsSeparator(e)) {
        WinMoveCursor(w, row, 1);
        for (int c = 1; c <= inner; ++c) WinPutRaw(w, 196);
        return;
    }
    WinMoveCursor(w, row, 1);
    // Blanks the whole inside of the row first, so that the attribute fill of a highlight covers
    // it from border to border.
    for (int c = 1; c <= inner; ++c) WinPutRaw(w, ' ');
    WinMoveCursor(w, row, 1);
    WinPutRaw(w, (e.flags & kMenuChecked) ? MenuCheckMark() : ' ');
    WinPutRawString(w, e.text);
    if (e.flags & kMenuDialog) WinPutRawString(w, "...");
    if (e.accelKey != -1 && e.accelName && WinMoveCursor(w, row, g.textWidth + 5)) WinPutRawString(w, e.accelName);
    // The highlight swaps the two colours. The hot letter is coloured only on an enabled entry
    // without the highlight; text starts in column 2, hence 2 + e.hot.
    if (highlighted)
        WinFillAttr(w, row, 1, row, inner, bar->bg, bar->normal);
    else if (e.enabled && e.hot >= 0 && e.hot < Len(e.text))
        WinFillAttr(w, row, 2 + e.hot, row, 2 + e.hot, bar->hot, bar->bg);
}

void DrawTitle(MenuBar* bar, int m, bool reversed) {
    const Menu& menu = bar->menus[m];
    Window* w = bar->win;
    int len = Len(menu.title);
    if (len == 0 || !WinMoveCursor(w, 0, menu.column)) return;
    WinSetColors(bar->normal, bar->bg, w);
    WinPutRawString(w, menu.title);
    // The fill is clipped at the bar's last column when a title runs past it.
    int end = menu.column + len - 1 > w->lastCol ? w->lastCol : menu.column + len - 1;
    if (reversed)
        WinFillAttr(w, 0, menu.column, 0, end, bar->bg, bar->normal);
    else
        WinFillAttr(w, 0, menu.column, 0, menu.column, bar->hot, bar->bg);
}

// The next choosable entry after from in the direction, wrapping; from
// itself when it is the only one, -1 when there is none.
int NextChoosable(const Menu& m, int from, int dir) {
    for (int k = 1; k <= m.count; ++k) {
        // The second addition of the count makes a negative remainder positive: from 0 going up in
        // a menu of 5, -1 becomes 4. Since k runs up to the count, the starting entry is tried
        // last.
        int i = ((from + dir * k) % m.count + m.count) % m.count;
        if (Choosable(m.entries[i])) return i;
    }
    return -1;
}

// Pulls menu m down; answers an entry index or one of the kMenu codes.
int PullDown(MenuBar* bar, int m, bool mouse) {
    const Menu& menu = bar->menus[m];
    // Both early answers come before the mask push and need no cleanup. Every later way out must
    // leave through the end of the event loop, where the mask, the window and the help hooks are
    // put back.
    if (menu.count == 0) return kMenuCancel;
    Geometry g = Measure(menu);
    int top = bar->win->top + 1;
    Window* w = WinCreate(menu.count + 2, g.width, top, g.left);
    if (!w) {
        ScreenBell();
        return kMenuCancel;
    }
    w->flags |= kWinKeepCursor;
    WinSetColors(bar->normal, bar->bg, w);
    WinClear(w);
    WinBox(w, 'S', 0);
    // Under the mouse nothing is highlighted until the pointer reaches an entry.
    int h = mouse ? -1 : NextChoosable(menu, -1, 1);
    for (int i = 0; i < menu.count; ++i) DrawEntry(w, bar, menu, g, i, i == h);
    WinRefresh(w);
    EventMaskPush();
    // Dragging: the release chooses.  Clicking: a press picks.
    const uint16_t kDrag = kEventKey | kEventLeftUp | kEventMoved;
    const uint16_t kClick = kEventKey | kEventLeftDown | kEventMoved;
    // In drag mode a button that is already up ends the first wait at once. If the pointer is
    // still on this title, that release switches to click mode, so moving along the bar with the
    // button up opens menu after menu and leaves each open.
    EventMaskSet(mouse ? kDrag : kEventKey | kEventLeftDown);
    if (mouse && gHelpKeyHook) gHelpKeyHook(false);
    // Redraws only the two entries that change. The early return keeps motion within one entry
    // from drawing anything.
    auto highlight = [&](int i) {
        if (i == h) return;
        if (h >= 0) DrawEntry(w, bar, menu, g, h, false);
        h = i;
        if (h >= 0) DrawEntry(w, bar, menu, g, h, true);
        WinRefresh(w);
        Help(menu.title, h >= 0 ? menu.entries[h].text : nullptr);
    };
    Help(menu.title, h >= 0 ? menu.entries[h].text : nullptr);
    int answer = kMenuCancel;
    for (;;) {
        int key = EventWait();
        if (key == -1) {
            int kind = EventKind();
            int r, c;
            MouseScreenPos(kind != kEventLeftDown, &r, &c);
            // Row 0 of the window is its border, so the first entry is one row below the top. On
            // the top border e is -1, which the test below rejects, as it does the two border
            // columns.
            int e = r - w->top - 1;
            bool inMenu = c > w->left && c < w->left + w->lastCol && e >= 0 && e < menu.count;
            bool onBar = r == bar->win->top;
            int title = onBar ? MenuAtColumn(bar, c) : -1;
            if (kind == kEventLeftUp) {
                if (onBar && title == m) {
                    EventMaskSet(kClick);  // a click on the title: stay open
                    continue;
                }
                // Released over an entry: that one, even when the motion to
                // it has not been seen yet.
                if (inMenu && Choosable(menu.entries[e])) highlight(e);
                answer = h >= 0 && Choosable(menu.entries[h]) ? h : kMenuCancel;
                break;
            }
            // On a separator or a disabled entry the old highlight stays.
            if (inMenu) {
                if (Choosable(menu.entries[e])) highlight(e);
                if (kind == kEventLeftDown) EventMaskSet(kDrag);  // the release chooses
            } else if (onBar && title >= 0 && title != m) {
                answer = kMenuUnderPointer;
                break;
            } else if (kind == kEventLeftDown) {
                answer = kMenuCancel;  // a click elsewhere closes
                break;
            }
            // Mouse events stop here, so -1 never reaches the key tests below.
            continue;
        }
        if (IsAltLetter(int16_t(key))) key = AltLetter(int16_t(key));
        if (key == kKeyEnter) {
            // With no highlight, Enter closes the menu; answer still holds kMenuCancel.
            if (h < 0) break;
            if (Choosable(menu.entries[h])) {
                answer = h;
                break;
            }
            ScreenBell();
        } else if (key == kKeyEsc) {
            break;
        } else if (key == kKeyLeft) {
            answer = kMenuPrevious;
            break;
        } else if (key == kKeyRight) {
            answer = kMenuNext;
            break;
        } else if (key == kKeyUp || key == kKeyDown) {
            // With no highlight, Up counts from 0 backwards and so tries the last entry first,
            // while Down counts from -1 and tries entry 0 first.
            int next = NextChoosable(menu, h < 0 ? (key == kKeyUp ? 0 : -1) : h, key == kKeyUp ? -1 : 1);
            if (next >= 0) highlight(next);
        } else {
            // Accelerators come before hot letters. The first entry with the key decides: if it
            // cannot be chosen, the bell sounds and no hot letter is tried. An accelKey of -1
            // means the entry has none.
            int accel = -1;
            for (int i = 0; i < menu.count && accel < 0; ++i)
                if (menu.entries[i].accelKey != -1 && menu.entries[i].accelKey == key) accel = i;
            if (accel >= 0) {
                if (Choosable(menu.entries[accel])) {
                    answer = accel;
                    break;
                }
                ScreenBell();
                continue;
            }
            int hit = -1;
            // Keeps toupper within the character codes it is defined for.
            if (key > 0 && key < 256) {
                for (int k = 1; k <= menu.count && hit < 0; ++k) {
                    // The search begins after the highlight and wraps, so of two entries with the
                    // same letter the next one down is taken. In a menu of 5 with entry 2
                    // highlighted the order is 3, 4, 0, 1, 2; with no highlight it begins at 0.
                    int i = (h + k + menu.count) % menu.count;
                    const MenuEntry& en = menu.entries[i];
                    if (Choosable(en) && en.hot >= 0 && en.hot < Len(en.text) &&
                        std::toupper(uint8_t(en.text[en.hot])) == std::toupper(key))
                        hit = i;
                }
            }
            if (hit >= 0) {
                answer = hit;
                break;
            }
            ScreenBell();
        }
    }
    Help(nullptr, nullptr);
    if (mouse && gHelpKeyHook) gHelpKeyHook(true);
    EventMaskPop();
    WinDelete(w);
    // Needed once the window is gone, to bring back what the menu covered.
    ScreenRedraw();
    return answer;
}

// The entry must have an action: both callers test for it first. The help hook gets the entry's
// text before the action and nulls after it.
void RunAction(MenuBar* bar, int m, int e) {
    const Menu& menu = bar->menus[m];
    const MenuEntry& en = menu.entries[e];
    Help(menu.title, en.text);
    en.action(m, e);
    Help(nullptr, nullptr);
}

}  // namespace

// Takes the last menu that starts at or before the column, so the menus must be in rising column
// order. With titles at 2, 10 and 20, column 15 gives menu 1 and column 1 gives -1. Blanks after a
// title belong to it.
int MenuAtColumn(const MenuBar* bar, int col) {
    int found = -1;
    for (int i = 0; i < bar->count; ++i)
        if (bar->menus[i].column <= col) found = i;
    return found;
}

uint8_t MenuCheckMark() { return ScreenUsesCodePage437() ? 251 : 4; }

int MenuBarCreate(int row, MenuBar* bar) {
    bar->win = WinCreate(1, 80 <= ScreenCols ? 80 : ScreenCols, row, 0);
    if (!bar->win) return 0;
    bar->win->flags = uint8_t((bar->win->flags & ~kWinScroll) | kWinKeepCursor);
    MenuBarDraw(bar);
    return 1;
}

// Clearing the window pointer makes a second call do nothing, and dropping gLastBar keeps the
// MenuLast pointers from leading into a deleted bar.
void MenuBarDelete(MenuBar* bar) {
    if (bar->win) WinDelete(bar->win);
    bar->win = nullptr;
    if (gLastBar == bar) gLastBar = nullptr;
}

void MenuBarDraw(MenuBar* bar) {
    if (!bar->win) return;
    WinSetColors(bar->normal, bar->bg, bar->win);
    WinClear(bar->win);
    for (int i = 0; i < bar->count; ++i) DrawTitle(bar, i, false);
    WinRefresh(bar->win);
}

// Takes -1 for a mouse press or else a key. Answers -1 when nothing was chosen, otherwise the menu
// in the bits above the low 8 and the entry below: menu 2, entry 3 gives 515. Entry indexes must
// therefore stay below 256.
int MenuBarRun(int firstKey, MenuBar* bar) {
    if (!bar->win || bar->count == 0) return -1;
    bool mouse = firstKey == -1;
    int m = -1;
    if (mouse) {
        if (EventKind() != kEventLeftDown || MouseWinRow(false, bar->win) != 0) return -1;
        int row, col;
        MouseScreenPos(false, &row, &col);
        m = MenuAtColumn(bar, col);
    } else {
        int key = IsAltLetter(int16_t(firstKey)) ? AltLetter(int16_t(firstKey)) : firstKey;
        for (int i = 0; i < bar->count && m < 0 && key > 0 && key < 256; ++i)
            if (bar->menus[i].title && std::toupper(uint8_t(bar->menus[i].title[0])) == std::toupper(key)) m = i;
    }
    if (m < 0) return -1;
    int answer;
    CursorHide();
    for (;;) {
        DrawTitle(bar, m, true);
        WinRefresh(bar->win);
        answer = PullDown(bar, m, mouse);
        DrawTitle(bar, m, false);
        WinRefresh(bar->win);
        if (answer == kMenuNext) {
            m = (m + 1) % bar->count;
            // After an arrow key the next menu opens as from the keyboard, with its first
            // choosable entry highlighted.
            mouse = false;
        } else if (answer == kMenuPrevious) {
            // Adding the count less 1 steps back without going negative: from menu 0 of 5 this
            // gives 4.
            m = (m + bar->count - 1) % bar->count;
            mouse = false;
        } else if (answer == kMenuUnderPointer) {
            int row, col;
            MouseScreenPos(true, &row, &col);
            int under = MenuAtColumn(bar, col);
            // Left of the first title there is no menu, and the present one opens again.
            if (under >= 0) m = under;
            mouse = true;
        } else {
            break;
        }
    }
    CursorShow();
    gLastBar = bar;
    // Recorded before the action runs, so the action can ask for its own menu and entry. Any
    // answer below 0 is a code, not an entry, and clears both.
    gLastMenu = answer >= 0 ? m : -1;
    gLastEntry = answer >= 0 ? answer : -1;
    // With runAction off, the caller gets the same result and acts on it.
    if (answer >= 0 && bar->runAction && bar->menus[m].entries[answer].action) RunAction(bar, m, answer);
    MenuBarDraw(bar);
    return answer >= 0 ? (m << 8) | answer : -1;
}

int MenuDispatchKey(int key, MenuBar* bar) {
    for (int m = 0; m < bar->count; ++m)
        for (int e = 0; e < bar->menus[m].count; ++e) {
            const MenuEntry& en = bar->menus[m].entries[e];
            // The search goes on past a disabled entry or one without an action, so a later entry
            // with the same key can still run. Neither runAction nor the last choice plays a part
            // here.
            if (en.accelKey == -1 || en.accelKey != key || !en.enabled || !en.action) continue;
            RunAction(bar, m, e);
            return 1;
        }
    return 0;
}

// Changes only the flag and draws nothing; the mark appears or goes when the entry is next drawn.
// Answers 0, with nothing changed, for an index outside the bar.
int MenuSetChecked(int menu, int entry, bool on, MenuBar* bar) {
    if (menu < 0 || menu >= bar->count || entry < 0 || entry >= bar->menus[menu].count) return 0;
    uint16_t& f = bar->menus[menu].entries[entry].flags;
    f = uint16_t(on ? f | kMenuChecked : f & ~kMenuChecked);
    return 1;
}

MenuBar* MenuLastBar() { return gLastBar; }
// Points into the bar's own array. Null after a cancelled run or once that bar is deleted.
Menu* MenuLastMenu() { return gLastBar && gLastMenu >= 0 ? &gLastBar->menus[gLastMenu] : nullptr; }
MenuEntry* MenuLastEntry() {
    Menu* m = MenuLastMenu();
    return m && gLastEntry >= 0 ? &m->entries[gLastEntry] : nullptr;
}
int MenuLastMenuIndex() { return gLastMenu; }
int MenuLastEntryIndex() { return gLastEntry; }
void SetMenuHelpHook(void (*f)(const char*, const char*)) { gHelpHook = f; }
void SetMenuHelpKeyHook(void (*f)(bool)) { gHelpKeyHook = f; }
