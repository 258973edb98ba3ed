/*
 * Drives the screen code without a terminal: the event wait takes keys from a queue through the
 * hooks installed here, and an idle call runs the next queued step if there is one. A test
 * therefore queues its keys and steps first and then calls the code that blocks on input. The
 * queues and the idle counter are file-wide state, emptied when the screen opens.
 */
#include "support/screenfix.h"

#include <deque>
#include <vector>

#include "platform/display.h"
#include "platform/headless.h"
#include "platform/mousedrv.h"
#include "platform/ticks.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "support/capture.h"

namespace {

std::deque<int> gKeys;
std::deque<std::function<void()>> gSteps;
int gIdleTurns = 0;
bool gStuck = false;

int KeyReady() { return gKeys.empty() ? 0 : 1; }

int16_t KeyReader() {
    if (gKeys.empty()) return 0;
    int k = gKeys.front();
    gKeys.pop_front();
    return int16_t(k);
}

void Idle() {
    if (!gSteps.empty()) {
        // Taken off the queue before it runs, so a step that itself waits for input does not start
        // again.
        auto step = gSteps.front();
        gSteps.pop_front();
        gIdleTurns = 0;
        step();
        return;
    }
    // The count runs from the last step. The failure is recorded once, but every further 200 turns
    // push another Esc, so nested waits can end one after the other.
    if (++gIdleTurns == 200) {
        if (!gStuck) ADD_FAILURE() << "the program waits for input that the test does not give";
        gStuck = true;
        gKeys.push_back(27);
        gIdleTurns = 0;
    }
}

}  // namespace

void ScreenTest::SetUp() {
    FreshHeap(1u << 16, false);
    OpenHeadlessScreen();
}

void ScreenTest::TearDown() { CloseHeadlessScreen(); }

void OpenHeadlessScreen() {
    gKeys.clear();
    gSteps.clear();
    gIdleTurns = 0;
    gStuck = false;
    TicksSetManual(true);
    SetDisplayBackend(HeadlessDisplay());
    ASSERT_NE(ScreenInit(), nullptr);
    SetKeyReadyHook(KeyReady);
    SetKeyReaderHook(KeyReader);
    SetIdleHook(Idle);
    EventMaskSet(kEventKey);
}

void CloseHeadlessScreen() {
    // A leftover step means the program waited for input fewer times than the test planned.
    EXPECT_TRUE(gSteps.empty()) << "steps left over";
    ErrorWindowShutdown();
    ScreenShutdown();
    SetKeyReadyHook(nullptr);
    SetKeyReaderHook(nullptr);
    SetIdleHook(nullptr);
    SetDisplayBackend(nullptr);
    TicksSetManual(false);
    HelpClearTopics();
    gKeys.clear();
    gSteps.clear();
}

void TypeKeys(std::initializer_list<int> keys) {
    for (int k : keys) gKeys.push_back(k);
}

void TypeText(const std::string& text) {
    // Through unsigned char, codes from 128 up stay positive.
    for (unsigned char c : text) gKeys.push_back(c);
}

void AtIdle(std::function<void()> fn) { gSteps.push_back(std::move(fn)); }

void ClickAt(int row, int col) {
    MouseDrvEvent(MouseAction::Press, 0, row, col, 0);
    MouseDrvEvent(MouseAction::Release, 0, row, col, 0);
}

std::string ScreenRow(int row) { return HeadlessRowCodes(row); }

bool ScreenShows(const std::string& text) {
    for (int r = 0; r < ScreenRows; ++r)
        if (HeadlessRowCodes(r).find(text) != std::string::npos) return true;
    return false;
}

int ScreenBells() { return HeadlessBells(); }
