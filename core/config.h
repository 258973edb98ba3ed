// The installation's settings: what the configuration file ORBITA.INI (or
// the older binary WRENFOLD.INI) holds, in one structure of plain fields
// that start-up fills once and the subsystems then read.
//
// Every field always holds a usable value: the built-in default, or a value
// from the file after its key's rule (ranges, "none" forms, 0-based ports)
// has been applied.  A file that cannot be read or is malformed leaves all
// built-in settings in force; it never stops the program.
//
// Keys are read from section "WRENFOLD", except Timebase, ScreenLines,
// ZolMaxToks, ZolMaxEvalStack and FlywheelAmt from section "PRO".  The
// table kConfigKeys below lists them, with their defaults, in the order
// they are applied; an absent key gives its default, and ConfigDefaults
// gives the same values as applying an empty file.
//
// Only the main flow uses this module, before the screen opens (the two
// messages are plain lines on the error output).
#pragma once

#include <string>

#include <cstdint>

#include "core/thru.h"

// The eight colour sets, in the order the file, the legacy file and the
// setup program keep them.  Each is highlighted foreground, normal
// foreground, background (PC colour numbers).
enum class ColorSetId : uint8_t { PullDown, Dialog, ViewBody, PosWin, Frame, StatLine, Error, Help };
constexpr int kConfigColorSets = 8;
extern const char* const kColorSetKeys[kConfigColorSets];           // "PullDown", ...
extern const uint8_t kDefaultColorSets[kConfigColorSets][3];

constexpr int kWorkFilesMax = 63;    // characters of the work-file directory
constexpr int kShrinkFileMax = 66;   // characters of the shrink file path

struct Config {
    char workFiles[kWorkFilesMax + 1];   // work-file directory, "" = current
    int sysxDelay;                       // sysx pacing, 0..65535 (-D overrides)
    uint8_t colors[kConfigColorSets][3];       // by ColorSetId: highlight fg, normal fg, background
    bool shrinkForShell;                 // the shell keeps a safety copy of the song
    char shrinkFile[kShrinkFileMax + 1]; // that copy's file
    int typematicDelay;                  // keyboard repeat delay
    int typematicRate;                   // keyboard repeat rate
    bool setTypematic;                   // delay or rate differ from the defaults: send both
    bool rewindAtEnd;                    // playback rewinds at the end of the song
    ThruSettings thru;                   // port 0..127, Local-On port 0..127 or -1
    bool sendLocalOff;                   // Local Control Off at start-up
    bool metroBeep;                      // the metronome also beeps
    int timebase;                        // ticks per quarter note, 48..480 (-Q overrides)
    int screenLines;                     // 25, 43 or 50; 0 without ScreenLines (fit the terminal)
    int zolMaxToks;                      // ZOL token table size, 1..32767
    int zolMaxEvalStack;                 // ZOL evaluation stack size, 1..32767
    int flywheelAmt;                     // as read; the driver layer clamps it to 1..50
};

// One key the sequencer reads.  The default is the text an absent key
// reads as (null for the colour sets: the built-in set).
struct ConfigKey {
    const char* section;
    const char* key;
    const char* def;
    void (*apply)(Config* cfg, const ConfigKey& k);  // reads the key, applies its rule
};
extern const ConfigKey kConfigKeys[];
extern const int kConfigKeyCount;

// Which file LoadConfig took the settings from.
enum class ConfigSource { BuiltIn, Orbita, Legacy };

// The settings start-up read (built-in until LoadConfig runs).
extern Config gConfig;

// The built-in settings.
void ConfigDefaults(Config* cfg);

// Start-up reading: finds ORBITA.INI with FindProgramFile and applies it;
// when there is none, reads WRENFOLD.INI instead when that exists.  Shows
// the messages of a short legacy file or a failed table allocation (each
// followed by a key wait) and a one-line warning for a malformed
// ORBITA.INI.  cfg is expected to hold the built-in settings; it is changed
// only when a file was read whole.
ConfigSource LoadConfig(Config* cfg);

// Applies ORBITA.INI at the path: false (cfg untouched, the reason in
// IniErrorText) when it cannot be read or is malformed.
bool ReadConfigFile(const char* path, Config* cfg);
// The same for text in memory (the fuzz target uses it).
bool ReadConfigText(const char* text, unsigned size, Config* cfg);
// Applies the keys of the current IniRead table, in the table's order.
void ApplyConfigKeys(Config* cfg);

// Applies the legacy binary file: its work-file directory and colour sets.
// False (cfg untouched) when the file is shorter than its layout.
constexpr int kLegacyConfigSize = 2 + 1 + 66 + 24;
bool ReadLegacyConfig(const char* path, Config* cfg);

// The setup program's save: reads the configuration file the search finds,
// sets WorkFiles and the eight colour keys, and writes it back with every
// other line, comment and unknown key unchanged: to the file found when the
// user may replace it, else to ORBITA.INI in the user's own folder (made
// when missing; see shell/findfile.h), never the current folder.  Nothing
// is written when the existing file cannot be read or the table is full
// (false, reason in IniErrorText); false with errno set when the file or
// its folder cannot be written.  *target (when given) is the file written
// or tried, or the user's folder that could not be made.
bool SaveConfigSettings(const Config& cfg, std::string* target = nullptr);

// The wait for a key after a start-up message.  The default reads one key
// when the standard input is a terminal and returns at once otherwise, so
// that tests and unattended runs never block.  Returns the previous hook.
using KeyWaitHook = void (*)();
KeyWaitHook SetConfigKeyWait(KeyWaitHook hook);
