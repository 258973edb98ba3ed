// The screen (see screen.h).
#include "screen/screen.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/heapmem.h"
#include "platform/ansiwriter.h"
#include "platform/display.h"
#include "platform/terminal.h"
#include "screen/mouse.h"

ColorSet gColorSets[kColorSets] = {
    {9, 7, 0}, {14, 7, 0}, {15, 3, 0}, {15, 0, 5}, {0, 0, 5}, {15, 3, 0}, {15, 15, 4}, {10, 15, 1},
};
const char* const kColorSetNames[kColorSets] = {"PullDown", "Dialog",   "ViewBody", "PosWin",
                                                "Frame",    "StatLine", "Error",    "Help"};

namespace {

TermOptions gOptions = {AttrMap::Color, false, OutputMode::Dump, false};
Cell* gVirtual = nullptr;
Cell* gShadow = nullptr;
void (*gReleaseHook)() = nullptr;
int gBiosRows = 25;          // what the line modes set
bool gLinesRestored = true;

int16_t gHide = 0;           // the cursor is hidden while negative
uint8_t gShapeStart = 6, gShapeEnd = 7;
constexpr int kCursorStack = 8;
uint8_t gStack[kCursorStack][2];
int gStackDepth = 0;

Cell* At(Cell* screen, int row, int col) { return screen + size_t(row) * ScreenCols + col; }

// The row writers of the output modes.  On a PC the dump and snow modes
// differed only in waiting for the retrace, which the display here does
// not need.
void WriteRow(int row, int col, const Cell* cells, int n) {
    switch (gOptions.mode) {
    case OutputMode::Dump:
    case OutputMode::Snow: DisplayWrite(row, col, cells, n); break;
    case OutputMode::Bios:
        for (int i = 0; i < n; ++i) {
            Cell* s = At(gShadow, row, col + i);
            // The shadow has to change with each cell sent: a cell it wrongly held as shown would
            // be skipped here and stay stale on the display.
            if (*s == cells[i]) continue;
            DisplayWrite(row, col + i, cells + i, 1);
            *s = cells[i];
        }
        break;
    // A full last row on 25 × 80 is cut from 80 cells to 79; a write of that corner cell alone
    // comes down to n = 0 and sends nothing.
    case OutputMode::Ansi:
        // The bottom-right cell would scroll the terminal.
        if (row == ScreenRows - 1 && col + n >= ScreenCols) n = ScreenCols - 1 - col;
        for (int i = 0; i < n; ++i) {
            Cell* s = At(gShadow, row, col + i);
            if (*s == cells[i]) continue;
            AnsiCell(row, col + i, cells[i]);
            *s = cells[i];
        }
        break;
    }
}

int gCursorRow = 0, gCursorCol = 0;   // where the cursor was last put

void PlaceCursor(int row, int col) {
    gCursorRow = row;
    gCursorCol = col;
    if (gOptions.mode == OutputMode::Ansi)
        AnsiCursor(row, col);
    else
        DisplaySetCursor(row, col);
}

// The terminal was cleared under the ansi writer (a new size, a continue):
// what was sent is gone, so the whole screen goes out again.
void AnsiRepaint() {
    if (!gShadow || !gVirtual) return;
    AnsiBegin();
    Cell blank = {' ', MapAttr(0, 0)};
    // With the shadow reset, the redraw sends each cell that is not this blank; the old shadow
    // would hold back cells that had not changed since.
    for (size_t i = 0; i < size_t(ScreenRows) * ScreenCols; ++i) gShadow[i] = blank;
    ScreenRedraw();
    // ScreenRedraw does not place the cursor, so its last position is put back here.
    PlaceCursor(gCursorRow, gCursorCol);
}

// Remembers the shape without flag bits, keeping the low five bits of start, and adds kCursorOff
// on the way out while gHide is negative. A shape chosen while the cursor is hidden is thus kept
// and appears when it is shown again.
void SetShape(uint8_t start, uint8_t end) {
    gShapeStart = start & 0x1F;
    gShapeEnd = end;
    DisplaySetCursorShape(gHide < 0 ? uint8_t(gShapeStart | kCursorOff) : gShapeStart, gShapeEnd);
    DisplayFlush();
}

// A rectangle of screen cells, edges included.
struct Rect {
    int top, left, bottom, right;
};

Rect RectOf(const Window* w) { return {w->top, w->left, w->top + w->lastRow, w->left + w->lastCol}; }

Rect WholeScreen() { return {0, 0, ScreenRows - 1, ScreenCols - 1}; }

// Copies the part of w that lies inside r into the virtual screen.
void Copy(const Window* w, const Rect& r) {
    int top = w->top > r.top ? w->top : r.top, left = w->left > r.left ? w->left : r.left;
    int bottom = w->top + w->lastRow < r.bottom ? w->top + w->lastRow : r.bottom;
    int right = w->left + w->lastCol < r.right ? w->left + w->lastCol : r.right;
    if (top > bottom || left > right) return;
    for (int row = top; row <= bottom; ++row)
        std::memcpy(At(gVirtual, row, left), w->rows[row - w->top] + (left - w->left),
                    size_t(right - left + 1) * sizeof(Cell));
}

// Walks from w up the parents to upTo, which is tested as well, so one hidden ancestor within the
// family is enough to hide w.
bool HiddenLine(const Window* w, const Window* upTo) {
    for (; w && w != upTo; w = w->parent)
        if (w->flags & kWinHidden) return true;
    return upTo && (upTo->flags & kWinHidden);
}

// Copies w and the windows of its family below it, skipping hidden ones
// and everything inside a hidden window.
void CopyFamily(const Window* w, const Rect& r) {
    if (!(w->flags & kWinHidden)) Copy(w, r);
    for (const Window* s = w->nextFamily; s && WinIsDescendant(s, w); s = s->nextFamily)
        if (!HiddenLine(s, w)) Copy(s, r);
}

void CopyOldestFirst(const Window* w) {
    if (!w) return;
    CopyOldestFirst(w->nextTop);
    CopyFamily(w, WholeScreen());
}

const Window* TopLevelOf(const Window* w) {
    while (w->parent) w = w->parent;
    return w;
}

// What the composition puts over w, clipped to r: the members of w's
// family that follow w's own sub-windows in the chain, then every newer
// top-level window with its family, oldest first.  The list runs newest
// first, so the walk from its head stops at w's top-level window.
bool CopyNewerThan(const Window* from, const Window* top, const Rect& r) {
    if (!from) return false;  // top is on no list: nothing lies over it
    if (from == top) return true;
    if (!CopyNewerThan(from->nextTop, top, r)) return false;
    CopyFamily(from, r);
    return true;
}

void CopyInFront(const Window* w, const Rect& r) {
    const Window* top = TopLevelOf(w);
    const Window* s = w->nextFamily;
    while (s && WinIsDescendant(s, w)) s = s->nextFamily;
    for (; s && WinIsDescendant(s, top); s = s->nextFamily)
        if (!HiddenLine(s, top)) Copy(s, r);
    CopyNewerThan(WindowList(), top, r);
}

// Clearing both pointers makes a second call harmless and lets the refresh functions see that
// there is no screen.
void FreeArrays() {
    if (gVirtual) freeFixed(gVirtual);
    if (gShadow) freeFixed(gShadow);
    gVirtual = gShadow = nullptr;
}

bool WordIs(const char* w, const char* what) { return w && std::strcmp(w, what) == 0; }

}  // namespace

