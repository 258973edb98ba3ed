// The display front (see display.h).
#include "platform/display.h"

#include <cstring>

namespace {

// Owns the cell buffer and cursor state and passes them to one back end. Writes and cursor changes
// only alter this state; the back end gets it at the next flush. The chosen back end is kept apart
// from the open one, so a new choice leaves an open display alone until the next DisplayOpen.
const DisplayBackend* gChosen = nullptr;
const DisplayBackend* gOpen = nullptr;
DisplayState gState = {};

}  // namespace

void SetDisplayBackend(const DisplayBackend* b) { gChosen = b; }
const DisplayBackend* CurrentDisplayBackend() { return gOpen ? gOpen : gChosen; }

bool DisplayOpen(int rows, int cols, bool rawStream) {
    // This runs before the size check, so a call with a bad size also closes a display that was
    // open.
    if (gOpen) DisplayClose();
    if (rows < 1 || cols < 1) return false;
    gState.video = new Cell[size_t(rows) * cols];
    for (int i = 0; i < rows * cols; ++i) gState.video[i] = Cell{' ', 0x07};
    gState.rows = rows;
    gState.cols = cols;
    gState.cursorRow = gState.cursorCol = 0;
    gState.shapeStart = 6;
    gState.shapeEnd = 7;
    gState.rawStream = rawStream;
    const DisplayBackend* b = gChosen;
    if (!b || !b->open(gState)) {
        delete[] gState.video;
        gState = {};
        return false;
    }
    // Set only after the back end has opened, so flushes and raw writes made during its open do
    // nothing.
    gOpen = b;
    return true;
}

void DisplayClose() {
    if (!gOpen) return;
    // The back end closes while the video memory still exists; the buffer is freed afterwards.
    gOpen->close();
    gOpen = nullptr;
    delete[] gState.video;
    gState = {};
}

bool DisplayResize(int rows, int cols) {
    if (!gOpen || rows < 1 || cols < 1) return false;
    delete[] gState.video;
    gState.video = new Cell[size_t(rows) * cols];
    for (int i = 0; i < rows * cols; ++i) gState.video[i] = Cell{' ', 0x07};
    gState.rows = rows;
    gState.cols = cols;
    gState.cursorRow = gState.cursorCol = 0;
    gOpen->resize(gState);
    return true;
}

namespace {
void (*gRawLost)() = nullptr;
}  // namespace

void DisplaySetRawLostHook(void (*hook)()) { gRawLost = hook; }
void DisplayRawLost() {
    if (gOpen && gState.rawStream && gRawLost) gRawLost();
}

bool DisplayIsOpen() { return gOpen != nullptr; }
bool DisplayProbeMono() { return gChosen && gChosen->probeMono(); }
const DisplayState& DisplayGetState() { return gState; }

void DisplayWrite(int row, int col, const Cell* cells, int n) {
    if (!gOpen || row < 0 || row >= gState.rows) return;
    // Cells left of the screen are skipped in the source too: col -2 with n 5 becomes 3 cells from
    // cells + 2 at column 0.
    if (col < 0) {
        cells -= col;
        n += col;
        col = 0;
    }
    // With 80 columns, col 78 and n 5 leave 2 cells; a col past the edge makes n zero or negative.
    if (col + n > gState.cols) n = gState.cols - col;
    if (n <= 0) return;
    std::memcpy(gState.video + size_t(row) * gState.cols + col, cells, size_t(n) * sizeof(Cell));
}

void DisplaySetCursor(int row, int col) {
    gState.cursorRow = row;
    gState.cursorCol = col;
}

void DisplaySetCursorShape(uint8_t start, uint8_t end) {
    gState.shapeStart = start;
    gState.shapeEnd = end;
}

void DisplayGetCursorShape(uint8_t* start, uint8_t* end) {
    *start = gState.shapeStart;
    *end = gState.shapeEnd;
}

void DisplayFlush() {
    if (gOpen) gOpen->flush(gState);
}

void DisplayBell() {
    if (gOpen) gOpen->bell();
}

void DisplayRawWrite(const char* bytes, size_t n) {
    if (gOpen) gOpen->rawWrite(bytes, n);
}

void DisplayMouseReports(MouseReports r) {
    if (gOpen) gOpen->mouseReports(r);
}
