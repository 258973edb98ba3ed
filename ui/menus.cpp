// The menu tree (see menus.h).  Each menu is built once from a table of
// definitions that also carries the enable rule of every entry.
#include "ui/menus.h"

#include <cstring>

#include "core/exits.h"
#include "core/song.h"
#include "core/undo.h"
#include "edit/fit.h"
#include "edit/region.h"
#include "edit/umeter.h"
#include "edit/utempo.h"
#include "files/comments.h"
#include "files/filecmd.h"
#include "macros/macrocmd.h"
#include "realtime/markers.h"
#include "realtime/play.h"
#include "realtime/settings.h"
#include "realtime/steprec.h"
#include "realtime/record.h"
#include "realtime/rtlink.h"
#include "realtime/transport.h"
#include "screen/keys.h"
#include "shell/shellcmd.h"
#include "screen/menu.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "ui/editmenu.h"
#include "ui/poswin.h"
#include "ui/mainwin.h"
#include "ui/setmenu.h"
#include "ui/sysxwin.h"
#include "ui/trackmenu.h"
#include "ui/zolcmd.h"

// Menu tables become the live menu tree here, and the state of the program decides which entries
// can be chosen. BuildMenuTree copies the tables into static storage and hangs it on the bar; it
// must run before ApplyMenuRules, which writes through the bar and pairs its entries with the
// tables by index. An action gets two ints, and the second is the entry's index in its table,
// separators counted. Some actions, check marks and commands rely on that index, so moving a row
// changes more than the look of a menu.
void Quit() {
    // The question comes before anything is closed, so a cancelled quit leaves the view and the
    // program running as they were.
    if (!SaveChangesGuard()) return;
    ViewClose();
    ExitProgram(0);
}

