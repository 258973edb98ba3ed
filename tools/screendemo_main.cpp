// screendemo: the screen manager on its own, for trying it in a terminal
// and for the end-to-end tests.  A menu bar, a pick list, a few controls
// and windows; every key and mouse event is shown with its code.
//
//   screendemo [-43|-50] [-M] [-C]
//     -43, -50  more lines;  -M  no mouse;  -C  Ctrl-C interrupts
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/exits.h"
#include "core/heapmem.h"
#include "platform/terminal.h"
#include "screen/controls.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/menu.h"
#include "screen/mouse.h"
#include "screen/picklist.h"
#include "screen/screen.h"

namespace {

constexpr int kItems = 60;
Window* gInfo = nullptr;
Window* gControls = nullptr;
Window* gStatus = nullptr;
Window* gList = nullptr;
PickList gPick;
MenuBar gBar;
int16_t gLoud = 0;
int16_t gSpeed = 1;
// The title comes first and is not counted among the choices, so gSpeed's starting value of 1 is
// Medium.
const char kSpeeds[] = "Speed\0Slow\0Medium\0Fast\0";
Button gButtons[2] = {{"Okay", 0, 7, 26, 2, nullptr, 0, 0, 0}, {"Cancel", 0, 7, 36, 1, nullptr, 0, 0, 0}};
// Used as a stack: the first gExtras slots hold the open windows, the newest last.
Window* gExtra[8];
int gExtras = 0;
bool gQuit = false;

// Where the controls stand in their window.
constexpr int kCheckRow = 1, kCheckCol = 2;
constexpr int kRadioRow = 3, kRadioCol = 3;

// Clearing to the end of the row also wipes the right-hand border, so the box is drawn again, and
// the title after it because the box's top edge runs over it. The text is cut to the width inside
// the border.
void Info(int row, const char* text) {
    WinMoveCursor(gInfo, row, 1);
    WinClearToEol(gInfo);
    WinPrintfAt(gInfo, row, 1, "%.*s", WinCols(gInfo) - 2, text);
    WinBox(gInfo, 'S', 0);
    WinPrintfAt(gInfo, 0, 2, " Last event ");
    WinRefresh(gInfo);
}

void ShowKey(int key) {
    char b[80];
    std::snprintf(b, sizeof b, "Key    : %5d  shifts %02X", key, KeyShifts());
    Info(1, b);
}

void ShowMouse() {
    char b[80];
    int row, col;
    MouseScreenPos(false, &row, &col);
    std::snprintf(b, sizeof b, "Mouse  : kind %d at row %d col %d", EventKind(), row, col);
    Info(2, b);
}

void ShowChosen(const char* what) {
    char b[80];
    std::snprintf(b, sizeof b, "Chosen : %s", what);
    Info(3, b);
}

// The list counts from 0 and the display from 1, so current 0 is shown as Item 01.
void ShowItem() {
    char b[80];
    std::snprintf(b, sizeof b, "Item   : Item %02d (top %d)", gPick.current + 1, gPick.top);
    Info(4, b);
}

void ShowControls() {
    char b[80];
    std::snprintf(b, sizeof b, "Values : loud %d, speed %s", gLoud, RadioChoice(kSpeeds, gSpeed));
    Info(5, b);
}

// The pick list's drawing callback: paints n items from first, downwards from firstRow. The
// colours are set before the row is cleared so that the highlight fills the whole row and not just
// the text.
void DrawItems(uint16_t current, uint16_t first, int n, int firstRow, Window* w) {
    for (int i = 0; i < n; ++i) {
        int item = first + i;
        bool hi = item == current;
        WinSetColors(hi ? 1 : 15, hi ? 7 : 1, w);
        WinMoveCursor(w, firstRow + i, 0);
        WinClearToEol(w);
        WinPrintfAt(w, firstRow + i, 0, " Item %02d", item + 1);
    }
    // Leaves the window in its plain colours, whichever row was drawn last.
    WinSetColors(15, 1, w);
}

void Chose(int m, int e) {
    char b[64];
    std::snprintf(b, sizeof b, "%s / %s", gBar.menus[m].title, gBar.menus[m].entries[e].text);
    ShowChosen(b);
}

void NewWindow(int m, int e) {
    Chose(m, e);
    if (gExtras == 8) {
        ScreenBell();
        return;
    }
    // Each new window stands one row lower and two columns further right than the one before, so
    // the earlier ones stay partly in view.
    Window* w = WinCreate(5, 24, 14 + gExtras, 40 + gExtras * 2);
    if (!w) return;
    WinSetColors(0, 3 + gExtras % 3, w);
    WinClear(w);
    WinBox(w, 'D', 0);
    WinPrintfAt(w, 2, 3, "Window %d", gExtras + 1);
    // The slot is taken only once the window exists; when creation fails, the count still matches
    // the open windows.
    gExtra[gExtras++] = w;
    WinRefresh(w);
}

void CloseWindow(int m, int e) {
    Chose(m, e);
    if (gExtras == 0) {
        ScreenBell();
        return;
    }
    // The newest window goes first, in step with NewWindow's filling order; the redraw then
    // restores what it covered.
    WinDelete(gExtra[--gExtras]);
    ScreenRedraw();
}

void Beep(int m, int e) {
    Chose(m, e);
    ScreenBell();
}

void Quit(int m, int e) { gQuit = true; }

void Toggle(int m, int e) {
    // The menu entry's own flag is the only record of the state, so the new value is worked out
    // from it.
    bool on = !(gBar.menus[m].entries[e].flags & kMenuChecked);
    MenuSetChecked(m, e, on, &gBar);
    Chose(m, e);
}

// The key's label and its code are separate fields and must be changed together: Ctrl-N goes with
// 14, and -1 stands where there is no key.
MenuEntry gFile[] = {
    {"New window", 0, "Ctrl-N", 14, 0, NewWindow, 1},
    {"Close window", 0, "Ctrl-W", 23, 0, CloseWindow, 1},
    {"-", -1, nullptr, -1, kMenuSeparator, nullptr, 0},
    {"Beep", 0, "Ctrl-B", 2, 0, Beep, 1},
    {"Quit", 0, "Alt-X", 301, 0, Quit, 1},
};
MenuEntry gWindowMenu[] = {
    {"Tile", 0, nullptr, -1, kMenuDialog, Chose, 1},
    {"Checked option", 1, "F7", 321, kMenuChecked, Toggle, 1},
    {"Disabled entry", 0, nullptr, -1, 0, Chose, 0},
    {"Refresh all", 0, "F5", 319, 0, Chose, 1},
};
MenuEntry gOptions[] = {
    {"Apple", 0, nullptr, -1, 0, Chose, 1},
    {"Banana", 0, nullptr, -1, 0, Chose, 1},
    {"Apricot", 0, nullptr, -1, 0, Chose, 1},
};
// The number after each entry array is its length, typed by hand, so it must change when an entry
// is added or removed.
Menu gMenus[] = {
    {"File", gFile, 5, 1},
    {"Window", gWindowMenu, 4, 8},
    {"Options", gOptions, 3, 72},
};

void Status(const char* text) {
    WinMoveCursor(gStatus, 0, 0);
    WinClearToEol(gStatus);
    WinPrintfAt(gStatus, 0, 0, "%s", text);
    // The last cell of the screen, which a terminal must be able to show.
    WinMoveCursor(gStatus, 0, gStatus->lastCol);
    WinPutRaw(gStatus, '*');
    WinRefresh(gStatus);
}

// Builds the whole screen and answers false as soon as a window, the list, the menu bar or the
// buttons cannot be made; main then closes the screen and reports it.
bool Setup() {
    WinSetColors(7, 1, RootWindow);
    WinClear(RootWindow);
    gBar = MenuBar{gMenus, 3, 1, 14, 0, 7, nullptr};
    if (!MenuBarCreate(0, &gBar)) return false;
    gList = WinCreate(16, 26, 2, 1);
    gInfo = WinCreate(8, 48, 2, 30);
    gControls = WinCreate(11, 48, 11, 30);
    // Placed from ScreenRows, so the status line is at the bottom with 43 or 50 lines too.
    gStatus = WinCreate(1, 80, ScreenRows - 1, 0);
    if (!gList || !gInfo || !gControls || !gStatus) return false;
    for (Window* w : {gList, gInfo, gControls}) w->flags |= kWinKeepCursor;
    WinSetColors(15, 1, gList);
    WinClear(gList);
    WinPrintfAt(gList, 0, 2, " Items ");
    // The size and the drawing callback are filled in before PickListCreate is handed the record.
    gPick.rows = 12;
    gPick.width = 20;
    gPick.draw = DrawItems;
    if (!PickListCreate(2, 2, 15, kItems, 0, 1, gList, &gPick)) return false;
    WinSetColors(0, 7, gInfo);
    WinClear(gInfo);
    WinBox(gInfo, 'S', 0);
    WinPrintfAt(gInfo, 0, 2, " Last event ");
    WinSetColors(0, 7, gControls);
    WinClear(gControls);
    WinBox(gControls, 'D', 0);
    WinPrintfAt(gControls, 0, 2, " Controls ");
    CheckBoxDraw(gLoud, kCheckRow, kCheckCol, 0, 4, "Loud", gControls);
    RadioDraw(kRadioRow, kRadioCol, gSpeed, 0, 4, kSpeeds, gControls);
    if (!ButtonsCreate(2, 4, 0, gButtons, gControls)) return false;
    WinSetColors(0, 3, gStatus);
    // Status writes the last cell of this one-row window, which could scroll its text away;
    // scrolling therefore goes off before the first call.
    gStatus->flags &= uint8_t(~kWinScroll);
    ScreenRedraw();
    Status(" F10 menu  Tab next control  Esc list  Alt-X quit");
    for (int i = 1; i <= 5; ++i) Info(i, "");
    ShowItem();
    ShowControls();
    return true;
}

// The control under the recorded pointer: 1 check box, 2 radio group,
// 3 buttons, 0 none.
int ControlAt() {
    // A negative row or column means the pointer is outside the window. The check box answers to
    // columns 2 to 9 of its row, the radio group to rows 3 to 7 left of column 20.
    int r = MouseWinRow(false, gControls), c = MouseWinCol(false, gControls);
    if (r < 0 || c < 0) return 0;
    if (r == kCheckRow && c >= kCheckCol && c <= kCheckCol + 7) return 1;
    if (r >= kRadioRow && r <= kRadioRow + 4 && c < 20) return 2;
    for (const Button& b : gButtons)
        if (MouseInWindow(false, b.win)) return 3;
    return 0;
}

void PressButton(int key) {
    ShowChosen(key == 'O' ? "button Okay" : "button Cancel");
}

// Handles one key or mouse event; answers the focus that follows.
int Handle(int key, int focus) {
    // A key of -1 stands for a mouse event. It is shown whatever its kind, but only a left press
    // does anything, tried in turn on the menu bar, the list and the controls.
    if (key == -1) {
        ShowMouse();
        if (EventKind() != kEventLeftDown) return focus;
        if (MouseWinRow(false, gBar.win) == 0) {
            MenuBarRun(-1, &gBar);
            return focus;
        }
        int r = PickListKey(-1, &gPick);
        if (r) {
            if (r == kPickDoubleClick) ShowChosen("double click");
            ShowItem();
            // A click the list accepted also gives it the focus, which is number 0.
            return 0;
        }
        int c = ControlAt();
        if (c == 3) {
            int k = ButtonsMouse(2, gButtons);
            if (k) PressButton(k);
        }
        // A press that hits no control leaves the focus where it was.
        return c ? c : focus;
    }
    ShowKey(key);
    // Menu shortcuts are tried before the focused control, so they work wherever the focus is.
    if (MenuDispatchKey(key, &gBar)) return focus;
    // Function keys have consecutive codes, so this is F10: F5 is 319 in the menu table, which
    // makes F1 315 and F10 324.
    if (key == kKeyF1 + 9) {
        MenuBarRun('F', &gBar);
        return focus;
    }
    // An answer of -1 means the bar did not take the letter, and the key goes on to the tests
    // below.
    if (IsAltLetter(int16_t(key)) && MenuBarRun(key, &gBar) != -1) return focus;
    if (key == kKeyTab) return (focus + 1) % 4;
    // Adding 3 modulo 4 steps back by one without going negative: 0 becomes 3, and 3 becomes 2.
    if (key == kKeyShiftTab) return (focus + 3) % 4;
    if (key == kKeyEsc) return 0;
    if (focus == 0 && PickListKey(key, &gPick)) {
        ShowItem();
        return focus;
    }
    if (focus == 3) {
        // Enter matches on the first pass whatever the button, so it presses Okay; other keys are
        // tried against each button by itself.
        for (const Button& b : gButtons)
            if (key == kKeyEnter || ButtonsKey(key, 1, const_cast<Button*>(&b))) {
                PressButton(ButtonKey(&b));
                return focus;
            }
    }
    return focus;
}

void Run() {
    // 0 is the list, 1 the check box, 2 the radio group and 3 the buttons. The check box and radio
    // editors read keys themselves and return the one they did not use; for the list and the
    // buttons the loop waits for the event here.
    int focus = 0;
    int first = 1;  // the key that brings the focus to a control (1: none, -1: a click)
    EventMaskSet(kEventKey | kEventLeftDown);
    while (!gQuit) {
        int key;
        if (focus == 1)
            key = CheckBoxEdit(kCheckRow, kCheckCol, first, 'L', "Loud", &gLoud, gControls);
        else if (focus == 2)
            key = RadioEdit(kRadioRow, kRadioCol, first, kSpeeds, &gSpeed, gControls);
        else
            key = EventWait();
        // Reset on every pass, so a click acts on its control once and not again at the next edit.
        first = 1;
        if (focus == 1 || focus == 2) {
            ShowControls();
            // An editor's 0 is passed on as Esc, which takes the focus back to the list.
            if (key == 0) key = kKeyEsc;
        }
        int next = Handle(key, focus);
        // A click on a check box or a radio group acts on it at once.
        if (key == -1 && (next == 1 || next == 2) && ControlAt() == next) first = -1;
        focus = next;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The line count, mouse and Ctrl-C choices are all gathered before ScreenInit, which opens the
    // screen with them.
    TerminalOptions term;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-43") == 0) ScreenSetLines(43);
        else if (std::strcmp(argv[i], "-50") == 0) ScreenSetLines(50);
        else if (std::strcmp(argv[i], "-M") == 0) MouseSetWanted(false);
        else if (std::strcmp(argv[i], "-C") == 0) term.ctrlCAsKey = false;
        else {
            std::fprintf(stderr, "usage: screendemo [-43|-50] [-M] [-C]\n");
            return 2;
        }
    }
    TerminalConfigure(term);
    if (!initHeap(250, 0xFFFFFFFFu, 0)) {
        std::fprintf(stderr, "Not enough memory\n");
        return 1;
    }
    if (!ScreenInit()) {
        std::fprintf(stderr, "screendemo: cannot open the screen (is this a terminal?)\n");
        return 1;
    }
    if (!Setup()) {
        // The screen is closed first so that the message appears on the ordinary terminal.
        ScreenShutdown();
        std::fprintf(stderr, "Out of window memory\n");
        return 1;
    }
    Run();
    ScreenShutdown();
    ExitProgram(0);
}
