// The notepad: a small full-screen editor for a text held in one block of
// the handle heap, and the reader and writer of such texts as files.  Song
// comments, programs, keyboard macros (as key names) and system-exclusive
// banks (as hexadecimal text) are edited with it; it knows nothing of what
// the text means.
//
// The text: lines separated by line feeds, always ending with a line feed
// and a zero byte, with no zero byte before the end.  Its length counts
// both (an empty text is "\n" and the zero byte, length 2) and fits in 16
// bits.  The block belongs to the caller; the notepad only resizes it.
//
// The editor shows the text in a framed window of rows x 80 columns, one
// line a row, with the paragraph sign (character 21) after the last line,
// and edits the line under the cursor with the line editor.  Typing never
// makes a line longer than kNotepadLineWidth; a longer line read from a
// file is edited in its first kNotepadLineWidth characters and keeps the
// rest behind them.
//
// Keys: Esc or F10 leave; Up, Down, PgUp, PgDn, Ctrl-Home, Ctrl-End move;
// Enter splits the line at the cursor; Ctrl-Y deletes the line (the last
// line only beeps); Ctrl-Enter pulls the next line up onto this one, up to
// kNotepadJoinWidth characters, leaving what did not fit on the next line;
// any other key starts editing the line with that key.
#pragma once

#include <cstdint>
#include <string>

#include "core/heapmem.h"

constexpr int kNotepadLineWidth = 77;  // the longest line typing makes
constexpr int kNotepadJoinWidth = 76;  // Ctrl-Enter fills a line up to this
constexpr uint32_t kNotepadMaxLength = 0xFFFF;

// Reads the file into the block h, which is resized to `size` bytes for the
// reading: at most size - 3 characters are kept (tabs become blanks;
// carriage returns, zero bytes and what follows a DOS end-of-file mark
// are dropped), a line feed is added when the text does not end with one,
// then the zero byte, and the block is shrunk to the text.  A longer file is
// cut with the error "Notepad file was too big." / "It was truncated.".  A
// file that cannot be opened gives the empty text; unless it is missing,
// the error ("Not a regular file" for a FIFO or device) is reported with
// the name.  The open never waits.  Returns the new length;
// 0 when h is kNoHandle (an internal error) or the block cannot be resized
// to size (it is then left as it was).  size is limited to 65535.
uint16_t NotepadLoad(Handle h, uint32_t size, const char* fileName);

// Writes the text up to its zero byte to the file, through the safe
// replacement of platform/safefile.h: the old file stays whole until the new
// one is complete.  A failure is reported ("Cannot open file: ..." or
// "Cannot write file: ..." with the file name) and gives false.
bool NotepadSave(Handle h, const char* fileName);

// Edits the text of length `length` in the block h in a window of
// rows x 80 at screen row topRow, column 0, titled "NOTEPAD: title", until
// Esc or F10.  Returns the new length (the block is resized to it).  The
// help topic "NOTEPAD" is on the help stack meanwhile; the event mask, the
// cursor and the screen are as they were afterwards.  A length that does
// not describe a valid text is made one first (a line feed and the zero
// byte added as needed).
uint16_t Notepad(Handle h, uint16_t length, int topRow, int rows, const char* title);

// Edits a text held by the caller in the notepad: the text is copied into a
// block of the handle heap (a line feed added when it lacks one), edited as
// above, and copied back without its zero byte.  False, with "Not enough
// memory" shown and the text as it was, when the block cannot be had or
// the text is longer than a notepad text can be.
bool NotepadEditText(std::string* text, int topRow, int rows, const char* title);
