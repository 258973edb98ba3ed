// The song's comments: a free text kept with the song.
//
// The text lives in one block of the handle heap: lines separated by line
// feeds, ending with a zero byte; the length counts the zero byte.  The
// block always exists once ResetComments has run, and an empty text is the
// two bytes 0x0A 0x00.  The text holds no zero byte before its end.
// Songs of the first release kept their comments in a separate ".NOT" text
// file beside the work file; LoadNotFile reads it once after such a song
// has been translated, with the notepad's file reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/heapmem.h"

constexpr uint32_t kCommentsMax = 61440;  // largest text read from a file

// Frees the block and makes a new empty text; stops the program with an
// internal error when even that cannot be had.
void ResetComments();
// Frees the block: no text (length 0) until ResetComments or a reader
// makes one.
void FreeComments();
// Lets go of the block without freeing it, for a heap that has been made
// again (the old handle means nothing there): no text, as after FreeComments.
void ForgetComments();
// The length of the text in bytes, the final zero included (0: no text).
uint16_t CommentsLength();
// The text (derefHandle rules apply).
const char* CommentsText();
// Resizes the block to n bytes for a reader to fill; null when the heap
// refuses (the old text is kept).  Call FinishComments after filling.
char* ResizeComments(uint16_t n);
// Makes the filled block a valid text: cut at the first zero byte, a zero
// byte added when missing, the empty text when nothing is left.  False
// when the block could not grow by the missing zero byte.
bool FinishComments();
// Replaces the text with a copy of n bytes (no zero byte needed).
bool SetCommentsText(const char* text, size_t n);
// The "Comments" command: the text in the notepad, titled "Comments", in
// the screen's rows - 5 below the menu bar; the song is marked modified.
void CommentsCommand();
// Reads the ".NOT" file that belongs to the work file at path, if there is
// one (the extension is matched without regard to case).
void LoadNotFile(const char* workFilePath);
