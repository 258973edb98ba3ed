// The File menu's commands and what lies behind them: the save-changes
// guard, New, Load, Save, Save As, Merge, Extract, Drive, Rename, Erase,
// the timed auto-save, the "File Name" dialog and the start-up directory.
//
// What must stay true: unsaved work is dropped only after the guard said
// "proceed"; a failed Load leaves an empty, unnamed song; a failed Save or
// Save As leaves the song as it was and unnamed; a failed Merge leaves an
// empty clipboard; a failed auto-save turns auto-save off.  Saves replace
// the old file only once the new one is complete, and keep the old one as
// NAME.BAK (auto-save excepted).
#pragma once

#include <cstdint>
#include <string>

// What the commands need from above: the redraw of every window after a
// load (null: nothing is redrawn).
struct FileCommandLink {
    void (*redrawAll)();
};
void SetFileCommandLink(const FileCommandLink* link);

// The guard: true = proceed, false = cancel.  Asks only when the song is
// modified; Yes saves (a failed save cancels).
bool SaveChangesGuard();

// Load(name): null asks with the browser, "" loads the template
// $DEFAULT.WRK when there is one, anything else loads that name (".WRK"
// added when it has no extension).  False when nothing was loaded.
bool LoadCommand(const char* name);
bool NewCommand();
bool SaveCommand();
bool SaveAsCommand();
bool MergeCommand();
bool ExtractCommand();
bool DriveCommand();
bool RenameCommand();
bool EraseCommand();

// The "File Name" dialog: *name in (the current name; "" none) and out (the
// chosen full path).  ext null takes the extension from the kind choice
// (shown only then).  False when cancelled.
bool FileNameDialog(std::string* name, const char* ext);
// The checks of the dialog on their own: leading and trailing blanks are
// removed from both; false when the name breaks the rule.  On true *path
// is the full path, with the extension added when the name has none.
bool BuildDialogName(std::string name, std::string dir, const char* ext, std::string* path);

// The auto-save check of the idle pass, with the clock in whole seconds.
// The first call only notes the time.
void AutoSaveCheck(int64_t nowSeconds);
// Back to "no check yet" (a new program run, the tests).
void AutoSaveReset();
// How long the idle pass may sleep before the check has work, on the same
// clock in milliseconds: 0 for a check due now (the first one, or a
// changed song whose interval has passed), the time until the moment the
// interval passes for a changed song, -1 when no time makes it due
// (auto-save off, or the song unchanged: a change comes with input, which
// wakes the idle pass anyway).
int AutoSaveWaitMs(int64_t nowMs);
// Writes AUTOSAVE.WRK in the current folder now; false (reported, and
// auto-save off) on failure.
bool AutoSaveNow();

// Start-up: makes the configured work-file folder current ("" leaves the
// folder alone).  False, reported, when it cannot be entered.
bool DefaultDirectory(const char* dir);
