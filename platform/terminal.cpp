// The terminal back end (see terminal.h).
#include "platform/terminal.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// unibilium's header has no C++ guard.
extern "C" {
#include <unibilium.h>
}

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/mousedrv.h"

namespace {

TerminalOptions gOptions;

struct Caps {
    std::string enterCa, exitCa;  // alternate screen
    std::string wrapOff, wrapOn;
    std::string hide, show;
    std::string keypadOff;
    bool shape = false;            // DECSCUSR
    bool lastCell = true;          // the bottom-right cell can be written without scrolling
    bool extendedKeys = false;     // modifyOtherKeys and the kitty report flags
    int colours = 16;              // 2 (none), 8, 16 or 24 (truecolour)
};

Caps gCaps;
bool gOpen = false;
int gIn = -1, gOut = -1;
termios gSavedModes;
bool gHaveModes = false;
int gRows = 0, gCols = 0;          // the program's screen
int gTermRows = 0, gTermCols = 0;  // the terminal
bool gTooSmall = false;
std::vector<uint32_t> gShown;      // what the terminal shows: ch | attr << 8; kUnknown = not known
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
std::string gBuf;
int gAttr = -1;                    // last attribute sent, -1 none
int gPosRow = -1, gPosCol = -1;    // the terminal's cursor after our output, -1 unknown
int gCursorShown = -1;             // -1 unknown
int gShapeSent = -1;
MouseReports gMouse = MouseReports::Off;
size_t gBytes = 0;

// The restore sequence is built at open so that a signal handler only
// writes bytes.
char gRestore[512];
size_t gRestoreLen = 0;

const TerminalLink* gLink = nullptr;

// Set by the handlers, read by the event wait, which the handlers wake
// through the pipe.
int gWake[2] = {-1, -1};
std::atomic<int> gWakeOut{-1};   // gWake[1] while open, for other threads
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gEnding = 0;  // the ending signal not yet acted on
volatile sig_atomic_t gHeld = 0;    // a second ending signal waits for the release
volatile sig_atomic_t gSecond = 0;  // that second signal
volatile sig_atomic_t gRestored = 1;
// Armed by an ending signal that found the terminal in the program's hands:
// when the event wait has not acted on it in this many seconds (the main
// loop is held up in a call that does not come back, an open that waits
// for ever), the alarm ends the process at once, as a second signal does.
constexpr unsigned kEndGraceSeconds = 3;
volatile sig_atomic_t gGrace = 0;

// The signals handled (see terminal.h): the ending ones, the crash ones,
// and the stop, the continue and the resize.
const int kEndSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,  SIGALRM,
                           SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM};
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
const int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};
constexpr size_t kEndCount = sizeof kEndSignals / sizeof *kEndSignals;
constexpr size_t kCrashCount = sizeof kCrashSignals / sizeof *kCrashSignals;
constexpr size_t kOtherCount = sizeof kOtherSignals / sizeof *kOtherSignals;
struct sigaction gOldEnd[kEndCount], gOldCrash[kCrashCount], gOldOther[kOtherCount];
bool gHandlers = false;
bool gAtExit = false;

// The VGA palette.
const uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// PC colour number to ANSI colour number.
const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const char* Str(unibi_term* ut, unibi_string s) {
    const char* v = ut ? unibi_get_str(ut, s) : nullptr;
    return v ? v : "";
}

bool HasExt(unibi_term* ut, const char* name, bool str) {
    if (!ut) return false;
    size_t n = str ? unibi_count_ext_str(ut) : unibi_count_ext_bool(ut);
    for (size_t i = 0; i < n; ++i) {
        const char* nm = str ? unibi_get_ext_str_name(ut, i) : unibi_get_ext_bool_name(ut, i);
        if (nm && std::strcmp(nm, name) == 0) return str || unibi_get_ext_bool(ut, i);
    }
    return false;
}

const char* TermName() {
    if (gOptions.term) return gOptions.term;
    const char* t = std::getenv("TERM");
    return t && *t ? t : "xterm";
}

