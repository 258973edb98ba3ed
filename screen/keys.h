// The keyboard side of input: BIOS keystrokes as the program's 16-bit key
// codes.  1-255 are characters (Enter 13, Esc 27, Ctrl-A..Ctrl-Z 1-26),
// other keys are 256 + the BIOS scan code, and the grey keypad minus and
// plus keep their whole BIOS word so that they differ from "-" and "+".
#pragma once

#include <cstdint>

constexpr int16_t kKeyNone = 0;
constexpr int16_t kKeyBackspace = 8;
constexpr int16_t kKeyTab = 9;
constexpr int16_t kKeyCtrlEnter = 10;
constexpr int16_t kKeyEnter = 13;
constexpr int16_t kKeyEsc = 27;
constexpr int16_t kKeyCtrlZ = 26;
constexpr int16_t kKeyShiftTab = 271;
constexpr int16_t kKeyF1 = 315;        // ... F10 324
constexpr int16_t kKeyShiftF1 = 340;   // ... 349
constexpr int16_t kKeyCtrlF1 = 350;    // ... 359
constexpr int16_t kKeyAltF1 = 360;     // ... 369
constexpr int16_t kKeyHome = 327;
constexpr int16_t kKeyUp = 328;
constexpr int16_t kKeyPgUp = 329;
constexpr int16_t kKeyLeft = 331;
constexpr int16_t kKeyRight = 333;
constexpr int16_t kKeyEnd = 335;
constexpr int16_t kKeyDown = 336;
constexpr int16_t kKeyPgDn = 337;
constexpr int16_t kKeyIns = 338;
constexpr int16_t kKeyDel = 339;
constexpr int16_t kKeyCtrlLeft = 371;
constexpr int16_t kKeyCtrlRight = 372;
constexpr int16_t kKeyCtrlEnd = 373;
constexpr int16_t kKeyCtrlPgDn = 374;
constexpr int16_t kKeyCtrlHome = 375;
constexpr int16_t kKeyAlt1 = 376;      // ... Alt-9 384, Alt-0 385
constexpr int16_t kKeyCtrlPgUp = 388;
constexpr int16_t kKeyAltZ = 300;
constexpr int16_t kKeyGreyMinus = 18989;  // 4A2Dh
constexpr int16_t kKeyGreyPlus = 20011;   // 4E2Bh

// The Alt-letter codes 272-306 by their keyboard rows.
constexpr const char kAltLetters[] = "QWERTYUIOP____ASDFGHJKL_____ZXCVBNM";
constexpr int16_t kAltLetterFirst = 272;

// The shift-state bits of KeyShifts.
constexpr uint8_t kShiftRight = 0x01;
constexpr uint8_t kShiftLeftBit = 0x02;
constexpr uint8_t kShiftCtrlBit = 0x04;
constexpr uint8_t kShiftAltBit = 0x08;

// A BIOS keyboard word as a key code.
int16_t KeyCodeOfWord(uint16_t word);

int16_t KeyRead();      // waits
int16_t KeyPeekCode();  // 0 when no key waits
int KeyPeek();
uint8_t KeyShifts();    // modifiers of the latest key or mouse event
void KeySetTypematic(int delay, int rate);

int16_t AltLetter(int16_t code);
// True when the code is the Alt of a letter (the gaps of the table are not).
bool IsAltLetter(int16_t code);
// The Alt-letter code of a letter, or 0.
int16_t AltOfLetter(int letter);
