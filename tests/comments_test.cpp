// The "Comments" command: the song's text edited in the notepad, kept with
// the song through a save and a load, and shown by the browser.
#include "files/comments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/song.h"
#include "files/browser.h"
#include "files/songfile.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "support/scratch.h"
#include "support/screenfix.h"
#include "support/songfix.h"

namespace {

// Every test starts from a fresh song with the headless screen open, and TearDown undoes both in
// reverse order, the screen first.
class Comments : public ::testing::Test {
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

// The explicit length keeps the zero byte that ends the text, which a conversion from a plain C
// string would drop.
std::string Text() { return std::string(CommentsText(), CommentsLength()); }

TEST_F(Comments, TheCommandEditsTheSongsTextAndMarksTheSong) {
    ASSERT_EQ(Text(), std::string("\n\0", 2));
    gSongModified = false;
    TypeText("Lyrics by Ann");
    TypeKeys({kKeyEnter});
    TypeText("verse 2");
    // The keys above are typed ahead; this runs once they are used up, while the notepad is still
    // open. It has to type Esc itself, since nothing else is queued to end the command.
    AtIdle([] {
        // The window fills the screen's rows - 5 from row 1.
        EXPECT_NE(ScreenRow(1).find("NOTEPAD: Comments"), std::string::npos);
        EXPECT_NE(ScreenRow(ScreenRows - 5).find("Press ESCAPE or F10 to exit"), std::string::npos);
        TypeKeys({kKeyEsc});
    });
    CommentsCommand();
    // 13 characters, Enter, 7 characters, the newline the fresh text already had and the closing
    // zero: 13 + 1 + 7 + 1 + 1 = 23.
    EXPECT_EQ(Text(), std::string("Lyrics by Ann\nverse 2\n\0", 23));
    EXPECT_TRUE(gSongModified);
}

TEST_F(Comments, SurviveASaveAndALoadAndShowInTheBrowser) {
    ScratchDir dir;
    TypeText("Take 5, keep the bass");
    TypeKeys({kKeyEnter, kKeyEsc});
    CommentsCommand();
    const std::string edited = Text();
    ASSERT_EQ(edited, std::string("Take 5, keep the bass\n\n\0", 24));
    ASSERT_TRUE(SaveSongFile(dir.file("song.wrk").c_str()));

    // Emptied first, so that the text compared below can only have come from the file.
    ResetComments();
    ASSERT_TRUE(LoadSongFile(dir.file("song.wrk").c_str()));
    EXPECT_EQ(Text(), edited);

    std::vector<BrowserEntry> list;
    int err = 0;
    ASSERT_TRUE(BuildBrowserList(dir.path().c_str(), "*.WRK", nullptr, {}, &list, &err));
    BuildPreviews(dir.path().c_str(), &list);
    ASSERT_EQ(list.back().name, "song.wrk");
    EXPECT_EQ(list.back().preview, "Take 5, keep the bass");
    EXPECT_NE(FormatBrowserRow(list.back(), true, 12).find("Take 5, keep the bass"), std::string::npos);
}

}  // namespace
