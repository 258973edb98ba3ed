// The headless display (see headless.h).
#include "platform/headless.h"

#include <vector>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/mousedrv.h"

namespace {

// Acts as a display back end that copies the video memory into its own cell array at each flush,
// where the Headless functions read it. Bells, flushes and raw bytes are gathered beside it and
// start afresh at each open. Typed bytes go to the keyboard decoder, which is opened without a
// file descriptor.
std::string gTerm = "xterm-256color";
bool gMono = false;
std::vector<Cell> gShown;
int gRows = 0, gCols = 0;
int gBells = 0, gFlushes = 0;
int gCurRow = 0, gCurCol = 0;
bool gCurVisible = false;
MouseReports gMouse = MouseReports::Off;
std::string gRaw;

bool Open(const DisplayState& s) {
    if (!KeyboardOpen(-1, gTerm.c_str(), true)) return false;
    gRows = s.rows;
    gCols = s.cols;
    gShown.assign(size_t(gRows) * gCols, Cell{' ', 0x07});
    gBells = gFlushes = 0;
    gRaw.clear();
    gMouse = MouseReports::Off;
    MouseDrvSetScreen(gRows, gCols);
    return true;
}

void Close() { KeyboardClose(); }

void Flush(const DisplayState& s) {
    ++gFlushes;
    // The flush is counted even in raw-stream mode, but the cells and the cursor stay as they
    // were, since that output goes through RawWrite.
    if (s.rawStream) return;
    // The copy uses the size kept by Open and Resize, which must match the video memory.
    gShown.assign(s.video, s.video + size_t(gRows) * gCols);
    gCurRow = s.cursorRow;
    gCurCol = s.cursorCol;
    gCurVisible = !(s.shapeStart & kCursorOff);
}

void Bell() { ++gBells; }
void RawWrite(const char* bytes, size_t n) { gRaw.append(bytes, n); }
void SetMouseReports(MouseReports r) { gMouse = r; }
bool ProbeMono() { return gMono; }

void Resize(const DisplayState& s) {
    gRows = s.rows;
    gCols = s.cols;
    gShown.assign(size_t(gRows) * gCols, Cell{' ', 0x07});
    MouseDrvSetScreen(gRows, gCols);
}

const DisplayBackend kHeadless = {"headless", Open,      Close,          Flush, Bell,
                                  RawWrite,   SetMouseReports, ProbeMono, Resize};

}  // namespace

const DisplayBackend* HeadlessDisplay() { return &kHeadless; }
void HeadlessSetTerm(const char* term) { gTerm = term; }
void HeadlessSetMono(bool mono) { gMono = mono; }
void HeadlessType(const std::string& bytes) { KeyboardFeed(bytes.data(), bytes.size()); }

Cell HeadlessCell(int row, int col) {
    // Before the first open the size is 0 by 0, so any position gives this zero cell.
    if (row < 0 || row >= gRows || col < 0 || col >= gCols) return Cell{0, 0};
    return gShown[size_t(row) * gCols + col];
}

std::string HeadlessRowText(int row) {
    std::string s;
    for (int c = 0; c < gCols; ++c) {
        char u[4];
        // The encoder fills u while the arguments are evaluated, before append reads it.
        s.append(u, Utf8Encode(Cp437ToUnicode(HeadlessCell(row, c).ch), u));
    }
    return s;
}

std::string HeadlessRowCodes(int row) {
    std::string s;
    // One byte per cell, so an index into the result is the column, unlike in HeadlessRowText.
    for (int c = 0; c < gCols; ++c) s += char(HeadlessCell(row, c).ch);
    return s;
}

int HeadlessBells() { return gBells; }
int HeadlessFlushes() { return gFlushes; }

void HeadlessCursor(int* row, int* col, bool* visible) {
    *row = gCurRow;
    *col = gCurCol;
    *visible = gCurVisible;
}

MouseReports HeadlessMouseReports() { return gMouse; }
const std::string& HeadlessRaw() { return gRaw; }
void HeadlessClearRaw() { gRaw.clear(); }