Caps ReadCaps() {
    Caps c;
    const char* name = TermName();
    unibi_term* ut = unibi_from_term(name);
    if (ut) {
        c.enterCa = Str(ut, unibi_enter_ca_mode);
        c.exitCa = Str(ut, unibi_exit_ca_mode);
        c.wrapOff = Str(ut, unibi_exit_am_mode);
        c.wrapOn = Str(ut, unibi_enter_am_mode);
        c.hide = Str(ut, unibi_cursor_invisible);
        c.show = Str(ut, unibi_cursor_normal);
        c.keypadOff = Str(ut, unibi_keypad_local);
        c.shape = HasExt(ut, "Ss", true);
        // A terminal that wraps only on the character after the last column
        // (xenl), or whose wrap can be switched off, keeps the last cell.
        c.lastCell = !unibi_get_bool(ut, unibi_auto_right_margin) || unibi_get_bool(ut, unibi_eat_newline_glitch) ||
                     !c.wrapOff.empty();
        int n = unibi_get_num(ut, unibi_max_colors);
        c.colours = n >= 16 ? 16 : n >= 8 ? 8 : 2;
        if (HasExt(ut, "Tc", false) || HasExt(ut, "RGB", false)) c.colours = 24;
        unibi_destroy(ut);
    } else {
        // No entry: the xterm sequences, which nearly every terminal knows.
        c.enterCa = "\033[?1049h";
        c.exitCa = "\033[?1049l";
        c.wrapOff = "\033[?7l";
        c.wrapOn = "\033[?7h";
        c.hide = "\033[?25l";
        c.show = "\033[?25h";
        c.keypadOff = "\033[?1l\033>";
    }
    const char* ct = std::getenv("COLORTERM");
    if (ct && c.colours >= 8 && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0))
        c.colours = 24;
    // The Linux console reads private-marker sequences it does not know as
    // plain ones; everything else of interest ignores what it lacks.
    c.extendedKeys = std::strncmp(name, "linux", 5) != 0;
    if (gOptions.colours) c.colours = gOptions.colours;
    return c;
}

void Put(const char* s) { gBuf += s; }
void Put(const std::string& s) { gBuf += s; }

void WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                usleep(1000);
                continue;
            }
            return;  // the terminal is gone: nothing to show it on
        }
        p += w;
        n -= size_t(w);
    }
}

void Send() {
    if (gBuf.empty()) return;
    if (gOpen && !gRestored) {
        WriteAll(gOut, gBuf.data(), gBuf.size());
        gBytes += gBuf.size();
    }
    gBuf.clear();
}

void MoveTo(int row, int col) {
    char b[32];
    std::snprintf(b, sizeof b, "\033[%d;%dH", row + 1, col + 1);
    Put(b);
    gPosRow = row;
    gPosCol = col;
}

void Sgr(uint8_t attr) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 7;
    bool blink = attr & 0x80;
    char b[96];
    switch (gCaps.colours) {
    case 24:
        std::snprintf(b, sizeof b, "\033[0;%s38;2;%u;%u;%u;48;2;%u;%u;%um", blink ? "5;" : "", kVga[fg] >> 16,
                      (kVga[fg] >> 8) & 0xFF, kVga[fg] & 0xFF, kVga[bg] >> 16, (kVga[bg] >> 8) & 0xFF, kVga[bg] & 0xFF);
        break;
    case 16:
        std::snprintf(b, sizeof b, "\033[0;%d;%d%sm", (fg & 8 ? 90 : 30) + kAnsi[fg & 7], 40 + kAnsi[bg],
                      blink ? ";5" : "");
        break;
    case 8:
        std::snprintf(b, sizeof b, "\033[0;%s%d;%d%sm", fg & 8 ? "1;" : "", 30 + kAnsi[fg & 7], 40 + kAnsi[bg],
                      blink ? ";5" : "");
        break;
    default: {
        // No colours: what a monochrome monitor made of the attribute.
        std::string s = "\033[0";
        if (bg == 7) s += ";7";
        if ((fg & 7) == 1 && bg != 7) s += ";4";
        if (fg & 8) s += ";1";
        if (blink) s += ";5";
        std::snprintf(b, sizeof b, "%sm", s.c_str());
        break;
    }
    }
    Put(b);
    gAttr = attr;
}

