// Messages: the message table, the status line, the questions, the
// please-wait box and the error boxes.
#include "screen/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/exits.h"
#include "core/report.h"
#include "screen/controls.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "screen/window.h"

// Shows text to the user in windows that are either held in this module's globals or built for a
// single question and deleted again. Error reports reach ErrorBox through the kBoxes table, which
// ErrorWindowInit installs and ErrorWindowShutdown takes out. The status line and the please-wait
// box are made on first use when nobody has set them up. Whatever makes or sets one of those
// globals also registers ErrorWindowShutdown as the screen's release hook, so nothing here
// outlives the screen. The waits are bracketed by EventMaskPush and EventMaskPop, which gives the
// caller its event mask back.
const char* const gMessages[kMessageCount] = {"", "Okay", "Not enough memory", "Out of window memory"};

namespace {

constexpr int kBell = 7;

Window* gStatusLine = nullptr;
// True only for a line made by StatusLine(); a window handed to StatusLineSet stays the caller's
// and is not deleted here.
bool gStatusOwned = false;
char gStatusDefault[81] = "";

Window* gWaitBox = nullptr;
// Number of PleaseWait(true) calls not yet matched by an "off"; the box is hidden again when this
// returns to zero.
int gWaitCount = 0;
const char kWaitText[] = " Please Wait ";

Window* gErrorWindow = nullptr;
// Set while the box is up, so that a report raised during its wait goes to PlainReport instead of
// overwriting the same window.
bool gInErrorBox = false;
const ReportBackend* gPreviousBackend = nullptr;

// What this module holds goes when the screen goes (ErrorWindowShutdown):
// asked of the screen whenever something is made or set here.
void GoWithTheScreen() { SetScreenReleaseHook(ErrorWindowShutdown); }

// The message line of the main screen, made here when the program has not
// given one: the screen's last row.
Window* StatusLine() {
    if (!gStatusLine && RootWindow) {
        gStatusLine = WinCreate(1, ScreenCols, ScreenRows - 1, 0);
        if (gStatusLine) {
            GoWithTheScreen();
            // The text may fill the whole row, and a one-row window that scrolled would lose it.
            gStatusLine->flags &= uint8_t(~kWinScroll);
            WinClear(gStatusLine);
            gStatusOwned = true;
        }
    }
    return gStatusLine;
}

// Waits for a key or the left button and, for the button, its release.
void WaitKeyOrClick() {
    EventMaskPush();
    EventMaskSet(kEventKey | kEventLeftDown);
    int key = EventWait();
    // EventWait answers -1 for the mouse. The release is waited for here so that it is not left
    // over for the code that runs next.
    if (key == -1) {
        EventMaskSet(kEventLeftUp);
        EventWait();
    }
    EventMaskPop();
}

// Centres text between the side borders of w, cutting it to that width; null counts as empty. In a
// 60-column window, "ERROR" has 58 columns to sit in and starts at column 1 + (58 - 5) / 2 = 27.
void PutCentred(Window* w, int row, const char* text) {
    int width = WinCols(w) - 2;
    char line[128];
    std::snprintf(line, sizeof line, "%.*s", width, text ? text : "");
    int n = int(std::strlen(line));
    WinPrintfAt(w, row, 1 + (width - n) / 2, "%s", line);
}

// Shows one report and waits for the user. Without an error window or a root window, or when
// already inside a box, it falls back to a plain line. The window is filled while still hidden and
// only then revealed and brought to the front.
void ErrorBox(const char* heading, const char* text1, const char* text2, int bells) {
    if (!gErrorWindow || gInErrorBox || !RootWindow) {
        PlainReport(heading, text1, text2);
        return;
    }
    gInErrorBox = true;
    Window* w = gErrorWindow;
    const ColorSet& c = gColorSets[kError];
    WinSetColors(c.normal, c.bg, w);
    WinClear(w);
    WinBox(w, 'D', 0);
    // The heading bar across the window, in reverse video.
    WinSwapColors(w);
    WinMoveCursor(w, 1, 1);
    for (int i = 1; i < WinCols(w) - 1; ++i) WinPutRaw(w, ' ');
    PutCentred(w, 1, heading);
    WinSwapColors(w);
    PutCentred(w, 2, text1);
    PutCentred(w, 3, text2);
    PutCentred(w, 5, "< Press a key or mouse button to continue >");
    w->flags &= uint8_t(~kWinHidden);
    WinToFront(w);
    CursorPush();
    CursorHide();
    WinRefresh(w);
    for (int i = 0; i < bells; ++i) ScreenBell();
    WaitKeyOrClick();
    WinClear(w);
    // Hidden before the redraw, so that the repaint brings back what the box covered.
    w->flags |= kWinHidden;
    ScreenRedraw();
    CursorShow();
    CursorPop();
    gInErrorBox = false;
}

void BoxError(const char* t1, const char* t2) { ErrorBox("ERROR", t1, t2, 1); }
void BoxFatal(const char* t1, const char* t2) { ErrorBox("FATAL ERROR", t1, t2, 3); }
void BoxInternal(const char* text, const char* module, int line) {
    char where[96];
    std::snprintf(where, sizeof where, "%s:%d", module, line);
    ErrorBox("INTERNAL ERROR", text, where, 1);
}

// The entries are positional: error, fatal, internal, in the order ReportBackend declares them.
const ReportBackend kBoxes = {BoxError, BoxFatal, BoxInternal};

// The yes/no(/cancel) box.
int Ask(const char* question, int defaultAnswer, bool withCancel) {
    // A plain yes/no question has no cancel answer, so a default of -1 becomes "no".
    if (!withCancel && defaultAnswer < 0) defaultAnswer = 0;
    const int qlen = int(std::strlen(question));
    const int inner = withCancel ? 27 : 16;
    // The box fits the wider of the question and the button row, plus 6. A 20-character yes/no
    // question gives width 26, so first is (26 - 16) / 2 = 5 and the buttons start at columns 5
    // and 14.
    const int width = (qlen > inner ? qlen : inner) + 6;
    // Returned when the box cannot be shown: cancel if that is a possible answer, otherwise the
    // default.
    const int fallback = withCancel ? -1 : defaultAnswer;
    Window* w = width <= ScreenCols ? WinCreate(7, width, ScreenRows / 2 - 3, ScreenCols / 2 - width / 2 - 1)
                                    : nullptr;
    if (!w) {
        InternalError(gMessages[kMsgNoWindowMemory], "message", __LINE__);
        return fallback;
    }
    const ColorSet& c = gColorSets[kDialog];
    WinSetColors(c.normal, c.bg, w);
    WinClear(w);
    WinBox(w, 'D', 0);
    WinPrintfAt(w, 1, 2, "%.*s", width - 4, question);
    // Runs parallel to buttons: index i of one belongs to index i of the other.
    const int answers[3] = {1, 0, -1};
    const int first = (width - inner) / 2;
    Button buttons[3] = {
        {"Yes", 0, 3, uint8_t(first), 1, nullptr, 0, 0, 0},
        {"No", 0, 3, uint8_t(first + 9), 1, nullptr, 0, 0, 0},
        {"Cancel", 0, 3, uint8_t(first + 17), 1, nullptr, 0, 0, 0},
    };
    const int count = withCancel ? 3 : 2;
    for (int i = 0; i < count; ++i)
        if (answers[i] == defaultAnswer) buttons[i].frame = 2;
    if (!ButtonsCreate(count, c.hot, c.normal, buttons, w)) {
        // The half-built box is removed before the report, which may put up a box of its own and
        // wait for a key.
        WinDelete(w);
        ScreenRedraw();
        InternalError(gMessages[kMsgNoWindowMemory], "message", __LINE__);
        return fallback;
    }
    WinRefresh(w);
    CursorHide();
    EventMaskPush();
    EventMaskSet(kEventKey | kEventLeftDown);
    int result = 2;  // none yet
    while (result == 2) {
        int key = EventWait();
        if (key == ' ' || key == kKeyEnter) {
            result = defaultAnswer;
        } else if (key == kKeyEsc) {
            // Esc means cancel, or "no" where there is no cancel, whatever the default is.
            result = withCancel ? -1 : 0;
        } else if (key == -1) {
            int hit = ButtonsMouse(count, buttons);
            // A hit is identified by the button's first letter in either case, and 0 means no
            // button was hit; the loop then goes on waiting.
            for (int i = 0; i < count; ++i)
                if (hit && (hit == buttons[i].label[0] || hit == (buttons[i].label[0] | 0x20))) result = answers[i];
        } else if (key > 0 && key < 256) {
            for (int i = 0; i < count; ++i)
                if ((key | 0x20) == (buttons[i].label[0] | 0x20)) {
                    ButtonsKey(key, count, buttons);
                    result = answers[i];
                }
        }
    }
    EventMaskPop();
    CursorShow();
    ButtonsDelete(count, buttons);
    WinDelete(w);
    ScreenRedraw();
    return result;
}

}  // namespace

