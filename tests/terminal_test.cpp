// The terminal back end on a pseudo-terminal: the modes it sets and gives
// back, the bytes it sends for a change, resizing, the enlarge request,
// keys and clicks coming in through the terminal, and the signals that end
// or stop a program (in a child process on its own pseudo-terminal).
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/heapmem.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/ticks.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/menu.h"
#include "screen/mouse.h"
#include "screen/picklist.h"
#include "screen/screen.h"
#include "support/capture.h"
#include "support/pty_terminal.h"

namespace {

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + what.size())) ++n;
    return n;
}

bool Raw(int fd) {
    termios t;
    tcgetattr(fd, &t);
    return !(t.c_lflag & (ICANON | ECHO));
}

struct ScreenOnPty {
    PtyTerminal pty;
    bool ok = false;
    explicit ScreenOnPty(const char* term = "xterm-256color", int colours = 16, bool signals = false,
                         const char* words = nullptr)
        : pty(term, colours, signals) {
        setenv("TERM", words ? words : term, 1);
        FreshHeap(1u << 16, true);
        ok = pty.ok() && ScreenInit() != nullptr;
    }
    ~ScreenOnPty() {
        if (RootWindow) ScreenShutdown();
        heapSetDebugMove(false);
    }
};

void DrawItems(uint16_t current, uint16_t first, int n, int firstRow, Window* w) {
    for (int i = 0; i < n; ++i) {
        bool hi = first + i == current;
        WinSetColors(hi ? 1 : 15, hi ? 7 : 1, w);
        WinMoveCursor(w, firstRow + i, 0);
        WinClearToEol(w);
        WinPrintfAt(w, firstRow + i, 0, " Item %02d", first + i + 1);
    }
    WinSetColors(15, 1, w);
}

MenuEntry gEntries[] = {{"Open", 0, "F3", 317, 0, nullptr, 1}};
Menu gMenus[] = {{"File", gEntries, 1, 1}, {"Edit", gEntries, 1, 8}, {"Options", gEntries, 1, 72}};

// A screen like the program's: a menu bar, a boxed pick list, a framed
// window of text and a status line, in several colours.
struct Layout {
    MenuBar bar = {gMenus, 3, 0, 14, 0, 7, nullptr};
    PickList list = {};
    Window* frame = nullptr;
    bool build() {
        CursorHide();  // as in the views, which show a highlight instead
        WinSetColors(7, 1, RootWindow);
        WinClear(RootWindow);
        if (!MenuBarCreate(0, &bar)) return false;
        frame = WinCreate(16, 26, 2, 1);
        Window* info = WinCreate(10, 48, 2, 30);
        Window* status = WinCreate(1, 80, 24, 0);
        if (!frame || !info || !status) return false;
        frame->flags |= kWinKeepCursor;
        WinSetColors(15, 1, frame);
        WinClear(frame);
        list.rows = 12;
        list.width = 20;
        list.draw = DrawItems;
        if (!PickListCreate(2, 2, 15, 60, 0, 1, frame, &list)) return false;
        WinSetColors(0, 7, info);
        WinClear(info);
        WinBox(info, 'D', 0);
        for (int r = 1; r < 9; ++r) WinPrintfAt(info, r, 2, "Line %d of the window, with some words", r);
        WinSetColors(0, 3, status);
        WinClear(status);
        WinPrintf(status, " F10 menu  Tab next control  Esc list  Alt-X quit");
        ScreenRedraw();
        return true;
    }
};