void PutChar(uint8_t ch) {
    char u[4];
    size_t n = Utf8Encode(Cp437ToUnicode(ch), u);
    gBuf.append(u, n);
}

void ClearAll() {
    Put("\033[0m\033[H\033[2J");
    gAttr = -1;
    gPosRow = gPosCol = 0;
    gShown.assign(size_t(gRows) * gCols, kUnknown);
}

void QuerySize() {
    winsize ws;
    if (ioctl(gOut, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        gTermRows = ws.ws_row;
        gTermCols = ws.ws_col;
    } else {
        gTermRows = gRows;  // size unknown: take the screen's
        gTermCols = gCols;
    }
}

void ShowEnlargeRequest() {
    ClearAll();
    char msg[96];
    std::snprintf(msg, sizeof msg, "Please enlarge the terminal to %d x %d (it is %d x %d).", gCols, gRows, gTermCols,
                  gTermRows);
    const char* lines[] = {msg, "Press Q or Esc to quit."};
    for (int i = 0; i < 2 && i < gTermRows; ++i) {
        std::string s(lines[i]);
        if (int(s.size()) > gTermCols) s.resize(size_t(gTermCols));
        if (i > 0) MoveTo(i, 0);
        Put(s);
    }
    gPosRow = gPosCol = -1;
}

void Paint(const DisplayState& st) {
    if (gTooSmall) return;
    for (int r = 0; r < gRows; ++r) {
        const Cell* row = st.video + size_t(r) * gCols;
        uint32_t* shown = gShown.data() + size_t(r) * gCols;
        for (int c = 0; c < gCols; ++c) {
            uint32_t v = row[c].ch | uint32_t(row[c].attr) << 8;
            if (shown[c] == v) continue;
            // Elsewhere the last cell of the terminal's last row scrolls it.
            if (!gCaps.lastCell && r == gTermRows - 1 && c == gTermCols - 1) continue;
            if (gPosRow != r || gPosCol != c) {
                // A short gap of plain characters in the current colours is
                // cheaper sent again than jumped over.
                int gap = c - gPosCol;
                bool fill = gPosRow == r && gap > 0 && gap <= 3;
                for (int i = gPosCol; fill && i < c; ++i)
                    fill = row[i].attr == gAttr && row[i].ch >= 0x20 && row[i].ch < 0x7F;
                if (fill) {
                    for (int i = gPosCol; i < c; ++i) gBuf += char(row[i].ch);
                } else {
                    MoveTo(r, c);
                }
            }
            if (row[c].attr != gAttr) Sgr(row[c].attr);
            PutChar(row[c].ch);
            shown[c] = v;
            gPosCol = c + 1;
            if (gPosCol >= gTermCols) gPosRow = gPosCol = -1;
        }
    }
}

void PlaceCursor(const DisplayState& st) {
    if (gTooSmall) return;
    bool visible = !(st.shapeStart & kCursorOff) && st.cursorRow >= 0 && st.cursorRow < gRows &&
                   st.cursorCol >= 0 && st.cursorCol < gCols;
    if (visible) {
        if (gPosRow != st.cursorRow || gPosCol != st.cursorCol) MoveTo(st.cursorRow, st.cursorCol);
        if (gCaps.shape) {
            // A cell-high cursor is a block, a low one an underline; both
            // blink as the PC's did.
            int shape = (st.shapeStart & 0x1F) < 4 ? 1 : 3;
            if (shape != gShapeSent) {
                char b[16];
                std::snprintf(b, sizeof b, "\033[%d q", shape);
                Put(b);
                gShapeSent = shape;
            }
        }
    }
    if (int(visible) != gCursorShown) {
        Put(visible ? gCaps.show : gCaps.hide);
        gCursorShown = visible;
    }
}

// Checks the terminal's size and shows what fits.
void CheckSize(const DisplayState& st) {
    QuerySize();
    bool small = gTermRows < gRows || gTermCols < gCols;
    if (small) {
        gTooSmall = true;
        ShowEnlargeRequest();
        Put(gCaps.hide);
        gCursorShown = 0;
    } else {
        gTooSmall = false;
        // A raw stream (the ansi mode) paints itself: it is cleared and
        // told so.
        ClearAll();
        if (!st.rawStream) {
            Paint(st);
            PlaceCursor(st);
        } else {
            DisplayRawLost();
        }
    }
    KeyboardHold(gTooSmall);
    Send();
}

// The sequence that puts the terminal in the program's modes, at open and
// after a continue.
void EnterModes() {
    Put(gCaps.enterCa);
    Put(gCaps.wrapOff);
    if (gCaps.extendedKeys) Put("\033[>4;1m\033[>1u");
}

const char* MouseSequence(MouseReports r) {
    switch (r) {
    case MouseReports::Off: return "\033[?1003l\033[?1000l\033[?1006l";
    case MouseReports::Buttons: return "\033[?1003l\033[?1000h\033[?1006h";
    case MouseReports::Motion: return "\033[?1000h\033[?1003h\033[?1006h";
    }
    return "";
}

// After a stop: the terminal is the program's again and shows all of it.
void TakeBack() {
    KeyboardResume();
    gRestored = 0;
    EnterModes();
    if (gMouse != MouseReports::Off) Put(MouseSequence(gMouse));
    gCursorShown = -1;
    gShapeSent = -1;
    CheckSize(DisplayGetState());
}

void EndWith(int sig) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);  // a signal whose default does not end the process
}

