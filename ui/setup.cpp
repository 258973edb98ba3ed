// The configuration setup (see setup.h).  Every screen draws on one window
// over the whole screen, white on black, and reads keys one at a time.
#include "ui/setup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/exits.h"
#include "core/inifile.h"
#include "core/report.h"
#include "platform/safefile.h"
#include "realtime/drvload.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/lineedit.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace {

// Indexed by colour set number, in the same order as gConfig.colors and gColorSets, so a
// reordering here would put the wrong name over a set.
const char* const kSetNames[kConfigColorSets] = {"Pull-down menus", "Dialog boxes",  "Views windows",
                                                 "Position window", "Border frame",  "Status window",
                                                 "Error message",   "Help window"};
// Indexed by colour value. Backgrounds use only the first eight names.
const char* const kColorNames[16] = {"Black",     "Blue",        "Green",      "Cyan",
                                     "Red",       "Magenta",     "Brown",      "Light Grey",
                                     "Dark Grey", "Light Blue",  "Light Green", "Light Cyan",
                                     "Light Red", "Light Magenta", "Yellow",   "White"};

// Raised by DriverScreen when a parameter really changes and lowered by Save only after the driver
// image has been written.
bool gDriverChanged = false;

// The event mask is narrowed to keys for the wait only; the pop gives the caller's mask back, so
// every push here needs its pop.
int ReadKey() {
    EventMaskPush();
    EventMaskSet(kEventKey);
    int k = EventWait();
    EventMaskPop();
    return k;
}

// Null when the window can't be created. The caller owns the result and deletes it.
Window* FullScreen() {
    Window* w = WinCreate(0, 0, 0, 0);
    if (!w) return nullptr;
    w->flags &= uint8_t(~kWinScroll);
    WinSetColors(15, 0, w);
    WinClear(w);
    return w;
}

// The colours are set on each call because DrawColors switches them for the selected line. The
// text goes through "%s", so a percent sign in it is printed as it stands.
void Line(Window* w, int row, int col, const char* text) {
    WinSetColors(15, 0, w);
    WinPrintfAt(w, row, col, "%s", text);
}

// ---- screen colours ----

// The next value of a colour field: foregrounds go round 0..15,
// backgrounds 0..7.
int StepColor(int value, int step, int field) {
    // Field 2 is the background. The second modulo is needed because % keeps the sign in C++:
    // background 0 stepped by -1 gives -1, then 7, while foreground 15 stepped by +1 gives 0.
    int n = field == 2 ? 8 : 16;
    return ((value + step) % n + n) % n;
}

void ApplySet(int set) {
    gColorSets[set] = ColorSet{gConfig.colors[set][0], gConfig.colors[set][1], gConfig.colors[set][2]};
}

void DrawColors(Window* w, Window* sample, int set, int line) {
    static const char* const kLabels[4] = {"       DISPLAY SECTION:", "Highlighted Foreground:",
                                           "     Normal Foreground:", "            Background:"};
    const uint8_t* c = gConfig.colors[set];
    for (int i = 0; i < 4; ++i) {
        Line(w, 6 + i, 1, kLabels[i]);
        // The mask keeps the index inside the sixteen names whatever value the configuration
        // holds.
        const char* value = i == 0 ? kSetNames[set] : kColorNames[c[i - 1] & 15];
        if (i == line)
            WinSetColors(0, 7, w);
        else
            WinSetColors(15, 0, w);
        WinPrintfAt(w, 6 + i, 25, "%s", value);
        WinSetColors(15, 0, w);
        // Wipes what a longer name left behind, as when "Light Magenta" gives way to "Red". It
        // runs after the return to white on black, so the selection bar ends with the value.
        WinClearToEol(w);
    }
    WinSetColors(c[1], c[2], sample);
    WinClear(sample);
    WinPrintfAt(sample, 0, 2, "%s", kSetNames[set]);
    WinSetColors(c[0], c[2], sample);
    WinPrintfAt(sample, 2, 5, "%s", "Highlighted");
    // A foreground used as a background is cut to 0..7, so 14 (Yellow) appears here as 6 (Brown).
    WinSetColors(c[2], c[0] & 7, sample);
    WinPrintfAt(sample, 2, 20, "%s", " (Reverse highlighted) ");
    WinSetColors(c[1], c[2], sample);
    WinPrintfAt(sample, 4, 5, "%s", "Normal");
    WinSetColors(c[2], c[1] & 7, sample);
    WinPrintfAt(sample, 4, 20, "%s", " (Reverse normal) ");
    ScreenRedraw();
}