TEST(Terminal, ModesAreSetAndGivenBack) {
    std::string opened, closed;
    bool rawWhileOpen = false, rawAfter = true;
    {
        ScreenOnPty s;
        ASSERT_TRUE(s.ok);
        opened = s.pty.take();
        rawWhileOpen = Raw(s.pty.slave());
        ScreenShutdown();
        closed = s.pty.take();
        rawAfter = Raw(s.pty.slave());
    }
    EXPECT_NE(opened.find("\033[?1049h"), std::string::npos);  // the alternate screen
    EXPECT_NE(opened.find("\033[?7l"), std::string::npos);
    EXPECT_NE(opened.find("\033[>4;1m\033[>1u"), std::string::npos);
    EXPECT_NE(opened.find("\033[?1000h\033[?1006h"), std::string::npos);
    EXPECT_TRUE(rawWhileOpen);
    EXPECT_NE(closed.find("\033[?1000l"), std::string::npos);
    EXPECT_NE(closed.find("\033[?7h"), std::string::npos);
    EXPECT_NE(closed.find("\033[>4m\033[<u"), std::string::npos);
    EXPECT_NE(closed.find("\033[?1049l"), std::string::npos);
    EXPECT_FALSE(rawAfter);
}

TEST(Terminal, BytesForAFullScreenAndForAOneRowMove) {
    for (int colours : {16, 24}) {
        ScreenOnPty s("xterm-256color", colours);
        ASSERT_TRUE(s.ok);
        s.pty.take();
        size_t before = TerminalBytesSent();
        Layout l;
        ASSERT_TRUE(l.build());
        std::string full = s.pty.take();
        size_t fullBytes = TerminalBytesSent() - before;
        EXPECT_EQ(full.size(), fullBytes);
        EXPECT_LT(fullBytes, 10000u);

        before = TerminalBytesSent();
        ASSERT_EQ(PickListKey(kKeyDown, &l.list), 1);
        std::string move = s.pty.take();
        size_t moveBytes = TerminalBytesSent() - before;
        // Two items of 20 cells change their colours: one jump to each,
        // a colour change, the characters; nothing else.
        EXPECT_EQ(Count(move, "\033["), 4u) << move;
        EXPECT_EQ(Count(move, "H\033[0;"), 2u) << move;
        EXPECT_NE(move.find("Item 01"), std::string::npos);
        EXPECT_NE(move.find("Item 02"), std::string::npos);
        EXPECT_EQ(move.find("Item 03"), std::string::npos);
        EXPECT_LT(moveBytes, colours == 24 ? 200u : 120u);

        before = TerminalBytesSent();
        WinRefresh(l.frame);
        ScreenRedraw();
        EXPECT_EQ(TerminalBytesSent() - before, 0u);  // nothing changed, nothing sent
        std::printf("[ bytes    ] %d colours: full screen %zu, pick-list move %zu\n", colours, fullBytes, moveBytes);
        RecordProperty(colours == 16 ? "full16" : "full24", int(fullBytes));
        RecordProperty(colours == 16 ? "move16" : "move24", int(moveBytes));
    }
}

TEST(Terminal, CodePageCharactersGoOutAsUtf8WithTheirColours) {
    ScreenOnPty s;
    ASSERT_TRUE(s.ok);
    s.pty.take();
    Window* w = WinCreate(1, 4, 3, 10);
    w->flags |= kWinKeepCursor;
    WinSetColors(14, 4, w);
    WinClear(w);
    WinPutRaw(w, 201);
    WinPutRaw(w, 1);
    WinPutRaw(w, 'x');
    WinFillAttr(w, 0, 2, 0, 2, 0x82, 7);  // green on grey, blinking
    WinRefresh(w);
    std::string out = s.pty.take();
    EXPECT_NE(out.find("\033[4;11H\033[0;93;41m\xE2\x95\x94\xE2\x98\xBA"), std::string::npos) << out;
    EXPECT_NE(out.find("\033[0;32;47;5mx"), std::string::npos) << out;
}

TEST(Terminal, TheLastCellIsWrittenWhereItCannotScroll) {
    ScreenOnPty s;
    ASSERT_TRUE(s.ok);
    CursorHide();
    s.pty.take();
    RootWindow->rows[24][79] = Cell{'*', 0x07};
    RootWindow->flags |= kWinKeepCursor;
    WinRefresh(RootWindow);
    EXPECT_EQ(s.pty.take(), "\033[25;80H*");
}

