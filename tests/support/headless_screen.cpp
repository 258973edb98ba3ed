/*
 * Sets up the headless display with known settings for terminal, mouse, clock and heap, and turns
 * keys and mouse actions into the bytes that a terminal would send. An idle hook steps in when
 * code waits for input: it either types prepared chunks or counts turns until the wait is taken
 * for endless.
 */
#include "support/headless_screen.h"

#include <cstdio>
#include <cstdlib>

#include "core/heapmem.h"
#include "platform/headless.h"
#include "platform/ticks.h"
#include "screen/event.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "support/capture.h"

#include <gtest/gtest.h>

namespace {

// A wait that never ends would hang the tests: after many idle turns the
// guard reports it and types Esc, which leaves every control.
int gIdleTurns = 0;
void Guard() {
    if (++gIdleTurns % 100000 == 0) {
        ADD_FAILURE() << "a wait found no input for 100000 turns";
        HeadlessType("\033");
    }
}

}  // namespace

void HeadlessIdleGuard() {
    gIdleTurns = 0;
    SetIdleHook(Guard);
}

namespace {
std::vector<std::string> gChunks;
size_t gNext = 0;
void Feed() {
    // One chunk goes out per idle call. Only when all are used up does the guard begin to count,
    // so the chunks themselves never bring its limit nearer.
    if (gNext < gChunks.size())
        HeadlessType(gChunks[gNext++]);
    else
        Guard();
}
}  // namespace

void FeedWhenIdle(std::vector<std::string> chunks) {
    gChunks = std::move(chunks);
    gNext = 0;
    gIdleTurns = 0;
    SetIdleHook(Feed);
}

HeadlessScreen::HeadlessScreen(const char* termWords, const char* keyTerm, bool mouse) {
    // The value is copied, because the pointer from getenv may no longer hold once setenv changes
    // the variable.
    if (const char* t = std::getenv("TERM")) {
        hadTerm_ = true;
        savedTerm_ = t;
    }
    if (termWords)
        setenv("TERM", termWords, 1);
    else
        unsetenv("TERM");
    FreshHeap(1u << 16, true);
    TicksSetManual(true);
    HeadlessSetTerm(keyTerm);
    SetDisplayBackend(HeadlessDisplay());
    MouseSetWanted(mouse);
    EventMaskSet(kEventKey);
    SetKeyReadyHook(nullptr);
    SetKeyReaderHook(nullptr);
    HeadlessIdleGuard();
    while (EventMaskDepth() > 0) EventMaskPop();
    ok_ = ScreenInit() != nullptr;
}

HeadlessScreen::~HeadlessScreen() {
    ScreenShutdown();
    // The display goes only after the screen has shut down on it. TERM alone returns to its saved
    // value; the other switches get fixed settings.
    SetDisplayBackend(nullptr);
    SetIdleHook(nullptr);
    MouseSetWanted(true);
    TicksSetManual(false);
    heapSetDebugMove(false);
    if (hadTerm_)
        setenv("TERM", savedTerm_.c_str(), 1);
    else
        unsetenv("TERM");
}

void HeadlessScreen::type(const std::string& bytes) const { HeadlessType(bytes); }

void HeadlessScreen::press(int row, int col, int button) const {
    char b[32];
    // SGR reports give the column before the row, both counted from 1: row 4, column 9 with button
    // 0 becomes "<0;10;5M". A final M means press, a small m release.
    std::snprintf(b, sizeof b, "\033[<%d;%d;%dM", button, col + 1, row + 1);
    HeadlessType(b);
}

void HeadlessScreen::release(int row, int col, int button) const {
    char b[32];
    std::snprintf(b, sizeof b, "\033[<%d;%d;%dm", button, col + 1, row + 1);
    HeadlessType(b);
}

void HeadlessScreen::click(int row, int col, int button) const {
    press(row, col, button);
    release(row, col, button);
}

void HeadlessScreen::move(int row, int col, bool leftHeld) const {
    char b[32];
    // 32 marks motion in the button code: 32 + 0 is a drag with the left button, 32 + 3 a move
    // with no button down.
    std::snprintf(b, sizeof b, "\033[<%d;%d;%dM", leftHeld ? 32 : 35, col + 1, row + 1);
    HeadlessType(b);
}

std::string HeadlessScreen::row(int r) const { return HeadlessRowText(r); }
Cell HeadlessScreen::cell(int r, int c) const { return HeadlessCell(r, c); }
