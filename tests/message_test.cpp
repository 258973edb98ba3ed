// Question boxes, the please-wait box, the status line and the error boxes,
// on the headless screen.
#include "screen/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/heapmem.h"
#include "core/report.h"
#include "screen/event.h"
#include "screen/screen.h"
#include "support/capture.h"
#include "support/screenfix.h"

namespace {

class Messages : public ScreenTest {};

constexpr int kEnter = 13, kEsc = 27;

TEST_F(Messages, YesNoKeys) {
    struct Case {
        bool cancel;
        int def;
        std::vector<int> keys;
        int answer;
    } cases[] = {
        {false, 1, {kEnter}, 1}, {false, 1, {kEsc}, 0},     {false, 1, {'n'}, 0},  {false, 1, {'x', 'Y'}, 1},
        {false, 0, {' '}, 0},    {false, -1, {kEnter}, 0},  {false, 0, {'y'}, 1},
        {true, -1, {kEnter}, -1}, {true, -1, {'c'}, -1},    {true, -1, {'N'}, 0},  {true, 1, {kEsc}, -1},
        {true, 1, {'q', 'y'}, 1},
    };
    for (const Case& c : cases) {
        for (int k : c.keys) TypeKeys({k});
        int got = c.cancel ? AskYesNoCancel("Keep take?", c.def) : AskYesNo("Keep take?", c.def);
        EXPECT_EQ(got, c.answer) << c.cancel << " " << c.def << " " << c.keys[0];
        EXPECT_FALSE(ScreenShows("Keep take?"));  // the box is gone afterwards
    }
    EXPECT_EQ(EventMaskDepth(), 0);
}

TEST_F(Messages, QuestionBoxLayout) {
    // 7 rows, max(question, 27) + 6 wide with Cancel: "Sure?" gives 33.
    AtIdle([] {
        int top = ScreenRows / 2 - 3, left = ScreenCols / 2 - 33 / 2 - 1;
        EXPECT_EQ(ScreenRow(top + 1).substr(left + 2, 5), "Sure?");
        // Buttons at (33 - 27) / 2 = 3, 12 and 20, labels two further in.
        std::string row = ScreenRow(top + 4);
        EXPECT_EQ(row.substr(left + 5, 3), "Yes");
        EXPECT_EQ(row.substr(left + 14, 2), "No");
        EXPECT_EQ(row.substr(left + 22, 6), "Cancel");
        TypeKeys({'y'});
    });
    EXPECT_EQ(AskYesNoCancel("Sure?", 0), 1);
}

TEST_F(Messages, PleaseWaitCounts) {
    PleaseWaitInit();
    EXPECT_FALSE(ScreenShows("Please Wait"));
    PleaseWait(true);
    PleaseWait(true);
    EXPECT_TRUE(ScreenShows(" Please Wait "));
    PleaseWait(false);
    EXPECT_TRUE(ScreenShows(" Please Wait "));  // two ons need two offs
    PleaseWait(false);
    EXPECT_FALSE(ScreenShows("Please Wait"));
    PleaseWait(false);  // an extra off does not unbalance later pairs
    PleaseWait(true);
    EXPECT_TRUE(ScreenShows(" Please Wait "));
    PleaseWait(false);
    EXPECT_FALSE(ScreenShows("Please Wait"));
    EXPECT_EQ(PleaseWaitCount(), 0);
}

TEST_F(Messages, StatusLine) {
    StatusSetDefault("F1 = Help");
    StatusPrintf("Recording %d", 3);
    EXPECT_EQ(ScreenRow(ScreenRows - 1).substr(0, 12), "Recording 3 ");
    StatusPrintf("%s", "");
    EXPECT_EQ(ScreenRow(ScreenRows - 1).substr(0, 10), "F1 = Help ");
    StatusPrintf("\aAuto-Save in progress....");
    std::string row = ScreenRow(ScreenRows - 1);
    EXPECT_EQ(row.substr(0, 4), "Auto");  // the bell is not shown
    // The rest of the line is cleared.
    StatusPrintf("ok");
    EXPECT_EQ(ScreenRow(ScreenRows - 1), "ok" + std::string(78, ' '));
}

TEST_F(Messages, NotImplementedWaitsForAKey) {
    AtIdle([] {
        EXPECT_EQ(ScreenRow(ScreenRows - 1).substr(0, 41), "Sorry, this function not yet implemented.");
        TypeKeys({'x'});
    });
    NotImplemented();
    EXPECT_EQ(ScreenRow(ScreenRows - 1), std::string(80, ' '));
}

TEST_F(Messages, ErrorBoxesShowAndWait) {
    ErrorWindowInit();
    int top = (ScreenRows - 7) / 2;
    AtIdle([top] {
        EXPECT_NE(ScreenRow(top + 1).find("ERROR"), std::string::npos);
        EXPECT_NE(ScreenRow(top + 2).find("Cannot save:"), std::string::npos);
        EXPECT_NE(ScreenRow(top + 3).find("No space left on device"), std::string::npos);
        EXPECT_NE(ScreenRow(top + 5).find("< Press a key or mouse button to continue >"), std::string::npos);
        TypeKeys({'x'});
    });
    int bells = ScreenBells();
    ReportError("Cannot save:", "No space left on device");
    EXPECT_EQ(ScreenBells(), bells + 1);
    EXPECT_FALSE(ScreenShows("Cannot save:"));
    AtIdle([top] {
        EXPECT_NE(ScreenRow(top + 1).find("INTERNAL ERROR"), std::string::npos);
        EXPECT_NE(ScreenRow(top + 3).find("dialog:42"), std::string::npos);
        ClickAt(top + 2, 30);  // the mouse button ends it as well
    });
    EventMaskSet(kEventKey);
    InternalError("Out of window memory", "dialog", 42);
    EXPECT_FALSE(ScreenShows("INTERNAL ERROR"));
    EXPECT_EQ(EventMaskDepth(), 0);
}

}  // namespace

// The please-wait box belongs to an open screen: work done without one (a
// command run by a test or a converter) only counts, and a heap made anew
// afterwards is never written through a window of the old one.
TEST(PleaseWaitWithoutScreen, CountsAndWritesNothingIntoTheHeap) {
    FreshHeap(1u << 14, false);
    PleaseWait(true);
    EXPECT_EQ(PleaseWaitCount(), 1);
    PleaseWait(false);
    EXPECT_EQ(PleaseWaitCount(), 0);
    // A new heap, all of it one block: whatever the first heap held lies
    // inside it now.
    FreshHeap(1u << 14, false);
    const uint32_t n = heapLargestFree(true);
    Handle h = allocHandle(n);
    ASSERT_NE(h, -1);
    std::memset(derefHandle(h), 0x5A, n);
    PleaseWait(true);
    PleaseWait(false);
    EXPECT_EQ(PleaseWaitCount(), 0);
    const auto* p = static_cast<const unsigned char*>(derefHandle(h));
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(p[i], 0x5A) << "byte " << i << " of " << n;
    EXPECT_TRUE(heapCheck());
}