TEST(Terminal, ASmallTerminalAsksToBeEnlargedAndIsPaintedAgain) {
    ScreenOnPty s("xterm-256color", 16, true);
    ASSERT_TRUE(s.ok);
    Layout l;
    ASSERT_TRUE(l.build());
    s.pty.take();
    s.pty.resize(20, 60);
    raise(SIGWINCH);
    EventMaskSet(kEventKey);
    KeyboardPump(20);
    std::string small = s.pty.take();
    EXPECT_NE(small.find("Please enlarge the terminal to 80 x 25 (it is 60 x 20)."), std::string::npos) << small;
    // While small nothing is painted and no key is read.
    s.pty.typeIn("k");
    WinPrintfAt(l.frame, 0, 0, "changed");
    WinRefresh(l.frame);
    EXPECT_EQ(KeyPeek(), 0);
    EXPECT_EQ(s.pty.take().find("changed"), std::string::npos);
    s.pty.resize(30, 100);
    raise(SIGWINCH);
    KeyboardPump(20);
    std::string again = s.pty.take();
    EXPECT_NE(again.find("changed"), std::string::npos);
    EXPECT_NE(again.find("Item 12"), std::string::npos);
    EXPECT_EQ(KeyRead(), 'k');  // the key typed meanwhile was kept
}

TEST(Terminal, TheAnsiModeWritesItsOwnSequences) {
    ScreenOnPty s("xterm-256color", 16, true, "color,small,ansi");
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(ScreenOutputMode(), OutputMode::Ansi);
    std::string opened = s.pty.take();
    EXPECT_NE(opened.find("\033[2J"), std::string::npos);
    Window* w = WinCreate(1, 2, 5, 5);
    w->flags |= kWinKeepCursor;
    WinSetColors(10, 0, w);
    WinClear(w);
    WinPrintf(w, "ok");
    WinRefresh(w);
    EXPECT_EQ(s.pty.take(), "\033[6;6H\033[0m\033[1m\033[32m\033[40mok");
    // A resize clears the terminal, and the ansi writer sends the whole
    // screen again after the clear.
    s.pty.resize(30, 90);
    raise(SIGWINCH);
    KeyboardPump(20);
    std::string resized = s.pty.take();
    size_t cleared = resized.rfind("\033[2J");
    ASSERT_NE(cleared, std::string::npos) << resized;
    EXPECT_NE(resized.find("\033[6;1H     \033[0m\033[1m\033[32m\033[40mok", cleared), std::string::npos) << resized;
}

TEST(Terminal, KeysAndClicksThroughTheTerminal) {
    ScreenOnPty s;
    ASSERT_TRUE(s.ok);
    EventMaskSet(kEventKey | kEventLeftDown);
    s.pty.typeIn("\033[1;2P");
    EXPECT_EQ(EventWait(), 340);
    s.pty.typeIn("\033[<0;11;4M\033[<0;11;4mq");
    EXPECT_EQ(EventWait(), -1);
    int row, col;
    MouseScreenPos(false, &row, &col);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(col, 10);
    EXPECT_EQ(EventWait(), 'q');
    // A lone Esc is a key once the rest of a sequence fails to follow.
    s.pty.typeIn("\033");
    EXPECT_EQ(EventWait(), kKeyEsc);
    s.pty.typeIn("\x03");  // Ctrl-C is a key
    EXPECT_EQ(EventWait(), 3);
}

// A notch of the wheel is three arrow keys, or one page key while a
// paging window asks for that; the wheel's release reports are nothing.
TEST(Terminal, TheWheelTypesArrowsOrPages) {
    ScreenOnPty s;
    ASSERT_TRUE(s.ok);
    EventMaskSet(kEventKey | kEventLeftDown);
    s.pty.typeIn("\033[<65;11;4M\033[<64;11;4Mq");
    for (int key : std::initializer_list<int>{kKeyDown, kKeyDown, kKeyDown, kKeyUp, kKeyUp, kKeyUp, 'q'}) EXPECT_EQ(EventWait(), key);
    WheelKeys old = KeyboardSetWheel(kWheelPages);
    s.pty.typeIn("\033[<65;11;4M\033[<64;11;4Mq");
    for (int key : std::initializer_list<int>{kKeyPgDn, kKeyPgUp, 'q'}) EXPECT_EQ(EventWait(), key);
    KeyboardSetWheel(old);
}