// An ending signal, now outside its handler: the program's exit handlers,
// then the end the signal asked for.
void EndProgram(int sig) {
    if (gGrace) {
        gGrace = 0;
        alarm(0);  // the exit handlers run now; they are not cut short,
        if (gSecond) alarm(kEndingHoldSeconds);   // but a held second signal keeps its bound
    }
    if (gLink && gLink->signalled) gLink->signalled(sig);
    std::fflush(nullptr);
    EndWith(sig);
}

void OnWake() {
    char b[64];
    while (read(gWake[0], b, sizeof b) > 0) {
    }
    if (gEnding) EndProgram(gEnding);
    if (gContinued) {
        gContinued = 0;
        gResized = 0;
        if (gOpen) TakeBack();
    }
    if (gResized) {
        gResized = 0;
        CheckSize(DisplayGetState());
    }
}

void QuitKey() {
    if (gLink && gLink->quit)
        gLink->quit();
    else
        std::exit(0);
}

void BuildRestore() {
    std::string s = "\033[0m\033[?1003l\033[?1002l\033[?1000l\033[?1006l";
    if (gCaps.extendedKeys) s += "\033[>4m\033[<u";
    if (gCaps.shape) s += "\033[0 q";
    s += gCaps.keypadOff;
    s += gCaps.show;
    s += gCaps.wrapOn;
    if (!gCaps.exitCa.empty())
        s += gCaps.exitCa;
    else
        s += "\033[H\033[2J";  // no alternate screen: at least leave it clean
    gRestoreLen = s.size() < sizeof gRestore ? s.size() : sizeof gRestore - 1;
    std::memcpy(gRestore, s.data(), gRestoreLen);
}

// ---- the signal handlers: only async-signal-safe calls from here on ----

void Wake() {
    if (gWake[1] >= 0) {
        ssize_t w = write(gWake[1], "w", 1);
        (void)w;
    }
}

// The handler ends the process itself: the program's cleanup that cannot
// wait runs here, after the terminal is given back.
void SignalCleanup() {
    if (gLink && gLink->signalCleanup) gLink->signalCleanup();
}

