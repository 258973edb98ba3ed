// Start-up and shutdown (see startup.h).
//
// Start-up brings the subsystems up in a fixed order; each step that
// changes something outside the program registers an exit handler right
// after it, and the handlers run in reverse order on every way out.  Until
// the error box exists failures are printed as plain lines.
#include "ui/startup.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/exits.h"
#include "core/heapmem.h"
#include "core/meter.h"
#include "core/peers.h"
#include "core/report.h"
#include "core/song.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "core/timelink.h"
#include "edit/clipboard.h"
#include "edit/editlink.h"
#include "files/filecmd.h"
#include "files/filemsg.h"
#include "files/songfile.h"
#include "files/workfile.h"
#include "platform/critical.h"
#include "platform/safefile.h"
#include "platform/terminal.h"
#include "realtime/drvload.h"
#include "realtime/hosttransport.h"
#include "realtime/kernel.h"
#include "realtime/liverec.h"
#include "realtime/play.h"
#include "realtime/priority.h"
#include "realtime/record.h"
#include "realtime/rtlink.h"
#include "realtime/settings.h"
#include "realtime/transport.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "shell/findfile.h"
#include "ui/fieldlink.h"
#include "ui/menus.h"
#include "ui/poswin.h"
#include "ui/procmd.h"
#include "ui/setmenu.h"
#include "ui/setup.h"
#include "ui/status.h"
#include "ui/eventview.h"
#include "ui/measwin.h"
#include "ui/notewin.h"
#include "ui/trackview.h"
#include "ui/viewkit.h"
#include "files/filename.h"
#include "macros/macro.h"
#include "macros/macrocmd.h"
#include "shell/shellcmd.h"
#include "sysx/sysx.h"
#include "sysx/sysxreq.h"
#include "zol/zol.h"

