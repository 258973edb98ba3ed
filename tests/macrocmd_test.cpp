// The KeyMacro Edit command on a headless screen (the macro as key names in
// the notepad, stored back, a bad name sent back to the notepad), and the
// key reader's way out of a macro that plays itself for ever.
//
// The hotkey prompt and the key reader read the keyboard itself (typed
// with HeadlessType); the notepad and the questions read the test's keys.
#include "macros/macrocmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "macros/macro.h"
#include "macros/macroread.h"
#include "platform/headless.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "support/capture.h"
#include "support/screenfix.h"

namespace {

constexpr int16_t kHot = 'h';

class MacroEdit : public ::testing::Test {
protected:
    void SetUp() override {
        FreshHeap(1u << 16, true);
        OpenHeadlessScreen();
        MacroClearAll();
        MacroReaderReset();
    }
    void TearDown() override {
        MacroClearAll();
        MacroSetExpansion(false);
        CloseHeadlessScreen();
    }
};

std::vector<int16_t> KeysOf(int16_t hotkey) {
    std::vector<int16_t> keys(64);
    int n = MacroKeys(hotkey, keys.data());
    keys.resize(n < 0 ? 0 : size_t(n));
    return keys;
}

TEST_F(MacroEdit, ShowsTheKeysAsNamesAndStoresTheEditedText) {
    const int16_t keys[] = {'a', 'b', kKeyEnter};
    ASSERT_GE(MacroDefine(kHot, 3, keys), 0);
    HeadlessType("h");
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("NOTEPAD: Macro Edit"));
        EXPECT_TRUE(ScreenShows("ab{ENTER}"));
        // x before the names, then {escape} (names are read in any case).
        TypeKeys({kKeyCtrlHome, 'x', kKeyDown});
        TypeText("{escape}");
        TypeKeys({kKeyDown, kKeyEsc});
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Save your changes?"));
        TypeKeys({'y'});
    });
    EditMacroCommand();
    EXPECT_EQ(KeysOf(kHot), (std::vector<int16_t>{'x', 'a', 'b', kKeyEnter, kKeyEsc}));
}

TEST_F(MacroEdit, ABadNameGoesBackToTheNotepadWithTheText) {
    ReportCapture cap;
    const int16_t keys[] = {'a'};
    ASSERT_GE(MacroDefine(kHot, 1, keys), 0);
    HeadlessType("h");
    AtIdle([] {
        TypeKeys({kKeyCtrlHome, kKeyEnd});
        TypeText("{BOGUS}");
        TypeKeys({kKeyDown, kKeyEsc, 'y'});
    });
    AtIdle([&cap] {
        EXPECT_TRUE(cap.saw("ERROR|Not a valid keystroke name|{BOGUS}"));
        EXPECT_EQ(KeysOf(kHot), std::vector<int16_t>{'a'}) << "nothing is stored yet";
        // Back in the notepad with the edited text: mend the name.
        EXPECT_TRUE(ScreenShows("NOTEPAD: Macro Edit"));
        EXPECT_TRUE(ScreenShows("a{BOGUS}"));
        TypeKeys({kKeyCtrlHome, kKeyEnd});
        for (int i = 0; i < 7; ++i) TypeKeys({kKeyBackspace});
        TypeText("{TAB}");
        TypeKeys({kKeyDown, kKeyEsc, 'y'});
    });
    EditMacroCommand();
    EXPECT_EQ(KeysOf(kHot), (std::vector<int16_t>{'a', kKeyTab}));
}

TEST_F(MacroEdit, NoKeepsTheOldMacroAndAHotkeyWithoutOneStartsEmpty) {
    const int16_t keys[] = {'a'};
    ASSERT_GE(MacroDefine(kHot, 1, keys), 0);
    HeadlessType("h");
    TypeKeys({'z', kKeyDown, kKeyEsc, 'n'});
    EditMacroCommand();
    EXPECT_EQ(KeysOf(kHot), std::vector<int16_t>{'a'});

    HeadlessType("g");
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Hotkey has no macro.  Enter one using the notepad?"));
        TypeKeys({'y'});
        TypeText("q{F2}");
        TypeKeys({kKeyDown, kKeyEsc, 'y'});
    });
    EditMacroCommand();
    EXPECT_EQ(KeysOf('g'), (std::vector<int16_t>{'q', kKeyF1 + 1}));
}

// The key reader with the real keyboard beneath it.
class MacroReader : public MacroEdit {
protected:
    void SetUp() override {
        MacroEdit::SetUp();
        SetKeyReaderHook(MacroReadKey);
        SetKeyReadyHook(MacroKeyReady);
        MacroSetExpansion(true);
    }
};

TEST_F(MacroReader, AKeyTypedStopsAMacroThatPlaysItselfAsItsLastKey) {
    const int16_t keys[] = {'a', kHot};
    ASSERT_GE(MacroDefine(kHot, 2, keys), 0);
    HeadlessType("h");
    ReportCapture cap;
    // The macro would give a for ever: after some of them the user types q.
    int reads = 0, key = 0;
    for (; reads < 2000; ++reads) {
        if (reads == 50) {
            HeadlessType("q");
            AtIdle([] { HeadlessType("z"); });
        }
        key = MacroReadKey();
        if (key != 'a') break;
    }
    EXPECT_EQ(key, 'z') << "the stopping key is taken, the next typed key comes through";
    EXPECT_GE(reads, 50);
    EXPECT_LT(reads, 60);
    EXPECT_EQ(MacroStackTop(), -1);
    EXPECT_TRUE(cap.saw("ERROR|Macro stopped by a key.|All macros terminated."));
}

TEST_F(MacroReader, AKeyTypedStopsAMacroThatIsOnlyItsOwnHotkey) {
    ReportCapture cap;
    const int16_t keys[] = {kHot};
    ASSERT_GE(MacroDefine(kHot, 1, keys), 0);
    // Without a way out this read would never return.
    HeadlessType("hq");
    AtIdle([] { HeadlessType("z"); });
    EXPECT_EQ(MacroReadKey(), 'z');
    EXPECT_EQ(MacroStackTop(), -1);
    EXPECT_TRUE(cap.saw("ERROR|Macro stopped by a key.|All macros terminated."));
}

TEST_F(MacroReader, AKeyTypedAfterAMacroEndedComesThrough) {
    // The last key pops the macro, so a key typed then is not taken as a stop.
    const int16_t keys[] = {'a', 'b'};
    ASSERT_GE(MacroDefine(kHot, 2, keys), 0);
    HeadlessType("h");
    EXPECT_EQ(MacroReadKey(), 'a');
    EXPECT_EQ(MacroReadKey(), 'b');
    HeadlessType("c");
    EXPECT_EQ(MacroReadKey(), 'c');
}

}  // namespace
