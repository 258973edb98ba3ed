// Scroll bars: a track of one cell's width with a thumb showing value out
// of total, between two arrow buttons.  The owner sets the line and page
// steps; a click on an arrow or the track moves the value by them, and the
// thumb can be dragged.
//
// With L the track's last cell index, the thumb stands at value × L /
// total, but never at 0 for a value above 0 nor at L for a value below
// the total; a value at or beyond the total puts it at L (and raises the
// total to the value).
#pragma once

#include <cstdint>

#include "screen/controls.h"

// Actions of ScrollBarMouse.
constexpr int kBarNone = 0;
constexpr int kBarLineUp = 1;    // first arrow
constexpr int kBarLineDown = 2;  // second arrow
constexpr int kBarPageUp = 3;
constexpr int kBarPageDown = 4;
constexpr int kBarStart = 5;     // the value reached 0
constexpr int kBarEnd = 6;       // the value reached the total
constexpr int kBarDragged = 7;

struct ScrollBar {
    uint32_t total, value;
    uint16_t lineStep, pageStep;
    uint16_t thumb;
    bool vertical;
    Window* win;       // the track
    Button arrows[2];  // none when the bar is shorter than three cells
    bool hasArrows;
};

// Vertical when left = right (rows top..bottom), else horizontal on row
// top (columns left..right); positions in the parent.
int ScrollBarCreate(int top, int left, int bottom, int fg, int bg, int right, ScrollBar* bar, Window* parent);
void ScrollBarDelete(ScrollBar* bar);
void ScrollBarSet(uint32_t value, ScrollBar* bar);
void ScrollBarSetTotal(uint32_t total, ScrollBar* bar);
void ScrollBarDraw(ScrollBar* bar);
// Whether the recorded pointer is on the bar or its arrows.
bool ScrollBarHit(const ScrollBar* bar);
int ScrollBarMouse(ScrollBar* bar);
int ScrollBarLastAction();
uint16_t ScrollBarThumbFor(uint32_t value, uint32_t total, int last);
