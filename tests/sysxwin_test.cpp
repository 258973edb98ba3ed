// The librarian's Edit on a headless screen: the bank as hexadecimal text in
// the notepad, the edited text parsed back into the bank, and each kind of
// bad text sent back to the notepad with the bank as it was.
#include "ui/sysxwin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/song.h"
#include "screen/keys.h"
#include "support/capture.h"
#include "support/screenfix.h"
#include "support/songfix.h"
#include "sysx/sysx.h"

namespace {

using Bytes8 = std::vector<uint8_t>;

class LibrarianEdit : public ::testing::Test {
protected:
    void SetUp() override {
        FreshSong();
        OpenHeadlessScreen();
        ClearBanks(0, kSysxBanks - 1);
    }
    void TearDown() override {
        ClearBanks(0, kSysxBanks - 1);
        CloseHeadlessScreen();
        DropSong();
    }
};

Bytes8 Bank0() {
    const uint8_t* p = BankBytes(0);
    return p ? Bytes8(p, p + gBanks[0].length) : Bytes8{};
}

// Replaces the notepad's whole text with one line.
void TypeNewText(const std::string& line) {
    TypeKeys({kKeyCtrlEnd});
    for (int i = 0; i < 6; ++i) TypeKeys({kKeyUp, 25});  // Ctrl-Y: every line but the last
    TypeText(line);
    TypeKeys({kKeyDown, kKeyEsc});
}

TEST_F(LibrarianEdit, TheBankIsEditedAsHexTextAndTakesTheNewBytes) {
    const Bytes8 old{0xF0, 0x43, 0x10, 0xF7};
    ASSERT_TRUE(SetBankBytes(0, old.data(), old.size()));
    gSongModified = false;
    TypeKeys({'e'});
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("NOTEPAD: System Exclusive Edit"));
        EXPECT_TRUE(ScreenShows("f0 43 10 f7"));
        // 43 becomes 41 7f: the line is edited in place.
        TypeKeys({kKeyCtrlHome, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyBackspace, kKeyBackspace});
        TypeText("41 7f");
        TypeKeys({kKeyDown, kKeyEsc});
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Keep editing changes?"));
        TypeKeys({'y', 'x'});
    });
    SysxLibrarianWindow();
    EXPECT_EQ(Bank0(), (Bytes8{0xF0, 0x41, 0x7F, 0x10, 0xF7}));
    EXPECT_TRUE(gSongModified);
}

TEST_F(LibrarianEdit, BadTextGoesBackToTheNotepadAndTheBankStays) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"f0 4g f7", "ERROR|You entered a bad number I couldn't convert!|Press a key to return to notepad and fix it."},
        {"43 10 f7", "ERROR|The first byte is not 'f0'!|Press a key to return to notepad and add it."},
        {"f0 7f", "ERROR|The last byte is not 'f7'!|Press a key to return to notepad and add it."},
    };
    ReportCapture cap;
    const Bytes8 old{0xF0, 0x01, 0xF7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(SetBankBytes(0, old.data(), old.size()));
        TypeKeys({'e'});
        std::string text = c.text, message = c.message;
        AtIdle([text] {
            TypeNewText(text);
            TypeKeys({'y'});
        });
        AtIdle([&cap, message, text] {
            EXPECT_TRUE(cap.saw(message));
            EXPECT_EQ(Bank0(), (Bytes8{0xF0, 0x01, 0xF7}));
            // The notepad again, with the text as the user left it; No ends.
            EXPECT_TRUE(ScreenShows("NOTEPAD: System Exclusive Edit"));
            EXPECT_TRUE(ScreenShows(text));
            TypeKeys({kKeyEsc, 'n', 'x'});
        });
        SysxLibrarianWindow();
        EXPECT_EQ(Bank0(), old);
    }
}

TEST_F(LibrarianEdit, AnEmptyBankStartsFromF0F7AndEscapeReturnsToTheNotepad) {
    TypeKeys({'e'});
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("f0 f7"));
        TypeKeys({kKeyEsc});
    });
    AtIdle([] { TypeKeys({kKeyEsc}); });  // Escape at the question
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("NOTEPAD: System Exclusive Edit"));
        TypeKeys({kKeyEsc, 'y', 'x'});
    });
    SysxLibrarianWindow();
    EXPECT_EQ(Bank0(), (Bytes8{0xF0, 0xF7}));
}

}  // namespace
