// Windows (see window.h).
#include "screen/window.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/heapmem.h"
#include "core/report.h"
#include "screen/surface.h"

namespace {

// Head of the list of top-level windows, linked through nextTop and newest first. Sub-windows are
// reached only through their parent's nextFamily chain, so code that must visit every window has
// to follow both links.
Window* gList = nullptr;

// The shared buffer of the printf forms: longer than any row.
char gFormat[512];

constexpr const char* kModule = "screen";

// Both limits are inclusive, since lastRow and lastCol are the highest valid indexes. Callers test
// their int arguments here before narrowing them to uint8_t, so -1 or 256 is refused instead of
// wrapping to another cell.
bool InWindow(const Window* w, int row, int col) {
    return row >= 0 && col >= 0 && row <= w->lastRow && col <= w->lastCol;
}

Cell Blank(const Window* w) { return Cell{' ', w->attr}; }

void BlankRow(Window* w, int row) {
    Cell b = Blank(w);
    for (int c = 0; c <= w->lastCol; ++c) w->rows[row][c] = b;
}

// Line feed: column 0 of the next row, scrolling on the last row when the
// window scrolls.
void LineFeed(Window* w) {
    w->curCol = 0;
    if (w->curRow < w->lastRow) {
        ++w->curRow;
    } else if (w->flags & kWinScroll) {
        WinScroll(w, 1);
        // WinScroll moves the cursor up along with the text, so it has to be put back on the last
        // row, which is now blank.
        w->curRow = w->lastRow;
    }
}

// Copies rows from the top down, so each one is read before it is overwritten. The cursor rises
// with its text, but stops at row 0 once its own line has scrolled away.
void ScrollUpOnce(Window* w) {
    for (int r = 0; r < w->lastRow; ++r)
        std::memcpy(w->rows[r], w->rows[r + 1], size_t(w->lastCol + 1) * sizeof(Cell));
    BlankRow(w, w->lastRow);
    if (w->curRow > 0) --w->curRow;
}

void ScrollDownOnce(Window* w) {
    for (int r = w->lastRow; r > 0; --r)
        std::memcpy(w->rows[r], w->rows[r - 1], size_t(w->lastCol + 1) * sizeof(Cell));
    BlankRow(w, 0);
    if (w->curRow < w->lastRow) ++w->curRow;
}

// Writes the text already formatted in gFormat and returns its length, even if the window clipped
// it. A negative n, a formatting error, writes nothing. Output of 512 characters or more was cut
// by vsnprintf, so 511 is returned.
int Put(Window* w, int n) {
    if (n < 0) return 0;
    if (n >= int(sizeof gFormat)) n = int(sizeof gFormat) - 1;
    WinPutRawString(w, gFormat);
    return n;
}

}  // namespace

Window* WindowList() { return gList; }

bool WinIsDescendant(const Window* w, const Window* of) {
    for (const Window* p = w->parent; p; p = p->parent)
        if (p == of) return true;
    return false;
}
// Dropping the head is enough, as sub-windows hang from the top-level ones. No block is touched,
// so this works after the heap is gone; RootWindow is a separate pointer and keeps its value.
void ScreenForgetWindows() { gList = nullptr; }

// A zero size means up to the screen's edge: with 25 screen rows, rows 0 and top 5 give 20 rows.
// No cell is written here; WinClear fills them with blanks.
Window* WinCreate(int rows, int cols, int top, int left) {
    if (rows < 0 || cols < 0 || top < 0 || left < 0) return nullptr;
    if (rows == 0) rows = ScreenRows - top;
    if (cols == 0) cols = ScreenCols - left;
    if (rows < 1 || cols < 1 || top + rows > ScreenRows || left + cols > ScreenCols) return nullptr;
    // One block holds the header, then one pointer per row, then the cells row by row, so a single
    // freeFixed releases it all. With 2 rows of 3 columns, rows[1] points at cell 3.
    size_t bytes = sizeof(Window) + size_t(rows) * sizeof(Cell*) + size_t(rows) * cols * sizeof(Cell);
    auto* w = static_cast<Window*>(allocFixed(uint32_t(bytes)));
    if (!w) return nullptr;
    w->rows = reinterpret_cast<Cell**>(w + 1);
    Cell* cells = reinterpret_cast<Cell*>(w->rows + rows);
    for (int r = 0; r < rows; ++r) w->rows[r] = cells + size_t(r) * cols;
    w->parent = nullptr;
    w->nextFamily = nullptr;
    w->curRow = w->curCol = 0;
    w->lastRow = uint8_t(rows - 1);
    w->lastCol = uint8_t(cols - 1);
    w->top = uint8_t(top);
    w->left = uint8_t(left);
    w->fg = 7;
    w->bg = 0;
    w->attr = MapAttr(7, 0);
    w->flags = kWinScroll;
    w->nextTop = gList;
    gList = w;
    return w;
}

