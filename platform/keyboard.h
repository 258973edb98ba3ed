// The keyboard: terminal input decoded into the words the PC BIOS keyboard
// service gave (scan code in the high byte, character in the low byte),
// with the shift state of each key, and mouse reports passed on to the
// mouse driver.
//
// Decoding is libtermkey's, with the terminal's terminfo entry; the keys
// it reports are then mapped to the BIOS words of an enhanced keyboard:
// Alt before Ctrl before Shift, as the BIOS does.  Function keys that
// terminfo numbers F13 to F63 are the shifted, controlled and alternate
// F1 to F12 of the xterm convention (the Linux console's shifted F1 to F8
// are its F13 to F20, the same rule).  A key with no BIOS word is dropped.
//
// Keys wait in a buffer like the BIOS keyboard buffer.  Input is read only
// when asked (a pump), never in the background; a lone Esc is told from
// the start of a sequence by libtermkey's wait time.
#pragma once

#include <cstddef>
#include <cstdint>

#include <termkey.h>

// BIOS shift-state bits reported for a key.
constexpr uint8_t kShiftLeft = 0x02;
constexpr uint8_t kShiftCtrl = 0x04;
constexpr uint8_t kShiftAlt = 0x08;

// fd: the terminal to read (its modes are set by libtermkey and restored
// by KeyboardClose); -1 for a headless keyboard that reads only what
// KeyboardFeed gives it.  term: the terminfo entry for decoding.
// ctrlCAsKey: Ctrl-C is the key 3 rather than an interrupt signal.
bool KeyboardOpen(int fd, const char* term, bool ctrlCAsKey);
void KeyboardClose();
bool KeyboardIsOpen();

// Headless input, as if typed.
void KeyboardFeed(const char* bytes, size_t n);

// Decodes what has arrived; with nothing decoded, waits up to timeoutMs
// (-1: without limit) for more.  True when a key or mouse report came.
// A pump stops after a mouse button went down or up: input after it is
// decoded by the next pump, so that keys and clicks keep their order.
bool KeyboardPump(int timeoutMs);

// BIOS keyboard services.  Peek pumps what is there without waiting.
bool BiosKeyPeek(uint16_t* word);
uint16_t BiosKeyRead();            // waits; headless with nothing typed: 0
uint8_t BiosShiftState();          // of the latest key read
void BiosSetShiftState(uint8_t s); // the mouse's latest event counts too
void BiosSetTypematic(int delay, int rate);
void BiosGetTypematic(int* delay, int* rate);

// The mapping on its own: the BIOS word of a decoded key and its shift
// bits, or -1 when the key has none.
int BiosWordOf(const TermKeyKey& key, uint8_t* shifts);

// The mouse wheel: each notch (xterm's buttons 64 and 65) is typed as keys,
// by default three Up or Down arrows, so that every list, view and field
// that scrolls with the arrows scrolls three lines a notch; a window that
// pages (the help window) sets its own keys while it is shown.  The keys
// are typed like any other, so a keyboard macro being recorded takes them.
struct WheelKeys {
    uint16_t up, down;   // BIOS words
    int perNotch;
};
constexpr WheelKeys kWheelLines = {0x4800, 0x5000, 3};
constexpr WheelKeys kWheelPages = {0x4900, 0x5100, 1};
// Returns the keys used before.
WheelKeys KeyboardSetWheel(WheelKeys keys);

// Another descriptor to watch while waiting (the terminal's wake pipe);
// onReady runs when it becomes readable, and the pump then returns.
void KeyboardSetWake(int fd, void (*onReady)());
// While held (a screen that cannot be seen), keys typed are kept but not
// handed out until the hold ends, mouse reports are dropped, and Q or Esc
// calls the quit-key function instead of being kept.
void KeyboardHold(bool on);
void KeyboardSetQuitKey(void (*onQuitKey)());
// Sets the terminal's input modes again after something else had it (a
// stop and continue), taking the modes it has now as those to give back.
void KeyboardResume();