namespace {

constexpr const char* kTitle = "Wrenfold Professional 4.0E";
constexpr const char* kBackground =
    "  WRENPRO  \xfa  record  \xfa  play  \xfa  edit  \xfa  arrange  \xfa  MIDI sequencer for the terminal  \xfa";

// ---- the kernel's side of the time maps and the song settings ----

bool LinkTimebase(int timebase, int) { return KernelSetTimebase(timebase); }
void LinkOffset(uint32_t frames) { KernelSetOffset(frames); }
const KernelTimeLink kTimeLink = {KernelSetTempo, KernelSetMeter, LinkTimebase, KernelSetFrameRate, LinkOffset};

void LinkRatio(int ratio) { KernelSetRatio(ratio); }
const RealtimeLink kRealtimeLink = {KernelSetThru,         LinkRatio,         SendShort,
                                     KernelSetClockSource,  KernelSetMetronomeNote, KernelSetMetronome,
                                     KernelSetChannelMask,  KernelSetRecordFilter,  KernelSetSyncOut};

// ---- exit handlers ----

char gStartDir[PATH_MAX];
struct sigaction gOldInt;

void ReturnToStartDir() {
    if (gStartDir[0] && chdir(gStartDir) != 0) {
        // Nothing left to tell: the program is ending.
    }
}

// ---- keyboard macros ----

char gMacroFile[PATH_MAX] = "";  // the file loaded, "" when none was found
bool gEndingOnSignal = false;

// Each recorded key is acknowledged with a short beep.
void RecordBeep() { ScreenBell(); }
void MacroIndicator() { StatusRedraw(StatusItems::Macro); }

void LoadMacros() {
    // A missing file is an empty macro table; the file is made at exit.
    if (!FindUserFile("WRENFOLD.MAC", gMacroFile, sizeof gMacroFile)) gMacroFile[0] = 0;
    MacroLoad(gMacroFile, RecordBeep);
    SetMacroIndicatorHook(MacroIndicator);
}

// A program ended by a signal asks nothing: unconfirmed changes are not saved.
// The file goes back where it was found when the user may replace it, else
// into the user's own folder (never the current folder).
void SaveMacrosAtExit() {
    if (!MacrosChanged() || gEndingOnSignal) return;
    MacroStopAll();
    bool yes = AskYesNo("Save macro changes?", 1) == 1;
    char path[PATH_MAX] = "";
    if (yes && !PlaceForWriting(gMacroFile, "WRENFOLD.MAC", path, sizeof path, true)) {
        // No place at all means neither HOME nor XDG_CONFIG_HOME is set.
        std::string folder = UserConfigFolder();
        ReportFileError("Cannot save the macro file", folder.empty() ? "$HOME/.config/wrenpro" : folder.c_str(), errno);
        return;
    }
    MacroSave(yes, path);
}

// The note-offs for what sounds go out here, on every way out that runs
// the exit handlers; a second ending signal that came meanwhile waited for
// them (the terminal's hold) and ends the program at the release.
void ShutDownDrivers() {
    KernelSetForegroundWake(nullptr);
    if (KernelInstalled()) {
        AllNotesOff();
        RemoveKernel();
    }
    UnloadDrivers();
    SetKernelTimeLink(nullptr);
    SetRealtimeLink(nullptr);
    TerminalHoldEnding(false);
}

void ClosingScreen() {
    if (!RootWindow) return;
    WinSetColors(7, 0, RootWindow);
    WinClear(RootWindow);
    WinPrintfAt(RootWindow, 18, 2, "%s", "Thank you for making music with WRENPRO.");
    WinPrintfAt(RootWindow, 19, 2, "%s", "Your songs stay where you saved them; unsaved changes are gone.");
    WinPrintfAt(RootWindow, 21, 2, "%s", "Start again with: wrenpro [options] [song.wrk | song.mid]");
    ScreenRedraw();
    ScreenShutdown();
    // The notice stays readable on the terminal after the screen is gone.
    std::printf("Thank you for making music with WRENPRO.\n");
}

void SwallowBreak(int) {
    // Ctrl-Break never ends the program.
}
void RestoreBreak() { sigaction(SIGINT, &gOldInt, nullptr); }

void RestoreLines() { ScreenRestoreLines(); }

// The terminal hands a signal that ends the program to the event wait,
// which runs the exit handlers through this; Q or Esc on its enlarge
// request is Quit.
void ExitOnSignal(int) {
    gEndingOnSignal = true;
    RunExitHandlers();
}
const TerminalLink kTerminalLink = {ExitOnSignal, SafeFileSignalCleanup, Quit};

// ---- the title screen ----

void TitleScreen() {
    Window* bg = WinCreate(0, 0, 0, 0);
    if (!bg) return;
    bg->flags &= uint8_t(~kWinScroll);
    int mid = ScreenRows / 2;
    for (int r = 0; r < ScreenRows; ++r) {
        WinSetColors(r == mid ? 15 : 5, 0, bg);
        WinMoveCursor(bg, r, 0);
        for (int c = 0; c < ScreenCols; ++c) WinPutRaw(bg, uint8_t(kBackground[c % std::strlen(kBackground)]));
    }
    int width = int(std::strlen(kTitle)) + 10;
    int left = ScreenCols - 1 - width;
    int top = ScreenRows - 6;
    Window* box = WinCreate(5, width, top, left);
    if (!box) {
        WinDelete(bg);
        return;
    }
    box->flags &= uint8_t(~kWinScroll);
    WinSetColors(3, 1, box);
    WinClear(box);
    WinBox(box, 'D', 0);
    WinSetColors(15, 1, box);
    WinPrintfAt(box, 2, 5, "%s", kTitle);
    CursorHide();
    ScreenRedraw();
    while (top > 2) {
        --top;
        WinPlace(box, top, left);
        ScreenRedraw();
        WaitTicks(1);
        if (KeyPeekCode()) break;
    }
    WinPlace(box, 2, left);
    ScreenRedraw();
    for (int t = 0; t < 36 && !KeyPeekCode(); ++t) WaitTicks(1);
    if (KeyPeekCode()) KeyRead();
    CursorShow();
    WinDelete(box);
    WinDelete(bg);
    ScreenRedraw();
}

// The idle pass's clock (monotonic): whole seconds for the auto-save
// check, milliseconds for the sleep until its moment.
int64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
int64_t NowSeconds() { return NowMs() / 1000; }

}  // namespace

// The MIDI interface went away: what runs stops as at a Stop (a take is
// offered for keeping), so no song data is lost.

bool CheckInterfaceLost() {
    if (!gStartup.interfacePresent || !DriverInterfaceLost()) return false;
    gStartup.interfacePresent = false;   // first: the stop's questions run the idle pass
    if (Recording()) StopRecord(false, false);
    if (Playing()) StopPlay(false);
    std::string note = DriverLostNote();
    RemoveKernel();
    StatusPrintf("%s", note.empty() ? "The MIDI interface has gone away: play and record are off" : note.c_str());
    ViewRedraw();
    return true;
}

