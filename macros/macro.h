// Keyboard macros: the macro table, the execution stack, recording, the
// macro file of the sequencer, and the plain key read beneath the macros.
//
// The table has 64 slots, each the handle of one macro block (hotkey,
// count, keys as 16-bit words) or -1; a hotkey has at most one macro.  The
// execution stack holds up to 8 playing macros, each with the position of
// its next key; a macro is popped as soon as its last key is taken, so the
// macro that called it goes on with its next key.  Recording collects the
// keys typed on the keyboard (not those coming from macros) in a heap block
// that grows by 100 bytes.  Defining or deleting a macro, except while the
// file is being loaded, sets the changed flag that the exit question asks
// about.
//
// The base read is the keyboard beneath the macros: a repeat that is due,
// else one key with its typed-ahead copies dropped; F1 opens help (when the
// help key is on) and Shift-F1 writes the screen to a text file.
#pragma once

#include <cstdint>

constexpr int kMacroSlots = 64;
constexpr int kMacroStackDepth = 8;
constexpr int16_t kKeyCtrlP = 16;
constexpr int16_t kKeyCtrlQ = 17;
constexpr int16_t kKeyCtrlR = 18;
constexpr int16_t kKeyBackquote = 96;
constexpr int16_t kKeyAlt0 = 385;

// ---- the table ----
bool MacroIsHotkey(int16_t key);
// Pushes the hotkey's macro on the execution stack; 0 when the stack is
// full (or the hotkey has none).
int MacroPlay(int16_t hotkey);
// Replaces the hotkey's macro or takes the first empty slot: the slot, or
// -1 when all are used or memory is short.
int MacroDefine(int16_t hotkey, int count, const int16_t* keys);
void MacroDelete(int16_t hotkey);
int MacroCount();
// The hotkeys in slot order; returns their number.
int MacroHotkeys(int16_t* hotkeys);
int MacroLength(int16_t hotkey);  // -1 when the hotkey has no macro
// Copies the macro's keys; returns their number (-1 when none).
int MacroKeys(int16_t hotkey, int16_t* buffer);
// Empties the table and the stack, stops recording (start-up, tests).
void MacroClearAll();
bool MacrosChanged();

// ---- playing ----
void MacroStopAll();
int MacroStackTop();  // -1 when empty
// The next key of the playing macros; false when none is due.
bool MacroNextKey(int16_t* key);

// ---- recording ----
int MacroRecordStart();  // 0 when there is no memory
void MacroRecordKey(int16_t key);
int MacroRecordStop(int16_t hotkey);  // 1 when a macro was stored
bool MacroRecording();
int MacroRecordedCount();
// The hotkey chosen when the recording started.
void MacroSetRecordHotkey(int16_t hotkey);
int16_t MacroRecordHotkey();

// ---- the key reader's state ----
void MacroInjectKey(int16_t key);
// The injected key, taken (0 when none).
int16_t MacroTakeInjected();
bool MacroHasInjected();
void MacroSetExpansion(bool on);
bool MacroExpansion();
void MacroSetHelpKey(bool on);
// A key delivered count more times by the base read.
void MacroSetRepeat(int16_t key, int count);
bool MacroRepeatPending();
// The base read (see above); 0 for F1.  While no key waits it runs the
// idle work, as the event wait does.
int16_t MacroBaseRead();

// ---- the macro file ----
// Empties the table and reads the file; a file that is there but not valid
// is reported and leaves the table empty.  The callback runs after every
// recorded key.  False only for a file that is not valid.
bool MacroLoad(const char* fileName, void (*recordCallback)());
// Writes the table when confirmed (reported on failure); clears the
// changed flag once written.  True when nothing failed.
bool MacroSave(bool confirmed, const char* fileName);
