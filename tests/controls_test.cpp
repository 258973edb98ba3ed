// Pick lists, scroll bars, menus, buttons, check boxes and radio groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "screen/controls.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/menu.h"
#include "screen/mouse.h"
#include "screen/picklist.h"
#include "screen/screen.h"
#include "support/headless_screen.h"

namespace {

using namespace keys;

// The drawer records its calls and writes "itemN" (marked when current).
struct DrawCall {
    int first, n, row;
};
std::vector<DrawCall> gDraws;

void Drawer(uint16_t current, uint16_t first, int n, int firstRow, Window* w) {
    gDraws.push_back({first, n, firstRow});
    for (int i = 0; i < n; ++i) {
        WinMoveCursor(w, firstRow + i, 0);
        WinClearToEol(w);
        WinPrintfAt(w, firstRow + i, 0, "%c%d", first + i == current ? '>' : ' ', first + i);
    }
}

struct ListFixture {
    HeadlessScreen screen;
    Window* parent = nullptr;
    PickList list = {};
    bool ok = false;

    ListFixture(int rows, uint16_t count, uint16_t current = 0) {
        if (!screen.ok()) return;
        parent = WinCreate(rows + 4, 30, 2, 2);
        WinClear(parent);
        list.rows = uint8_t(rows);
        list.width = 10;
        list.draw = Drawer;
        gDraws.clear();
        ok = PickListCreate(1, 1, 7, count, current, 0, parent, &list) == 1;
    }
    ~ListFixture() {
        if (list.win) PickListDelete(&list);
    }
    int key(int k) { return PickListKey(k, &list); }
};

TEST(PickList, ShortListKeysAndEnds) {
    ListFixture f(5, 3);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.key(kKeyEnd), 1);
    EXPECT_EQ(f.list.top, 0);
    EXPECT_EQ(f.list.current, 2);
    EXPECT_EQ(f.key(kKeyCtrlZ), 1);  // nothing follows: nothing moves
    EXPECT_EQ(f.list.top, 0);
    EXPECT_EQ(f.list.current, 2);
    EXPECT_EQ(f.key(kKeyDown), 1);
    EXPECT_EQ(f.list.current, 2);
    EXPECT_EQ(f.list.bar.total, 1u);  // the list fits
    EXPECT_EQ(f.key('x'), 0);
}

TEST(PickList, PagingAndSettingTheCurrentItem) {
    ListFixture f(10, 100);
    ASSERT_TRUE(f.ok);
    f.key(kKeyPgDn);
    EXPECT_EQ(f.list.current, 9);
    EXPECT_EQ(f.list.top, 9);
    EXPECT_EQ(f.list.bar.value, 9u);
    EXPECT_EQ(f.list.bar.total, 90u);
    PickListSetCurrent(50, &f.list);
    EXPECT_EQ(f.list.top, 45);
    EXPECT_EQ(f.list.current, 50);
    PickListSetCurrent(52, &f.list);  // visible: the view stays
    EXPECT_EQ(f.list.top, 45);
    f.key(kKeyPgUp);
    EXPECT_EQ(f.list.current, 43);
    EXPECT_EQ(f.list.top, 36);
    f.key(kKeyEnd);
    EXPECT_EQ(f.list.current, 99);
    EXPECT_EQ(f.list.top, 90);
    f.key(kKeyPgUp);
    f.key(kKeyPgDn);  // near the end: as End
    EXPECT_EQ(f.list.current, 99);
    EXPECT_EQ(f.list.top, 90);
    f.key(kKeyAltZ);
    EXPECT_EQ(f.list.current, 98);
    EXPECT_EQ(f.list.top, 89);
    f.key(kKeyCtrlZ);
    EXPECT_EQ(f.list.top, 90);
    f.key(kKeyHome);
    EXPECT_EQ(f.list.current, 0);
    EXPECT_EQ(f.list.top, 0);
    f.key(kKeyPgDn);
    f.key(kKeyPgUp);  // near the start: as Home
    EXPECT_EQ(f.list.current, 0);
    EXPECT_EQ(f.list.top, 0);
}