// Replaces the status line, first deleting one made here. After null, the next StatusPrintf makes
// its own line again if there is a root window.
void StatusLineSet(Window* w) {
    GoWithTheScreen();
    if (gStatusOwned && gStatusLine) WinDelete(gStatusLine);
    gStatusOwned = false;
    gStatusLine = w;
}

// Keeps a copy of at most 80 characters; null clears it. Nothing is drawn until a StatusPrintf
// whose result is empty.
void StatusSetDefault(const char* text) {
    GoWithTheScreen();
    std::snprintf(gStatusDefault, sizeof gStatusDefault, "%s", text ? text : "");
}

void StatusPrintf(const char* format, ...) {
    Window* w = StatusLine();
    if (!w) return;
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The formatted result decides, not the format, so "%s" with an empty string also brings up
    // the default. The bell is looked for afterwards and therefore works in the default text too.
    const char* shown = text[0] ? text : gStatusDefault;
    bool alert = shown[0] == kBell;
    if (alert) ++shown;
    uint8_t fg = w->fg, bg = w->bg;
    WinMoveCursor(w, 0, 0);
    if (alert) WinSetColors(143, 0, w);
    int n = int(std::strlen(shown));
    if (n > WinCols(w)) n = WinCols(w);
    WinPrintf(w, "%.*s", n, shown);
    // The window's own colours return before the rest of the row is cleared, so the alert colours
    // cover only the text.
    if (alert) WinSetColors(fg, bg, w);
    // A text that fills the row leaves no cell to clear.
    if (n < WinCols(w)) WinClearToEol(w);
    WinRefresh(w);
}

