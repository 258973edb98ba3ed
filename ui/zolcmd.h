// The Edit menu's "Run ZOL program" and "Debug ZOL program": choosing a
// .ZOL file, the undo copy of a run, the program's screen services for the
// interpreter (message line, keys, dialogs, bell, Now, redraw), and the
// debugger's loop of Edit, Save, Save As, Run and Quit.
#pragma once

#include <string>

// The "Run ZOL program" command.
void RunZolCommand();
// The "Debug ZOL program" command.
void DebugZolCommand();

// Reads a program file as the commands do: false, reported, when it cannot
// be read or is longer than the interpreter takes (65,000 bytes).
bool ReadZolFile(const std::string& path, std::string* text);
// Runs a program file over the song as "Run ZOL program" does after the
// file was chosen: the undo copy first (a No to going on without it does
// nothing).  False when nothing was run.
bool RunZolFile(const std::string& path);
// The interpreter's screen services of the program, installed by both
// commands.
void UseProgramZolHost();
