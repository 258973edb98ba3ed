// The key reader (see macroread.h).
#include "macros/macroread.h"

#include <cstring>

#include "core/report.h"
#include "macros/macro.h"
#include "macros/macrocmd.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/screen.h"

namespace {

// Set by Ctrl-P and cleared by Enter. While it is set, keys come straight from the base read, so
// they are neither expanded nor recorded.
bool gLiteral = false;
// The key after a backquote is returned without the hotkey test. Ctrl-R is returned before this
// flag is looked at, so the flag then waits for the key after it.
bool gAfterBackquote = false;

// The next key between the sources and the program.
int16_t Expand() {
    for (;;) {
        int16_t key;
        bool fromKeyboard = false;
        // A macro that plays itself again as its last key never fills the
        // stack; a key typed while macros play is the user's way out.
        if (MacroStackTop() >= 0 && KeyPeek()) {
            // Takes the key that stopped the macros, so the program does not receive it.
            KeyRead();
            MacroStopAll();
            ReportError("Macro stopped by a key.", "All macros terminated.");
        }
        if (!MacroNextKey(&key)) {
            key = MacroBaseRead();
            fromKeyboard = true;
        }
        // Comes before the recording below, so the key that ends a recording is not part of the
        // macro.
        if (key == kKeyCtrlR) return key;
        // Keys from a macro are not recorded, but the hotkey typed to start it is: the new macro
        // calls the other one instead of copying its keys.
        bool record = fromKeyboard && key != 0;
        if (gAfterBackquote) {
            gAfterBackquote = false;
            if (record) MacroRecordKey(key);
            return key;
        }
        if (key == kKeyBackquote) {
            if (record) MacroRecordKey(key);
            gAfterBackquote = true;
            continue;
        }
        if (record) MacroRecordKey(key);
        if (!MacroExpansion() || !MacroIsHotkey(key)) return key;
        if (!MacroPlay(key)) {
            ReportError("Macro execution stack overflow.", "All macros terminated.");
            MacroStopAll();
            return MacroBaseRead();
        }
    }
}

// Ctrl-Q: up to three digits on the status line, ended by the key to repeat.
void AskRepeat() {
    char digits[4] = "";
    for (;;) {
        // The padding to three columns overwrites a digit that Backspace removed.
        StatusPrintf("Key Reps? %-3s", digits);
        int16_t key = MacroBaseRead();
        size_t n = std::strlen(digits);
        if (key >= '0' && key <= '9') {
            if (n < 3) {
                digits[n] = char(key);
                digits[n + 1] = '\0';
            } else {
                ScreenBell();
            }
        } else if (key == kKeyBackspace) {
            if (n) digits[n - 1] = '\0';
        } else if (key == kKeyEsc) {
            break;
        } else {
            // "12" gives 1 * 10 + 2 = 12, and three digits limit the count to 999. Without digits
            // the count is 0 and the key is dropped.
            int count = 0;
            for (const char* p = digits; *p; ++p) count = count * 10 + (*p - '0');
            if (count >= 1) MacroSetRepeat(key, count);
            break;
        }
    }
    StatusPrintf("%s", "");
}

}  // namespace

int16_t MacroReadKey() {
    for (;;) {
        int16_t key;
        if (gLiteral)
            key = MacroBaseRead();
        else if (MacroHasInjected())
            key = MacroTakeInjected();
        else
            key = Expand();
        if (key == kKeyCtrlR) {
            RecordMacroCommand();
            continue;
        }
        // The Enter that ends the literal mode is still delivered to the program.
        if (gLiteral && key == kKeyEnter) {
            gLiteral = false;
            return key;
        }
        if (key == kKeyCtrlP) {
            gLiteral = true;
            continue;
        }
        if (key == kKeyCtrlQ) {
            AskRepeat();
            continue;
        }
        return key;
    }
}

int MacroKeyReady() {
    // Only looks and takes no key. The conditional applies to the whole chain, since || binds
    // tighter than ?:.
    return MacroHasInjected() || MacroRepeatPending() || KeyPeek() || MacroStackTop() >= 0 ? 1 : 0;
}

bool MacroLiteral() { return gLiteral; }

void MacroReaderReset() {
    gLiteral = false;
    gAfterBackquote = false;
}