int AskYesNo(const char* question, int defaultAnswer) { return Ask(question, defaultAnswer, false); }
int AskYesNoCancel(const char* question, int defaultAnswer) { return Ask(question, defaultAnswer, true); }

void PleaseWaitInit() {
    // Repeated calls keep the existing box, and without an open screen none is made.
    if (gWaitBox || !ScreenVirtual()) return;
    GoWithTheScreen();
    // The text has 13 characters, so the box is 17 wide: a border and a blank column on each side.
    const int width = int(sizeof kWaitText - 1) + 4;
    gWaitBox = WinCreate(3, width, (ScreenRows - 3) / 2, (ScreenCols - width) / 2);
    if (!gWaitBox) return;
    WinSetColors(143, 4, gWaitBox);
    WinClear(gWaitBox);
    WinBox(gWaitBox, 'S', 0);
    WinPrintfAt(gWaitBox, 1, 2, "%s", kWaitText);
    gWaitBox->flags |= kWinHidden | kWinKeepCursor;
}

void PleaseWait(bool on) {
    if (on) {
        GoWithTheScreen();
        ++gWaitCount;
        // Without an open screen (a converter, a command run by a test)
        // there is nothing to show: only the count is kept.
        if (!ScreenVirtual()) return;
        if (!gWaitBox) PleaseWaitInit();
        if (gWaitBox) {
            gWaitBox->flags &= uint8_t(~kWinHidden);
            WinToFront(gWaitBox);
            WinRefresh(gWaitBox);
        }
        return;
    }
    // An unmatched "off" does not take the count below zero, so that later
    // pairs still balance.
    if (gWaitCount > 0) --gWaitCount;
    // Calls nest: after on, on, off the count is 1 and the box stays; the second off hides it. The
    // screen is redrawn only if the box was showing.
    if (gWaitCount <= 0 && gWaitBox && !(gWaitBox->flags & kWinHidden)) {
        gWaitBox->flags |= kWinHidden;
        ScreenRedraw();
    }
}

int PleaseWaitCount() { return gWaitCount; }

void NotImplemented() {
    StatusPrintf("\aSorry, this function not yet implemented.   Press a key....");
    EventMaskPush();
    EventMaskSet(kEventKey);
    EventWait();
    EventMaskPop();
    // An empty message puts the default text back.
    StatusPrintf("%s", "");
}

void ErrorWindowInit() {
    GoWithTheScreen();
    // Seven rows match the fixed layout of ErrorBox, whose prompt is on row 5 and bottom border on
    // row 6.
    if (!gErrorWindow) gErrorWindow = WinCreate(7, 60, (ScreenRows - 7) / 2, (ScreenCols - 60) / 2);
    if (!gErrorWindow) {
        RunExitHandlers();  // the terminal first, so that the lines are seen
        std::printf("FATAL ERROR!\n%s\n", gMessages[kMsgNoWindowMemory]);
        std::fflush(stdout);
        ExitProgram(1);
    }
    gErrorWindow->flags |= kWinHidden;
    gErrorWindow->flags &= uint8_t(~kWinScroll);
    // The back end being replaced is kept so that ErrorWindowShutdown can put it back.
    gPreviousBackend = SetReportBackend(&kBoxes);
}

void ErrorWindowShutdown() {
    if (gErrorWindow) {
        // The previous back end returns before the window is deleted, so reports no longer come to
        // ErrorBox. Each pointer is nulled after its deletion, which lets this run twice and lets
        // a later ErrorWindowInit start afresh.
        SetReportBackend(gPreviousBackend);
        WinDelete(gErrorWindow);
        gErrorWindow = nullptr;
    }
    if (gWaitBox) {
        WinDelete(gWaitBox);
        gWaitBox = nullptr;
    }
    gWaitCount = 0;
    StatusLineSet(nullptr);
    gStatusDefault[0] = 0;
}
