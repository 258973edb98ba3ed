// The "Shell" command: the user's shell on the real terminal while the
// song stays in memory.
//
// The shell is COMSPEC when set (it must name an existing file), else
// SHELL, else /bin/sh.  A process cannot swap itself out here, so the
// shrink file (ShrinkFile) is a read-only safety copy of the song, written
// with the work-file writer before the shell starts and removed after a
// good return: a lost terminal (or an ending signal) during the shell
// ends the program with the copy left on disk, so no work is lost, and a
// shell started from a shell finds the copy there and runs without one.  ZOVEDOVO.BAT (or
// zovedovo.sh) in the current folder may be run instead; it gets the work
// file's path without extension and its bare name as two separate
// arguments, never through a command string.
#pragma once

#include <string>
#include <vector>

struct ShellLink {
    void (*reconnect)();   // the MIDI interface back after the shell
    void (*redraw)();      // every window painted again
};
void SetShellLink(const ShellLink* link);

// 1 when the shell ran (well or not), 0 when refused before starting.
int DosShellCommand();

// The arguments for the batch file: the work file's path up to its first
// "." after the last slash, and the bare name (that path's last part, so
// /x/MYSONG.WRK gives /x/MYSONG and MYSONG); empty when none is loaded.
std::vector<std::string> BatchArguments(const char* workFile);
// The shell to run: COMSPEC, SHELL or /bin/sh; "" when COMSPEC names no file.
std::string ShellInterpreter();
