// The list windows of the editing commands (see listwin.h).
#include "edit/listwin.h"

#include <cstdio>
#include <cstring>

#include "core/song.h"
#include "edit/editlink.h"
#include "screen/dialog.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace {
// Opens, runs and closes the framed list windows that editing commands share, and draws their
// rows. ListWindowOpen makes the window, the pick list inside it and the buttons in that order,
// and takes down what it has made when a later part fails. The command then loops on
// ListWindowNextKey, calls ListWindowShow when its items change, and ends with ListWindowClose.
// Rows are painted by the command's own PickDrawer, which can use ListDrawRow.
constexpr uint8_t kJoinLeft = 185, kJoinRight = 204;
}

uint8_t ListNormal() { return gColorSets[kDialog].normal; }
uint8_t ListHot() { return gColorSets[kDialog].hot; }
uint8_t ListBackground() { return gColorSets[kDialog].bg; }

// lw->win doubles as the open flag: it is null after any failure, so ListWindowClose does nothing
// then.
bool ListWindowOpen(ListWindow* lw, const ListWindowShape& s, uint16_t count, uint16_t current, PickDrawer draw,
                    Button* buttons, int buttonCount) {
    lw->win = WinCreate(s.rows, s.cols, s.top, s.left);
    lw->buttons = buttons;
    lw->buttonCount = buttonCount;
    if (!lw->win) return false;
    Window* w = lw->win;
    w->flags = uint8_t((w->flags & ~kWinScroll) | kWinKeepCursor);
    WinSetColors(ListNormal(), ListBackground(), w);
    WinClear(w);
    WinBox(w, 'D', 0);
    if (s.title[0]) {
        int len = int(std::strlen(s.title));
        // The title and its two joints are centred together: in 70 columns a title of 12
        // characters starts at 35 - 7 = 28.
        WinMoveCursor(w, 0, s.cols / 2 - (len + 2) / 2);
        WinPutRaw(w, kJoinLeft);
        WinSwapColors(w);
        WinPutRawString(w, s.title);
        WinSwapColors(w);
        WinPutRaw(w, kJoinRight);
    }
    WinMoveCursor(w, 1, s.listLeft);
    WinPutRawString(w, s.header);
    lw->list = PickList{};
    lw->list.rows = uint8_t(s.listRows);
    lw->list.width = uint8_t(s.listWidth);
    lw->list.draw = draw;
    if (!PickListCreate(s.listTop, s.listLeft, ListNormal(), count, current, ListBackground(), w, &lw->list)) {
        WinDelete(w);
        lw->win = nullptr;
        ScreenRedraw();
        return false;
    }
    if (!ButtonsCreate(buttonCount, ListHot(), ListNormal(), buttons, w)) {
        PickListDelete(&lw->list);
        WinDelete(w);
        lw->win = nullptr;
        ScreenRedraw();
        return false;
    }
    WinRefresh(w);
    return true;
}

void ListWindowClose(ListWindow* lw) {
    if (!lw->win) return;
    // Newest first: the buttons, then the list, then the window.
    ButtonsDelete(lw->buttonCount, lw->buttons);
    PickListDelete(&lw->list);
    WinDelete(lw->win);
    lw->win = nullptr;
    ScreenRedraw();
}

int ListWindowNextKey(ListWindow* lw) {
    EventMaskPush();
    EventMaskSet(kEventKey | kEventLeftDown);
    int key = EventWait();
    EventMaskPop();
    if (key == -1) {
        // The list is offered the click first; only one it does not use goes on to the buttons.
        int r = PickListKey(-1, &lw->list);
        if (r == kPickDoubleClick) return kKeyEnter;
        if (r) return 0;
        int b = ButtonsMouse(lw->buttonCount, lw->buttons);
        return b ? b : -1;
    }
    if (PickListKey(key, &lw->list)) return 0;
    ButtonsKey(key, lw->buttonCount, lw->buttons);
    return key;
}

void ListWindowShow(ListWindow* lw, uint16_t count, int current) {
    // The count goes first, so that the new current index is set against the new number of items.
    PickListSetCount(count, &lw->list);
    if (current >= 0) PickListSetCurrent(uint16_t(current), &lw->list);
    PickListRedraw(&lw->list);
}

ListWindowShape MapWindowShape(const char* title, const char* header, Button* buttons, int buttonCount) {
    constexpr int kWidth = 52, kListWidth = 24;
    int listRows = ScreenRows - 10;
    // A blank row separates the buttons when the list is tall enough: four buttons beside 15 rows
    // sit on rows 3, 5, 7 and 9, beside 7 rows on 3 to 6.
    int spacing = listRows >= 2 * buttonCount ? 2 : 1;
    for (int i = 0; i < buttonCount; ++i) {
        buttons[i].row = uint8_t(3 + i * spacing);
        buttons[i].col = uint8_t(kListWidth + 14);
    }
    return ListWindowShape{ScreenRows - 5, kWidth, 2, (ScreenCols - kWidth) / 2, title, header, 3, 3, listRows,
                           kListWidth};
}

bool MapWindowGoto(uint32_t* tick) {
    *tick = gSong.now;
    if (AskTime(tick, "Goto time. . .") != kDialogOkay) return false;
    EditGoto(*tick);
    return true;
}

void ListDrawRow(Window* w, int row, int width, const char* text, bool current, bool marked) {
    char line[128];
    // The width is both minimum and maximum: short text is padded over what stood there, long text
    // is cut.
    std::snprintf(line, sizeof line, "%-*.*s", width, width, text);
    WinSetColors(marked ? ListHot() : ListNormal(), ListBackground(), w);
    if (current) WinSwapColors(w);
    WinMoveCursor(w, row, 0);
    WinPutRawString(w, line);
    WinSetColors(ListNormal(), ListBackground(), w);
}
