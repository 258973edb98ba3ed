// Buttons, check boxes and radio groups (see controls.h).
#include "screen/controls.h"

#include <cctype>
#include <cstring>

#include "screen/event.h"
#include "screen/keys.h"
#include "screen/mouse.h"
#include "screen/screen.h"

namespace {

// The range test keeps -1 and the extended keys away from toupper, which is defined only for
// unsigned char values and EOF.
bool SameLetter(int key, int letter) {
    return key > 0 && key < 256 && std::toupper(key) == std::toupper(letter);
}

bool LeavesControl(int k) {
    return k == kKeyEnter || k == kKeyEsc || k == kKeyTab || k == kKeyShiftTab || k == kKeyUp || k == kKeyDown ||
           k == kKeyLeft || k == kKeyRight || IsAltLetter(int16_t(k));
}

// Writes text at (row, col) in colour fg on the window's background,
// leaving the window's colours as they were.
void PutIn(Window* w, int row, int col, const char* text, int fg) {
    uint8_t f = w->fg, b = w->bg;
    WinSetColors(fg, b, w);
    if (WinMoveCursor(w, row, col)) WinPutRawString(w, text);
    WinSetColors(f, b, w);
}

void PutLabel(Window* w, int row, int col, const char* label, int normal, int hot) {
    if (!*label) return;
    char first[2] = {label[0], 0};
    PutIn(w, row, col, first, hot);
    if (label[1]) PutIn(w, row, col + 1, label + 1, normal);
}

void PutMark(Window* w, int row, int col, char mark) {
    // Only the character in the cell is replaced, so the colours laid down when the control was
    // drawn remain.
    if (WinMoveCursor(w, row, col)) w->rows[row][col].ch = uint8_t(mark);
}

int RadioWidth(const char* list) {
    // Starts from the title's length; each choice adds 4 for its "(*) " mark. For "Title", "First"
    // and "Second" the widths are 5, 9 and 10, giving 10.
    int wd = int(std::strlen(list));
    for (int i = 0, n = RadioChoices(list); i < n; ++i) {
        int l = int(std::strlen(RadioChoice(list, i))) + 4;
        if (l > wd) wd = l;
    }
    return wd;
}

}  // namespace

// A negative hot is itself the key. A letter goes through uint8_t so that it cannot come out
// negative and be taken for such a key.
int ButtonKey(const Button* b) { return b->hot < 0 ? b->hot : uint8_t(b->label[b->hot]); }

int ButtonsCreate(int count, int hotColour, int normalColour, Button* buttons, Window* parent) {
    for (int i = 0; i < count; ++i) {
        Button& b = buttons[i];
        int len = int(std::strlen(b.label));
        // A framed button needs a border and a blank on both sides: "Okay" takes 8 columns and 3
        // rows.
        int rows = b.frame ? 3 : 1, cols = b.frame ? len + 4 : len;
        b.win = WinCreateSub(rows, cols, b.row, b.col, parent);
        if (!b.win) {
            // Deletes the i buttons made before the failing one, so a caller that gets 0 has none
            // of them to clean up.
            ButtonsDelete(i, buttons);
            return 0;
        }
        b.win->flags = uint8_t((b.win->flags & ~kWinScroll) | kWinKeepCursor);
        b.hotColor = uint8_t(hotColour);
        b.normalColor = uint8_t(normalColour);
        b.bg = parent->bg;
        // Drawing comes last, because ButtonDraw uses the colours and background stored just
        // above.
        ButtonDraw(&b, false);
    }
    return 1;
}

// Setting win to null makes a second call do nothing and lets the draw, mouse and key functions
// pass over the deleted buttons.
void ButtonsDelete(int count, Button* buttons) {
    // Newest first, so that no window outlives its place in the chain.
    for (int i = count - 1; i >= 0; --i) {
        if (buttons[i].win) WinDelete(buttons[i].win);
        buttons[i].win = nullptr;
    }
}

void ButtonDraw(Button* b, bool highlighted) {
    Window* w = b->win;
    if (!w) return;
    // Highlighting swaps the normal colour and the background. The hot letter below is filled
    // against the window's current background, so it keeps its own colour in both states.
    if (highlighted)
        WinSetColors(b->bg, b->normalColor, w);
    else
        WinSetColors(b->normalColor, b->bg, w);
    WinClear(w);
    int row = b->frame ? 1 : 0, col = b->frame ? 2 : 0;
    WinMoveCursor(w, row, col);
    WinPutRawString(w, b->label);
    if (b->hot >= 0 && b->hot < int(std::strlen(b->label)))
        WinFillAttr(w, row, col + b->hot, row, col + b->hot, b->hotColor, w->bg);
    if (b->frame) WinBox(w, b->frame == 2 ? 'D' : 'S', 0);
}