void ColorScreen(Window* w) {
    WinClear(w);
    Line(w, 1, 1, "<< SCREEN COLORS >>");
    Line(w, 2, 1, "Use <Up> and <Down> cursor keys to move between lines.");
    Line(w, 3, 1, "Use <+> and <-> to cycle through choices on a line.");
    Line(w, 4, 1, "Press <Return> when done to return to the Main Menu.");
    // Eight rows from row 15, clear of the four value lines on rows 6 to 9.
    Window* sample = WinCreate(8, 60, 15, 10);
    if (!sample) return;
    sample->flags &= uint8_t(~kWinScroll);
    int set = 0, line = 0;
    for (;;) {
        DrawColors(w, sample, set, line);
        int key = ReadKey();
        int step = key == '+' || key == kKeyGreyPlus ? 1 : key == '-' || key == kKeyGreyMinus ? -1 : 0;
        // Both keys just leave: each step has already changed gConfig, so Esc doesn't undo
        // anything.
        if (key == kKeyEnter || key == kKeyEsc) break;
        if (key == kKeyUp || key == kKeyDown) {
            line = (line + (key == kKeyDown ? 1 : 3)) % 4;
        } else if (step && line == 0) {
            set = (set + step + kConfigColorSets) % kConfigColorSets;
        } else if (step) {
            uint8_t& v = gConfig.colors[set][line - 1];
            v = uint8_t(StepColor(v, step, line - 1));
            ApplySet(set);
        } else {
            ScreenBell();
        }
    }
    WinDelete(sample);
}

// ---- default directory ----

void DirectoryScreen(Window* w) {
    WinClear(w);
    Line(w, 1, 1, "<< DEFAULT DRIVE/DIRECTORY >>");
    Line(w, 3, 1, "This is where Wrenfold looks for work files when it");
    Line(w, 4, 1, "first starts up.  Example: 'B:\\' for drive B:.");
    Line(w, 5, 1, "Leave blank to have Wrenfold use default drive/directory");
    char text[kWorkFilesMax + 1];
    std::snprintf(text, sizeof text, "%s", gConfig.workFiles);
    static const int kExit[] = {kKeyEnter, 0};
    // Esc returns 0 and leaves the stored directory untouched.
    if (LineEdit(w, text, 8, 2, 0, kWorkFilesMax, false, kExit, kClassAny, false, nullptr) == 0) return;
    // Leading and trailing blanks are not part of a folder's name here.
    char* p = text;
    while (*p == ' ') ++p;
    size_t n = std::strlen(p);
    while (n > 0 && p[n - 1] == ' ') p[--n] = 0;
    // The n + 1 takes the terminating zero along. With two blanks on each side of "B:\", p skips
    // two, n drops from 5 to 3 and four bytes are copied; a text of blanks only stores an empty
    // name.
    std::memmove(gConfig.workFiles, p, n + 1);
}

// ---- MIDI interface ----

constexpr int kMaxParams = 16;

// Left-aligned and padded to four characters, so a shorter value covers a longer one: 9 drawn over
// 10 leaves no stray digit.
void ParamText(int i, uint16_t v, char* out, int size) {
    std::snprintf(out, size_t(size), DriverParamIsHex(i) ? "%-*x" : "%-*d", 4, int(v));
}

// The value typed, or -1 when it is no number of the entry's kind.
long ParseParam(int i, const char* text) {
    char* end = nullptr;
    long v = std::strtol(text, &end, DriverParamIsHex(i) ? 16 : 10);
    while (end && *end == ' ') ++end;
    // Rejects an empty field, trailing characters other than blanks, and values that don't fit 16
    // bits. For a hex entry "1f  " gives 31, since the padding from ParamText was skipped above.
    if (end == text || (end && *end) || v < 0 || v > 0xFFFF) return -1;
    return v;
}

