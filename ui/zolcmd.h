// The Edit menu's "Run ZOL program" and "Debug ZOL program": choosing a
// .ZOL file, the undo copy of a run, the program's screen services for the
// interpreter (message line, keys, dialogs, bell, Now, redraw), and the
// debugger's loop of Edit, Save, Save As, Run and Quit.
#pragma once

#include <string>

#include "zol/zolrun.h"  // ReadZolFile

// The "Run ZOL program" command.
void RunZolCommand();
// The "Debug ZOL program" command.
void DebugZolCommand();

// Runs a program file over the song as "Run ZOL program" does after the
// file was chosen: the undo copy first (a No to going on without it does
// nothing).  False when nothing was run.
bool RunZolFile(const std::string& path);
// The interpreter's screen services of the program, installed by both
// commands.
void UseProgramZolHost();
