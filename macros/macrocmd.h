// The KeyMacro commands: Record, Play, Edit and Delete, and the hotkey
// prompt they share.
//
// Edit shows the hotkey's macro as key names in the notepad and, when the
// user keeps the changes, stores the keys of the edited text as its macro;
// a text with a bad name goes back to the notepad, so no edit is lost.
//
// The prompt lists the hotkeys that have macros and reads one key with the
// base read, so that neither macros nor their hotkeys take part in the
// answer; Esc cancels.  The status window learns of a change of the
// recording state through the indicator hook that the program installs.
#pragma once

#include <cstdint>

// Shows the prompt titled with the command's name; the key, or -1 for Esc.
int AskHotkey(const char* command);

void RecordMacroCommand();
void PlayMacroCommand();
void EditMacroCommand();
void DeleteMacroCommand();

// Called whenever recording starts or stops.
void SetMacroIndicatorHook(void (*hook)());