void DriverScreen(Window* w) {
    WinClear(w);
    Line(w, 1, 1, "<< MIDI INTERFACE SETUP >>");
    Line(w, 2, 1, "Use <Up> and <Down> cursor keys to move between lines.");
    Line(w, 3, 1, "Press <Return> when done to return to the Main Menu.");
    WinSetColors(15, 0, w);
    WinPrintfAt(w, 5, 1, "Interface type is:  %s", DriverInterfaceName());
    int count = DriverParamCount();
    if (count > kMaxParams) count = kMaxParams;
    if (count <= 0) {
        Line(w, 7, 1, "There is nothing to set up for this type of interface.");
        Line(w, 9, 1, "Press any key to continue... ");
        ScreenRedraw();
        ReadKey();
        return;
    }
    // Edits go into this copy and reach the driver only after Enter.
    uint16_t values[kMaxParams];
    for (int i = 0; i < count; ++i) {
        values[i] = DriverParamGet(i);
        char text[16];
        ParamText(i, values[i], text, sizeof text);
        Line(w, 7 + i, 1, DriverParamLabel(i));
        Line(w, 7 + i, 51, text);
    }
    static const int kExit[] = {kKeyEnter, kKeyTab, kKeyShiftTab, kKeyUp, kKeyDown, '+', '-', kKeyGreyPlus,
                                kKeyGreyMinus, 0};
    int at = 0;
    for (;;) {
        char text[16];
        ParamText(at, values[at], text, sizeof text);
        // Plus and minus are exit keys, so they come back here as commands instead of being typed
        // into the field.
        int key = LineEdit(w, text, 7 + at, 51, 0, 4, false, kExit, DriverParamIsHex(at) ? kClassHex : kClassDecimal,
                           true, nullptr);
        if (key == 0) return;  // Esc: nothing is stored
        long v = ParseParam(at, text);
        if (key == '+' || key == kKeyGreyPlus || key == '-' || key == kKeyGreyMinus) {
            int step = key == '+' || key == kKeyGreyPlus ? 1 : -1;
            // Steps from the number typed, or from the last accepted value if the text doesn't
            // parse. A step past 0xFFFF falls back to that accepted value.
            v = (v < 0 ? values[at] : v) + step;
            if (v < 0 || v > 0xFFFF) v = values[at];
        }
        if (v <= 0) {
            // 0 (or no number) is no parameter value: the field stays open.
            ScreenBell();
            // The next turn refills the field from values[at], so a 1 stepped down to 0 beeps and
            // shows 1 again. Enter can't leave the screen on a rejected value either.
            continue;
        }
        values[at] = uint16_t(v);
        ParamText(at, values[at], text, sizeof text);
        Line(w, 7 + at, 51, text);
        if (key == kKeyTab || key == kKeyDown) at = (at + 1) % count;
        if (key == kKeyShiftTab || key == kKeyUp) at = (at + count - 1) % count;
        if (key == kKeyEnter) break;
    }
    // Only entries that differ are set, so Enter without an edit doesn't cause a driver write.
    for (int i = 0; i < count; ++i)
        if (values[i] != DriverParamGet(i)) {
            DriverParamSet(i, values[i]);
            gDriverChanged = true;
        }
}

// ---- save ----

void ShowFailure(Window* w, const char* what, const char* why) {
    // Overwrites the menu; RunSetup draws it again on its next turn.
    WinSetColors(15, 0, w);
    WinClear(w);
    ScreenBell();
    WinPrintfAt(w, 0, 0, "%s%s", what, why);
    WinPrintfAt(w, 1, 0, "%s", "Press any key to continue...");
    ScreenRedraw();
    ReadKey();
}

void Save(Window* w) {
    std::string target;
    // Cleared first so that a nonzero value after a failure means a system error; if it is still
    // zero, the reason comes from IniErrorText.
    errno = 0;
    if (!SaveConfigSettings(gConfig, &target)) {
        // The file stays as it was; saying so is better than a silent loss.
        int err = errno;
        ShowFailure(w, "Error writing ORBITA.INI:  ",
                    err ? FileErrorLine(target.c_str(), err).c_str() : IniErrorText());
    }
    // Reached even after the configuration write failed: the two files are saved independently.
    if (!gDriverChanged) return;
    if (WriteDriverImage())
        gDriverChanged = false;
    else
        ShowFailure(w, "Error writing MIDIPORT.DRV:  ", FileErrorLine(DriverWriteTarget().c_str(), errno).c_str());
}

void DrawMenu(Window* w) {
    WinSetColors(15, 0, w);
    WinClear(w);
    Line(w, 1, 20, "Wrenfold Configuration Setup");
    Line(w, 5, 20, "(1) Screen Colors");
    Line(w, 6, 20, "(2) Default Drive/Directory");
    Line(w, 7, 20, "(3) MIDI Interface setup");
    Line(w, 10, 20, "(S) Save settings as new defaults");
    Line(w, 12, 20, "(C) Start Wrenfold");
    Line(w, 14, 20, "(Q) Quit and return to DOS");
    Line(w, 16, 20, "Please press the number/letter of your choice: ");
    ScreenRedraw();
}

}  // namespace

void RunSetup() {
    // StartUp fills gColorSets only after this function returns, so the configured colours are
    // copied in here first.
    for (int i = 0; i < kConfigColorSets; ++i) ApplySet(i);
    Window* w = FullScreen();
    // Without a window the setup is skipped and start-up goes on.
    if (!w) return;
    for (;;) {
        DrawMenu(w);
        int key = ReadKey();
        // Folds lower case to upper, so 's' (115) becomes 'S' (83); digits pass unchanged.
        if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
        switch (key) {
        case '1': ColorScreen(w); break;
        case '2': DirectoryScreen(w); break;
        case '3': DriverScreen(w); break;
        case 'S': Save(w); break;
        case 'C':
            // Nothing is written on this way out. Unsaved edits still hold for this run because
            // they sit in memory.
            WinDelete(w);
            ScreenRedraw();
            return;
        case 'Q': ExitProgram(0);
        default: ScreenBell();
        }
    }
}
