// Test support: a screen on the headless display, with a fresh heap (the
// moving debug switch on), the clock ticks under the test's control, and
// helpers to type keys, click and read the screen back.
#pragma once

#include <string>
#include <vector>

#include "platform/display.h"

class HeadlessScreen {
public:
    // termWords: the TERM value the screen reads; keyTerm: the terminfo
    // entry the keyboard decodes with.
    explicit HeadlessScreen(const char* termWords = "color", const char* keyTerm = "xterm-256color",
                            bool mouse = true);
    ~HeadlessScreen();
    bool ok() const { return ok_; }

    void type(const std::string& bytes) const;
    // SGR mouse reports at a screen cell; button 0 left, 2 right.
    void press(int row, int col, int button = 0) const;
    void release(int row, int col, int button = 0) const;
    void click(int row, int col, int button = 0) const;
    void move(int row, int col, bool leftHeld = false) const;

    std::string row(int r) const;  // as it looks
    Cell cell(int r, int c) const;

private:
    bool ok_ = false;
    std::string savedTerm_;
    bool hadTerm_ = false;
};

// The idle hook that every HeadlessScreen starts with: it fails the test
// and types Esc when a wait gets no input for too long.
void HeadlessIdleGuard();
// An idle hook that types the next chunk each time a wait finds nothing.
void FeedWhenIdle(std::vector<std::string> chunks);

// Sequences of the xterm keyboard, for typing.
namespace keys {
inline const std::string kUp = "\033[A", kDown = "\033[B", kRight = "\033[C", kLeft = "\033[D";
inline const std::string kHome = "\033[H", kEnd = "\033[F", kPgUp = "\033[5~", kPgDn = "\033[6~";
inline const std::string kEnter = "\r", kEsc = "\033", kTab = "\t", kShiftTab = "\033[Z";
inline const std::string kCtrlZ = "\x1a";
inline std::string Alt(char c) { return std::string("\033") + c; }
}  // namespace keys