void OnEndSignal(int sig) {
    int saved = errno;
    bool ours = !gRestored;  // not handed over (the shell's child has it)
    TerminalRestore();
    if (gEnding && gHeld && !gSecond && !(sig == SIGALRM && gGrace)) {
        // Asked twice while the program must still send: it ends at the
        // release of the hold, or at the alarm.  (The grace alarm of a main
        // loop that never came to act is no second signal: nothing sends.)
        gSecond = sig;
        alarm(kEndingHoldSeconds);
        errno = saved;
        return;
    }
    if (gEnding || gWake[1] < 0) {
        // Asked twice (or three times), or no event wait to hand it to: at
        // once.  The grace alarm ends with the signal that asked first; the
        // bound of a hold with the second.
        SignalCleanup();
        EndWith(gSecond ? int(gSecond) : sig == SIGALRM && gGrace ? int(gEnding) : sig);
    }
    gEnding = sig;
    // Handed over, the program waits for its shell to come back; in its
    // own hands, the main loop must reach the event wait in time.
    if (ours) {
        gGrace = 1;
        alarm(kEndGraceSeconds);
    }
    Wake();
    errno = saved;
}

void OnCrashSignal(int sig, siginfo_t* info, void*) {
    TerminalRestore();
    SignalCleanup();
    // The previous handler (the default, or a sanitizer's) takes over: a
    // fault repeats when this returns; a signal that was sent is sent again
    // and arrives once this handler is done.
    for (size_t i = 0; i < kCrashCount; ++i)
        if (kCrashSignals[i] == sig) sigaction(sig, &gOldCrash[i], nullptr);
    if (info->si_code <= 0) raise(sig);
}

void OnStop(int sig) {
    int saved = errno;
    TerminalRestore();
    struct sigaction sa, mine;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    // Stops here, unless the system drops the stop (a process group no
    // shell controls); either way the program goes on afterwards.
    raise(sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    sigaction(sig, &mine, nullptr);
    gContinued = 1;
    Wake();
    errno = saved;
}

void OnContinue(int) {
    int saved = errno;
    gContinued = 1;
    Wake();
    errno = saved;
}

void OnWinch(int) {
    int saved = errno;
    gResized = 1;
    Wake();
    errno = saved;
}

// ---- end of the signal handlers ----

void InstallHandlers() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    // One ending signal at a time: a second one finds the first noted.
    for (int sig : kEndSignals) sigaddset(&sa.sa_mask, sig);
    sa.sa_handler = OnEndSignal;
    for (size_t i = 0; i < kEndCount; ++i) sigaction(kEndSignals[i], &sa, &gOldEnd[i]);
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = OnCrashSignal;
    sa.sa_flags = SA_SIGINFO;
    for (size_t i = 0; i < kCrashCount; ++i) sigaction(kCrashSignals[i], &sa, &gOldCrash[i]);
    void (*other[kOtherCount])(int) = {OnStop, OnContinue, OnWinch};
    for (size_t i = 0; i < kOtherCount; ++i) {
        sa.sa_handler = other[i];
        sa.sa_flags = SA_RESTART;
        sigaction(kOtherSignals[i], &sa, &gOldOther[i]);
    }
    gHandlers = true;
}

void RemoveHandlers() {
    if (!gHandlers) return;
    for (size_t i = 0; i < kEndCount; ++i) sigaction(kEndSignals[i], &gOldEnd[i], nullptr);
    for (size_t i = 0; i < kCrashCount; ++i) sigaction(kCrashSignals[i], &gOldCrash[i], nullptr);
    for (size_t i = 0; i < kOtherCount; ++i) sigaction(kOtherSignals[i], &gOldOther[i], nullptr);
    gHandlers = false;
}

void CloseAtExit() {
    if (gOpen) DisplayClose();
}

bool Open(const DisplayState& st) {
    gIn = gOptions.fdIn;
    gOut = gOptions.fdOut;
    if (!isatty(gIn) || !isatty(gOut)) return false;
    gCaps = ReadCaps();
    gHaveModes = tcgetattr(gIn, &gSavedModes) == 0;
    if (!KeyboardOpen(gIn, TermName(), gOptions.ctrlCAsKey)) return false;
    if (pipe(gWake) == 0) {
        for (int fd : gWake) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        KeyboardSetWake(gWake[0], OnWake);
        gWakeOut.store(gWake[1]);
    }
    KeyboardSetQuitKey(QuitKey);
    gRows = st.rows;
    gCols = st.cols;
    gBuf.clear();
    gBytes = 0;
    gCursorShown = -1;
    gShapeSent = -1;
    gMouse = MouseReports::Off;
    BuildRestore();
    gRestored = 0;
    gEnding = 0;
    gGrace = 0;
    gContinued = 0;
    gResized = 0;
    gOpen = true;
    if (gOptions.signals) InstallHandlers();
    if (!gAtExit) gAtExit = std::atexit(CloseAtExit) == 0;
    EnterModes();
    MouseDrvSetScreen(gRows, gCols);
    CheckSize(st);
    return true;
}

