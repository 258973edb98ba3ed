// The debugger's Edit on a headless screen: the program's text in the
// notepad, and the edited text is what Save writes and Run runs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/song.h"
#include "core/songstore.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "support/capture.h"
#include "support/scratch.h"
#include "support/screenfix.h"
#include "support/songfix.h"
#include "ui/zolcmd.h"

namespace {

class ZolDebugEdit : public ::testing::Test {
protected:
    void SetUp() override {
        FreshSong();
        OpenHeadlessScreen();
    }
    void TearDown() override {
        CloseHeadlessScreen();
        DropSong();
    }
};

std::string FileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(ZolDebugEdit, EditOpensTheProgramAndSaveWritesTheEditedText) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    dir.write("prog.zol", "(beep)\n");
    TypeKeys({'p', kKeyEnter});  // the browser's file by its letter
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Debug ZOL"));
        TypeKeys({kKeyEnter});  // Edit is chosen first
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("NOTEPAD: ZOL"));
        EXPECT_TRUE(ScreenShows("(beep)"));
        TypeKeys({kKeyEnter, kKeyUp});  // an empty line above (beep)
        TypeText("(= Now 96)");
        TypeKeys({kKeyDown, kKeyEsc});
    });
    AtIdle([] {
        // Back in the dialog with Save chosen.
        EXPECT_TRUE(ScreenShows("Debug ZOL"));
        TypeKeys({kKeyEnter});
    });
    AtIdle([&dir] {
        EXPECT_EQ(FileText(dir.file("prog.zol")), "(= Now 96)\n(beep)\n");
        // Run: the edited text's set-up moves Now.
        TypeKeys({kKeyDown, kKeyDown, kKeyEnter});
    });
    AtIdle([] {
        EXPECT_EQ(gSong.now, 96u);
        TypeKeys({kKeyEsc});
    });
    gSongStore.now = 0;
    ReportCapture cap;
    DebugZolCommand();
    EXPECT_TRUE(cap.reports().empty());
}

// A run whose message a pause has answered goes straight back to the
// dialog (one that leaves its message unread waits for a key first: the
// end-to-end test shows it).
TEST_F(ZolDebugEdit, ARunWhosePauseWasAnsweredReturnsToTheDialog) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    dir.write("prog.zol", "(pause \"seen\")\n");
    TypeKeys({'p', kKeyEnter});
    AtIdle([] { TypeKeys({kKeyDown, kKeyDown, kKeyDown, kKeyEnter}); });  // Run
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("seen"));
        TypeKeys({' '});  // the pause
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("DIALOG BOX"));
        EXPECT_FALSE(ScreenShows("Press a key"));
        TypeKeys({kKeyEsc});
    });
    ReportCapture cap;
    DebugZolCommand();
    EXPECT_TRUE(cap.reports().empty());
}

}  // namespace
