// Key codes (see keys.h).
#include "screen/keys.h"

#include <cctype>

#include "platform/keyboard.h"

// Turns 16-bit key words into single codes and maps codes to letters and back. A nonzero low byte
// is the code itself, otherwise it is 256 plus the high byte: 0x1E61 gives 97, 0x4800 gives 328.
// Zero and two particular words pass unchanged. Reading and peeking share this conversion.
int16_t KeyCodeOfWord(uint16_t word) {
    if (word == 0 || word == 0x4A2D || word == 0x4E2B) return int16_t(word);
    if (word & 0xFF) return int16_t(word & 0xFF);
    return int16_t(256 + (word >> 8));
}

int16_t KeyRead() { return KeyCodeOfWord(BiosKeyRead()); }

int16_t KeyPeekCode() {
    uint16_t w;
    return BiosKeyPeek(&w) ? KeyCodeOfWord(w) : 0;
}

int KeyPeek() {
    uint16_t w;
    return BiosKeyPeek(&w) ? 1 : 0;
}

uint8_t KeyShifts() { return BiosShiftState(); }

void KeySetTypematic(int delay, int rate) {
    if (delay == -1) {
        delay = 1;
        rate = 12;
    }
    BiosSetTypematic(delay & 3, rate & 31);
}

int16_t AltLetter(int16_t code) {
    // sizeof counts the closing zero, so the last valid index is sizeof minus 2.
    if (code < kAltLetterFirst || code > kAltLetterFirst + int(sizeof kAltLetters) - 2) return code;
    return int16_t(kAltLetters[code - kAltLetterFirst]);
}

bool IsAltLetter(int16_t code) {
    int16_t l = AltLetter(code);
    return l != code && l != '_';
}

int16_t AltOfLetter(int letter) {
    letter = std::toupper(letter);
    for (int i = 0; kAltLetters[i]; ++i)
        if (kAltLetters[i] == letter && letter != '_') return int16_t(kAltLetterFirst + i);
    return 0;
}
