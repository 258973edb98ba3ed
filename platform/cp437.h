// The PC character set (code page 437) and its Unicode equivalents.
//
// Every one of the 256 codes has a glyph on the PC text screen, control
// codes included (1 is a smiling face, 30 an up-pointing triangle), so the
// table maps all of them; code 0 shows as a blank.  Unicode characters that
// the code page lacks have no code.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Cp437ToUnicode(uint8_t code);
// -1 when the character has no code in the page.
int UnicodeToCp437(uint32_t ch);
// Writes the UTF-8 form of ch (at most 4 bytes) and returns its length.
size_t Utf8Encode(uint32_t ch, char* out);