// The position is relative to the parent, but WinCreate checks the fit against the screen, not the
// parent. Colours are inherited; the flags are those WinCreate sets.
Window* WinCreateSub(int rows, int cols, int top, int left, Window* parent) {
    if (!parent) return nullptr;
    Window* w = WinCreate(rows, cols, parent->top + top, parent->left + left);
    if (!w) return nullptr;
    // WinCreate has just put w at the head, so restoring the head takes it off again without a
    // search.
    gList = w->nextTop;
    w->nextTop = nullptr;
    w->parent = parent;
    w->nextFamily = parent->nextFamily;
    parent->nextFamily = w;
    w->attr = parent->attr;
    w->fg = parent->fg;
    w->bg = parent->bg;
    return w;
}

// Returns 0 and frees nothing for null, the root window, a window that still has sub-windows, or
// one not found on its list or chain. Sub-windows are inserted directly after their parent, so
// looking at the next family member alone shows whether any exist.
int WinDelete(Window* w) {
    if (!w || w == RootWindow) return 0;
    // A window's sub-windows go first: their owners still point at them.
    if (w->nextFamily && w->nextFamily->parent == w) {
        InternalError("Window deleted before its sub-windows", kModule, __LINE__);
        return 0;
    }
    if (w->parent) {
        Window* p = w->parent;
        while (p->nextFamily && p->nextFamily != w) p = p->nextFamily;
        if (p->nextFamily != w) return 0;
        p->nextFamily = w->nextFamily;
    } else {
        Window** link = &gList;
        while (*link && *link != w) link = &(*link)->nextTop;
        if (!*link) return 0;
        *link = w->nextTop;
    }
    freeFixed(w);
    return 1;
}

int WinToFront(Window* w) {
    if (!w || w->parent) return 0;
    Window** link = &gList;
    while (*link && *link != w) link = &(*link)->nextTop;
    if (!*link) return 0;
    *link = w->nextTop;
    // Only the top-level link changes; the window's sub-windows stay on its family chain and need
    // no relinking.
    w->nextTop = gList;
    gList = w;
    return 1;
}

int WinMoveCursor(Window* w, int row, int col) {
    if (!InWindow(w, row, col)) return 0;
    w->curRow = uint8_t(row);
    w->curCol = uint8_t(col);
    return 1;
}

// Raw output stops at the last column: the cursor stays there, so a
// string is clipped and a further single character overwrites that cell.
void WinPutRaw(Window* w, uint8_t ch) {
    w->rows[w->curRow][w->curCol] = Cell{ch, w->attr};
    if (w->curCol < w->lastCol) ++w->curCol;
}

void WinPutRawString(Window* w, const char* s) {
    for (; *s; ++s) {
        int c = w->curCol;
        w->rows[w->curRow][c] = Cell{uint8_t(*s), w->attr};
        // Stops after filling the last column, leaving the cursor on it; the rest of the string is
        // dropped.
        if (c == w->lastCol) break;
        w->curCol = uint8_t(c + 1);
    }
}

// Unlike the raw forms, this acts on control codes and wraps. The wrap comes as soon as the last
// column is filled, so a newline after a full row moves down a second time.
void WinPutString(Window* w, const char* s) {
    for (; *s; ++s) {
        uint8_t ch = uint8_t(*s);
        switch (ch) {
        case 0x07: ScreenBell(); break;
        case 0x08:
            if (w->curCol > 0) --w->curCol;
            break;
        case 0x09: {
            // Tab stops lie every 8 columns: column 3 goes to 8, and 8 to 16. In an 80-column
            // window a tab from column 72 would reach 80, so it becomes a line feed.
            int next = (w->curCol / 8 + 1) * 8;
            if (next > w->lastCol)
                LineFeed(w);
            else
                w->curCol = uint8_t(next);
            break;
        }
        case 0x0A: LineFeed(w); break;
        case 0x0B: WinScroll(w, 1); break;
        case 0x0C: break;
        case 0x0D: w->curCol = 0; break;
        default:
            w->rows[w->curRow][w->curCol] = Cell{ch, w->attr};
            if (w->curCol < w->lastCol)
                ++w->curCol;
            else
                LineFeed(w);
            break;
        }
    }
}

