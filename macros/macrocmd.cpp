// The KeyMacro commands (see macrocmd.h).
#include "macros/macrocmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/heapmem.h"
#include "core/report.h"
#include "macros/macro.h"
#include "macros/macrofile.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/notepad.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace {

constexpr uint8_t kJoinLeft = 185, kJoinRight = 204;
constexpr int kPromptCols = 65;
// MacroText never allocates more than this for the text; a smaller largest free heap block lowers
// the size further.
constexpr uint32_t kEditTextMax = 65000;
// Stays null until a hook is installed, which Indicate allows for.
void (*gIndicator)() = nullptr;

void Indicate() {
    if (gIndicator) gIndicator();
}

Window* OpenPrompt(const char* command) {
    int16_t hotkeys[kMacroSlots];
    int n = MacroHotkeys(hotkeys);
    // The names start on row 2, four to a row, so the height grows with n / 4: five hotkeys give 6
    // rows, with names on rows 2 and 3.
    Window* w = WinCreate(n / 4 + 5, kPromptCols, 0, 2);
    if (!w) return nullptr;
    const ColorSet& c = gColorSets[kDialog];
    WinSetColors(c.normal, c.bg, w);
    w->flags = uint8_t(w->flags & ~kWinScroll);
    WinClear(w);
    WinBox(w, 'D', 0);
    char title[96];
    std::snprintf(title, sizeof title, "%s - Please press a hotkey or <Escape>", command);
    // Centres the title together with its two join characters, hence the 2. "Play Macro" makes a
    // title of 46 characters, so it starts at column (65 - 46 - 2) / 2 = 8.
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

// The macro's keys as text in *text; false when they do not fit.
bool MacroText(int16_t hotkey, std::string* text) {
    // The hotkey must have a macro, which EditMacroCommand checks first; MacroLength gives -1
    // otherwise.
    std::vector<int16_t> keys(size_t(MacroLength(hotkey)) + 1);
    int n = MacroKeys(hotkey, keys.data());
    uint32_t size = std::min(heapLargestFree(true), kEditTextMax);
    std::vector<char> buffer(size);
    int length = size > 2 ? KeysToText(keys.data(), n, buffer.data(), int(size)) : 0;
    // KeysToText returns 0 only when the text does not fit, since even an empty key list yields
    // two line feeds.
    if (length == 0 && n > 0) return false;
    text->assign(buffer.data(), size_t(length));
    return true;
}

// The keys of the text, or false after the conversion's message.
bool TextKeys(const std::string& text, std::vector<int16_t>* keys) {
    // Every key takes at least one character, so this many always suffice
    // unless the macro would be longer than a macro can be.
    keys->resize(std::min<size_t>(text.size(), kMacroCountMask));
    TextToKeysError err;
    int n = TextToKeys(text.data(), int(text.size()), keys->data(), int(keys->size()), &err);
    if (err.badName) {
        ReportError("Not a valid keystroke name", err.name);
        return false;
    }
    if (err.tooMany) {
        ReportError(gMessages[kMsgNoMemory], "Cannot save your edit");
        return false;
    }
    keys->resize(size_t(n));
    return true;
}

}  // namespace

int AskHotkey(const char* command) {
    Window* w = OpenPrompt(command);
    if (!w) StatusPrintf("Please press a hotkey...");
    int16_t key;
    // F1 (help) gives no key.
    while ((key = MacroBaseRead()) == 0) {
    }
    // The window is null when it could not be created; the prompt then stood on the status line
    // and is cleared there instead.
    if (w) WinDelete(w);
    else StatusPrintf("%s", "");
    ScreenRedraw();
    // Esc always cancels, so these commands cannot give it a macro.
    return key == kKeyEsc ? -1 : key;
}

void RecordMacroCommand() {
    if (MacroRecording()) {
        // The keys go to the hotkey chosen at the start, so stopping asks nothing.
        MacroRecordStop(MacroRecordHotkey());
    } else {
        int hotkey = AskHotkey("Record Macro");
        // Expand hands Ctrl-R back before its hotkey test, so a macro stored under it could not be
        // started by typing it.
        if (hotkey != -1 && hotkey != kKeyCtrlR) {
            if (!MacroRecordStart())
                ReportError("Cannot start macro recording", "");
            else
                MacroSetRecordHotkey(int16_t(hotkey));
        }
    }
    // Reached on a cancelled prompt and a failed start too, so the hook may run without any change
    // of state.
    Indicate();
}

void PlayMacroCommand() {
    int hotkey = AskHotkey("Play Macro");
    if (hotkey == -1) return;
    // MacroPlay returns 0 both for a missing macro and for a full stack; testing the hotkey first
    // lets each get its own message.
    if (!MacroIsHotkey(int16_t(hotkey)))
        ReportError("Not a macro hotkey!", "");
    else if (!MacroPlay(int16_t(hotkey)))
        ReportError("Macro execution stack overflow.", "All macros terminated.");
}

void EditMacroCommand() {
    int hotkey = AskHotkey("Edit Macro");
    if (hotkey == -1) return;
    std::string text;
    if (MacroIsHotkey(int16_t(hotkey))) {
        if (!MacroText(int16_t(hotkey), &text)) {
            ReportError(gMessages[kMsgNoMemory], "(Conversion to ASCII)");
            return;
        }
    } else if (AskYesNo("Hotkey has no macro.  Enter one using the notepad?", 0) != 1) {
        return;
    }
    std::vector<int16_t> keys;
    // The text lives outside the loop, so a failed conversion reopens the notepad with the user's
    // edit intact. Leaving the notepad without a result, or any answer but yes, returns before the
    // table is touched.
    do {
        if (!NotepadEditText(&text, 1, 20, "Macro Edit")) return;
        if (AskYesNo("Save your changes?", 1) != 1) return;
    } while (!TextKeys(text, &keys));
    // A text without keys leaves no macro to play.
    if (keys.empty()) {
        MacroDelete(int16_t(hotkey));
        return;
    }
    if (MacroDefine(int16_t(hotkey), int(keys.size()), keys.data()) < 0) ReportError("Macro could not be saved.", "");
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