namespace {

// Conditions for enabling an entry, worked out in the switch of ApplyMenuRules. A value added here
// needs a case there, since an entry without one stays enabled.
enum Rule : uint8_t {
    kAlways,
    kIdle,
    kIfaceNotPlaying,
    kIfaceNotRecording,
    kIfaceIdle,
    kIfaceInternal,
    kIdleUndo,
    kIdleSingle,
    kTempoRule,
};

// One table row. The hot field is the position of the hot letter in the text, from 0: in "Save As"
// 5 is the A. A value of -1 in hot or key means there is none.
struct EntryDef {
    const char* text;
    int16_t hot;
    const char* accel;
    int16_t key;
    bool dialog;
    MenuAction action;
    Rule rule;
};

// Accelerator key codes.
constexpr int16_t F(int n) { return int16_t(kKeyF1 + n - 1); }
// Function keys count from 1, so ShF(5) is kKeyShiftF1 + 4. This holds only while the key codes of
// a group run consecutively.
constexpr int16_t ShF(int n) { return int16_t(kKeyShiftF1 + n - 1); }
constexpr int16_t CtlF(int n) { return int16_t(kKeyCtrlF1 + n - 1); }
constexpr int16_t AltF(int n) { return int16_t(kKeyAltF1 + n - 1); }

// The wrappers below fit commands to the two-int signature of a menu action. Those that serve
// several entries read the second int to tell which one was chosen.
void DoQuit(int, int) { Quit(); }
void DoSysx(int, int) { SysxLibrarianWindow(); }
void DoShell(int, int) { DosShellCommand(); }
void DoNew(int, int) { NewCommand(); }
void DoLoad(int, int) { LoadCommand(nullptr); }
void DoSave(int, int) { SaveCommand(); }
void DoSaveAs(int, int) { SaveAsCommand(); }
void DoMerge(int, int) { MergeCommand(); }
void DoExtract(int, int) { ExtractCommand(); }
void DoDrive(int, int) { DriveCommand(); }
void DoRename(int, int) { RenameCommand(); }
void DoErase(int, int) { EraseCommand(); }
void DoRunZol(int, int) { RunZolCommand(); }
void DoDebugZol(int, int) { DebugZolCommand(); }
// Record refuses only without a kernel to record through; a take kept
// changes the song.
void DoRecord(int, int) {
    if (!RecordToggle(false)) ScreenBell();
    ViewRedraw();
}
// The flag is true only when no recording is under way. During a take it is false, so this entry
// then makes the same call as plain Record.
void DoRewindRecord(int, int) {
    if (!RecordToggle(!Recording())) ScreenBell();
    ViewRedraw();
}
void DoStepRecord(int, int) {
    StepRecordCommand();
    ViewRedraw();
}
void DoMultiTake(int, int) { ToggleMultiTake(); }
// Play refuses only without a kernel to play through.
void DoPlay(int, int) {
    if (!PlayToggle(false)) ScreenBell();
}
void DoRewindPlay(int, int) {
    if (!PlayToggle(true)) ScreenBell();
}
void DoChase(int, int) { ChaseMode(); }
// Entries 11, 12 and 13 become ratios 0, 1 and 2, the numbers ApplyMenuRules compares with
// gSong.tempoRatioSel. A row added above them in kRealtime means changing the 11 in both places.
void DoTempoOffset(int, int entry) {
    // The three "Tempo offset" entries follow the second separator.
    SelectTempoRatio(entry - 11);
}


// Declared ahead because kEdit names this function while its body reads kEdit.
void DoEdit(int, int entry);
void DoSearch(int, int) { CmdSearch(); }
void DoSearchAgain(int, int) { CmdSearchAgain(); }

void DoPunch(int, int) { CmdPunchValues(); }
void DoShuttle(int, int) { CmdAutoShuttle(); }
void DoFromValue(int, int) { CmdFromValue(); }
void DoThruValue(int, int) { CmdThruValue(); }
void DoFromNow(int, int) { CmdFromNow(); }
void DoThruNow(int, int) { CmdThruNow(); }
void DoFromStart(int, int) { CmdFromStart(); }
void DoThruEnd(int, int) { CmdThruEnd(); }
void DoGotoTime(int, int) { CmdGotoTime(); }
void DoGotoFrom(int, int) { CmdGotoFrom(); }
void DoGotoThru(int, int) { CmdGotoThru(); }
void DoGotoBeginning(int, int) { CmdGotoBeginning(); }
void DoGotoEnd(int, int) { CmdGotoEnd(); }
void DoPrevMeasure(int, int) { CmdPrevMeasure(); }
void DoNextMeasure(int, int) { CmdNextMeasure(); }

void DoRegions(int, int) { RegionMemoryWindow(); }
void DoFit(int, int) { FitCommand(); }
void DoTempoMap(int, int) { TempoMapWindow(); }
void DoMeterMap(int, int) { MeterMapWindow(); }

void DoComments(int, int) {
    CommentsCommand();
    ViewRedraw();
}
// The index includes separators, so Clone arrives as 12 and Sort as 16.
void DoTrack(int, int entry) { TrackMenuCommand(entry); }
// The first four rows of kView stand in the order of the view numbers, so the entry index is
// passed on unchanged; Measures is 2.
void DoView(int, int entry) { SwitchView(entry); }

// The leading '-' in the text is what BuildMenuTree tests to recognise a separator. It has no
// action, hot letter or accelerator.
const EntryDef kSep = {"-", -1, nullptr, -1, false, nullptr, kAlways};

// Save, Save As and Extract stay enabled when the program is not idle; the other commands here
// wait until it is.
const EntryDef kFile[] = {
    {"New", 0, nullptr, -1, false, DoNew, kIdle},
    {"Load", 0, nullptr, -1, true, DoLoad, kIdle},
    {"Save", 0, nullptr, -1, false, DoSave, kAlways},
    {"Save As", 5, nullptr, -1, true, DoSaveAs, kAlways},
    {"Merge", 0, nullptr, -1, true, DoMerge, kIdle},
    {"Extract", 1, nullptr, -1, true, DoExtract, kAlways},
    kSep,
    {"Drive", 0, nullptr, -1, true, DoDrive, kIdle},
    {"Rename", 0, nullptr, -1, true, DoRename, kIdle},
    {"Erase", 0, nullptr, -1, true, DoErase, kIdle},
    {"Shell", 1, nullptr, -1, false, DoShell, kIdle},
    {"Quit", 0, nullptr, -1, false, DoQuit, kIdle},
};

// Row numbers matter here: ApplyMenuRules sets check marks on rows 2, 4, 8 and 11 to 13. Record's
// rule tests only Playing(), so the entry can still be chosen during a take to end it. The tempo
// accelerators are the characters that Shift with 1, 2 and 3 types on a US keyboard.
const EntryDef kRealtime[] = {
    {"Record", 0, "F3", F(3), false, DoRecord, kIfaceNotPlaying},
    {"Rewind & record", 1, "Ctrl-F3", CtlF(3), false, DoRewindRecord, kIfaceNotPlaying},
    {"Punch-in values", 1, "Alt-F3", AltF(3), true, DoPunch, kIdle},
    {"Step record", 1, "Sh-F3", ShF(3), true, DoStepRecord, kIfaceIdle},
    {"Multi-take mode", 0, nullptr, -1, false, DoMultiTake, kIdle},
    kSep,
    {"Play", 0, "F4", F(4), false, DoPlay, kIfaceNotRecording},
    {"Rewind & play", 2, "Ctrl-F4", CtlF(4), false, DoRewindPlay, kIfaceNotRecording},
    {"Auto-shuttle", 0, "Alt-F4", AltF(4), true, DoShuttle, kIfaceIdle},
    {"Chase mode", 0, "Sh-F4", ShF(4), true, DoChase, kIfaceNotRecording},
    kSep,
    {"Tempo offset 1", 13, "Sh-1", '!', false, DoTempoOffset, kIfaceInternal},
    {"Tempo offset 2", 13, "Sh-2", '@', false, DoTempoOffset, kIfaceInternal},
    {"Tempo offset 3", 13, "Sh-3", '#', false, DoTempoOffset, kIfaceInternal},
};

// Hot letters differ within the menu, so later rows use inner letters: "From = Now" takes the r
// because "From value" has the F, and "Region memory" then falls back on the m at 7.
const EntryDef kMark[] = {
    {"From value", 0, "Alt-F9", AltF(9), true, DoFromValue, kAlways},
    {"Thru value", 0, "Alt-F10", AltF(10), true, DoThruValue, kAlways},
    kSep,
    {"From = Now", 1, "F9", F(9), false, DoFromNow, kAlways},
    {"Thru = Now", 1, "F10", F(10), false, DoThruNow, kAlways},
    kSep,
    {"From = start", 7, "Ctrl-F9", CtlF(9), false, DoFromStart, kAlways},
    {"Thru = end", 7, "Ctrl-F10", CtlF(10), false, DoThruEnd, kAlways},
    kSep,
    {"Region memory", 7, "Sh-F5", ShF(5), true, DoRegions, kAlways},
};

// Time holds the T, so Thru answers to the u at position 3, and Search Again takes the A at 7
// because Search has the S.
const EntryDef kGoTo[] = {
    {"Time", 0, "F5", F(5), true, DoGotoTime, kIdle},
    {"From", 0, "F7", F(7), false, DoGotoFrom, kIdle},
    {"Thru", 3, "F8", F(8), false, DoGotoThru, kIdle},
    kSep,
    {"Beginning", 0, "Ctrl-Home", kKeyCtrlHome, false, DoGotoBeginning, kIdle},
    {"End", 0, "Ctrl-End", kKeyCtrlEnd, false, DoGotoEnd, kIdle},
    {"Previous measure", 0, "Ctrl-PgUp", kKeyCtrlPgUp, false, DoPrevMeasure, kIdle},
    {"Next measure", 0, "Ctrl-PgDn", kKeyCtrlPgDn, false, DoNextMeasure, kIdle},
    kSep,
    {"Search", 0, nullptr, -1, true, DoSearch, kIdle},
    {"Search Again", 7, "Alt-F5", AltF(5), true, DoSearchAgain, kIdle},
};

// Row numbers are command numbers for the rows that use DoEdit, with separators counted: Copy is 2
// and Quantize is 7. Fit and the two ZOL rows have actions of their own but still take up numbers.
const EntryDef kEdit[] = {
    {"Undo", 0, "Alt-F1", AltF(1), false, DoEdit, kIdleUndo},
    kSep,
    {"Copy", 3, "F2", F(2), true, DoEdit, kIdle},
    {"Cut", 0, "Ctrl-F2", CtlF(2), true, DoEdit, kIdle},
    {"Paste", 0, "Sh-F2", ShF(2), true, DoEdit, kIdle},
    {"Paste to One track", 9, "Alt-F2", AltF(2), true, DoEdit, kIdleSingle},
    kSep,
    {"Quantize", 0, nullptr, -1, true, DoEdit, kIdle},
    {"Interpolate", 0, nullptr, -1, true, DoEdit, kIdle},
    {"Length", 0, nullptr, -1, true, DoEdit, kIdle},
    {"Slide", 0, nullptr, -1, true, DoEdit, kIdle},
    {"Retrograde", 0, nullptr, -1, true, DoEdit, kIdle},
    {"Pitch transpose", 2, nullptr, -1, true, DoEdit, kIdle},
    {"Velocity scale", 0, nullptr, -1, true, DoEdit, kIdle},
    {"Controller fill", 2, nullptr, -1, true, DoEdit, kIdle},
    {"Fit", 0, nullptr, -1, true, DoFit, kIdle},
    kSep,
    {"Run ZOL program", 5, "Ctrl-F1", CtlF(1), true, DoRunZol, kIdle},
    {"Debug ZOL program", 0, nullptr, -1, true, DoDebugZol, kIdle},
};

// The Edit entries are numbered as EditMenuCommand expects; the entry's
// label names the command in the Undo entry.
void DoEdit(int, int entry) { EditMenuCommand(entry, kEdit[entry].text); }

// The Track menu's entries are numbered as TrackMenuCommand expects.
const EntryDef kTrack[] = {
    {"Name", 0, nullptr, -1, true, DoTrack, kAlways},
    {"Name2", 4, nullptr, -1, true, DoTrack, kAlways},
    {"Status", 0, nullptr, -1, false, DoTrack, kAlways},
    {"Archive", 0, nullptr, -1, false, DoTrack, kIdle},
    {"Loop", 0, nullptr, -1, false, DoTrack, kIdle},
    {"Key+", 0, nullptr, -1, true, DoTrack, kAlways},
    {"Vel+", 0, nullptr, -1, true, DoTrack, kAlways},
    {"Offset", 0, nullptr, -1, true, DoTrack, kAlways},
    {"Port", 2, nullptr, -1, true, DoTrack, kAlways},
    {"Channel", 0, nullptr, -1, true, DoTrack, kAlways},
    {"Patch", 0, nullptr, -1, true, DoTrack, kAlways},
    kSep,
    {"Clone", 4, nullptr, -1, true, DoTrack, kIdleSingle},
    {"Kill", 1, nullptr, -1, true, DoTrack, kIdle},
    {"Wipe", 0, nullptr, -1, true, DoTrack, kIdle},
    kSep,
    {"Sort", 3, nullptr, -1, true, DoTrack, kIdle},
};

// The four views must stay first and in this order, because DoView hands the row number to
// SwitchView.
const EntryDef kView[] = {
    {"Tracks", 0, "F6", F(6), false, DoView, kAlways},
    {"Events", 0, "Ctrl-F6", CtlF(6), false, DoView, kAlways},
    {"Measures", 0, "Sh-F6", ShF(6), false, DoView, kAlways},
    {"Notes", 0, "Alt-F6", AltF(6), false, DoView, kAlways},
    kSep,
    {"Comments", 0, nullptr, -1, true, DoComments, kAlways},
    {"System Exclusive", 8, nullptr, -1, true, DoSysx, kIdle},
    {"Tempo Map", 3, nullptr, -1, true, DoTempoMap, kIdle},
    {"Meter Map", 4, nullptr, -1, true, DoMeterMap, kIdle},
};

void DoTempo(int, int) { CmdTempoWindow(); }
void DoClock(int, int) { CmdClock(); }
void DoMetronome(int, int) { CmdMetronome(); }
void DoTimebase(int, int) { CmdTimebase(); }
void DoMidiIn(int, int) { CmdMidiIn(); }
void DoMidiOut(int, int) { CmdMidiOut(); }
void DoMidiThru(int, int) { CmdMidiThru(); }
void DoRecordFilter(int, int) { CmdRecordFilter(); }
void DoChannelTable(int, int) { CmdChannelTable(); }
void DoKeySignature(int, int) { CmdKeySignature(); }
void DoMeter(int, int) { CmdMeter(); }
void DoTimeFormat(int, int) { CmdTimeFormat(); }
void DoAutoSave(int, int) { CmdAutoSave(); }

// Tempo has a rule of its own because the clock source decides whether it can be used outside
// idle. Time format and Auto-Save are enabled at any time.
const EntryDef kSettings[] = {
    {"Tempo", 0, "Ctrl-F5", CtlF(5), true, DoTempo, kTempoRule},
    {"Clock", 0, nullptr, -1, true, DoClock, kIdle},
    {"Metronome", 0, nullptr, -1, true, DoMetronome, kIdle},
    {"Timebase", 4, nullptr, -1, true, DoTimebase, kIdle},
    kSep,
    {"MIDI In", 5, nullptr, -1, true, DoMidiIn, kIdle},
    {"MIDI Out", 5, nullptr, -1, true, DoMidiOut, kIdle},
    {"MIDI Thru", 8, nullptr, -1, true, DoMidiThru, kIdle},
    {"Record filter", 0, nullptr, -1, true, DoRecordFilter, kIdle},
    {"Channel table", 1, nullptr, -1, true, DoChannelTable, kIdle},
    kSep,
    {"Key signature", 0, nullptr, -1, true, DoKeySignature, kIdle},
    {"Meter", 1, nullptr, -1, true, DoMeter, kIdle},
    {"Time format", 5, nullptr, -1, true, DoTimeFormat, kAlways},
    kSep,
    {"Auto-Save", 0, nullptr, -1, true, DoAutoSave, kAlways},
};

// The accelerator 18 is the control code of Ctrl-R, R being the eighteenth letter.
const EntryDef kKeyMacro[] = {
    {"Record", 0, "Ctrl-R", 18, true, [](int, int) { RecordMacroCommand(); }, kAlways},
    {"Play", 0, nullptr, -1, true, [](int, int) { PlayMacroCommand(); }, kAlways},
    {"Edit", 0, nullptr, -1, true, [](int, int) { EditMacroCommand(); }, kAlways},
    {"Delete", 0, nullptr, -1, true, [](int, int) { DeleteMacroCommand(); }, kAlways},
};

// One menu of the bar: its title, the column where the title starts, and its table with the row
// count.
struct MenuDef {
    const char* title;
    uint8_t column;
    const EntryDef* defs;
    uint8_t count;
};

// The count comes from the array's size, so the table must be a true array and not a pointer, and
// must have at most 255 rows to fit the uint8_t.
#define MENU(title, col, table) {title, col, table, uint8_t(sizeof table / sizeof table[0])}
// The order must follow MenuIndex, since kMenuRealtime, kMenuEdit and kMenuView index the result.
// Each column is the previous one plus the title length plus 2: Realtime starts at 8 and has 8
// letters, so Mark starts at 18.
const MenuDef kMenus[kMenuCount] = {
    MENU("File", 2, kFile),       MENU("Realtime", 8, kRealtime), MENU("Mark", 18, kMark),
    MENU("GoTo", 24, kGoTo),      MENU("Edit", 30, kEdit),        MENU("Track", 36, kTrack),
    MENU("View", 43, kView),      MENU("Settings", 49, kSettings), MENU("KeyMacro", 59, kKeyMacro),
};
#undef MENU

// Must be at least the longest table's row count, because BuildMenuTree copies every row. Edit is
// the longest with 19.
constexpr int kMaxEntries = 20;
// The menus and the bar point into these arrays, so they live as long as the program. There is one
// set, which a second build would overwrite.
MenuEntry gEntries[kMenuCount][kMaxEntries];
Menu gMenus[kMenuCount];

}  // namespace