void WinPutChar(Window* w, uint8_t ch) {
    char s[2] = {char(ch), 0};
    if (ch) WinPutString(w, s);
}

// The text goes out raw through Put: control codes in it are stored as characters, and a line too
// long for the row is clipped, not wrapped.
int WinPrintf(Window* w, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(gFormat, sizeof gFormat, format, ap);
    va_end(ap);
    return Put(w, n);
}

int WinPrintfAt(Window* w, int row, int col, const char* format, ...) {
    // The position is checked before formatting, so a refused call writes nothing and leaves the
    // cursor where it was.
    if (!WinMoveCursor(w, row, col)) return 0;
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(gFormat, sizeof gFormat, format, ap);
    va_end(ap);
    return Put(w, n);
}

int ScreenPrintf(const char* format, ...) {
    if (!RootWindow) return 0;
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(gFormat, sizeof gFormat, format, ap);
    va_end(ap);
    return Put(RootWindow, n);
}

int ScreenPrintfAt(int row, int col, const char* format, ...) {
    if (!RootWindow || !WinMoveCursor(RootWindow, row, col)) return 0;
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(gFormat, sizeof gFormat, format, ap);
    va_end(ap);
    return Put(RootWindow, n);
}

void WinClear(Window* w) {
    for (int r = 0; r <= w->lastRow; ++r) BlankRow(w, r);
    w->curRow = w->curCol = 0;
}

void WinClearToEol(Window* w) {
    Cell b = Blank(w);
    for (int c = w->curCol; c <= w->lastCol; ++c) w->rows[w->curRow][c] = b;
}

// Copies from the bottom up so that no row is overwritten before it is read. The last row is lost
// and the cursor does not move.
void WinInsertLine(Window* w) {
    for (int r = w->lastRow; r > w->curRow; --r)
        std::memcpy(w->rows[r], w->rows[r - 1], size_t(w->lastCol + 1) * sizeof(Cell));
    BlankRow(w, w->curRow);
}

void WinDeleteLine(Window* w) {
    for (int r = w->curRow; r < w->lastRow; ++r)
        std::memcpy(w->rows[r], w->rows[r + 1], size_t(w->lastCol + 1) * sizeof(Cell));
    BlankRow(w, w->lastRow);
}

void WinInsertChar(Window* w, uint8_t ch) {
    Cell* row = w->rows[w->curRow];
    for (int c = w->lastCol; c > w->curCol; --c) row[c] = row[c - 1];
    row[w->curCol] = Cell{ch, w->attr};
}

void WinDeleteChar(Window* w) {
    Cell* row = w->rows[w->curRow];
    for (int c = w->curCol; c < w->lastCol; ++c) row[c] = row[c + 1];
    row[w->lastCol] = Blank(w);
}

// Positive n scrolls the text up, negative n down, and 0 does nothing, since at most one of the
// loops runs.
void WinScroll(Window* w, int n) {
    for (int i = 0; i < n; ++i) ScrollUpOnce(w);
    for (int i = 0; i > n; --i) ScrollDownOnce(w);
}

// Affects only cells written later. The colours are kept as given beside the mapped attribute, so
// WinSwapColors exchanges the real colours and swapping twice restores them.
uint8_t WinSetColors(int fg, int bg, Window* w) {
    w->fg = uint8_t(fg);
    w->bg = uint8_t(bg);
    w->attr = MapAttr(fg, bg);
    return w->attr;
}

void WinSwapColors(Window* w) { WinSetColors(w->bg, w->fg, w); }

int WinFillAttr(Window* w, int row1, int col1, int row2, int col2, int fg, int bg) {
    if (!InWindow(w, row1, col1) || !InWindow(w, row2, col2) || row1 > row2 || col1 > col2) return 0;
    uint8_t a = MapAttr(fg, bg);
    for (int r = row1; r <= row2; ++r)
        for (int c = col1; c <= col2; ++c) w->rows[r][c].attr = a;
    return 1;
}

int WinFillAttr(Window* w, int row1, int col1, int row2, int col2) {
    return WinFillAttr(w, row1, col1, row2, col2, w->fg, w->bg);
}

