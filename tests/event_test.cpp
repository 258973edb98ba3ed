// The event wait, its mask stack and hooks, and the mouse as the program
// sees it.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "support/headless_screen.h"

namespace {

// An idle hook that types something after a number of calls.
int gIdleCalls = 0;
int gTypeAfter = 0;
std::string gToType;
const HeadlessScreen* gScreen = nullptr;

void TypingIdle() {
    if (++gIdleCalls == gTypeAfter) gScreen->type(gToType);
}

void TypeWhenIdle(const HeadlessScreen& s, int after, const std::string& bytes) {
    gScreen = &s;
    gIdleCalls = 0;
    gTypeAfter = after;
    gToType = bytes;
    SetIdleHook(TypingIdle);
}

TEST(EventWait, KeysOnlyRunsTheIdleHookUntilAKeyComes) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    EventMaskSet(kEventKey);
    s.click(3, 3);  // no mouse bit in the mask: the click does not end the wait
    TypeWhenIdle(s, 7, "x");
    EXPECT_EQ(EventWait(), 'x');
    EXPECT_EQ(gIdleCalls, 7);
}

TEST(EventWait, RightButtonPressAndRelease) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    EventMaskSet(kEventRightDown);
    TypeWhenIdle(s, 2, "\033[<2;5;5M");
    EXPECT_EQ(EventWait(), -1);
    EXPECT_EQ(EventKind(), kEventRightDown);
    EXPECT_GE(gIdleCalls, 2);
    // Held down: a wait for the release runs idle until it comes.
    EventMaskSet(kEventRightUp);
    TypeWhenIdle(s, 3, "\033[<2;5;5m");
    EXPECT_EQ(EventWait(), -1);
    EXPECT_EQ(EventKind(), kEventRightUp);
    EXPECT_EQ(gIdleCalls, 3);
}

TEST(EventWait, AClickThatArrivedWholeIsSeenDownThenUp) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    EventMaskSet(kEventKey | kEventLeftDown);
    s.click(4, 9);
    s.type("k");
    EXPECT_EQ(EventWait(), -1);
    EXPECT_EQ(EventKind(), kEventLeftDown);
    int row, col;
    MouseScreenPos(false, &row, &col);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(col, 9);
    EXPECT_EQ(EventWait(), 'k');  // the release is not a press
    EventMaskSet(kEventLeftUp);
    EXPECT_EQ(EventWait(), -1);
    EXPECT_EQ(EventKind(), kEventLeftUp);
}

TEST(EventWait, MotionAndItsReports) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    EventMaskSet(kEventKey);
    EXPECT_EQ(HeadlessMouseReports(), MouseReports::Buttons);
    EventMaskPush();
    EventMaskSet(kEventKey | kEventMoved);
    EXPECT_EQ(HeadlessMouseReports(), MouseReports::Motion);
    s.move(10, 20);
    EXPECT_EQ(EventWait(), -1);
    EXPECT_EQ(EventKind(), kEventMoved);
    EXPECT_EQ(MouseMoved(), 0);  // the wait took the motion
    EventMaskPop();
    EXPECT_EQ(HeadlessMouseReports(), MouseReports::Buttons);
}

TEST(EventWait, PendingLooksWithoutTaking) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    EventMaskSet(kEventKey | kEventLeftDown);
    EXPECT_EQ(EventPending(), 0);
    s.click(1, 1);
    EXPECT_EQ(EventPending(), 1);
    EXPECT_EQ(EventPending(), 1);
    EXPECT_EQ(EventWait(), -1);
    EXPECT_EQ(EventKind(), kEventLeftDown);
    s.type("z");
    EXPECT_EQ(EventPending(), 1);
    EXPECT_EQ(EventWait(), 'z');
}

TEST(EventWait, HooksReplaceTheKeySource) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    static int left = 2;
    left = 2;
    SetKeyReadyHook([] { return left > 0 ? 1 : 0; });
    SetKeyReaderHook([]() -> int16_t { return int16_t(kKeyF1 + --left); });
    EventMaskSet(kEventKey);
    EXPECT_EQ(EventWait(), kKeyF1 + 1);
    EXPECT_EQ(EventWait(), kKeyF1);
    SetKeyReadyHook(nullptr);
    SetKeyReaderHook(nullptr);
}

