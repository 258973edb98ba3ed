// The start-up settings and the command line that sets them.
//
// The settings are set before any subsystem starts: first from the
// configuration (Timebase, SysxDelay, ScreenLines), then by the options,
// which therefore override the file.  The command line is
//   wrenpro [options] [file]
// where each argument that begins with "-" or "/" is a group of option
// letters (case does not matter; -mc is -m -c) and the first other argument
// names the file to load and ends the options.  A letter that takes a value
// (D, H, Q, R) reads the leading decimal digits of the rest of its group;
// whatever follows them is skipped with the group.  An unknown letter prints
// "Unknown option: %c" on the error output and ends the program with status
// 1 before anything else starts.
//
// An argument beginning with "/" is taken as a file, not as options, when
// it has a further "/" in it or names an existing file or folder, so that
// absolute paths load as a Linux user expects (/X is still -X).
//
// Only the main flow uses this module.
#pragma once

#include <climits>

struct Config;

constexpr int kDefaultHeapReserve = 1;       // paragraphs left outside the heap
constexpr int kDefaultRunningStatus = 32;    // running-status refresh count
constexpr int kDefaultSysxPacing = 128;      // -D without a usable value

struct StartupSettings {
    int timebase;            // ticks per quarter note, 48..480 (Timebase, -Q)
    int sysxPacing;          // bytes between sysx pauses (SysxDelay, -D)
    int heapReserve;         // paragraphs left outside the handle heap (-H)
    int runningStatus;       // refresh count as asked for (-R); see ApplyRunningStatusCount
    int screenLines;         // 25, 43 or 50 (ScreenLines, -43, -50); 0: fit the terminal
    bool spaceToViews;       // -B: the space bar goes to the views
    bool noteOffAsNoteOff;   // -O: ending notes go out as Note Off, velocity 64
    bool breakHandlers;      // -C clears: install the Ctrl-Break and Ctrl-C handlers
    bool mouseWanted;        // -M clears
    bool syncOutput;         // -E clears: send clock, start, continue, stop
    bool runSetup;           // -S: run the configuration setup first
    bool skipDumpRequests;   // -X: do not read the dump-request file
    bool interfacePresent;   // set by interface detection
    char startDirectory[PATH_MAX];  // the current folder at start-up
};

// The settings start-up uses.
extern StartupSettings gStartup;

// The defaults, with the configuration's Timebase, SysxDelay and
// ScreenLines.
void InitStartupSettings(StartupSettings* s, const Config& cfg);

// Works through the arguments as described above, changing the settings.
// *fileArg gets the file to load, or null.  Prints "Bad timebase value %d
// ignored" for a -Q value outside 48..480 and goes on; ends the program
// through ExitProgram(1) for an unknown letter.
void ParseCommandLine(int argc, char** argv, StartupSettings* s, const char** fileArg);

// The driver layer takes a running-status count of 1..127 and refuses any
// other, keeping its initial value 1 (every message carries its status).
// Calls the setter, when given, with the count in force and returns it.
int ApplyRunningStatusCount(int requested, void (*driverSet)(int count));