TEST(PickList, OneLineMovesDrawOnlyTheItemsThatChanged) {
    ListFixture f(4, 20);
    ASSERT_TRUE(f.ok);
    gDraws.clear();
    f.key(kKeyDown);  // inside the window: the old and the new current item
    ASSERT_EQ(gDraws.size(), 2u);
    EXPECT_EQ(gDraws[0].first, 0);
    EXPECT_EQ(gDraws[1].first, 1);
    EXPECT_EQ(gDraws[1].n, 1);
    for (int i = 0; i < 2; ++i) f.key(kKeyDown);
    gDraws.clear();
    f.key(kKeyDown);  // past the bottom: the window scrolls one line
    EXPECT_EQ(f.list.top, 1);
    for (const DrawCall& d : gDraws) EXPECT_EQ(d.n, 1);
    EXPECT_EQ(f.screen.row(3 + 3).substr(3, 3), ">4 ");
    EXPECT_EQ(f.screen.row(3 + 0).substr(3, 3), " 1 ");
    f.key(kKeyHome);
    EXPECT_EQ(f.screen.row(3).substr(3, 3), ">0 ");
    EXPECT_EQ(f.screen.row(4).substr(3, 3), " 1 ");
}

TEST(PickList, MouseClicksDoubleClicksAndTheBar) {
    ListFixture f(10, 100);
    ASSERT_TRUE(f.ok);
    EventMaskSet(kEventKey | kEventLeftDown);
    Window* w = f.list.win;
    f.screen.click(w->top + 3, w->left + 2);
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(f.key(-1), 1);
    EXPECT_EQ(f.list.current, 3);
    f.screen.click(w->top + 5, w->left);
    f.screen.click(w->top + 5, w->left);
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(f.key(-1), kPickDoubleClick);
    EXPECT_EQ(f.list.current, 5);
    // The down arrow of the bar scrolls as Ctrl-Z.
    Window* down = f.list.bar.arrows[1].win;
    f.screen.click(down->top, down->left);
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(f.key(-1), 1);
    EXPECT_EQ(f.list.top, 1);
    EXPECT_EQ(f.list.current, 6);
    // Below the thumb on the track: a page down.
    Window* track = f.list.bar.win;
    f.screen.click(track->top + track->lastRow, track->left);
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(f.key(-1), 1);
    EXPECT_EQ(f.list.top, 10);
    EXPECT_EQ(f.list.current, 15);
    // A click outside the list is not the list's.
    f.screen.click(0, 70);
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(f.key(-1), 0);
}

TEST(PickList, DraggingTheThumb) {
    ListFixture f(10, 100);
    ASSERT_TRUE(f.ok);
    EventMaskSet(kEventKey | kEventLeftDown);
    Window* track = f.list.bar.win;  // 8 cells between the arrows
    ASSERT_EQ(track->lastRow, 7);
    f.screen.press(track->top, track->left);
    f.screen.move(track->top + 4, track->left, true);
    f.screen.release(track->top + 4, track->left);
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(f.key(-1), 1);
    EXPECT_EQ(ScrollBarLastAction(), kBarDragged);
    EXPECT_EQ(f.list.top, 4 * 90 / 7);
    EXPECT_EQ(f.list.current, f.list.top);
}

TEST(ScrollBar, ThumbPositions) {
    struct Case {
        uint32_t value, total;
        int thumb;
        uint32_t totalAfter;
    } cases[] = {
        {0, 1000, 0, 1000},    {1, 1000, 1, 1000},   {999, 1000, 9, 1000}, {1000, 1000, 10, 1000},
        {1500, 1000, 10, 1500}, {500, 1000, 5, 1000}, {3, 0, 10, 3},
    };
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* parent = WinCreate(15, 3, 0, 0);
    ScrollBar bar = {};
    ASSERT_EQ(ScrollBarCreate(0, 1, 12, 7, 0, 1, &bar, parent), 1);  // 13 cells: L = 10
    ASSERT_EQ(bar.win->lastRow, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " of " << c.total);
        bar.total = c.total;
        ScrollBarSet(c.value, &bar);
        EXPECT_EQ(bar.thumb, c.thumb);
        EXPECT_EQ(bar.total, c.totalAfter);
        EXPECT_EQ(bar.win->rows[c.thumb][0].ch, 219);
    }
    EXPECT_EQ(ScrollBarThumbFor(5, 10, 0), 0);  // a one-cell track
    ScrollBarDelete(&bar);
    EXPECT_EQ(WinDelete(parent), 1);
}

