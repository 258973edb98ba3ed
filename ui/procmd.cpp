// The command loop, the main windows and the menu tree (see procmd.h).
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

Window* gViewWin = nullptr;
Window* gStatusWin = nullptr;
Window* gPosWin = nullptr;
Window* gMessageWin = nullptr;
Window* gFrameWin = nullptr;
MenuBar gMenuBar;
int gCurrentView = kTrackViewIndex;

namespace {

const ViewOps* gViews[kViewCount];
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

void DrawFrames() {
    const ColorSet& c = gColorSets[kFrame];
    WinSetColors(c.normal, c.bg, gFrameWin);
    WinClear(gFrameWin);
    int r = ScreenRows;
    WinBox(gFrameWin, 1, r - 7, 0, ScreenCols - 1, 'S', 0);
    WinBox(gFrameWin, r - 7, r - 3, 0, ScreenCols - 1, 'S', 0);
    // Where the two boxes meet the side lines become T pieces.
    WinPrintfAt(gFrameWin, r - 7, 0, "%c", 195);
    WinPrintfAt(gFrameWin, r - 7, ScreenCols - 1, "%c", 180);
}

Window* MakeWindow(int rows, int cols, int top, int left, int set, bool scroll) {
    Window* w = WinCreate(rows, cols, top, left);
    if (!w) return nullptr;
    const ColorSet& c = gColorSets[set];
    WinSetColors(c.normal, c.bg, w);
    if (!scroll) w->flags &= uint8_t(~kWinScroll);
    WinClear(w);
    return w;
}

bool ViewIsOpenable(int v) { return v >= 0 && v < kViewCount && gViews[v]; }

}  // namespace

void RegisterView(int index, const ViewOps* ops) {
    if (index >= 0 && index < kViewCount) gViews[index] = ops;
}

bool ProcmdCreateWindows() {
    int r = ScreenRows;
    gFrameWin = MakeWindow(r, ScreenCols, 0, 0, kFrame, false);
    if (!gFrameWin) return false;
    DrawFrames();
    gViewWin = MakeWindow(r - 9, 78, 2, 1, kViewBody, false);
    gStatusWin = MakeWindow(3, 78, r - 6, 1, kStatLine, false);
    gPosWin = MakeWindow(2, 80, r - 3, 0, kPosWin, false);
    gMessageWin = MakeWindow(1, 80, r - 1, 0, kStatLine, false);
    if (!gViewWin || !gStatusWin || !gPosWin || !gMessageWin) return false;
    gMessageWin->flags |= kWinKeepCursor;
    StatusLineSet(gMessageWin);
    // The tree is built once: made again for a new screen, the bar keeps
    // its entries' texts and marks (the Undo label, the checked view).
    if (!gMenuBar.menus) BuildMenuTree(&gMenuBar);
    const ColorSet& pd = gColorSets[kPullDown];
    gMenuBar.hot = pd.hot;
    gMenuBar.normal = pd.normal;
    gMenuBar.bg = pd.bg;
    gMenuBar.runAction = 1;
    if (!MenuBarCreate(0, &gMenuBar)) return false;
    SetMenuHelpHook(MenuHelp);
    // A menu opened with the mouse switches the F1 help key off while it runs.
    SetMenuHelpKeyHook(MacroSetHelpKey);
    ScreenRedraw();
    return true;
}

void ProcmdDeleteWindows() {
    MenuBarDelete(&gMenuBar);
    StatusLineSet(nullptr);
    for (Window** w : {&gMessageWin, &gPosWin, &gStatusWin, &gViewWin, &gFrameWin}) {
        if (*w) WinDelete(*w);
        *w = nullptr;
    }
}

void ViewHeader(const char* text) {
    if (!gFrameWin) return;
    const ColorSet& c = gColorSets[kFrame];
    WinSetColors(c.normal, c.bg, gFrameWin);
    for (int col = 1; col < WinCols(gFrameWin) - 1; ++col) WinPrintfAt(gFrameWin, 1, col, "%c", 196);
    WinPrintfAt(gFrameWin, 1, 1, "%.*s", WinCols(gFrameWin) - 2, text);
    // The frame lies under every other window and holds the views' controls
    // (their scroll bars): the whole screen is composed again.
    ScreenRedraw();
}

bool ViewOpen() {
    // The view draws its header, which composes the whole screen again, so
    // the controls it puts on the frame (its scroll bar) show too.
    return ViewIsOpenable(gCurrentView) && gViews[gCurrentView]->open();
}
void ViewClose() {
    if (ViewIsOpenable(gCurrentView)) gViews[gCurrentView]->close();
}
void ViewRedraw() {
    if (ViewIsOpenable(gCurrentView)) gViews[gCurrentView]->redraw();
}
void ViewRedrawRow() {
    if (ViewIsOpenable(gCurrentView)) gViews[gCurrentView]->redrawRow();
}
void ViewTrackDown() {
    if (ViewIsOpenable(gCurrentView) && gViews[gCurrentView]->trackDown) gViews[gCurrentView]->trackDown();
}

void SwitchView(int view) {
    if (view == gCurrentView) return;
    if (!ViewIsOpenable(view)) {
        NotImplemented();
        return;
    }
    int old = gCurrentView;
    ViewClose();
    gCurrentView = view;
    if (!ViewOpen()) {
        gCurrentView = old;
        ViewOpen();
        return;
    }
    for (int v = 0; v < kViewCount; ++v) MenuSetChecked(kMenuView, v, v == view, &gMenuBar);
}

void SetUndoLabel(const char* name) {
    if (name && *name)
        std::snprintf(gUndoText, sizeof gUndoText, "Undo '%s'", name);
    else
        std::strcpy(gUndoText, "Undo");
    gMenuBar.menus[kMenuEdit].entries[0].text = gUndoText;
}

void UpdateMenuStates() {
    bool idle = Idle();
    bool iface = InterfacePresent();
    bool internal = gSettings.clockSource == kClockInternal;
    bool single = SingleTrack() == gCurrentTrack;
    ApplyMenuRules(&gMenuBar, idle, iface, internal, single);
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
        MenuBarRun(key, &gMenuBar);
        return true;
    }
    if (key == -1) {
        if (EventKind() == kEventLeftDown && MouseWinRow(false, gMenuBar.win) == 0) {
            MenuBarRun(-1, &gMenuBar);
            return true;
        }
        if (PosWinMouse()) return true;
        if (StatusKey(-1)) return true;
        ScreenBell();
        return false;
    }
    if (MenuDispatchKey(key, &gMenuBar)) return true;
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
        if (!ViewIsOpenable(gCurrentView)) {
            InternalError("Unknown window", "procmd", __LINE__);
            gCurrentView = kTrackViewIndex;
            ViewOpen();
            continue;
        }
        // Hotkeys expand at the top level of a view, not in the menus and
        // commands that the key reaches.
        MacroSetExpansion(true);
        int16_t key = gViews[gCurrentView]->run();
        MacroSetExpansion(false);
        DispatchKey(key);
    }
}