void Close() {
    if (!gOpen) return;
    Send();
    TerminalRestore();
    RemoveHandlers();
    KeyboardClose();  // libtermkey gives the input modes back
    gWakeOut.store(-1);
    for (int& fd : gWake) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    gOpen = false;
}

void Flush(const DisplayState& st) {
    if (!gOpen) return;
    if (!st.rawStream) {
        Paint(st);
        PlaceCursor(st);
    }
    Send();
}

void Bell() {
    Put("\a");
    Send();
}

void RawWrite(const char* bytes, size_t n) { gBuf.append(bytes, n); }

void SetMouseReports(MouseReports r) {
    if (r == gMouse) return;
    Put(MouseSequence(r));
    gMouse = r;
    Send();
}

bool ProbeMono() { return ReadCaps().colours < 8; }

// The screen's new size: the terminal is cleared and shows all of it, or
// the enlarge request when it is now too small.
void Resize(const DisplayState& st) {
    if (!gOpen) return;
    gRows = st.rows;
    gCols = st.cols;
    MouseDrvSetScreen(gRows, gCols);
    CheckSize(st);
}

const DisplayBackend kTerminal = {"terminal", Open,      Close,          Flush, Bell,
                                  RawWrite,   SetMouseReports, ProbeMono, Resize};

}  // namespace

const DisplayBackend* TerminalDisplay() { return &kTerminal; }
void TerminalConfigure(const TerminalOptions& o) { gOptions = o; }
void SetTerminalLink(const TerminalLink* link) { gLink = link; }
size_t TerminalBytesSent() { return gBytes; }

void TerminalWake() {
    int fd = gWakeOut.load();
    if (fd < 0) return;
    char b = 'w';
    // A full pipe already holds a wake.
    if (write(fd, &b, 1) < 0) {
    }
}

void TerminalRepaint() {
    if (!gOpen) return;
    CheckSize(DisplayGetState());
}

void TerminalWaitKey() {
    if (!isatty(STDIN_FILENO)) return;
    termios old;
    if (tcgetattr(STDIN_FILENO, &old) != 0) return;
    termios raw = old;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char c;
    (void)!read(STDIN_FILENO, &c, 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
}

void TerminalHandOver() { TerminalRestore(); }

int TerminalEndingSignal() { return gEnding; }

void TerminalHoldEnding(bool held) {
    gHeld = held;
    // A second signal that came before the release ends the process now;
    // one that comes after it finds no hold and ends it itself.
    if (!held && gSecond) {
        SignalCleanup();
        EndWith(gSecond);
    }
}

bool TerminalHungUp() {
    struct termios modes;
    int fd = gIn >= 0 ? gIn : STDIN_FILENO;
    return tcgetattr(fd, &modes) != 0 && errno != ENOTTY;
}

void TerminalTakeBack() {
    if (!gOpen) return;
    TakeBack();
    TerminalRepaint();
}

void TerminalRestore() {
    if (gRestored) return;
    gRestored = 1;
    // Input modes first: whoever sees the screen given back finds them
    // back too.
    if (gHaveModes) tcsetattr(gIn, TCSANOW, &gSavedModes);
    if (gRestoreLen) {
        const char* p = gRestore;
        size_t n = gRestoreLen;
        while (n > 0) {
            ssize_t w = write(gOut, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            p += w;
            n -= size_t(w);
        }
    }
}

int TerminalRows() {
    winsize ws;
    return ioctl(gOptions.fdOut, TIOCGWINSZ, &ws) == 0 ? ws.ws_row : 0;
}