TEST(ScrollBar, ArrowsStepToTheEnds) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* parent = WinCreate(1, 20, 5, 0);
    ScrollBar bar = {};
    bar.total = 10;
    bar.lineStep = 4;
    bar.pageStep = 8;
    ASSERT_EQ(ScrollBarCreate(0, 0, 0, 7, 0, 9, &bar, parent), 1);  // horizontal
    EXPECT_FALSE(bar.vertical);
    EventMaskSet(kEventLeftDown);
    auto clickAt = [&](int col) {
        s.click(5, col);
        EventWait();
        return ScrollBarMouse(&bar);
    };
    EXPECT_EQ(clickAt(9), kBarLineDown);
    EXPECT_EQ(bar.value, 4u);
    EXPECT_EQ(clickAt(9), kBarLineDown);
    EXPECT_EQ(clickAt(9), kBarEnd);
    EXPECT_EQ(bar.value, 10u);
    EXPECT_EQ(clickAt(0), kBarLineUp);
    EXPECT_EQ(bar.value, 6u);
    EXPECT_EQ(clickAt(1), kBarStart);  // the track before the thumb: a page back reaches 0
    EXPECT_EQ(bar.value, 0u);
    EXPECT_EQ(ScrollBarLastAction(), kBarStart);
    EXPECT_EQ(clickAt(15), kBarNone);
    ScrollBarDelete(&bar);
    WinDelete(parent);
}

// Menus: the demo-like bar of three menus.
int gActionMenu = -1, gActionEntry = -1;
std::vector<std::string> gHelp;
void Act(int m, int e) {
    gActionMenu = m;
    gActionEntry = e;
}
void HelpHook(const char* title, const char* text) {
    gHelp.push_back(std::string(title ? title : "-") + "/" + (text ? text : "-"));
}

struct MenuFixture {
    HeadlessScreen screen;
    MenuEntry file[5] = {
        {"Open", 0, "F3", 317, kMenuDialog, Act, 1},
        {"Save", 0, "Ctrl-S", 19, 0, Act, 1},
        {"-", -1, nullptr, -1, kMenuSeparator, nullptr, 0},
        {"Close", 0, nullptr, -1, 0, Act, 0},
        {"Quit", 0, "Alt-X", 301, 0, Act, 1},
    };
    MenuEntry lone[3] = {
        {"Gone", 0, nullptr, -1, 0, Act, 0},
        {"Here", 0, nullptr, -1, 0, Act, 1},
        {"Also gone", 0, "F9", 323, 0, Act, 0},
    };
    MenuEntry fruit[4] = {
        {"Apple", 0, nullptr, -1, 0, Act, 1},
        {"Banana", 0, nullptr, -1, 0, Act, 1},
        {"Apricot", 0, nullptr, -1, 0, Act, 1},
        {"Cherry", 0, "Ctrl-Home", 375, 0, Act, 1},
    };
    Menu menus[3] = {{"File", file, 5, 1}, {"Lone", lone, 3, 8}, {"Goods", fruit, 4, 74}};
    MenuBar bar = {menus, 3, 1, 14, 7, 0, nullptr};
    bool ok = false;

    MenuFixture() {
        ok = screen.ok() && MenuBarCreate(0, &bar) == 1;
        gActionMenu = gActionEntry = -1;
        gHelp.clear();
        SetMenuHelpHook(HelpHook);
    }
    ~MenuFixture() {
        SetMenuHelpHook(nullptr);
        MenuBarDelete(&bar);
    }
    int run(const std::string& typed, int first) {
        screen.type(typed);
        return MenuBarRun(first, &bar);
    }
};