// Copies each row and leaves it enabled; the real switches come from ApplyMenuRules. Texts are
// shared with the tables by pointer, not duplicated.
void BuildMenuTree(MenuBar* bar) {
    for (int m = 0; m < kMenuCount; ++m) {
        const MenuDef& d = kMenus[m];
        for (int e = 0; e < d.count; ++e) {
            const EntryDef& def = d.defs[e];
            MenuEntry& en = gEntries[m][e];
            // Only the first character is tested, so the label of an ordinary entry must not begin
            // with '-'.
            bool sep = def.text[0] == '-';
            en.text = def.text;
            en.hot = def.hot;
            en.accelName = def.accel;
            en.accelKey = def.key;
            en.flags = uint16_t((def.dialog ? kMenuDialog : 0) | (sep ? kMenuSeparator : 0));
            en.action = def.action;
            en.enabled = 1;
        }
        gMenus[m] = Menu{d.title, gEntries[m], d.count, d.column};
    }
    // Tracks starts out as the checked view. This has to follow the loop, which assigns the flags
    // afresh and would wipe the mark. ApplyMenuRules leaves the View marks alone.
    gEntries[kMenuView][0].flags |= kMenuChecked;
    bar->menus = gMenus;
    bar->count = kMenuCount;
}

// Recomputes every switch from the four arguments and the live transport, undo and clock state.
// Nothing is carried over from the previous pass, so the result is only as fresh as the last call.
void ApplyMenuRules(MenuBar* bar, bool idle, bool iface, bool internalClock, bool single) {
    for (int m = 0; m < kMenuCount; ++m) {
        const MenuDef& d = kMenus[m];
        for (int e = 0; e < d.count; ++e) {
            bool on = true;
            switch (d.defs[e].rule) {
            case kAlways: on = true; break;
            case kIdle: on = idle; break;
            case kIfaceNotPlaying: on = iface && !Playing(); break;
            case kIfaceNotRecording: on = iface && !Recording(); break;
            case kIfaceIdle: on = iface && idle; break;
            case kIfaceInternal: on = iface && internalClock; break;
            case kIdleUndo: on = idle && UndoAvailable(); break;
            case kIdleSingle: on = idle && single; break;
            // With the internal clock Tempo is enabled even while the transport runs. With the
            // SMPTE clock it needs idle, and with any other source it is disabled.
            case kTempoRule: on = internalClock || (idle && gSettings.clockSource == kClockSmpte); break;
            }
            bar->menus[m].entries[e].enabled = on;
        }
    }
    // Only the displayed label changes. The row in kEdit keeps its plain "Undo", which is the text
    // DoEdit passes on.
    bar->menus[kMenuEdit].entries[0].text = UndoMenuText();
    auto check = [bar](int m, int e, bool on) { MenuSetChecked(m, e, on, bar); };
    check(kMenuRealtime, 2, gPunch.enabled);
    check(kMenuRealtime, 4, gMultiTake);
    // Any one of the three shuttle flags is enough for the mark on Auto-shuttle.
    check(kMenuRealtime, 8, (gSong.flags & (kShuttleRewinds | kShuttleStops | kShuttleRestarts)) != 0);
    // At most one of the three is marked: a selection of 1 marks entry 12, and a value outside 0
    // to 2 marks none.
    for (int i = 0; i < 3; ++i) check(kMenuRealtime, 11 + i, gSong.tempoRatioSel == i);
}

// The channel and both offsets are narrowed to 8 bits, so callers must keep them within -128 to
// 127; the -1 for no channel passes through intact.
void SetManualThru(int port, int channel, int keyPlus, int velPlus) {
    ThruSettings& t = gSettings.thru;
    t.mode = kThruModeManual;
    t.port = int16_t(port);
    t.channel = int8_t(channel);
    t.keyPlus = int8_t(keyPlus);
    t.velPlus = int8_t(velPlus);
    // Sent last, once every field is set, because the call takes no arguments and so cannot be
    // given the new values directly.
    SendThruToKernel();
}