int ButtonsMouse(int count, Button* buttons) {
    Button* hit = nullptr;
    for (int i = 0; i < count && !hit; ++i)
        if (buttons[i].win && MouseInWindow(false, buttons[i].win)) hit = &buttons[i];
    if (!hit) return 0;
    EventMaskPush();
    // The loop must wake for movement as well as for the release, so that the highlight can follow
    // the pointer off the button and back onto it.
    EventMaskSet(kEventLeftUp | kEventMoved);
    bool on = true;
    ButtonDraw(hit, true);
    WinRefresh(hit->win);
    for (;;) {
        EventWait();
        bool now = MouseInWindow(true, hit->win);
        if (now != on) {
            on = now;
            ButtonDraw(hit, on);
            WinRefresh(hit->win);
        }
        if (EventKind() == kEventLeftUp) break;
    }
    // A release outside the button gives 0 and needs no redraw here: the highlight went when the
    // pointer left.
    if (on) {
        ButtonDraw(hit, false);
        WinRefresh(hit->win);
    }
    EventMaskPop();
    return on ? ButtonKey(hit) : 0;
}

int ButtonsKey(int key, int count, Button* buttons) {
    for (int i = 0; i < count; ++i) {
        Button& b = buttons[i];
        // A negative hot must equal the key exactly; a letter matches in either case.
        bool match = b.hot < 0 ? key == b.hot : SameLetter(key, b.label[b.hot]);
        if (!match || !b.win) continue;
        ButtonDraw(&b, true);
        WinRefresh(b.win);
        // Keeps the highlight on the screen long enough to be seen before the button is drawn
        // normally again.
        WaitTicks(2);
        ButtonDraw(&b, false);
        WinRefresh(b.win);
        return 1;
    }
    return 0;
}

void CheckBoxDraw(int value, int row, int col, int normalColour, int hotColour, const char* label, Window* w) {
    PutIn(w, row, col, value ? "[X] " : "[ ] ", normalColour);
    PutLabel(w, row, col + 4, label, normalColour, hotColour);
}

void WaitLeftRelease() {
    // Without a mouse the release would never come and EventWait would not return.
    if (!MousePresent()) return;
    EventMaskPush();
    EventMaskSet(kEventLeftUp);
    EventWait();
    EventMaskPop();
}

int CheckBoxEdit(int row, int col, int firstKey, int hotLetter, const char* label, int16_t* value, Window* w) {
    auto isHot = [hotLetter](int k) { return SameLetter(k, hotLetter) || (k > 255 && k == AltOfLetter(hotLetter)); };
    EventMaskPush();
    EventMaskSet(kEventKey | kEventLeftDown);
    CursorShow();
    int v = *value ? 1 : 0;
    int k = firstKey;
    // A click (-1) or the box's own letter acts in the first pass; other first keys are dropped
    // and the box waits for input.
    bool pending = k == -1 || isHot(k);
    int len = int(std::strlen(label));
    for (;;) {
        PutMark(w, row, col + 1, v ? 'X' : ' ');
        WinMoveCursor(w, row, col + 1);
        WinRefresh(w);
        if (!pending) k = EventWait();
        pending = false;
        if (k == -1) {
            int r = MouseWinRow(false, w), c = MouseWinCol(false, w);
            // The mark takes four columns, so the label ends at col + len + 3. A click outside
            // that range ends the edit with -1, and the caller can look for the item that was hit.
            if (EventKind() == kEventLeftDown && r == row && c >= col && c <= col + len + 3) {
                v = !v;
                WaitLeftRelease();
                continue;
            }
            break;
        }
        // The letter and the space toggle, whereas plus and minus set and clear, so repeating
        // those changes nothing.
        if (isHot(k) || k == ' ') {
            v = !v;
        } else if (k == '+' || k == kKeyGreyPlus) {
            v = 1;
        } else if (k == '-' || k == kKeyGreyMinus) {
            v = 0;
        } else if (LeavesControl(k)) {
            break;
        } else {
            ScreenBell();
        }
    }
    *value = int16_t(v);
    CursorHide();
    EventMaskPop();
    // Escape is reported as 0, which the dialog's run loop treats as cancel. The value has been
    // stored by then whatever the key was.
    return k == kKeyEsc ? 0 : k;
}

