// The status window (see status.h).
#include "ui/status.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/tempo.h"
#include "edit/clipboard.h"
#include "files/filename.h"
#include "macros/macro.h"
#include "realtime/markers.h"
#include "realtime/transport.h"
#include "screen/controls.h"
#include "screen/event.h"
#include "screen/message.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "ui/mainwin.h"

namespace {

constexpr uint8_t kTriangleRight = 16;
// The mark takes column 49 and the name columns 50 to 65, so the count labels at column 66 stay
// untouched.
constexpr int kNameWidth = 16;  // to the column before the Free item

// Null until StatusSetGoto hands one over, so the Rewind command tests it before each call.
void (*gGoto)(uint32_t tick) = nullptr;

// The array goes to the create, delete, mouse and key calls with a literal count of 3; a fourth
// button needs all four changed.
Button gButtons[3] = {
    {"Play", 0, 0, 19, 1, nullptr, 0, 0, 0},
    {"Record", 0, 0, 27, 1, nullptr, 0, 0, 0},
    {"Rewind", 2, 0, 37, 1, nullptr, 0, 0, 0},
};

const ColorSet& Colors() { return gColorSets[kStatLine]; }

// Keeps a count within five digits: 123456 becomes 99999, where "%5u" alone would print six
// characters and run past the field.
uint32_t Capped(uint32_t n) { return n > kStatCountMax ? kStatCountMax : n; }

// A label in the highlighted colour, its triangle, then the value in the
// normal colour.
void Label(Window* w, int row, int col, const char* text) {
    // The cursor and the normal colour left behind here are what Value relies on, so a Value call
    // must follow its Label directly.
    WinSetColors(Colors().hot, Colors().bg, w);
    WinMoveCursor(w, row, col);
    WinPutRawString(w, text);
    WinPutRaw(w, kTriangleRight);
    WinSetColors(Colors().normal, Colors().bg, w);
}

void Value(Window* w, const char* text) { WinPutRawString(w, text); }

// For items without a label: sets the colour and place itself instead of taking them from Label.
void ValueAt(Window* w, int row, int col, const char* text) {
    WinSetColors(Colors().normal, Colors().bg, w);
    WinMoveCursor(w, row, col);
    WinPutRawString(w, text);
}

// Reversed when on, plain blanks when off.
void Mark(Window* w, int row, int col, const char* text, bool on) {
    // Swapping the two colours gives the reversed look; the normal pair is put back at the end for
    // the next item.
    if (on)
        WinSetColors(Colors().bg, Colors().normal, w);
    else
        WinSetColors(Colors().normal, Colors().bg, w);
    WinMoveCursor(w, row, col);
    if (on) {
        WinPutRawString(w, text);
    } else {
        // Blanks exactly the length of the text, so all texts used at one place must be equally
        // long, as "R" and "P" are.
        for (size_t i = 0; i < std::strlen(text); ++i) WinPutRaw(w, ' ');
    }
    WinSetColors(Colors().normal, Colors().bg, w);
}

uint32_t MainEventCount() {
    uint32_t n = 0;
    for (const Track& t : gSong.tracks) n += t.events.count;
    return n;
}

void DrawTempo(Window* w) {
    char ratio[16], text[32];
    // The remainder keeps the index within 0 to 2: a selector of 4 picks ratio 1.
    TempoRatioText(gSong.tempoRatios[gSong.tempoRatioSel % 3], ratio, sizeof ratio);
    uint16_t tempo = TempoAt(gTempoMap, gSong.now);
    // Tempo is held in hundredths: 9050 prints as " 90.50", the leading blank keeping the point in
    // place.
    std::snprintf(text, sizeof text, "%3d.%02d x%s", tempo / 100, tempo % 100, ratio);
    Label(w, 0, 1, "Tempo");
    Value(w, text);
}

void DrawMeter(Window* w) {
    char meter[16], text[16];
    // The denominator is held as a power of two: 3 gives 1 << 3, which is 8, as in "6/8".
    std::snprintf(meter, sizeof meter, "%d/%d", NumeratorAt(gMeterMap, gSong.now),
                  1 << DenominatorAt(gMeterMap, gSong.now));
    // Padding to six characters lets "4/4" wipe out a longer "12/16" drawn before it.
    std::snprintf(text, sizeof text, "%-6s", meter);
    Label(w, 1, 1, "Meter");
    Value(w, text);
}

void DrawKey(Window* w) {
    char text[3];
    // Copies two characters without looking for a terminator, so PitchName must supply at least
    // two for any key signature.
    std::memcpy(text, PitchName(gKeySignature), 2);
    text[2] = 0;
    Label(w, 2, 3, "Key");
    Value(w, text);
}

void DrawCount(Window* w, int row, const char* label, uint32_t n) {
    char text[16];
    // The labels are five characters each, so the triangle falls in column 71 and the
    // right-aligned digits in 72 to 76 on all three rows.
    std::snprintf(text, sizeof text, "%5u", unsigned(Capped(n)));
    Label(w, row, 66, label);
    Value(w, text);
}

void DrawShuttle(Window* w) {
    bool rewind = gSong.flags & kShuttleRewinds, restart = gSong.flags & kShuttleRestarts;
    char text[3];
    // One character stands for the rewind and restart flags together; the stop flag has the second
    // cell to itself. Blanks replace whatever is off, so an old mark is overwritten.
    text[0] = char(rewind && restart ? 29 : rewind ? 27 : restart ? 26 : ' ');
    text[1] = (gSong.flags & kShuttleStops) ? '|' : ' ';
    text[2] = 0;
    ValueAt(w, 1, 49, text);
}

void DrawPunch(Window* w) {
    const char text[3] = {char(gPunch.enabled ? 25 : ' '), char(gPunch.enabled ? 24 : ' '), 0};
    ValueAt(w, 1, 52, text);
}

// The changed mark, then the name as shown: upper case, at most the width
// of the field (a longer name loses its end), padded so that a shorter
// name clears a longer one.
void DrawName(Window* w) {
    // Two more than the name: one for the changed mark, one for the terminator.
    char text[kNameWidth + 2];
    const char* base = SongFileBaseName();
    bool named = *base != 0;
    if (!named) base = "<NoName>";
    text[0] = gSongModified ? '*' : ' ';
    int i = 0;
    for (; i < kNameWidth && base[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(base[i]);
        // Only ASCII letters of a real name are raised; bytes from 128 up pass unchanged, and
        // "<NoName>" keeps its mixed case.
        text[1 + i] = char(named && c < 128 ? std::toupper(c) : c);
    }
    for (; i < kNameWidth; ++i) text[1 + i] = ' ';
    text[1 + kNameWidth] = 0;
    ValueAt(w, 2, 49, text);
}

}  // namespace

void StatusCreate() {
    Window* w = StatusWindow();
    if (!w) Fatal(gMessages[kMsgNoMemory], "");
    // Drawing here never takes the cursor away from the view.
    w->flags = uint8_t((w->flags & ~kWinScroll) | kWinKeepCursor);
    WinSetColors(Colors().normal, Colors().bg, w);
    WinClear(w);
    if (!ButtonsCreate(3, Colors().hot, Colors().normal, gButtons, w))
        Fatal(gMessages[kMsgNoWindowMemory], gMessages[kMsgNoMemory]);
    StatusRedraw(StatusItems::All);
}

void StatusDelete() { ButtonsDelete(3, gButtons); }

// Leaves gStatusDirty alone, so a request already pending there is still drawn again by the next
// StatusPoll.
void StatusRedraw(StatusItems items) {
    Window* w = StatusWindow();
    if (!w) return;
    if (Has(items, StatusItems::Tempo)) DrawTempo(w);
    if (Has(items, StatusItems::Solo)) Mark(w, 0, 49, "SOLO", gSong.soloTrack >= 0);
    if (Has(items, StatusItems::Macro)) Mark(w, 1, 55, "MACRO", MacroRecording());
    if (Has(items, StatusItems::Meter)) DrawMeter(w);
    if (Has(items, StatusItems::Shuttle)) DrawShuttle(w);
    if (Has(items, StatusItems::Punch)) DrawPunch(w);
    if (Has(items, StatusItems::Key)) DrawKey(w);
    // Recording decides the letter, and with neither state on the cell is blanked.
    if (Has(items, StatusItems::Transport)) Mark(w, 2, 47, Recording() ? "R" : "P", Playing() || Recording());
    if (Has(items, StatusItems::Changed)) DrawName(w);
    if (Has(items, StatusItems::Counts)) {
        DrawCount(w, 0, " Main", MainEventCount());
        DrawCount(w, 1, "Scrap", ClipboardEventCount());
        DrawCount(w, 2, " Free", FreeEventRoom());
    }
    WinRefresh(w);
}

bool StatusKey(int key) {
    if (key == -1) {
        if (EventKind() != kEventLeftDown) return false;
        // A click on a button becomes that button's key and then runs through the same switch as a
        // typed one; 0 means no button was hit, and the event goes back to the caller.
        key = ButtonsMouse(3, gButtons);
        if (key == 0) return false;
        // Clicks counted meanwhile are not taken for later ones.
        for (int b = 0; b < 2; ++b) {
            MousePresses(b);
            MouseReleases(b);
        }
    } else {
        ButtonsKey(key, 3, gButtons);
    }
    // Must come before toupper, which is defined only for unsigned char values and EOF; extended
    // keys are left to the caller.
    if (key <= 0 || key > 255) return false;
    switch (std::toupper(key)) {
    case 'W':
        RewindCommand();
        // Runs after RewindCommand, so that it receives the Now which that command left.
        if (gGoto) gGoto(gSong.now);
        return true;
    case 'P':
        // A refused command rings the bell but still returns true: the key counts as used and is
        // not offered elsewhere.
        if (Recording() || !InterfacePresent())
            ScreenBell();
        else if (!PlayCommand())
            ScreenBell();
        return true;
    case 'R':
        if (Playing() || !InterfacePresent())
            ScreenBell();
        else if (!RecordCommand())
            ScreenBell();
        return true;
    default: return false;
    }
}

void StatusSetGoto(void (*gotoTime)(uint32_t tick)) { gGoto = gotoTime; }

void StatusPoll() {
    StatusItems items = gStatusDirty;
    if (items == StatusItems::None) return;
    // Cleared before drawing, so a request raised during the redraw is kept for the next pass.
    gStatusDirty = StatusItems::None;
    StatusRedraw(items);
}
