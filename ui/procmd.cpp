// The command loop and the menu bar it makes (see procmd.h).
#include "ui/procmd.h"

#include <cstdio>
#include <cstring>

#include "core/cmdline.h"
#include "core/report.h"
#include "core/song.h"
#include "macros/macro.h"
#include "macros/macroread.h"
#include "realtime/settings.h"
#include "realtime/transport.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/menu.h"
#include "screen/message.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "ui/menus.h"
#include "ui/poswin.h"
#include "ui/status.h"

namespace {

bool gHelpTopicPushed = false;
char gUndoText[48] = "Undo";

// The menu help hook: the highlighted entry's page is the help topic.
void MenuHelp(const char* title, const char* text) {
    if (gHelpTopicPushed) {
        HelpPopTopic();
        gHelpTopicPushed = false;
    }
    if (title && text) {
        char topic[64];
        std::snprintf(topic, sizeof topic, "%s %s", title, text);
        HelpPushTopic(topic);
        gHelpTopicPushed = true;
    }
}

}  // namespace

bool ProcmdCreateWindows() {
    if (!MainWindowsCreate()) return false;
    // The tree is built once: made again for a new screen, the bar keeps
    // its entries' texts and marks (the Undo label, the checked view).
    MenuBar& bar = MainMenuBar();
    if (!bar.menus) BuildMenuTree(&bar);
    const ColorSet& pd = gColorSets[kPullDown];
    bar.hot = pd.hot;
    bar.normal = pd.normal;
    bar.bg = pd.bg;
    bar.runAction = 1;
    if (!MenuBarCreate(0, &bar)) return false;
    SetMenuHelpHook(MenuHelp);
    // A menu opened with the mouse switches the F1 help key off while it runs.
    SetMenuHelpKeyHook(MacroSetHelpKey);
    ScreenRedraw();
    return true;
}

void ProcmdDeleteWindows() {
    MenuBarDelete(&MainMenuBar());
    MainWindowsDelete();
}

void SetUndoLabel(const char* name) {
    if (name && *name)
        std::snprintf(gUndoText, sizeof gUndoText, "Undo '%s'", name);
    else
        std::strcpy(gUndoText, "Undo");
    MainMenuBar().menus[kMenuEdit].entries[0].text = gUndoText;
}

void UpdateMenuStates() {
    bool idle = Idle();
    bool iface = InterfacePresent();
    bool internal = gSettings.clockSource == kClockInternal;
    bool single = SingleTrack() == gCurrentTrack;
    ApplyMenuRules(&MainMenuBar(), idle, iface, internal, single);
}

bool DispatchKey(int16_t key) {
    UpdateMenuStates();
    if (key == ' ' && !gStartup.spaceToViews) key = Recording() ? kKeyF1 + 2 : kKeyF1 + 3;
    if (key == kKeyF1) {
        HelpShow();
        return true;
    }
    if (key == 7) {
        ScreenBell();
        return true;
    }
    if (key == '=') {
        const Track& t = gSong.tracks[gCurrentTrack];
        SetManualThru(t.port, t.channel, t.keyPlus, t.velPlus);
        return true;
    }
    if (key >= kKeyAlt1 && key < kKeyAlt1 + 9) {
        SetManualThru(key - kKeyAlt1, -1, 0, 0);
        return true;
    }
    if (IsAltLetter(key) && std::strchr("FRMGETVSK", AltLetter(key))) {
        MenuBarRun(key, &MainMenuBar());
        return true;
    }
    if (key == -1) {
        if (EventKind() == kEventLeftDown && MouseWinRow(false, MainMenuBar().win) == 0) {
            MenuBarRun(-1, &MainMenuBar());
            return true;
        }
        if (PosWinMouse()) return true;
        if (StatusKey(-1)) return true;
        ScreenBell();
        return false;
    }
    if (MenuDispatchKey(key, &MainMenuBar())) return true;
    if (StatusKey(key)) return true;
    if (key != 0) ScreenBell();
    return false;
}

void CommandLoop() {
    // Every key comes through the macro layer; F1 opens help wherever it is
    // pressed, while the topic of the view, menu entry or field in use is
    // still on the stack.
    SetKeyReadyHook(MacroKeyReady);
    SetKeyReaderHook(MacroReadKey);
    MacroSetHelpKey(true);
    if (MacroIsHotkey(kKeyAlt0)) MacroPlay(kKeyAlt0);
    for (;;) {
        if (!ViewIsOpenable(CurrentView())) {
            InternalError("Unknown window", "procmd", __LINE__);
            ResetView();
            ViewOpen();
            continue;
        }
        // Hotkeys expand at the top level of a view, not in the menus and
        // commands that the key reaches.
        MacroSetExpansion(true);
        int16_t key = ViewRun();
        MacroSetExpansion(false);
        DispatchKey(key);
    }
}
