// Windows: rectangles of character cells in memory, drawn into by the
// program and copied to the display by the screen (screen.h).
//
// A window is one locked block of the handle heap holding its header, its
// row table and all its cells, from WinCreate to WinDelete.  Top-level
// windows form one list, newest first; a sub-window is not on that list
// but follows its parent in the parent's family chain (each new sub-window
// directly after the parent, so the chain runs newest first).  The cursor
// always lies inside the window, and a window lies wholly on the screen.
// Every operation checks its coordinates and changes nothing when they are
// out of range (0 or null is returned).
#pragma once

#include <cstdint>

#include "platform/display.h"

// Window flags.
constexpr uint8_t kWinKeepCursor = 0x01;  // a refresh leaves the hardware cursor alone
constexpr uint8_t kWinScroll = 0x02;      // a line feed on the last row scrolls
constexpr uint8_t kWinHidden = 0x04;      // skipped when windows are composed

struct Window {
    Window* nextTop;     // the top-level list
    Window* nextFamily;  // parent → its sub-windows → ...
    Window* parent;      // null for a top-level window
    uint8_t curRow, curCol;
    uint8_t lastRow, lastCol;  // rows − 1, columns − 1
    uint8_t top, left;         // screen position of the top-left cell
    uint8_t attr;              // map(fg, bg)
    uint8_t fg, bg;
    uint8_t flags;
    Cell** rows;               // one pointer per row into the same block
};

// The list of top-level windows, newest first.
Window* WindowList();
// Whether w lies inside of (is a sub-window of it, at any depth).
bool WinIsDescendant(const Window* w, const Window* of);
// Forgets every window without freeing it (the heap they lived in is gone).
void ScreenForgetWindows();

Window* WinCreate(int rows, int cols, int top, int left);
Window* WinCreateSub(int rows, int cols, int top, int left, Window* parent);
int WinDelete(Window* w);
// Puts a top-level window in front of every other one (the head of the
// list), for a window kept hidden between uses that shows again; 0 for a
// sub-window or a window on no list.
int WinToFront(Window* w);
int WinMoveCursor(Window* w, int row, int col);

void WinPutRaw(Window* w, uint8_t ch);
void WinPutRawString(Window* w, const char* s);
void WinPutString(Window* w, const char* s);
void WinPutChar(Window* w, uint8_t ch);
int WinPrintf(Window* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
int WinPrintfAt(Window* w, int row, int col, const char* format, ...) __attribute__((format(printf, 4, 5)));
int ScreenPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ScreenPrintfAt(int row, int col, const char* format, ...) __attribute__((format(printf, 3, 4)));

void WinClear(Window* w);
void WinClearToEol(Window* w);
void WinInsertLine(Window* w);
void WinDeleteLine(Window* w);
void WinInsertChar(Window* w, uint8_t ch);
void WinDeleteChar(Window* w);
void WinScroll(Window* w, int n);

uint8_t WinSetColors(int fg, int bg, Window* w);
void WinSwapColors(Window* w);
int WinFillAttr(Window* w, int row1, int col1, int row2, int col2, int fg, int bg);
int WinFillAttr(Window* w, int row1, int col1, int row2, int col2);

// Styles 'D'/'d' double lines, 'S'/'s' single; any other character is the
// vertical line itself, with hchar the horizontal one and no corners.
int WinBox(Window* w, int row1, int row2, int col1, int col2, char style, uint8_t hchar);
int WinBoxAround(Window* parent, const Window* child, char style, uint8_t hchar);
int WinBox(Window* w, char style, uint8_t hchar);  // along the window's edge
// A single-line box that joins the single lines already in its cells:
// where it meets another box the two share the line (T pieces and
// crosses), so that neither is drawn over.  Refused as WinBox is.
int WinBoxJoined(Window* w, int row1, int row2, int col1, int col2);

int WinPlace(Window* w, int top, int left);

// Row and column counts.
inline int WinRows(const Window* w) { return w->lastRow + 1; }
inline int WinCols(const Window* w) { return w->lastCol + 1; }
