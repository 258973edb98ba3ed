// What windows need of the screen they lie on: its size in cells, its code
// page, the root window, the attribute map of the output and the bell.
//
// The screen (screen.h) sets these when it opens and composes the windows;
// the window library (window.h) and the mouse only read them, so they stand
// below the screen instead of including it.
#pragma once

#include <cstdint>

struct Window;

extern int16_t ScreenRows;
extern int16_t ScreenCols;
extern Window* RootWindow;

// Whether the characters shown are those of code page 437 (always here:
// everything goes out through Unicode); others get substitutes.
bool ScreenUsesCodePage437();

enum class AttrMap : uint8_t { Color, BlackWhite, Mono };

// A PC text attribute for a foreground and background colour, through the
// map the screen was opened with (SetAttrMap), or through the one given.
uint8_t MapAttr(int fg, int bg);
uint8_t MapAttrWith(AttrMap m, int fg, int bg);
// The map MapAttr uses (colour until the screen opens).
void SetAttrMap(AttrMap m);

void ScreenBell();
