// The macro file and the key names.
//
// A macro file is the 12 characters "ORBITA-MACRO", the byte 1Ah, a version
// word 0100h (only its high byte, 1, is checked on reading), a second word
// written as 0100h and ignored, then one record per macro until the end of
// the file: hotkey, count n, n key codes, all 16-bit little-endian.  There
// is no record count and no terminator; records of count 0 are skipped.
//
// Key names are the text form of key codes shown to the user and edited in
// the macro editor: printable characters stand for themselves, every other
// key is a name in braces ("{ENTER}", "{CTRL-A}", "{ALT-F3}", "{130}").
// Both conversions are pure: they touch no file and no screen, and report
// a failure by their result (the caller words the message).
//
// Shared by the sequencer and keyfuse; nothing here uses the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kMacroFileHeader = 17;
constexpr uint16_t kMacroCountMask = 0x7FFF;  // bit 15 of a count is no part of it

// One macro as the writer sees it.
struct MacroView {
    int16_t hotkey;
    uint16_t count;
    const int16_t* keys;
};

// The reader's way of storing a macro: room for count keys under the
// hotkey, or null when the table is full or memory is short (the file then
// counts as not valid).  The keys are read into the room at once, before
// any other call.
using MacroDefineFn = int16_t* (*)(void* context, int16_t hotkey, uint16_t count);

// NotRegular: the name is a FIFO, a device or a folder, which is never opened.
enum class MacroFileResult { Ok, Absent, Invalid, NotRegular };

// The whole file as bytes.
void MacroFileEncode(const MacroView* macros, int n, std::vector<uint8_t>* out);
// Reads the bytes of a file: Ok or Invalid (a wrong header, a record whose
// keys are cut short, or a define that failed).
MacroFileResult MacroFileParse(const uint8_t* data, size_t size, MacroDefineFn define, void* context);
// Absent when the file cannot be opened.
MacroFileResult MacroFileRead(const char* name, MacroDefineFn define, void* context);
// Replaces the file safely (the old one stays whole until the new one is
// complete).  False, with the system's text in *error when given and the
// error number in errno, when it cannot be written.
bool MacroFileWrite(const char* name, const MacroView* macros, int n, std::string* error);

// ---- key names ----

constexpr int kKeyNameMax = 24;  // the longest name with its NUL fits
// The name of a key code.
const char* KeyName(int16_t code, char* buffer);
// The code of one name (a single character, or a name in braces); 0 when
// it is no valid name.
int16_t KeyFromName(const char* text);

// The keys' names joined, a line feed after each line that reached 60
// characters, then two line feeds and a NUL.  The length without the NUL,
// or 0 when that does not fit in size - 2 bytes.
int KeysToText(const int16_t* keys, int n, char* buffer, int size);

// Why TextToKeys stopped: the bad name (for "Not a valid keystroke name")
// or too many keys ("Not enough memory" / "Cannot save your edit").
struct TextToKeysError {
    bool badName = false;
    bool tooMany = false;
    char name[24] = {};
};
// The keys of a text; 0 after an error (see err).  An empty text gives 0
// keys without error.
int TextToKeys(const char* text, int length, int16_t* keys, int capacity, TextToKeysError* err);