// The arguments are both rows and then both columns, unlike WinFillAttr, which takes two row and
// column pairs.
int WinBox(Window* w, int row1, int row2, int col1, int col2, char style, uint8_t hchar) {
    if (!InWindow(w, row1, col1) || !InWindow(w, row2, col2)) return 0;
    uint8_t h, v, tl, tr, bl, br;
    bool corners = true;
    if (style == 'D' || style == 'd') {
        h = 205, v = 186, tl = 201, tr = 187, bl = 200, br = 188;
    } else if (style == 'S' || style == 's') {
        h = 196, v = 179, tl = 218, tr = 191, bl = 192, br = 217;
    } else {
        h = hchar, v = uint8_t(style), tl = tr = bl = br = 0;
        corners = false;
    }
    uint8_t a = w->attr;
    for (int c = col1; c <= col2; ++c) {
        w->rows[row1][c] = Cell{h, a};
        w->rows[row2][c] = Cell{h, a};
    }
    for (int r = row1; r < row2; ++r) {
        w->rows[r][col1] = Cell{v, a};
        w->rows[r][col2] = Cell{v, a};
    }
    // Corners come last because the horizontal and vertical runs have both written to these cells.
    if (corners) {
        w->rows[row1][col1] = Cell{tl, a};
        w->rows[row1][col2] = Cell{tr, a};
        w->rows[row2][col1] = Cell{bl, a};
        w->rows[row2][col2] = Cell{br, a};
    }
    return 1;
}

// Draws just outside the child, in the parent's coordinates. With parent top 2, child top 5 and
// child lastRow 3, the child covers rows 3 to 6 and the box runs from 2 to 7. A child touching the
// parent's edge gives row or column -1, which WinBox refuses.
int WinBoxAround(Window* parent, const Window* child, char style, uint8_t hchar) {
    int row1 = child->top - parent->top - 1, col1 = child->left - parent->left - 1;
    return WinBox(parent, row1, row1 + child->lastRow + 2, col1, col1 + child->lastCol + 2, style, hchar);
}

int WinBox(Window* w, char style, uint8_t hchar) { return WinBox(w, 0, w->lastRow, 0, w->lastCol, style, hchar); }

namespace {

// The sides a single-line character reaches, and the character for a set
// of sides (0: none is drawn with single lines).
constexpr uint8_t kUp = 1, kDown = 2, kLeft = 4, kRight = 8;
// The index is the sum of the side bits: 10 is down plus right, the top-left corner 218.
constexpr uint8_t kLineChar[16] = {0,   0,   0,   179, 0,   217, 191, 180,
                                   0,   192, 218, 195, 196, 193, 194, 197};

uint8_t SidesOf(uint8_t ch) {
    for (uint8_t s = 0; s < 16; ++s)
        if (kLineChar[s] && kLineChar[s] == ch) return s;
    return 0;
}

// Adds sides to those already in the cell. A horizontal 196 has sides 12; joined with up and down,
// 3, it gives 15, the cross 197. Any other character counts as having no sides and is replaced.
void JoinLine(Window* w, int row, int col, uint8_t sides) {
    Cell& cell = w->rows[row][col];
    cell = Cell{kLineChar[SidesOf(cell.ch) | sides], w->attr};
}

}  // namespace

int WinBoxJoined(Window* w, int row1, int row2, int col1, int col2) {
    // Requiring two distinct rows and columns gives every cell at least two sides, so JoinLine
    // never picks a 0 entry from the table.
    if (!InWindow(w, row1, col1) || !InWindow(w, row2, col2) || row1 >= row2 || col1 >= col2) return 0;
    for (int c = col1; c <= col2; ++c) {
        uint8_t across = uint8_t((c > col1 ? kLeft : 0) | (c < col2 ? kRight : 0));
        JoinLine(w, row1, c, uint8_t(across | (c == col1 || c == col2 ? kDown : 0)));
        JoinLine(w, row2, c, uint8_t(across | (c == col1 || c == col2 ? kUp : 0)));
    }
    for (int r = row1 + 1; r < row2; ++r) {
        JoinLine(w, r, col1, kUp | kDown);
        JoinLine(w, r, col2, kUp | kDown);
    }
    return 1;
}

// Moves w and its descendants by the same distance. Descendants follow w without a gap in the
// family chain, so the walk can stop at the first window that is not one.
int WinPlace(Window* w, int top, int left) {
    int dr = top - w->top, dc = left - w->left;
    // Every window of the family must stay on the screen.
    for (Window* f = w; f && (f == w || WinIsDescendant(f, w)); f = f->nextFamily) {
        int t = f->top + dr, l = f->left + dc;
        if (t < 0 || l < 0 || t + f->lastRow >= ScreenRows || l + f->lastCol >= ScreenCols) return 0;
    }
    // Runs only once every member has passed the check, so a refused move leaves the whole family
    // in place.
    for (Window* f = w; f && (f == w || WinIsDescendant(f, w)); f = f->nextFamily) {
        f->top = uint8_t(f->top + dr);
        f->left = uint8_t(f->left + dc);
    }
    return 1;
}