int gQuits = 0;
void CountQuit() { ++gQuits; }

TEST(Terminal, TheEnlargeRequestKeepsKeysAndQuitsOnQOrEsc) {
    ScreenOnPty s("xterm-256color", 16, true);
    ASSERT_TRUE(s.ok);
    const TerminalLink link = {nullptr, nullptr, CountQuit};
    SetTerminalLink(&link);
    Layout l;
    ASSERT_TRUE(l.build());
    EventMaskSet(kEventKey | kEventLeftDown);
    for (const char* quitKey : {"q", "Q", "\033"}) {
        gQuits = 0;
        s.pty.resize(20, 60);
        raise(SIGWINCH);
        KeyboardPump(20);
        std::string small = s.pty.take();
        EXPECT_NE(small.find("Please enlarge the terminal to 80 x 25 (it is 60 x 20)."), std::string::npos);
        EXPECT_NE(small.find("\033[2;1HPress Q or Esc to quit."), std::string::npos) << small;
        // A click on what cannot be seen is dropped; other keys wait.
        s.pty.typeIn("\033[<0;11;4M\033[<0;11;4ma");
        s.pty.typeIn(quitKey);
        for (int i = 0; i < 200 && gQuits == 0; ++i) KeyboardPump(20);
        EXPECT_EQ(gQuits, 1) << "quit key " << (quitKey[0] == 27 ? "Esc" : quitKey);
        EXPECT_EQ(KeyPeek(), 0);
        s.pty.resize(25, 80);
        raise(SIGWINCH);
        KeyboardPump(20);
        EXPECT_EQ(EventWait(), 'a');
        EXPECT_EQ(EventPending(), 0);
        s.pty.take();
    }
    SetTerminalLink(nullptr);
}

// ---- signals, in a child process that owns the terminal ----

// Reads the pseudo-terminal's output until it holds what, or a few
// seconds pass; true when it came.
bool ReadUntil(int master, const std::string& what, std::string* seen) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen->find(what) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char b[4096];
        ssize_t n = read(master, b, sizeof b);
        if (n > 0) seen->append(b, size_t(n));
    }
    return true;
}

// One byte from the child's report pipe, or 0 when none comes in time.
char Report(int fd, int ms = 5000) {
    pollfd p = {fd, POLLIN, 0};
    char c = 0;
    if (poll(&p, 1, ms) == 1 && read(fd, &c, 1) != 1) c = 0;
    return c;
}

int gReport = -1;
void Say(char c) {
    ssize_t n = write(gReport, &c, 1);
    (void)n;
}
// The program's exit handlers: says whether they run inside the handler
// of the signal (which is then blocked) or outside it.
int gEndSignal = 0;
void SaySignalled(int sig) {
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    gEndSignal = sig;
    Say(sigismember(&now, sig) ? 'H' : 'W');
}
void SayCleanup() { Say('C'); }
const TerminalLink kChildLink = {SaySignalled, SayCleanup, nullptr};

// A child with the screen open on its own pseudo-terminal, a pipe to say
// things to the test, and one to be told to go on.
struct Child {
    int master = -1, slave = -1, report[2] = {-1, -1}, go[2] = {-1, -1};
    pid_t pid = -1;
    std::string out;