// Splits term into at most three lower-cased words, and a word's meaning comes from its place
// alone. For "mono,,bios" the words are "mono" and "bios": the second is neither big nor small, so
// the cell follows mono and is big, and with no third word the mode is Dump.
TermOptions ParseTermOptions(const char* term, bool detectedMono) {
    char words[3][32] = {};
    int count = 0;
    if (term) {
        const char* p = term;
        while (*p && count < 3) {
            while (*p && std::strchr(" ,/", *p)) ++p;
            if (!*p) break;
            int n = 0;
            while (*p && !std::strchr(" ,/", *p)) {
                // Letters past the 31st are dropped but still consumed, so a long word stays one
                // word and keeps its terminating zero.
                if (n < 31) words[count][n++] = char(std::tolower(static_cast<unsigned char>(*p)));
                ++p;
            }
            ++count;
        }
    }
    const char* w1 = count > 0 ? words[0] : nullptr;
    const char* w2 = count > 1 ? words[1] : nullptr;
    const char* w3 = count > 2 ? words[2] : nullptr;
    TermOptions o;
    if (WordIs(w1, "color")) {
        o.map = AttrMap::Color;
        o.mono = false;
    } else if (WordIs(w1, "mono")) {
        o.map = AttrMap::Mono;
        o.mono = true;
    } else if (WordIs(w1, "bw")) {
        o.map = AttrMap::BlackWhite;
        o.mono = false;
    } else {
        o.mono = detectedMono;
        o.map = detectedMono ? AttrMap::Mono : AttrMap::Color;
    }
    o.bigCell = WordIs(w2, "big") ? true : WordIs(w2, "small") ? false : o.mono;
    if (WordIs(w3, "dump"))
        o.mode = OutputMode::Dump;
    else if (WordIs(w3, "snow"))
        o.mode = OutputMode::Snow;
    else if (WordIs(w3, "bios"))
        o.mode = OutputMode::Bios;
    else if (WordIs(w3, "ansi"))
        o.mode = OutputMode::Ansi;
    else if (term)
        o.mode = o.mono ? OutputMode::Dump : OutputMode::Snow;
    else
        o.mode = OutputMode::Dump;  // the adapter here is always a VGA
    return o;
}


