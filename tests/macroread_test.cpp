// The key reader with keys typed on a headless keyboard: repeat counts
// (Ctrl-Q and the "Key Reps?" entry), the backquote that makes the next key
// plain, literal mode, macros calling macros, and the stack limit.
//
// The bytes of each typed key are handed to the keyboard only when the
// reader waits for input, one key at a time, as a user types them (a lone
// Esc would otherwise join the next key as an Alt key).
#include "macros/macroread.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "macros/macro.h"
#include "platform/keyboard.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "support/capture.h"
#include "support/screenfix.h"

namespace {

std::deque<std::string> gTyped;
int gIdleTurns = 0;
bool gStuck = false;
std::string gWatch;   // a text looked for on the screen at every wait
bool gWatchSeen = false;

// The reader waits: the next key reaches the keyboard.
void TypeNext() {
    if (!gWatch.empty() && ScreenShows(gWatch)) gWatchSeen = true;
    if (!gTyped.empty()) {
        std::string k = gTyped.front();
        gTyped.pop_front();
        KeyboardFeed(k.data(), k.size());
        gIdleTurns = 0;
        return;
    }
    if (++gIdleTurns == 200) {
        if (!gStuck) ADD_FAILURE() << "the reader waits for more keys than the test types";
        gStuck = true;
        gIdleTurns = 0;
        KeyboardFeed("~", 1);
    }
}

class MacroKeyReader : public ::testing::Test {
protected:
    void SetUp() override {
        FreshHeap(1u << 16, false);
        OpenHeadlessScreen();
        SetIdleHook(TypeNext);
        ASSERT_TRUE(KeyboardOpen(-1, "xterm", true));
        gTyped.clear();
        gIdleTurns = 0;
        gStuck = false;
        gWatch.clear();
        gWatchSeen = false;
        MacroClearAll();
        MacroReaderReset();
        MacroSetExpansion(true);
    }
    void TearDown() override {
        EXPECT_TRUE(gTyped.empty()) << "keys left unread";
        MacroClearAll();
        MacroReaderReset();
        KeyboardClose();
        CloseHeadlessScreen();
    }
    // Keys as the terminal sends them, one string a key.
    void Type(std::initializer_list<std::string> keys) {
        for (const std::string& k : keys) gTyped.push_back(k);
    }
    std::vector<int> Read(int n) {
        std::vector<int> got;
        for (int i = 0; i < n; ++i) got.push_back(MacroReadKey());
        return got;
    }
    void Define(int16_t hotkey, std::vector<int16_t> keys) {
        ASSERT_GE(MacroDefine(hotkey, int(keys.size()), keys.data()), 0);
    }
};

const std::string kCtrlQ = "\x11", kCtrlP = "\x10", kEsc = "\x1b", kBs = "\x7f";
const int16_t kF5 = kKeyF1 + 4;
const std::string kF5Bytes = "\x1b[15~";

TEST_F(MacroKeyReader, RepeatCountsFromTheStatusLine) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;  // after Ctrl-Q; then "z" is read
        int repeats;                    // copies of X before the z
        int bells;
    };
    const Case cases[] = {
        {"two digits", {"1", "2", "X"}, 12, 0},
        {"one", {"1", "X"}, 1, 0},
        {"a zero count gives nothing", {"0", "X"}, 0, 0},
        {"no digits gives nothing", {"X"}, 0, 0},
        {"a fourth digit beeps and is not taken", {"1", "0", "5", "7", "X"}, 105, 1},
        {"backspace takes a digit back", {"3", "4", kBs, "X"}, 3, 0},
        {"Esc cancels the count", {"9", kEsc, "X"}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int bellsBefore = ScreenBells();
        gTyped.push_back(kCtrlQ);
        for (const std::string& k : c.keys) gTyped.push_back(k);
        gTyped.push_back("z");
        std::vector<int> want(size_t(c.repeats), 'X');
        want.push_back('z');
        EXPECT_EQ(Read(int(want.size())), want);
        EXPECT_EQ(ScreenBells() - bellsBefore, c.bells);
        EXPECT_FALSE(MacroRepeatPending());
    }
}

TEST_F(MacroKeyReader, TheCountIsShownWhileTypedAndClearedAfter) {
    gWatch = "Key Reps? 42 ";
    Type({kCtrlQ, "4", "2", "Q"});
    EXPECT_EQ(Read(42), std::vector<int>(42, 'Q'));
    EXPECT_TRUE(gWatchSeen) << "the status line never showed the count";
    EXPECT_FALSE(ScreenShows("Key Reps?")) << "the entry stays on the status line";
}

TEST_F(MacroKeyReader, BackquoteMakesTheNextKeyPlain) {
    Define(kF5, {'a', 'b'});
    Type({"`", kF5Bytes, kF5Bytes, "`", "`", "c"});
    // The quoted hotkey comes as itself, the next one plays; a quoted
    // backquote is delivered; the backquote itself never is.
    EXPECT_EQ(Read(5), (std::vector<int>{kF5, 'a', 'b', '`', 'c'}));
}

TEST_F(MacroKeyReader, BackquoteInsideAMacroQuotesTheMacrosNextKey) {
    Define(kF5, {'`', kF5, 'x'});
    Type({kF5Bytes, "y"});
    EXPECT_EQ(Read(3), (std::vector<int>{kF5, 'x', 'y'}));
}

TEST_F(MacroKeyReader, LiteralModePassesHotkeysUntilEnter) {
    Define(kF5, {'a'});
    Type({kCtrlP, kF5Bytes, "`", "\r", kF5Bytes});
    EXPECT_EQ(Read(4), (std::vector<int>{kF5, '`', kKeyEnter, 'a'}));
    EXPECT_FALSE(MacroLiteral());
}

TEST_F(MacroKeyReader, NestedMacrosGoOnWhereTheyCalled) {
    const int16_t kF6 = kF5 + 1, kF7 = kF5 + 2;
    Define(kF7, {'3'});
    Define(kF6, {'2', kF7, '4'});
    Define(kF5, {'1', kF6, '5', kF7});
    Type({kF5Bytes, "6"});
    EXPECT_EQ(Read(6), (std::vector<int>{'1', '2', '3', '4', '5', '3'}));
    EXPECT_EQ(Read(1), (std::vector<int>{'6'}));
    EXPECT_EQ(MacroStackTop(), -1);
}

TEST_F(MacroKeyReader, ARepeatedHotkeyPlaysItsMacroEachTime) {
    Define(kF5, {'a', 'b'});
    Type({kCtrlQ, "3", kF5Bytes, "z"});
    EXPECT_EQ(Read(7), (std::vector<int>{'a', 'b', 'a', 'b', 'a', 'b', 'z'}));
}

TEST_F(MacroKeyReader, AMacroCallingItselfStopsAtTheStackLimit) {
    // Its own hotkey first, so that no level is finished when the next
    // begins: the ninth push fails, all stop, no 'a' comes, and the
    // keyboard's next key does.
    Define(kF5, {kF5, 'a'});
    ReportCapture reports;
    Type({kF5Bytes, "q"});
    EXPECT_EQ(Read(1), (std::vector<int>{'q'}));
    EXPECT_EQ(MacroStackTop(), -1);
    EXPECT_EQ(reports.reports(),
              (std::vector<std::string>{"ERROR|Macro execution stack overflow.|All macros terminated."}));
}

}  // namespace