    // body runs once the screen shows "Hello" and the test has been told;
    // setup runs before the test is told, so that nothing the test sends
    // can come before it.
    explicit Child(const std::function<void(int go)>& body, void (*setup)() = nullptr) {
        winsize ws = {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0 || pipe(report) != 0 || pipe(go) != 0) return;
        pid = fork();
        if (pid != 0) return;
        // Its own process group, as a job of a shell: stops are not dropped.
        setpgid(0, 0);
        gReport = report[1];
        TerminalOptions o;
        o.fdIn = o.fdOut = slave;
        o.term = "xterm-256color";
        o.colours = 16;
        TerminalConfigure(o);
        SetDisplayBackend(TerminalDisplay());
        setenv("TERM", "xterm-256color", 1);
        FreshHeap(1u << 16, false);
        if (!ScreenInit()) _exit(3);
        SetTerminalLink(&kChildLink);
        WinPrintfAt(RootWindow, 3, 3, "Hello");
        ScreenRedraw();
        if (setup) setup();
        Say('R');
        body(go[0]);
        _exit(0);
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {master, slave, report[0], report[1], go[0], go[1]})
            if (fd >= 0) close(fd);
    }
    bool ready() { return pid > 0 && Report(report[0]) == 'R' && ReadUntil(master, "Hello", &out); }
    void letGo() const {
        ssize_t n = write(go[1], "g", 1);
        (void)n;
    }
    // Waits for the child to end; its wait status.
    int status() {
        int st = 0;
        waitpid(pid, &st, 0);
        pid = -1;
        return st;
    }
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Busy outside the event wait until told, then waiting for events.
void BusyThenWait(int go) {
    char c;
    while (read(go, &c, 1) < 0) {
    }
    EventMaskSet(kEventKey);
    for (;;) EventWait();
}

TEST(TerminalSignals, AnEndingSignalGivesTheTerminalBackAtOnceAndEndsFromTheEventWait) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(sig));
        Child c(BusyThenWait);
        ASSERT_TRUE(c.ready());
        EXPECT_TRUE(Raw(c.slave));
        kill(c.pid, sig);
        // The handler gives the terminal back: modes and input modes.
        EXPECT_TRUE(ReadUntil(c.master, "\033[?1049l", &c.out));
        EXPECT_NE(c.out.find("\033[?1000l"), std::string::npos);
        EXPECT_FALSE(Raw(c.slave));
        // Nothing of the program runs inside the handler.
        EXPECT_EQ(Report(c.report[0], 100), 0);
        c.letGo();
        EXPECT_EQ(Report(c.report[0]), 'W');
        int st = c.status();
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
        EXPECT_FALSE(Raw(c.slave));
    }
}

TEST(TerminalSignals, ASecondEndingSignalEndsAtOnceWithTheCleanup) {
    Child c(BusyThenWait);
    ASSERT_TRUE(c.ready());
    kill(c.pid, SIGTERM);
    EXPECT_TRUE(ReadUntil(c.master, "\033[?1049l", &c.out));
    kill(c.pid, SIGHUP);
    int st = c.status();
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGHUP) << st;
    EXPECT_EQ(Report(c.report[0]), 'C');
    EXPECT_EQ(Report(c.report[0], 100), 0);  // the exit handlers never ran
}

// A program that must send before it ends holds the ending: its exit
// handlers release the hold once they have sent ('S'), and go on ('X').
void SayAndRelease(int) {
    Say('W');
    Say('S');
    TerminalHoldEnding(false);
    Say('X');
}
const TerminalLink kHoldLink = {SayAndRelease, SayCleanup, nullptr};
void Hold() {
    SetTerminalLink(&kHoldLink);
    TerminalHoldEnding(true);
}

TEST(TerminalSignals, WhileHeldASecondEndingSignalEndsAtTheReleaseOrAtTheBound) {
    // Released: the second signal waits for the exit handlers' sends and
    // then ends the process at once, with the cleanup.
    {
        Child c(BusyThenWait, Hold);
        ASSERT_TRUE(c.ready());
        kill(c.pid, SIGTERM);
        EXPECT_TRUE(ReadUntil(c.master, "\033[?1049l", &c.out));
        kill(c.pid, SIGHUP);
        EXPECT_EQ(Report(c.report[0], 300), 0) << "ended before its sends";
        c.letGo();
        EXPECT_EQ(Report(c.report[0]), 'W');
        EXPECT_EQ(Report(c.report[0]), 'S');
        EXPECT_EQ(Report(c.report[0]), 'C');
        int st = c.status();
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGHUP) << st;
        EXPECT_EQ(Report(c.report[0], 100), 0);   // nothing after the release
    }
    // Never released (the program stuck away from its event wait): the
    // bound ends it, with the second signal and the cleanup.
    {
        Child c(BusyThenWait, Hold);
        ASSERT_TRUE(c.ready());
        kill(c.pid, SIGTERM);
        EXPECT_TRUE(ReadUntil(c.master, "\033[?1049l", &c.out));
        kill(c.pid, SIGHUP);
        EXPECT_EQ(Report(c.report[0], 300), 0) << "ended before the bound";
        EXPECT_EQ(Report(c.report[0], int(kEndingHoldSeconds) * 1000 + 3000), 'C');
        int st = c.status();
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGHUP) << st;
    }
}