TEST(Menu, KeysChooseAndTheHighlightWrapsOverSeparatorsAndDisabledEntries) {
    MenuFixture f;
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.run(kEnter, 'f'), 0);  // the first entry is highlighted
    EXPECT_EQ(gActionMenu, 0);
    EXPECT_EQ(gActionEntry, 0);
    EXPECT_EQ(MenuLastMenuIndex(), 0);
    EXPECT_EQ(MenuLastEntryIndex(), 0);
    EXPECT_EQ(f.run(kDown + kDown + kEnter, AltOfLetter('F')), 4);  // Save, then past two
    EXPECT_EQ(f.run(kUp + kEnter, 'F'), 4);  // up from the first wraps to the last
    EXPECT_EQ(f.run(kDown + kDown + kDown + kDown + kEnter, 'F'), 1);  // wraps to the top again
    EXPECT_EQ(f.run(kEsc, 'F'), -1);
    EXPECT_EQ(MenuLastEntryIndex(), -1);
    EXPECT_EQ(MenuLastEntry(), nullptr);
    EXPECT_EQ(f.run(kRight + kEnter, 'F'), (1 << 8) | 1);  // the next menu opens on its first choosable entry
    EXPECT_EQ(f.run(kLeft + kEnter, 'F'), (2 << 8) | 0);   // before the first comes the last
    EXPECT_EQ(f.run("", 'Z'), -1);                         // no menu has that letter
}

TEST(Menu, TheOnlyEnabledEntryKeepsTheHighlight) {
    MenuFixture f;
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.run(kDown + kDown + kUp + kEnter, 'L'), (1 << 8) | 1);
    HeadlessClearRaw();
    int bells = HeadlessBells();
    // Its accelerator chooses nothing while it is disabled, and beeps.
    EXPECT_EQ(f.run("\033[20~" + kEsc, 'L'), -1);
    EXPECT_EQ(HeadlessBells(), bells + 1);
}

TEST(Menu, ASharedHotLetterChoosesTheNextEntryWithIt) {
    MenuFixture f;
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.run("a", 'G'), (2 << 8) | 2);  // from Apple, highlighted: Apricot
    EXPECT_EQ(f.run(kDown + kDown + "a", 'G'), (2 << 8) | 0);  // from Apricot: wraps to Apple
    EXPECT_EQ(f.run(Alt('b'), 'G'), (2 << 8) | 1);  // Alt-letters count as letters
    EXPECT_EQ(f.run("\033[1;5H", 'G'), (2 << 8) | 3);  // the accelerator of an entry
    int bells = HeadlessBells();
    EXPECT_EQ(f.run("z" + kEsc, 'G'), -1);
    EXPECT_EQ(HeadlessBells(), bells + 1);
}

// Looks at the screen while a menu is open, then closes it.
std::string gSeen[25];
const HeadlessScreen* gLooking = nullptr;
void LookThenEscape() {
    for (int r = 0; r < 25; ++r) gSeen[r] = HeadlessRowCodes(r);
    gLooking->type(keys::kEsc);
}

TEST(Menu, AMenuNearTheRightEdgeOpensShiftedLeft) {
    MenuFixture f;
    ASSERT_TRUE(f.ok);
    gLooking = &f.screen;
    SetIdleHook(LookThenEscape);
    EXPECT_EQ(MenuBarRun('G', &f.bar), -1);
    HeadlessIdleGuard();
    // Widest text 7 + accelerator 9 + 6 = 22 columns, from 80 - 22 - 1 = 57.
    EXPECT_EQ(gSeen[1].find('\xDA'), 57u);
    EXPECT_EQ(gSeen[1].find('\xBF'), 78u);  // ends within the screen
    EXPECT_EQ(gSeen[5].substr(57, 22), "\xB3 Cherry    Ctrl-Home\xB3");
    EXPECT_EQ(gSeen[0].find("Goods"), 74u);
}

TEST(Menu, TheSecondColumnAndTheMarks) {
    MenuFixture f;
    ASSERT_TRUE(f.ok);
    MenuSetChecked(0, 1, true, &f.bar);
    gLooking = &f.screen;
    SetIdleHook(LookThenEscape);
    MenuBarRun('F', &f.bar);
    HeadlessIdleGuard();
    // Widest text "Open..." 7: the accelerators start at column 12 of the
    // menu, and the menu is 7 + 6 + 6 = 19 columns wide.
    EXPECT_EQ(gSeen[2].substr(1, 19), "\xB3 Open...   F3    \xB3");
    EXPECT_EQ(gSeen[3].substr(1, 19), "\xB3\xFBSave      Ctrl-S\xB3");
    EXPECT_EQ(gSeen[4].substr(1, 19), "\xB3" + std::string(17, '\xC4') + "\xB3");
    EXPECT_EQ(MenuSetChecked(0, 5, true, &f.bar), 0);
    EXPECT_EQ(MenuSetChecked(3, 0, true, &f.bar), 0);
    EXPECT_NE(gHelp.size(), 0u);
    EXPECT_EQ(gHelp.front(), "File/Open");
    EXPECT_EQ(gHelp.back(), "-/-");
}