namespace {

// Without a line count chosen (-43, -50, ScreenLines) the screen follows
// the terminal: set at start.
bool gFitLines = false;
bool gRelayingOut = false;

// The main windows on the screen as it is now: at start and for every new
// line count.
void MakeMainWindows() {
    if (!ProcmdCreateWindows()) Fatal(gMessages[kMsgNoMemory], "");
    StatusCreate();
    if (!PosWinCreate()) Fatal(gMessages[kMsgNoMemory], "");
}

// The terminal now holds another of the line counts: the screen is laid
// out again at it, as at start.  Only in a view's command wait, where the
// view is between keys and nothing else is open, and not while a take is
// recorded; the song, the markers, the current track and the view's place
// live outside the windows and so stay as they were.
void FollowTerminalSize() {
    if (!gFitLines || gRelayingOut || !ViewAtCommandWait() || Recording()) return;
    int rows = TerminalRows();
    if (rows <= 0 || ScreenFittingLines(rows) == ScreenRows) return;
    gRelayingOut = true;
    ViewClose();
    StatusDelete();
    PosWinDelete();
    ProcmdDeleteWindows();
    HelpWindowShutdown();
    if (!ScreenChangeLines(ScreenFittingLines(rows))) Fatal(gMessages[kMsgNoMemory], "");
    MouseConfine(0, 0, ScreenRows - 1, ScreenCols - 1);
    ErrorWindowInit();
    PleaseWaitInit();
    MakeMainWindows();
    ViewOpen();
    ViewRedraw();
    PosWinRedraw();
    StatusRedraw(StatusItems::All);
    gRelayingOut = false;
}

// The idle pass: what the rest of the program asked to be shown.
void IdlePass() {
    FollowTerminalSize();
    CheckInterfaceLost();
    // Playback: Now follows the play routine; the end of the song, the stop
    // time or an external Stop end it.
    PlaybackIdle();
    // The host's shared transport, followed or led.
    HostTransportIdle();
    // Recording: an external Stop, a full buffer or the stop time end it.
    if (RecordingIdle()) ViewRedraw();
    // Thru in Auto mode follows the current track.
    ThruIdlePass(gSong.tracks[gCurrentTrack]);
    if (gSettings.autoSaveMinutes != 0 && !Playing() && !Recording()) AutoSaveCheck(NowSeconds());
    StatusPoll();
    PosWinRedraw();
    // The timer thread finds out about its priority on its first run; when
    // it has none, rtkit is asked, and the outcome is said once on the
    // message line.
    if (gStartup.interfacePresent) {
        if (const char* note = RaiseSlowThreads()) StatusPrintf("%s", note);
    }
    // The MIDI driver's note (the synth playing into a file) is said once,
    // after the timing note, so that it is the one left to read.
    static bool noteSaid = false;
    if (!noteSaid && gStartup.interfacePresent) {
        noteSaid = true;
        if (*DriverNote()) StatusPrintf("%s", DriverNote());
    }
    // A peer port gone: the driver's note says which.
    if (gStartup.interfacePresent && TakeDriverPeerNews() && *DriverNote()) StatusPrintf("%s", DriverNote());
}

// How long the event wait may sleep before the idle pass runs again: the
// pass says when it next has work.  While the transport runs, Now and the
// status follow it every 10 ms, and a period timer's kernel is looked at
// every 10 ms.  Stopped, the wait sleeps until a key, a mouse report, a
// signal or a wake from the kernel (input parsed, the timing note), or
// until the first of the pass's timed duties: the auto-save moment of a
// changed song, and while an interface is present the look at whether it
// went away (a driver's flag, which wakes nothing).  Everything else the
// pass shows changes only with what wakes the wait.
constexpr int kTransportTurnMs = 10;
constexpr int kLossCheckMs = 1000;

int Sooner(int a, int b) { return a < 0 ? b : b < 0 ? a : a < b ? a : b; }

int IdleTurnMs() {
    if (!Idle() || (KernelInstalled() && !KernelDeadlineTiming())) return kTransportTurnMs;
    int wait = AutoSaveWaitMs(NowMs());
    if (gStartup.interfacePresent) wait = Sooner(wait, kLossCheckMs);
    // A transport followed from outside is read every turn.
    if (HostTransportFollowing()) wait = Sooner(wait, kTransportTurnMs);
    return wait;
}

// ---- the first song ----

void LoadFirstSong(const char* file) {
    LoadCommand(file ? file : "");
    gStatusDirty |=
        StatusItems::Changed | StatusItems::Tempo | StatusItems::Meter | StatusItems::Key | StatusItems::Counts;
}

void RedrawEverything() {
    ViewRedraw();
    PosWinRedraw();
    StatusRedraw(StatusItems::All);
}
const FileCommandLink kFileCommandLink = {RedrawEverything};
void ReconnectAfterShell() { ReconnectInterface(); }
const ShellLink kShellLink = {ReconnectAfterShell, RedrawEverything};

}  // namespace

