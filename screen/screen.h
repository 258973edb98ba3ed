// The screen: the display state of the window library, composition of the
// windows into the virtual screen, refresh through the output mode's row
// writer, attributes and colour sets, the cursor, the line modes and the
// bell.  The screen knows nothing of terminals: it writes cells and the
// cursor to the display (platform/display.h).
//
// The virtual screen stands in for what the windows compose to; the
// display's video memory holds what is shown.  In the bios and ansi modes a
// shadow of what was sent keeps unchanged cells from being sent again.
//
// What must stay true: the windows stack in the order of the window list,
// newer over older.  A refresh writes only the refreshed window's
// rectangle, and composes the windows in front of it over it first, so a
// window behind (a view, the status window) that is redrawn while another
// lies over it never shows through; a window that is kept hidden between
// uses is put in front (WinToFront) when it shows.
#pragma once

#include <cstdint>

#include "screen/surface.h"
#include "screen/window.h"

enum class OutputMode : uint8_t { Dump, Snow, Bios, Ansi };

// What the TERM variable asks for (see ParseTermOptions).
struct TermOptions {
    AttrMap map;
    bool bigCell;  // 14-scan-line cell (cursor on 12-13), else 8 lines (6-7)
    OutputMode mode;
    bool mono;     // a monochrome adapter
};

// The three words of TERM: map (color, mono, bw), cell (big, small) and
// output mode (dump, snow, bios, ansi), separated by blanks, commas or
// slashes; empty words do not count.  term null: not set.  detectedMono
// is the adapter found when the first word does not choose.
TermOptions ParseTermOptions(const char* term, bool detectedMono);

// Opens the display on the chosen back end (the terminal when none was
// chosen) and makes the root window; nullptr when it cannot.
Window* ScreenInit();
// Gives the display back (the terminal as it was) and forgets the screen.
void ScreenShutdown();
// The screen again at 25, 43 or 50 lines on the open display, for a
// terminal whose size changed: the root window goes with the error and
// please-wait boxes (ErrorWindowInit and PleaseWaitInit make them again),
// so every other window, the help window too (HelpWindowShutdown), must
// be deleted before and made again after.  nullptr for another count, when no
// screen is open or memory is short.
Window* ScreenChangeLines(int lines);
// Called first whenever the screen goes (shutdown, a change of lines): the
// message module, above the screen, sets it when it makes state that must
// go with the screen's windows (its boxes, the status line).
void SetScreenReleaseHook(void (*hook)());
int ScreenRedraw();
// Writes w's rectangle: w (with its sub-windows) and whatever lies in
// front of it.
void WinRefresh(Window* w);
int ScreenSetCursor(int row, int col);
OutputMode ScreenOutputMode();
const TermOptions& ScreenOptions();
// The virtual screen, ScreenRows × ScreenCols (the Shift-F1 dump reads it).
const Cell* ScreenVirtual();

void CursorHide();
void CursorShow();
void CursorPush();
void CursorPop();
void CursorBlock();
void CursorNormal();
int CursorHideCount();

// 43 or 50 lines; takes effect when the screen opens.
int ScreenSetLines(int lines);
// The most lines of 25, 43 and 50 that a terminal of that many rows holds
// (25 when it holds none).
int ScreenFittingLines(int terminalRows);
void ScreenRestoreLines();

// The eight colour sets, in the configuration's order.
struct ColorSet {
    uint8_t hot;     // highlighted foreground
    uint8_t normal;  // normal foreground
    uint8_t bg;
};
enum ColorSetIndex { kPullDown, kDialog, kViewBody, kPosWin, kFrame, kStatLine, kError, kHelp, kColorSets };
extern ColorSet gColorSets[kColorSets];
extern const char* const kColorSetNames[kColorSets];