TEST(Menu, AcceleratorsOutsideMenus) {
    MenuFixture f;
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(MenuDispatchKey(19, &f.bar), 1);
    EXPECT_EQ(gActionMenu, 0);
    EXPECT_EQ(gActionEntry, 1);
    EXPECT_EQ(MenuDispatchKey(323, &f.bar), 0);  // disabled
    EXPECT_EQ(MenuDispatchKey('q', &f.bar), 0);
    EXPECT_EQ(gHelp.back(), "-/-");
}

TEST(Menu, MouseDragAndClick) {
    MenuFixture f;
    ASSERT_TRUE(f.ok);
    EventMaskSet(kEventKey | kEventLeftDown);
    // Press on the title, drag to Save, release there.
    f.screen.press(0, 2);
    f.screen.move(3, 4, true);
    f.screen.release(3, 4);
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(MenuBarRun(-1, &f.bar), 1);
    // A click on the title keeps the menu open; a click on an entry
    // chooses it; disabled entries are passed over.
    f.screen.click(0, 9);
    f.screen.move(3, 10);
    f.screen.click(3, 10);
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(MenuBarRun(-1, &f.bar), (1 << 8) | 1);
    // A click on the title, then on another title, then Esc.
    f.screen.click(0, 2);
    f.screen.click(0, 76);
    f.screen.type(kEsc);
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(MenuBarRun(-1, &f.bar), -1);
    EXPECT_EQ(gActionMenu, 1);
    // A click left of the first title is no menu's.
    f.screen.click(0, 0);
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(MenuBarRun(-1, &f.bar), -1);
}

TEST(Buttons, KeysAndClicks) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(8, 40, 5, 5);
    WinSetColors(7, 1, w);
    WinClear(w);
    Button b[2] = {{"Okay", -100, 2, 2, 2, nullptr, 0, 0, 0}, {"Cancel", 0, 2, 12, 1, nullptr, 0, 0, 0}};
    ASSERT_EQ(ButtonsCreate(2, 14, 7, b, w), 1);
    EXPECT_EQ(WinRows(b[0].win), 3);
    EXPECT_EQ(WinCols(b[0].win), 8);
    EXPECT_EQ(b[1].win->rows[1][2].ch, 'C');
    EXPECT_EQ(b[1].win->rows[1][2].attr, 0x1E);  // hot letter in the hot colour
    EXPECT_EQ(b[1].win->rows[0][0].ch, 218);
    EXPECT_EQ(b[0].win->rows[0][0].ch, 201);
    EXPECT_EQ(ButtonsKey('c', 2, b), 1);
    EXPECT_EQ(ButtonsKey(-100, 2, b), 1);
    EXPECT_EQ(ButtonsKey('o', 2, b), 0);
    EventMaskSet(kEventLeftDown);
    s.click(8, 18);
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(ButtonsMouse(2, b), 'C');
    s.click(8, 8);
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(ButtonsMouse(2, b), -100);
    s.press(8, 8);
    s.move(12, 30, true);
    s.release(12, 30);  // released off the button
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(ButtonsMouse(2, b), 0);
    EXPECT_EQ(EventMaskDepth(), 0);
    ButtonsDelete(2, b);
    EXPECT_EQ(b[0].win, nullptr);
    EXPECT_EQ(WinDelete(w), 1);
}

TEST(CheckBox, KeysToggleSetClearAndLeave) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(5, 30, 0, 0);
    WinClear(w);
    CheckBoxDraw(0, 1, 2, 7, 14, "Loud", w);
    EXPECT_EQ(s.row(1).substr(0, 0), "");
    int16_t v = 0;
    s.type(" \t");
    EXPECT_EQ(CheckBoxEdit(1, 2, 1, 'L', "Loud", &v, w), kKeyTab);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(s.row(1).substr(2, 8), "[X] Loud");
    s.type("-" + kEnter);
    EXPECT_EQ(CheckBoxEdit(1, 2, 1, 'L', "Loud", &v, w), kKeyEnter);
    EXPECT_EQ(v, 0);
    s.type(Alt('l') + "+" + kEsc);  // its own Alt-letter toggles; Esc keeps what was entered
    EXPECT_EQ(CheckBoxEdit(1, 2, 1, 'L', "Loud", &v, w), 0);
    EXPECT_EQ(v, 1);
    s.type(kEsc);
    EXPECT_EQ(CheckBoxEdit(1, 2, 'l', 'L', "Loud", &v, w), 0);  // the hot letter acts at once
    EXPECT_EQ(v, 0);
    int bells = HeadlessBells();
    // GCC 12 at -O3 takes "text" + std::string for an overlapping copy (its bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    s.type("q" + Alt('q'));