bool DetectInterface() {
    bool ok = false;
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
        if (!KernelInstalled()) InstallKernel(PlayTick, RecordRoutine, LocateFrames);
        ok = KernelReady();
    }
    gStartup.interfacePresent = ok;
    return ok;
}

namespace {

// Finds the interface again and sends it the song's real-time settings;
// false when it no longer answers.
bool RestartInterface() {
    if (!gStartup.interfacePresent) return true;
    if (!DetectInterface()) return false;
    ForgetKernelSends();
    SendTempoAt(gTempoMap, gSong.now, true);
    SendMeterAt(gMeterMap, gSong.now, true);
    gOutputPorts = KernelOutputPorts() > 0 ? KernelOutputPorts() : 1;  // before the Thru port is reduced
    KernelSetTimebase(gTimebase);
    SendSettingsToKernel();
    return true;
}

const WorkFileLink kWorkFileLink = {RestartInterface};
const PlaySysxLink kPlaySysxLink = {PlayBank, LockBanks};

// The editing windows changed the maps, the markers or the selection: the
// same ticks may now show other times.
void EditWindowsChanged() {
    ViewRedraw();
    PosWinInvalidate();
    PosWinRedraw();
    StatusRedraw(StatusItems::All);
}

const EditLink kEditLink = {Goto, PosWinRedraw, EditWindowsChanged};

// A take's start is shown before its count-in: Now and the recording state.
void ShowRecordStart() {
    PosWinRedraw();
    StatusPoll();
}

void FileMessage(const char* text) { StatusPrintf("%s", text); }

}  // namespace

// ---- the parts of start-up the headless player shares ----

namespace {

// The configuration before the command line changes it.
void ReadConfiguration(const char* argv0) {
    SetProgramPath(argv0);
    gTimebase = 120;
    LoadConfig(&gConfig);
    InitStartupSettings(&gStartup, gConfig);
}

// The MIDI driver connects the peer ports PORTS.INI names; a WREN_CONNECT
// of the user's own comes first.
void ConnectNamedPeers() {
    Peers peers;
    if (!LoadPeers(&peers)) std::fprintf(stderr, "PORTS.INI could not be read: no port is connected by name\n");
    char text[2 * kPeerPorts * (kPeerMax + 8)];
    PeersText(peers, text, sizeof text);
    if (text[0]) setenv("WREN_CONNECT", text, 0);
}

// The driver files and the heap; ends the program when either fails.
void StartDriversAndHeap() {
    gTimebase = gStartup.timebase;
    gSettings.transmitClock = gStartup.syncOutput;
    ConnectNamedPeers();
    if (!LoadDrivers()) ExitProgram(1);
    if (!initHeap(250, kDefaultArenaParas, uint32_t(gStartup.heapReserve))) {
        std::fprintf(stderr, "Not enough memory\n");
        ExitProgram(1);
    }
}

// The kernel with its links to the time maps and settings; false when no
// MIDI interface answers.
bool StartKernel() {
    SetKernelTimeLink(&kTimeLink);
    SetRealtimeLink(&kRealtimeLink);
    SetRescaleHook(RescaleEditTimes);
    AtExit(ShutDownDrivers);
    // A second ending signal waits for the note-offs that the drivers'
    // shutdown sends.
    TerminalHoldEnding(true);
    if (!DetectInterface()) return false;
    KernelSetSyncOut(gStartup.syncOutput);
    ApplyRunningStatusCount(gStartup.runningStatus, [](int n) { KernelSetRunningStatus(n); });
    KernelSetDropout(gConfig.flywheelAmt);
    KernelSetTimebase(gTimebase);
    return true;
}

// The song structures and what a load uses.
void StartSongStructures() {
    SetTimeFormat(0);
    StartSongData();
    SetWorkFileLink(&kWorkFileLink);
    SetPlaySysxLink(&kPlaySysxLink);
    gSysxPacing = gStartup.sysxPacing;
}

}  // namespace

bool StartHeadless(const char* argv0) {
    ReadConfiguration(argv0);
    StartDriversAndHeap();
    bool kernel = StartKernel();
    StartSongStructures();
    return kernel;
}

