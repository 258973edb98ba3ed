// The terminal display back end: shows the video memory on the controlling
// terminal (or any terminal descriptor), and reads its keyboard and mouse.
//
// While open the terminal is in the program's modes: the alternate screen,
// raw input (libtermkey), no line wrap, the keypad in application mode,
// extended key reports asked for, mouse reports as the mouse driver wants
// them.  Every way out gives the terminal back as it was: closing, the end
// of the process (std::atexit), and every signal that ends or stops it.
//
// Signals.  A handler only writes bytes prepared at open and sets the
// input modes back (write(2), tcsetattr); the rest happens in the event
// wait, which the handler wakes through a pipe:
//  - Ending signals: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
//    SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM.  The terminal is given
//    back at once; the next event wait calls the link's signalled (the
//    program's exit handlers) and the process then ends with the signal.
//    A second ending signal before that wait ends it at once, and so does
//    the wait not coming within 3 seconds (the main loop held up in a call
//    that does not return): an alarm armed by the handler, unless the
//    terminal was handed over (the shell command waits for its child).
//    While the program holds the ending (TerminalHoldEnding), a second
//    ending signal instead ends it as soon as the hold is released, and at
//    the latest after kEndingHoldSeconds (an alarm); a third ends it at
//    once.
//  - SIGINT is one of them only while the program leaves it here: wrenpro
//    installs its own break handler over it, which swallows it (Ctrl-Break
//    never ends the program), unless started with -C.  Ctrl-C typed is the
//    key 3 while ctrlCAsKey is set (wrenpro: unless -C); else the terminal
//    sends SIGINT.
//  - Crash signals: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
//    SIGSYS.  The terminal is given back and the signal takes its course;
//    nothing else of the program runs.
//  - SIGTSTP gives the terminal back and stops the program; SIGCONT takes
//    the terminal again (input modes, alternate screen, mouse and key
//    modes) and the next event wait paints the whole screen.  SIGTTIN and
//    SIGTTOU keep their default: they stop a program in the background,
//    whose terminal is not its to change.
// Whenever a handler ends the process itself (a crash, a second ending
// signal) the link's signalCleanup runs in it first, after the terminal.
//
// Output: characters of code page 437 as UTF-8; PC attributes as SGR
// colours (the VGA palette in truecolour when COLORTERM offers it, else
// the 16 colours with bright codes, or bold on 8-colour terminals, or
// bold/underline/reverse on a terminal without colours).  Only the cells
// that differ from what the terminal shows are sent.  The terminal's
// bottom-right cell is written only where that cannot scroll it: line wrap
// switched off, or a terminal that wraps on the next character (xenl).
//
// The screen sits at the top left.  A terminal smaller than the screen
// shows a request to enlarge it, which says that Q or Esc quits; other
// keys typed there are kept for later, mouse reports are dropped.  When
// the terminal is large enough again (SIGWINCH) the whole screen is
// painted again.
#pragma once

#include <cstddef>

#include "platform/display.h"

struct TerminalOptions {
    int fdIn = 0;
    int fdOut = 1;
    const char* term = nullptr;  // terminfo entry; nullptr: $TERM
    int colours = 0;             // 0: from COLORTERM and terminfo; else 2, 8, 16 or 24 (truecolour)
    bool ctrlCAsKey = true;      // Ctrl-C is key 3 rather than SIGINT
    bool signals = true;         // install the restoring signal handlers
};

// What the program does on the way out, set up by the program.  Any entry
// may be null.
struct TerminalLink {
    // From the event wait after an ending signal, with the terminal given
    // back: the program's exit handlers.  The process then ends with sig.
    void (*signalled)(int sig);
    // Inside a handler that ends the process itself: cleanup that cannot
    // wait for the exit handlers.  It must be async-signal-safe.
    void (*signalCleanup)();
    // Q or Esc on the enlarge request: the program's own way out.  Without
    // it the process ends with status 0 (std::exit).
    void (*quit)();
};
void SetTerminalLink(const TerminalLink* link);

const DisplayBackend* TerminalDisplay();
// Applies from the next open on.
void TerminalConfigure(const TerminalOptions& o);

// Forgets what the terminal shows and paints it all again.
void TerminalRepaint();
// The rows of the configured output terminal now, 0 when it has no size.
// Works before the display opens.
int TerminalRows();
// Bytes sent to the terminal since it was opened.
size_t TerminalBytesSent();
// Ends the program's modes now; safe inside a signal handler.
void TerminalRestore();
// Ends the event wait's sleep so that it runs its idle pass; safe from any
// thread and inside a signal handler.  Nothing while the terminal is closed.
void TerminalWake();

// Hands the terminal over to another program (the shell command) and
// takes it back afterwards: the program's modes off, then on again with the
// whole screen painted anew, as after a stop and continue.
void TerminalHandOver();
void TerminalTakeBack();
// The ending signal that came and is not yet acted on (0 when none): the
// program ends at its next event wait.
int TerminalEndingSignal();
// Held while something must go out before the process may end (wrenpro:
// the note-offs for what sounds, from the moment its drivers can send
// until they are shut down): a second ending signal waits for the release
// (at most kEndingHoldSeconds), and the release then ends the process at
// once with that signal.
constexpr unsigned kEndingHoldSeconds = 2;
void TerminalHoldEnding(bool held);
// True when the terminal is gone (hung up: it refuses its modes).
bool TerminalHungUp();

// Waits for one key on standard input when it is a terminal, read without
// echo and without waiting for a line; returns at once otherwise.  For
// messages shown before the screen is open.
void TerminalWaitKey();
