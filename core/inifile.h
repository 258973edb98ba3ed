// The configuration file's symbol table: a text file of [section] lines,
// key=value lines and ; comments, read into a fixed table of entries, looked
// up, changed and written back.
//
// The table belongs to the caller (an array of IniEntry and its capacity);
// IniRead makes it the current table, on which the other calls work, until
// IniWrite empties it and lets it go.  What must stay true:
// - Entries of one section are kept together, in file order; a new key goes
//   directly after the last entry of its section, a new section at the end.
// - A comment line is an entry whose key is ";" and whose value is the whole
//   line, so that writing the table puts every comment back in its place.
// - Section and key names compare without regard to case; a key appears at
//   most once in its section (a repeated key line sets the value again).
// - Strings are NUL-terminated; longer names and values are shortened to fit
//   (keys and section names to 31 characters, values to 79, and a key line
//   to 110 characters in all, so that a written line is never cut when it is
//   read back).
//
// File format: lines end in LF or CR LF.  A line is read up to 110
// characters; the rest of a longer line is read as a further line.  A line
// whose first non-blank character is "[" names a section (up to "]"; no "]"
// is a format error); ";" starts a comment; any other line with "=" is a key
// (the text before the first "=" without outer blanks; empty is a format
// error) and its value (the text after it without leading blanks).  Other
// lines are skipped.
//
// Only the main flow uses this module.
#pragma once

#include <cstddef>
#include <string>

constexpr int kIniSectionSize = 32;
constexpr int kIniKeySize = 32;
constexpr int kIniValueSize = 80;
constexpr int kIniEntries = 40;     // the capacity the program uses
constexpr int kIniLineLength = 110; // longest line read as one

struct IniEntry {
    char section[kIniSectionSize];
    char key[kIniKeySize];          // ";" for a comment line
    char value[kIniValueSize];      // the whole line for a comment
};

// Clears the table and reads the file into it.  An absent file is not an
// error (true, empty table).  False on a format error, an unreadable file or
// when the table is full; the table is then left empty and IniWrite refuses
// to write it to a file, so that a file that was not understood is never
// replaced by the little that was read of it.
bool IniRead(const char* path, IniEntry* table, int capacity);
// The same for text in memory (the fuzz target uses it).
bool IniReadText(const char* text, size_t size, IniEntry* table, int capacity);

// Copies the value (at most size - 1 characters) or, when the key is
// absent, the default.  Returns the length copied.
int IniGetString(const char* section, const char* key, const char* def, char* buffer, int size);
// The value as a leading decimal number ("-12" and "+3" allowed; text that
// does not start with a number gives 0; out-of-range numbers saturate).
int IniGetInt(const char* section, const char* key, int def);
// Replaces the value of an existing key, else inserts a new entry after the
// last entry of the section (at the end for a new section).  False when the
// table is full or there is no current table.
bool IniSet(const char* section, const char* key, const char* value);

// Writes the table to the file (safely: the old file survives any failure)
// and empties it; with no path only empties it.  False when nothing was
// written.
bool IniWrite(const char* path);
// The text IniWrite would write.
std::string IniFormat();

// The current table, for the setup program and the tests.
int IniCount();
const IniEntry* IniEntries();

// Why the last IniRead or IniWrite failed, e.g. "line 4: empty key"
// ("" after success).
const char* IniErrorText();
