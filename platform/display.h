// The display: the stand-in for the PC's text video memory, its hardware
// cursor and the speaker, in front of one back end (the terminal, or a
// headless one for the tests).
//
// The screen manager writes cells into the video memory and asks for a
// flush; the back end then shows what changed.  Video memory holds exactly
// what the display is meant to show at all times: a back end that cannot
// show it for a while (a terminal too small) shows it again later without
// the screen manager doing anything.  In the raw-stream mode the video
// memory is not shown at all: the program writes its own escape sequences
// through DisplayRawWrite (the ansi output mode).
#pragma once

#include <cstddef>
#include <cstdint>

// One character cell: an IBM character code and a PC text attribute.
struct Cell {
    uint8_t ch;
    uint8_t attr;
    bool operator==(const Cell&) const = default;
};

constexpr uint8_t kCursorOff = 0x20;  // in the start scan line: cursor hidden

struct DisplayState {
    Cell* video;  // rows × cols, row after row
    int rows, cols;
    int cursorRow, cursorCol;
    uint8_t shapeStart, shapeEnd;  // scan lines; kCursorOff in start hides it
    bool rawStream;
};

// Mouse reporting asked of the back end.
enum class MouseReports { Off, Buttons, Motion };

struct DisplayBackend {
    const char* name;
    bool (*open)(const DisplayState& s);  // also opens the keyboard
    void (*close)();                      // gives the terminal back as it was
    void (*flush)(const DisplayState& s);
    void (*bell)();
    void (*rawWrite)(const char* bytes, size_t n);
    void (*mouseReports)(MouseReports r);
    bool (*probeMono)();                  // may run before open
    // The screen has a new size (the video memory is new); the back end
    // shows all of it again.
    void (*resize)(const DisplayState& s);
};

// The back end used from the next DisplayOpen on; nullptr: none (the
// screen opens on the terminal then, see ScreenInit), so DisplayOpen fails
// and DisplayProbeMono answers false.
void SetDisplayBackend(const DisplayBackend* b);
const DisplayBackend* CurrentDisplayBackend();

bool DisplayOpen(int rows, int cols, bool rawStream);
void DisplayClose();
// A new size for the open display: the video memory is made again (blank)
// and the back end told; the terminal stays the program's.  False when
// none is open or the size is no size.
bool DisplayResize(int rows, int cols);
bool DisplayIsOpen();
bool DisplayProbeMono();
const DisplayState& DisplayGetState();

// Cells outside the screen are dropped.
void DisplayWrite(int row, int col, const Cell* cells, int n);
void DisplaySetCursor(int row, int col);
void DisplaySetCursorShape(uint8_t start, uint8_t end);
void DisplayGetCursorShape(uint8_t* start, uint8_t* end);
void DisplayFlush();
void DisplayBell();
void DisplayRawWrite(const char* bytes, size_t n);
// In the raw-stream mode a back end that had to clear the terminal (a new
// size, a continue after a stop) cannot show the screen again by itself:
// it calls DisplayRawLost, which calls the hook the program set, to write
// the whole screen once more.
void DisplaySetRawLostHook(void (*hook)());
void DisplayRawLost();
void DisplayMouseReports(MouseReports r);
