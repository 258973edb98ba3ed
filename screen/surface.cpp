// The screen's size, root window, attribute map and bell (see surface.h).
#include "screen/surface.h"

#include "platform/display.h"

int16_t ScreenRows = 25;
int16_t ScreenCols = 80;
Window* RootWindow = nullptr;

namespace {

// Everything is shown through Unicode: the code page never changes.
uint16_t ScreenCodePage = 437;

AttrMap gMap = AttrMap::Color;

}  // namespace

bool ScreenUsesCodePage437() { return ScreenCodePage == 437; }

uint8_t MapAttrWith(AttrMap m, int fg, int bg) {
    switch (m) {
    case AttrMap::Color: return uint8_t(((bg & 7) << 4) | (fg & 0x8F));
    case AttrMap::BlackWhite: {
        int b = (bg & 7) ? 7 : 0;
        int f = ((fg & 7) && b != 7) ? 7 : 0;
        return uint8_t((fg & 0x88) | (b << 4) | f);
    }
    case AttrMap::Mono: {
        int f = fg & 7;
        if (f != 0 && f != 1) f = 7;
        int b = (bg & 7) ? 7 : 0;
        return uint8_t((fg & 0x88) | (b << 4) | (b == 7 ? 0 : f));
    }
    }
    return 0x07;
}

uint8_t MapAttr(int fg, int bg) { return MapAttrWith(gMap, fg, bg); }

void SetAttrMap(AttrMap m) { gMap = m; }

// The terminal's bell stands for the speaker's two tones; it does not hold
// the program up.
void ScreenBell() { DisplayBell(); }
