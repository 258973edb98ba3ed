// The KeyMacro commands (see macrocmd.h).
#include "macros/macrocmd.h"

#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "macros/macro.h"
#include "macros/macrofile.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace {

constexpr uint8_t kJoinLeft = 185, kJoinRight = 204;
constexpr int kPromptCols = 65;
void (*gIndicator)() = nullptr;

void Indicate() {
    if (gIndicator) gIndicator();
}

Window* OpenPrompt(const char* command) {
    int16_t hotkeys[kMacroSlots];
    int n = MacroHotkeys(hotkeys);
    Window* w = WinCreate(n / 4 + 5, kPromptCols, 0, 2);
    if (!w) return nullptr;
    const ColorSet& c = gColorSets[kDialog];
    WinSetColors(c.normal, c.bg, w);
    w->flags = uint8_t(w->flags & ~kWinScroll);
    WinClear(w);
    WinBox(w, 'D', 0);
    char title[96];
    std::snprintf(title, sizeof title, "%s - Please press a hotkey or <Escape>", command);
    WinMoveCursor(w, 0, (kPromptCols - int(std::strlen(title)) - 2) / 2);
    WinPutRaw(w, kJoinLeft);
    WinSwapColors(w);
    WinPutRawString(w, title);
    WinSwapColors(w);
    WinPutRaw(w, kJoinRight);
    WinPrintfAt(w, 1, 2, "There are %d existing macro hotkeys:", n);
    char name[kKeyNameMax];
    for (int i = 0; i < n; ++i) WinPrintfAt(w, 2 + i / 4, 2 + 15 * (i % 4), "%s", KeyName(hotkeys[i], name));
    WinRefresh(w);
    return w;
}

}  // namespace

int AskHotkey(const char* command) {
    Window* w = OpenPrompt(command);
    if (!w) StatusPrintf("Please press a hotkey...");
    int16_t key;
    // F1 (help) gives no key.
    while ((key = MacroBaseRead()) == 0) {
    }
    if (w) WinDelete(w);
    else StatusPrintf("%s", "");
    ScreenRedraw();
    return key == kKeyEsc ? -1 : key;
}

void RecordMacroCommand() {
    if (MacroRecording()) {
        MacroRecordStop(MacroRecordHotkey());
    } else {
        int hotkey = AskHotkey("Record Macro");
        if (hotkey != -1 && hotkey != kKeyCtrlR) {
            if (!MacroRecordStart())
                ReportError("Cannot start macro recording", "");
            else
                MacroSetRecordHotkey(int16_t(hotkey));
        }
    }
    Indicate();
}

void PlayMacroCommand() {
    int hotkey = AskHotkey("Play Macro");
    if (hotkey == -1) return;
    if (!MacroIsHotkey(int16_t(hotkey)))
        ReportError("Not a macro hotkey!", "");
    else if (!MacroPlay(int16_t(hotkey)))
        ReportError("Macro execution stack overflow.", "All macros terminated.");
}

void DeleteMacroCommand() {
    int hotkey = AskHotkey("Delete Macro");
    if (hotkey == -1) return;
    if (!MacroIsHotkey(int16_t(hotkey))) {
        char name[kKeyNameMax];
        ReportError("Not a macro hotkey!", KeyName(int16_t(hotkey), name));
        return;
    }
    if (AskYesNo("Are you sure you want to delete the macro?", 0) == 1) MacroDelete(int16_t(hotkey));
}

void SetMacroIndicatorHook(void (*hook)()) { gIndicator = hook; }