namespace {

// The screen at the line count chosen, on a display that is opened
// (resize false) or is open and takes the new size (resize true).
Window* StartScreen(bool resize) {
    ScreenRows = int16_t(gLinesRestored ? 25 : gBiosRows);
    ScreenCols = 80;
    size_t cells = size_t(ScreenRows) * ScreenCols * sizeof(Cell);
    bool shadowed = gOptions.mode == OutputMode::Bios || gOptions.mode == OutputMode::Ansi;
    gVirtual = static_cast<Cell*>(allocFixed(uint32_t(cells)));
    gShadow = shadowed ? static_cast<Cell*>(allocFixed(uint32_t(cells))) : nullptr;
    if (!gVirtual || (shadowed && !gShadow)) {
        FreeArrays();
        return nullptr;
    }
    for (size_t i = 0; i < size_t(ScreenRows) * ScreenCols; ++i) gVirtual[i] = Cell{' ', 0x07};
    bool shown = resize ? DisplayResize(ScreenRows, ScreenCols)
                        : DisplayOpen(ScreenRows, ScreenCols, gOptions.mode == OutputMode::Ansi);
    if (!shown) {
        FreeArrays();
        return nullptr;
    }
    gHide = 0;
    gStackDepth = 0;
    Window* root = WinCreate(0, 0, 0, 0);
    if (!root) {
        DisplayClose();
        FreeArrays();
        return nullptr;
    }
    RootWindow = root;
    WinSetColors(7, 0, root);
    WinClear(root);
    MouseInit();
    if (gOptions.bigCell)
        SetShape(12, 13);
    else
        SetShape(6, 7);
    if (shadowed) {
        Cell blank = {' ', MapAttr(0, 0)};
        for (size_t i = 0; i < size_t(ScreenRows) * ScreenCols; ++i) gShadow[i] = blank;
        if (gOptions.mode == OutputMode::Ansi) {
            AnsiBegin();
            DisplaySetRawLostHook(AnsiRepaint);
        } else {
            for (int r = 0; r < ScreenRows; ++r)
                for (int c = 0; c < ScreenCols; ++c) DisplayWrite(r, c, &blank, 1);
        }
        DisplayFlush();
    } else {
        WinRefresh(root);
    }
    return root;
}

// The screen's own windows go (the error and please-wait boxes, the root),
// and with them the screen's arrays.
void ReleaseScreen(bool closeDisplay) {
    // The error and please-wait boxes are windows of this screen: they go
    // with it, so that no pointer to them outlives the windows.
    if (gReleaseHook) gReleaseHook();
    MouseClose();
    DisplaySetRawLostHook(nullptr);
    if (closeDisplay) {
        DisplayClose();
    } else if (RootWindow) {
        WinDelete(RootWindow);
    }
    FreeArrays();
    RootWindow = nullptr;
    ScreenForgetWindows();
}

}  // namespace