void SendLocalOff() {
    if (gStartup.interfacePresent && gConfig.sendLocalOff)
        for (int ch = 0; ch < 16; ++ch) SendShort(-1, 0xB0 + ch, 122, 0);
}

void SendSongSettings() {
    if (!gStartup.interfacePresent) return;
    gOutputPorts = KernelOutputPorts() > 0 ? KernelOutputPorts() : 1;
    SendSettingsToKernel();
}

void ReconnectInterface() {
    if (!gStartup.interfacePresent) return;
    PleaseWait(true);
    bool ok = RestartInterface();
    PleaseWait(false);
    if (!ok) ReportError("Lost contact with MIDI interface!!!", "Play/record disabled");
}

void StartUp(int argc, char** argv) {
    ReadConfiguration(argv[0]);
    const char* file = nullptr;
    ParseCommandLine(argc, argv, &gStartup, &file);
    StartDriversAndHeap();

    MouseSetWanted(gStartup.mouseWanted);
    // Without the break handlers Ctrl-C ends the program, as SIGINT does.
    TerminalOptions term;
    term.ctrlCAsKey = gStartup.breakHandlers;
    TerminalConfigure(term);
    SetTerminalLink(&kTerminalLink);
    // Without a choice the screen takes the most rows the terminal holds,
    // and follows the terminal when it changes size.
    gFitLines = gStartup.screenLines == 0;
    if (gFitLines) gStartup.screenLines = ScreenFittingLines(TerminalRows());
    if (gStartup.screenLines == 43 || gStartup.screenLines == 50) ScreenSetLines(gStartup.screenLines);
    if (gStartup.screenLines != 25 || gFitLines) AtExit(RestoreLines);
    if (!ScreenInit()) {
        std::fprintf(stderr, "FATAL ERROR\nNot enough memory\n");
        ExitProgram(1);
    }
    AtExit(ClosingScreen);
    if (gStartup.breakHandlers) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = SwallowBreak;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &gOldInt);
        AtExit(RestoreBreak);
    }
    MouseConfine(0, 0, ScreenRows - 1, ScreenCols - 1);
    if (gConfig.setTypematic) KeySetTypematic(gConfig.typematicDelay, gConfig.typematicRate);

    if (gStartup.runSetup) RunSetup();
    TitleScreen();
    ErrorWindowInit();
    SetPreReportHook(MacroStopAll);
    PleaseWaitInit();
    SetDialogFieldLink(&kSongFieldLink);

    if (!StartKernel()) ReportError("Cannot find a MIDI interface", "Play/record operations disabled");

    CriticalHandlerInstall();
    AtExit(CriticalHandlerRemove);
    StartSongStructures();
    LoadDumpRequests(gStartup.skipDumpRequests);
    SetEditLink(&kEditLink);
    SetFileStatusHook(FileMessage);
    ZolSetLimits(gConfig.zolMaxToks, gConfig.zolMaxEvalStack);
    SendLocalOff();

    for (int i = 0; i < kColorSets; ++i)
        gColorSets[i] = ColorSet{gConfig.colors[i][0], gConfig.colors[i][1], gConfig.colors[i][2]};
    SendSongSettings();
    {
        char help[PATH_MAX];
        HelpInit(FindProgramFile("wf4pro.hlp", help, sizeof help) ? help : "wf4pro.hlp");
    }
    ClearClipboard();
    StatusSetGoto(Goto);
    MakeMainWindows();
    SetIdleHook(IdlePass);
    SetRecordStartShown(ShowRecordStart);
    SetIdleTurnHook(IdleTurnMs);
    KernelSetForegroundWake(TerminalWake);

    LoadMacros();
    AtExit(SaveMacrosAtExit);
    if (getcwd(gStartDir, sizeof gStartDir)) AtExit(ReturnToStartDir);
    SetFileCommandLink(&kFileCommandLink);
    SetShellLink(&kShellLink);
    DefaultDirectory(gConfig.workFiles);
    RegisterView(kTrackViewIndex, &kTrackViewOps);
    RegisterView(kEventViewIndex, &kEventViewOps);
    RegisterView(kMeasureViewIndex, &kMeasureViewOps);
    RegisterView(kNoteViewIndex, &kNoteViewOps);
    ViewOpen();
    LoadFirstSong(file);
    ViewRedraw();
    PosWinRedraw();
    StatusRedraw(StatusItems::All);
}
