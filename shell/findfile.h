// Finding the program's own data files (configuration, macro file, help
// file, dump requests, drivers).
//
// A name is looked for in the folders listed in the WREN variable, then in
// those of PATH (both separated by ":"; an empty entry is the current
// folder), then in the folder of the program's own executable, then in the
// installed folders beside it: ../lib/wrenpro (driver files) and
// ../share/wrenpro (help file, demo song, settings).  The data
// files keep their upper-case names (ORBITA.INI, wf4pro.hlp) but are found
// whatever their case on disk: an exact match wins, else the first name in
// sorted order that matches without regard to case.  Only regular files
// count.  The answer is an absolute path, so that it stays valid after the
// program changes its current folder; the last answer is remembered and
// given again while its file still exists.
//
// Only the main flow uses this module.
#pragma once

#include <cstddef>

// Remembers the path the program was started under (argv[0]).  The own
// folder comes from /proc/self/exe, or from this path when that is absent.
void SetProgramPath(const char* argv0);
const char* ProgramPath();        // as given ("" before SetProgramPath)
const char* ProgramDirectory();   // absolute, without the trailing "/"

// True and the full path in the buffer when found.
bool FindProgramFile(const char* name, char* path, size_t size);

// Looks for the name in one folder only, case-insensitively (true and the
// full path when found).  Other modules use it to find a file whose case
// the user does not know.
bool FindFileInFolder(const char* folder, const char* name, char* path, size_t size);

// Forgets the remembered answer (tests, and after the folders changed).
void ForgetFoundFile();