Window* ScreenInit() {
    if (RootWindow) ScreenShutdown();
    // The screen shows on the terminal unless a back end was chosen (the
    // tests choose a headless one).
    if (!CurrentDisplayBackend()) SetDisplayBackend(TerminalDisplay());
    gOptions = ParseTermOptions(std::getenv("TERM"), DisplayProbeMono());
    SetAttrMap(gOptions.map);
    return StartScreen(false);
}

void ScreenShutdown() { ReleaseScreen(true); }

void SetScreenReleaseHook(void (*hook)()) { gReleaseHook = hook; }

Window* ScreenChangeLines(int lines) {
    if (!RootWindow || (lines != 25 && !ScreenSetLines(lines))) return nullptr;
    if (lines == 25) ScreenRestoreLines();
    ReleaseScreen(false);
    return StartScreen(true);
}

OutputMode ScreenOutputMode() { return gOptions.mode; }
const TermOptions& ScreenOptions() { return gOptions; }
const Cell* ScreenVirtual() { return gVirtual; }

// The windows in front of w are composed over it again before its
// rectangle is written, so that refreshing a window never paints over
// one that lies in front of it.
void WinRefresh(Window* w) {
    if (!w || !gVirtual) return;
    Rect r = RectOf(w);
    bool family = w->nextFamily && WinIsDescendant(w->nextFamily, w);
    if (family)
        CopyFamily(w, r);
    else
        Copy(w, r);
    CopyInFront(w, r);
    MouseHide();
    for (int row = r.top; row <= r.bottom; ++row)
        WriteRow(row, r.left, At(gVirtual, row, r.left), r.right - r.left + 1);
    MouseShow();
    if (!(w->flags & kWinKeepCursor)) PlaceCursor(w->top + w->curRow, w->left + w->curCol);
    DisplayFlush();
}

// Starts from blanks so that places no window covers any more are cleared. Returns 0 when there is
// no window or no screen.
int ScreenRedraw() {
    Window* list = WindowList();
    if (!list || !gVirtual) return 0;
    Cell blank = {' ', 0x07};
    for (size_t i = 0; i < size_t(ScreenRows) * ScreenCols; ++i) gVirtual[i] = blank;
    CopyOldestFirst(list);
    MouseHide();
    for (int r = 0; r < ScreenRows; ++r) WriteRow(r, 0, At(gVirtual, r, 0), ScreenCols);
    MouseShow();
    DisplayFlush();
    return 1;
}

int ScreenSetCursor(int row, int col) {
    if (row < 0 || col < 0 || row >= ScreenRows || col >= ScreenCols) return 0;
    PlaceCursor(row, col);
    DisplayFlush();
    return 1;
}

// Hides nest: after two of them gHide is -2, the first CursorShow only counts up to -1, and the
// second reaches 0 and sends the visible shape.
void CursorHide() {
    if (--gHide < 0) SetShape(gShapeStart, gShapeEnd);
}

void CursorShow() {
    if (++gHide >= 0) SetShape(gShapeStart, gShapeEnd);
}

// The depth goes on counting past the eight saved shapes, so that a ninth push and its pop still
// pair up; that pop changes no shape.
void CursorPush() {
    if (gStackDepth < kCursorStack) DisplayGetCursorShape(&gStack[gStackDepth][0], &gStack[gStackDepth][1]);
    ++gStackDepth;
}

void CursorPop() {
    if (gStackDepth == 0) return;
    --gStackDepth;
    if (gStackDepth < kCursorStack) SetShape(gStack[gStackDepth][0], gStack[gStackDepth][1]);
}

// The adapter here always has an EGA's cursor emulation, so the 14-line
// shapes of a plain monochrome adapter never apply.
void CursorBlock() { SetShape(0, 7); }
void CursorNormal() { SetShape(6, 7); }
int CursorHideCount() { return gHide; }

// Records the choice for the next ScreenInit; other line counts return 0 and change nothing.
int ScreenSetLines(int lines) {
    if (lines != 43 && lines != 50) return 0;
    gBiosRows = lines;
    gLinesRestored = false;
    return 1;
}

int ScreenFittingLines(int terminalRows) { return terminalRows >= 50 ? 50 : terminalRows >= 43 ? 43 : 25; }

void ScreenRestoreLines() {
    gBiosRows = 25;
    gLinesRestored = true;
}