#pragma GCC diagnostic pop
    EXPECT_EQ(CheckBoxEdit(1, 2, 1, 'L', "Loud", &v, w), AltOfLetter('q'));
    EXPECT_EQ(HeadlessBells(), bells + 1);
    EXPECT_EQ(CursorHideCount(), 0);
    EXPECT_EQ(EventMaskDepth(), 0);
}

TEST(CheckBox, ClicksOnTheBoxAndElsewhere) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(5, 30, 0, 0);
    WinClear(w);
    int16_t v = 0;
    s.click(1, 9);  // on the label's last letter: col + 4 + 3
    s.click(3, 9);
    EXPECT_EQ(CheckBoxEdit(1, 2, 1, 'L', "Loud", &v, w), -1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(MouseWinRow(false, w), 3);  // the click that left is the caller's
}

TEST(RadioGroup, DrawMoveSelectAndLeave) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(10, 30, 0, 0);
    WinClear(w);
    const char list[] = "Speed\0Slow\0Medium\0Fast\0";
    EXPECT_EQ(RadioChoices(list), 3);
    RadioDraw(2, 3, 1, 7, 14, list, w);
    EXPECT_EQ(s.row(0), std::string(80, ' '));  // drawn, not yet shown
    WinRefresh(w);
    // The box runs from col - 1 to col + 10 + 2; the title starts at col + 1.
    EXPECT_EQ(HeadlessRowCodes(2).substr(0, 17), "  \xDA\xC4Speed" + std::string(6, '\xC4') + "\xBF ");
    EXPECT_EQ(HeadlessRowCodes(4).substr(0, 17), "  \xB3(*) Medium  \xB3 ");
    EXPECT_EQ(HeadlessRowCodes(5).substr(0, 17), "  \xB3( ) Fast    \xB3 ");
    EXPECT_EQ(HeadlessRowCodes(6).substr(0, 17), "  \xC0" + std::string(12, '\xC4') + "\xD9 ");
    int16_t v = 1;
    s.type(kDown + kDown);  // past the last: leaves with Down
    EXPECT_EQ(RadioEdit(2, 3, 1, list, &v, w), kKeyDown);
    EXPECT_EQ(v, 2);
    s.type("s" + kTab);
    EXPECT_EQ(RadioEdit(2, 3, 1, list, &v, w), kKeyTab);
    EXPECT_EQ(v, 0);
    s.type(kEnd + kEsc);
    EXPECT_EQ(RadioEdit(2, 3, 1, list, &v, w), 0);
    EXPECT_EQ(v, 2);
    s.type(kEsc);
    EXPECT_EQ(RadioEdit(2, 3, 'm', list, &v, w), 0);  // the letter that brought it here acts
    EXPECT_EQ(v, 1);
}

TEST(RadioGroup, ClicksSelectAndADoubleClickLeaves) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(10, 30, 0, 0);
    WinClear(w);
    const char list[] = "Speed\0Slow\0Medium\0Fast\0";
    int16_t v = 0;
    // Each click comes when the last has been dealt with: within the
    // double-click interval only the double click's second one.
    FeedWhenIdle({"\033[<0;7;6M\033[<0;7;6m",                         // Fast
                  "\033[<0;7;3M\033[<0;7;3m",                         // the title row: nothing
                  "\033[<0;6;5M\033[<0;6;5m\033[<0;6;5M\033[<0;6;5m"});  // a double click on Medium
    EXPECT_EQ(RadioEdit(2, 3, 1, list, &v, w), kKeyEnter);
    EXPECT_EQ(v, 1);
    HeadlessIdleGuard();
    s.click(9, 25);
    EXPECT_EQ(RadioEdit(2, 3, 1, list, &v, w), -1);
}

}  // namespace