TEST(TerminalSignals, OneEndingSignalEndsAProgramHeldUpOutsideTheEventWait) {
    // Never let go: the child stays in a read that it tries again after
    // every signal, as a reader held up in an open that waits for ever.
    Child c(BusyThenWait);
    ASSERT_TRUE(c.ready());
    auto start = std::chrono::steady_clock::now();
    kill(c.pid, SIGTERM);
    EXPECT_TRUE(ReadUntil(c.master, "\033[?1049l", &c.out));
    int st = 0;
    pid_t done = 0;
    while ((done = waitpid(c.pid, &st, WNOHANG)) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        usleep(20000);
    ASSERT_EQ(done, c.pid) << "one SIGTERM left the program running";
    c.pid = -1;
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 2.5);  // the event wait had its chance first
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
    EXPECT_EQ(Report(c.report[0]), 'C');
    EXPECT_EQ(Report(c.report[0], 100), 0);  // the exit handlers never ran
}

TEST(TerminalSignals, ACrashGivesTheTerminalBackRunsTheCleanupAndNothingElse) {
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        Child c(BusyThenWait);
        ASSERT_TRUE(c.ready());
        kill(c.pid, sig);
        EXPECT_TRUE(ReadUntil(c.master, "\033[?1049l", &c.out));
        int st = c.status();
        // A sanitizer may end the process with its own report instead, by
        // an exit or, with abort_on_error, by SIGABRT.
        EXPECT_TRUE(WIFSIGNALED(st) ? WTERMSIG(st) == sig || (kSanitized && WTERMSIG(st) == SIGABRT)
                                    : WEXITSTATUS(st) != 0)
            << st;
        EXPECT_FALSE(Raw(c.slave));
        EXPECT_EQ(Report(c.report[0]), 'C');
        // Nothing else runs; under a sanitizer its SIGABRT brings the
        // handler, and so the cleanup, round once more.
        int next = Report(c.report[0], 100);
        EXPECT_TRUE(next == 0 || (kSanitized && next == 'C')) << next;
    }
}

// Waiting for keys; says each one.
void SayKeys(int) {
    EventMaskSet(kEventKey);
    for (;;) Say(char(EventWait()));
}

TEST(TerminalSignals, AStopGivesTheTerminalBackAndAContinueTakesItAgain) {
    Child c(SayKeys);
    ASSERT_TRUE(c.ready());
    c.out.clear();
    kill(c.pid, SIGTSTP);
    int st = 0;
    ASSERT_EQ(waitpid(c.pid, &st, WUNTRACED), c.pid);
    ASSERT_TRUE(WIFSTOPPED(st)) << st;
    EXPECT_TRUE(ReadUntil(c.master, "\033[?1049l", &c.out));
    EXPECT_NE(c.out.find("\033[?1000l"), std::string::npos);
    EXPECT_NE(c.out.find("\033[?7h"), std::string::npos);
    EXPECT_FALSE(Raw(c.slave));

    c.out.clear();
    kill(c.pid, SIGCONT);
    // The modes again, and the whole screen painted.
    EXPECT_TRUE(ReadUntil(c.master, "Hello", &c.out));
    for (const char* mode : {"\033[?1049h", "\033[?7l", "\033[>4;1m", "\033[?1000h", "\033[2J"})
        EXPECT_NE(c.out.find(mode), std::string::npos) << mode;
    EXPECT_TRUE(Raw(c.slave));
    ssize_t n = write(c.master, "x", 1);
    (void)n;
    EXPECT_EQ(Report(c.report[0]), 'x');
}

}  // namespace
