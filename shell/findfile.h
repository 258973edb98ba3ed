// Finding the program's own data files (configuration, macro file, help
// file, dump requests, drivers).
//
// A name is looked for in the folders listed in the WREN variable, then in
// those of PATH (both separated by ":"; an empty entry is the current
// folder), then in the folder of the program's own executable, then in the
// user's own folder for the program ($XDG_CONFIG_HOME/wrenpro, by default
// ~/.config/wrenpro), then in the installed folders beside the executable:
// ../lib/wrenpro (driver files) and ../share/wrenpro (help file, demo song,
// sample settings).  The user's folder comes before the installed ones so
// that settings the user saved win over the installed samples.  The data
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
#include <string>

// Remembers the path the program was started under (argv[0]).  The own
// folder comes from /proc/self/exe, or from this path when that is absent.
void SetProgramPath(const char* argv0);
const char* ProgramPath();        // as given ("" before SetProgramPath)
const char* ProgramDirectory();   // absolute, without the trailing "/"

// True and the full path in the buffer when found.
bool FindProgramFile(const char* name, char* path, size_t size);
// The search for a file the user keeps (the macro file): as above, but the
// current folder comes after the program's own folder and before the user's
// folder, where a program that opens the bare name would find it.
bool FindUserFile(const char* name, char* path, size_t size);

// Looks for the name in one folder only, case-insensitively (true and the
// full path when found).  Other modules use it to find a file whose case
// the user does not know.
bool FindFileInFolder(const char* folder, const char* name, char* path, size_t size);

// The user's own folder for the program's files: $XDG_CONFIG_HOME/wrenpro
// when that variable holds an absolute path, else $HOME/.config/wrenpro;
// "" when neither is set.  The folder need not exist.
std::string UserConfigFolder();

// Where a program file that the program writes (the macro file, the
// settings, a driver file with changed parameters) goes: the file found
// earlier (null or "" when none was) when the user may replace it (the file
// and its folder writable), else the file of that name in the user's
// folder, never the current folder or an installed folder.  With create
// set, the user's folder is made when it is missing.  False (errno set)
// when there is no such place.
bool PlaceForWriting(const char* found, const char* name, char* path, size_t size, bool create);

// Makes the folders of a path that are missing (mode 0700 for new ones,
// as the user's configuration folders are).  False with errno set.
bool MakeFolders(const std::string& folder);

// Forgets the remembered answer (tests, and after the folders changed).
void ForgetFoundFile();