TEST(EventMask, NinePushesAndTheirPops) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    for (uint16_t i = 1; i <= 9; ++i) {
        EventMaskSet(uint16_t(i * 2));  // mask 2i is current at push i+1
        EventMaskPush();
    }
    EventMaskSet(99);
    EventMaskPop();  // the ninth pop: the ninth push was only counted
    EXPECT_EQ(EventMask(), 99);
    EventMaskPop();  // the eighth restores what the eighth push saved
    EXPECT_EQ(EventMask(), 16);
    for (int i = 0; i < 7; ++i) EventMaskPop();
    EXPECT_EQ(EventMask(), 2);
    EXPECT_EQ(EventMaskDepth(), 0);
    EventMaskPop();  // nothing left to pop
    EXPECT_EQ(EventMask(), 2);
}

TEST(Mouse, PositionsRelativeToAWindow) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(5, 10, 5, 20);
    EventMaskSet(kEventLeftDown);
    s.click(9, 29);  // the window's last row and column
    ASSERT_EQ(EventWait(), -1);
    EXPECT_EQ(MouseWinRow(false, w), 4);
    EXPECT_EQ(MouseWinCol(false, w), 9);
    EXPECT_EQ(MouseInWindow(false, w), 1);
    EventMaskSet(kEventLeftUp);
    ASSERT_EQ(EventWait(), -1);
    s.move(10, 29);  // one row below the last row
    EXPECT_EQ(MouseWinRow(true, w), -1);
    EXPECT_EQ(MouseWinCol(true, w), 9);
    EXPECT_EQ(MouseInWindow(true, w), 0);
    EXPECT_EQ(MouseWinRow(false, w), 4);  // the recorded position stays
    s.move(7, 19);
    MouseButton(0);
    EXPECT_EQ(MouseWinCol(true, w), -1);
}

TEST(Mouse, ConfinementAndSetPosition) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(5, 10, 5, 20);
    MouseConfineToWindow(w);
    s.move(0, 0);
    MouseButton(0);
    EXPECT_EQ(MouseWinRow(true, w), 0);
    EXPECT_EQ(MouseWinCol(true, w), 0);
    s.move(24, 79);
    MouseButton(0);
    EXPECT_EQ(MouseWinRow(true, w), 4);
    EXPECT_EQ(MouseWinCol(true, w), 9);
    MouseSetPos(w, 2, 3);
    EXPECT_EQ(MouseWinRow(true, w), 2);
    EXPECT_EQ(MouseWinCol(true, w), 3);
    ASSERT_EQ(MouseSaveState(), 1);
    MouseConfineToWindow(nullptr);
    ASSERT_EQ(MouseRestoreState(), 1);
    s.move(0, 0);
    MouseButton(0);
    EXPECT_EQ(MouseWinRow(true, w), 0);  // still confined
    EXPECT_EQ(MouseRestoreState(), 0);   // nothing saved any more
}

TEST(Mouse, CountsAndDoubleClicks) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    EventMaskSet(kEventLeftDown);
    s.click(2, 2);
    s.click(2, 2);
    EXPECT_EQ(EventWait(), -1);
    MouseDoubleClick(0, true);  // the second press has come already
    EXPECT_EQ(MouseDoubleClick(0, false), 1);
    // The second click was the double click; nothing is left for a wait.
    EventMaskSet(kEventKey | kEventLeftDown);
    s.type("q");
    EXPECT_EQ(EventWait(), 'q');
    s.click(2, 2);
    EXPECT_EQ(EventWait(), -1);
    MouseDoubleClick(0, true);
    EXPECT_EQ(MouseDoubleClick(0, false), 0);  // no second press within the interval
    MousePresses(0);
    MouseReleases(0);
    MousePresses(1);
    s.click(1, 1);
    s.click(1, 1, 2);
    EXPECT_EQ(MousePresses(0), 1);
    EXPECT_EQ(MouseReleases(0), 1);
    EXPECT_EQ(MousePresses(1), 1);
    EXPECT_EQ(MousePresses(0), 0);  // counted since the last call
    MouseSetDoubleClickTime(9);
    EXPECT_EQ(MouseGetDoubleClickTime(), 9);
}

TEST(Mouse, WithoutAMouseNothingAnswers) {
    HeadlessScreen s("color", "xterm-256color", false);
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(MousePresent());
    Window* w = WinCreate(5, 10, 0, 0);
    s.click(1, 1);
    EventMaskSet(kEventKey | kEventLeftDown | kEventLeftUp | kEventMoved);
    TypeWhenIdle(s, 3, "k");
    EXPECT_EQ(EventWait(), 'k');
    EXPECT_EQ(MouseButton(0), 0);
    EXPECT_EQ(MouseWinRow(true, w), -1);
    EXPECT_EQ(MouseInWindow(true, w), 0);
    EXPECT_EQ(MouseSaveState(), 0);
    EXPECT_EQ(MouseDoubleClick(0, false), 0);
    EXPECT_EQ(HeadlessMouseReports(), MouseReports::Off);
}

}  // namespace
