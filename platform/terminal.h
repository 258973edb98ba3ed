// The terminal display back end: shows the video memory on the controlling
// terminal (or any terminal descriptor), and reads its keyboard and mouse.
//
// While open the terminal is in the program's modes: the alternate screen,
// raw input (libtermkey), no line wrap, the keypad in application mode,
// extended key reports asked for, mouse reports as the mouse driver wants
// them.  Every way out gives the terminal back as it was: closing, the exit
// handlers, SIGINT, SIGTERM, SIGHUP and SIGQUIT (which then run the exit
// handlers and end the program), and the crash signals (which restore the
// terminal and then take their course).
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
// shows a request to enlarge it and reads no keys until it is large
// enough again (SIGWINCH); then the whole screen is painted again.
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

const DisplayBackend* TerminalDisplay();
// Applies from the next open on.
void TerminalConfigure(const TerminalOptions& o);

// Forgets what the terminal shows and paints it all again.
void TerminalRepaint();
// Bytes sent to the terminal since it was opened.
size_t TerminalBytesSent();
// Ends the program's modes now; safe inside a signal handler.
void TerminalRestore();

// Waits for one key on standard input when it is a terminal, read without
// echo and without waiting for a line; returns at once otherwise.  For
// messages shown before the screen is open.
void TerminalWaitKey();
