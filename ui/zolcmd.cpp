// The ZOL menu commands (see zolcmd.h).
//
// A run is prepared like every editing command: the working tracks are
// copied for Undo first, so one Undo puts back every event the program
// changed, deleted or inserted.  The debugger's runs are not prepared so.
#include "ui/zolcmd.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "core/song.h"
#include "core/statusbits.h"
#include "core/undo.h"
#include "edit/editask.h"
#include "edit/editlink.h"
#include "files/browser.h"
#include "files/filecmd.h"
#include "platform/readfile.h"
#include "platform/safefile.h"
#include "screen/dialog.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/notepad.h"
#include "screen/screen.h"
#include "ui/mainwin.h"
#include "zol/zol.h"

namespace {

constexpr const char* kRunName = "Run ZOL program";

// The latest message a run wrote that no key has answered yet: the
// debugger keeps it on the line before its dialog takes the line again.
std::string gUnreadMessage;

void HostMessage(const char* text, bool clearStatus) {
    if (clearStatus) gStatusDirty |= StatusItems::All;
    StatusPrintf("%s", text);
    gUnreadMessage = text;
}
int HostWaitKey() {
    gUnreadMessage.clear();
    return EventWait();
}
// Esc typed while a program runs stops it; other keys typed meanwhile are dropped.
bool HostEscape() {
    if (!EventPending()) return false;
    return EventWait() == kKeyEsc;
}
void HostSetNow(uint32_t t) { EditGoto(t); }
void HostRedraw() {
    EditMarkersMoved();
    gStatusDirty |= StatusItems::All;
    ViewRedraw();
}

// The dialogs answer with the key that closed them; the interpreter takes 1
// for Okay.
int HostAskInt(int16_t* value, const char* prompt, int min, int max) {
    return AskInteger(value, prompt, min, max) == kDialogOkay ? 1 : 0;
}
int HostAskTime(uint32_t* value, const char* prompt) { return AskTime(value, prompt) == kDialogOkay ? 1 : 0; }

const ZolHost kProgramHost = {HostMessage, HostWaitKey, HostEscape, HostAskInt, HostAskTime, ScreenBell, HostSetNow,
                              HostRedraw, nullptr};

bool ChooseProgram(std::string* path) { return RunBrowser(path, "*.ZOL", nullptr); }

bool WriteProgram(const std::string& path, const std::string& text) {
    SafeFile f;
    if (SafeWriteBegin(&f, path.c_str())) {
        SafeWrite(&f, text.data(), text.size());
        if (SafeWriteCommit(&f)) return true;
    }
    ReportFileError("Cannot write file", path.c_str(), f.error);
    return false;
}

bool SaveProgramAs(std::string* path, const std::string& text) {
    std::string name = *path;
    if (!FileNameDialog(&name, "ZOL")) return false;
    // Only whether it is there: nothing of it is read.
    if (::access(name.c_str(), F_OK) == 0) {
        if (AskYesNo("File with that name already exists-- replace?", 0) != 1) return false;
    }
    if (!WriteProgram(name, text)) return false;
    *path = name;
    return true;
}

}  // namespace

void UseProgramZolHost() { SetZolHost(&kProgramHost); }

bool RunZolFile(const std::string& path) {
    std::string text;
    if (!ReadZolFile(path, &text)) return false;
    if (PrepareUndo(kUndoTargets, kRunName) == kPrepareCancel) return false;
    // The outcome is not looked at: true means that the program was started, and an error inside
    // it was already reported by ZolRunProgram.
    ZolRunProgram(text.data(), text.size());
    return true;
}

void RunZolCommand() {
    std::string path;
    if (!ChooseProgram(&path)) return;
    UseProgramZolHost();
    RunZolFile(path);
}

namespace {

// What the run said stays on the message line until a key or a click.
void ShowUnreadMessage() {
    if (gUnreadMessage.empty()) return;
    constexpr const char* kPrompt = "   Press a key....";
    std::string shown = gUnreadMessage;
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();  // each argument ends with a blank
    if (shown.size() + std::strlen(kPrompt) <= size_t(ScreenCols)) StatusPrintf("%s%s", shown.c_str(), kPrompt);
    gUnreadMessage.clear();
    EventMaskPush();
    EventMaskSet(kEventKey | kEventLeftDown);
    if (EventWait() == -1) {  // the click ends with the button up
        EventMaskSet(kEventLeftUp);
        EventWait();
    }
    EventMaskPop();
}

}  // namespace

void DebugZolCommand() {
    static constexpr DialogItem kItems[] = {
        {2, 4, "ZOL Program\0Edit\0Save\0Save As...\0Run\0Quit\0", kItemRadio, 0, 4, nullptr},
    };
    static constexpr Dialog kDebug{"Debug ZOL", 14, 30, 1, kItems};
    enum { kEdit, kSave, kSaveAs, kRun, kQuit };

    std::string path, text;
    if (!ChooseProgram(&path) || !ReadZolFile(path, &text)) return;
    UseProgramZolHost();
    int16_t choice = kEdit;
    bool edited = false;
    for (;;) {
        if (DialogRun<kDebug>(&choice) != kDialogOkay || choice == kQuit) return;
        switch (choice) {
        case kEdit:
        {
            std::string before = text;
            if (NotepadEditText(&text, 1, ScreenRows - 5, "ZOL") && text != before) edited = true;
        }
            choice = kSave;
            break;
        case kSave:
            WriteProgram(path, text);
            break;
        case kSaveAs:
            SaveProgramAs(&path, text);
            break;
        case kRun:
            gUnreadMessage.clear();
            ZolRunProgram(text.data(), text.size());
            ShowUnreadMessage();
            choice = edited ? kEdit : kQuit;
            break;
        }
    }
}