int RadioChoices(const char* list) {
    int n = 0;
    // Skips the title, then counts strings up to the empty one, so a choice with empty text would
    // end the list. In a literal, the compiler's own terminator supplies that last empty string.
    for (const char* p = list + std::strlen(list) + 1; *p; p += std::strlen(p) + 1) ++n;
    return n;
}

const char* RadioChoice(const char* list, int i) {
    const char* p = list;
    // i = -1 takes no step and gives the title, i = 0 takes one. Nothing here checks for the end
    // of the list, so i must be below RadioChoices(list).
    for (int k = -1; k < i; ++k) p += std::strlen(p) + 1;
    return p;
}

void RadioDraw(int row, int col, int value, int normalColour, int hotColour, const char* list, Window* w) {
    int n = RadioChoices(list), wd = RadioWidth(list);
    uint8_t f = w->fg, b = w->bg;
    WinSetColors(normalColour, b, w);
    // The box is drawn before the title, which is then written over its top border. Its side
    // borders lie at col - 1 and col + wd + 2, the same limits RadioEdit uses for clicks.
    WinBox(w, row, row + n + 1, col - 1, col + wd + 2, 'S', 0);
    WinSetColors(f, b, w);
    PutIn(w, row, col + 1, list, normalColour);
    for (int i = 0; i < n; ++i) {
        PutIn(w, row + 1 + i, col, i == value ? "(*) " : "( ) ", normalColour);
        PutLabel(w, row + 1 + i, col + 4, RadioChoice(list, i), normalColour, hotColour);
    }
}

int RadioEdit(int row, int col, int firstKey, const char* list, int16_t* value, Window* w) {
    int n = RadioChoices(list), wd = RadioWidth(list);
    if (n == 0) return firstKey;
    EventMaskPush();
    EventMaskSet(kEventKey | kEventLeftDown);
    CursorShow();
    // A stored value outside the list is brought to its nearest end: 7 in a list of three becomes
    // 2.
    int v = *value < 0 ? 0 : *value >= n ? n - 1 : *value;
    int k = firstKey;
    // A click, or a letter that brought the focus here, acts at once.
    bool pending = k == -1 || (k > ' ' && k < 256);
    for (;;) {
        for (int i = 0; i < n; ++i) PutMark(w, row + 1 + i, col + 1, i == v ? '*' : ' ');
        WinMoveCursor(w, row + 1 + v, col + 1);
        WinRefresh(w);
        if (!pending) k = EventWait();
        pending = false;
        if (k == -1) {
            int r = MouseWinRow(false, w), c = MouseWinCol(false, w);
            bool inBox = EventKind() == kEventLeftDown && c >= col - 1 && c <= col + wd + 2 && r >= row &&
                         r <= row + n + 1;
            if (!inBox) break;
            // Clicks on the border rows are accepted but choose nothing. A choice's row is row + 1
            // + index, so the index is r - row - 1.
            if (r > row && r <= row + n) {
                MouseDoubleClick(0, true);
                v = r - row - 1;
                for (int i = 0; i < n; ++i) PutMark(w, row + 1 + i, col + 1, i == v ? '*' : ' ');
                WinMoveCursor(w, row + 1 + v, col + 1);
                WinRefresh(w);
                // The new mark is already on the screen when the second click is tested for; a
                // double click then counts as choosing and pressing Enter.
                if (MouseDoubleClick(0, false)) {
                    k = kKeyEnter;
                    break;
                }
            }
            continue;
        }
        if (k == kKeyUp) {
            // Up on the first choice, like Down on the last, ends the edit with that key, so the
            // dialog can move the focus on.
            if (v == 0) break;
            --v;
        } else if (k == kKeyDown) {
            if (v == n - 1) break;
            ++v;
        } else if (k == kKeyHome) {
            v = 0;
        } else if (k == kKeyEnd) {
            v = n - 1;
        } else if (LeavesControl(k)) {
            break;
        } else if (k > ' ' && k < 256) {
            // The first choice with that initial is taken. A letter that fits none leaves the
            // selection alone, without a beep.
            for (int i = 0; i < n; ++i)
                if (SameLetter(k, RadioChoice(list, i)[0])) {
                    v = i;
                    break;
                }
        } else {
            ScreenBell();
        }
    }
    *value = int16_t(v);
    CursorHide();
    EventMaskPop();
    return k == kKeyEsc ? 0 : k;
}
