// Exit handlers: whatever start-up changes outside the program (terminal
// modes, driver state, the current directory) is undone by a handler
// registered right after the change.  Handlers run once, in the reverse
// order of registration, on every way out: ExitProgram, a return from main
// (through std::atexit) and the signals that end the program, which the
// program hands from the terminal's event wait to RunExitHandlers.
#pragma once

constexpr int kMaxExitHandlers = 32;

// False when the table is full.
bool AtExit(void (*handler)());

// Runs every registered handler (newest first) that has not run yet.  Safe
// to call more than once; a handler that calls it again is not re-entered.
void RunExitHandlers();

// Runs the handlers and ends the process with the status.
[[noreturn]] void ExitProgram(int status);
