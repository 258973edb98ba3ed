// The help viewer on the headless screen: the page for the topic, paging,
// and every bad file leaving the program as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/report.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/helpfile.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "support/capture.h"
#include "support/screenfix.h"

namespace {

constexpr int kEsc = 27, kPgUp = 329, kPgDn = 337, kCtrlHome = 375;

const char* kSource =
    "@HELP USING HELP!\n=Help on help\nPress |F1|.\n"
    "@TIME STRINGS\n=Time strings\nFirst page.\n=Time strings 2\nSecond page.\n";

class HelpView : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        dir_ = std::filesystem::temp_directory_path() / ("wren_help_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        ScreenTest::TearDown();
    }
    std::string Write(const std::string& bytes) {
        std::string path = (dir_ / "wf4pro.hlp").string();
        std::ofstream(path, std::ios::binary) << bytes;
        HelpInit(path.c_str());
        return path;
    }
    std::string Built(const std::string& source) {
        std::string out, err;
        EXPECT_TRUE(HelpBuild(source, &out, &err)) << err;
        return out;
    }
    std::filesystem::path dir_;
};

// Row 1 holds the title at column 2 (the window starts at column 1).
std::string Title() { return ScreenRow(1).substr(3, 20); }
std::string Heading() { return ScreenRow(0).substr(32, 15); }

TEST_F(HelpView, ShowsTheTopicAndPagesThrough) {
    Write(Built(kSource));
    HelpPushTopic("time strings");
    AtIdle([] {
        EXPECT_EQ(Title().substr(0, 12), "Time strings");
        EXPECT_EQ(Heading(), "\271 HELP - Page 1");
        EXPECT_NE(ScreenRow(21).find("Exit:<Esc>  Help on help:<Ctrl-Home>"), std::string::npos);
        EXPECT_FALSE(ScreenShows("Please Wait"));
        TypeKeys({kPgUp});
    });
    AtIdle([] {
        EXPECT_EQ(Heading(), "\271 HELP - Page 1");  // PgUp on page 1 stays there
        TypeKeys({kPgDn});
    });
    AtIdle([] {
        EXPECT_EQ(Heading(), "\271 HELP - Page 2");
        EXPECT_EQ(ScreenRow(2).substr(3, 12), "Second page.");
        TypeKeys({kPgDn});  // past the end of the file: the default topic
    });
    AtIdle([] {
        EXPECT_EQ(Title().substr(0, 12), "Help on help");
        EXPECT_EQ(Heading(), "\271 HELP - Page 1");
        // "|" is not shown and switches the colour.
        std::string row = ScreenRow(2);
        EXPECT_EQ(row.substr(3, 9), "Press F1.");
        TypeKeys({kEsc});
    });
    HelpShow();
    EXPECT_FALSE(HelpShowing());
    EXPECT_FALSE(ScreenShows("HELP - Page"));
    EXPECT_EQ(EventMaskDepth(), 0);
    EXPECT_EQ(PleaseWaitCount(), 0);
}

TEST_F(HelpView, UnknownTopicShowsTheDefaultPage) {
    Write(Built(kSource));
    HelpPushTopic("NO SUCH THING");
    AtIdle([] {
        EXPECT_EQ(Title().substr(0, 12), "Help on help");
        TypeKeys({kCtrlHome, kEsc});
    });
    HelpShow();
}

// Every bad file gives its message and leaves the screen, the please-wait
// count, the cursor and the event mask as they were.
TEST_F(HelpView, BadFilesAreReportedAndChangeNothing) {
    std::string big(kHelpMaxFile + 1, 'x');
    std::string tooLongPage = "HELP USING HELP!\n20\n\f";
    for (int i = 0; i < 30; ++i) tooLongPage += std::string(80, char(~'a')) + "\n";
    // GCC 12 at -O3 takes "text" + std::string for an overlapping copy (its bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    struct Case {
        const char* what;
        std::string bytes;  // "" with missing: no file
        bool missing;
        std::string report;
    } cases[] = {
        {"missing", "", true, "ERROR|Cannot access help file|"},
        {"over 65000 bytes", big, false, "INTERNAL|Help file too large|help"},
        {"offset beyond the end", "HELP USING HELP!\n999\n\f" + std::string(1, char(~'T')) + "\n", false,
         "ERROR|Helpfile not readable|"},
        {"no index", "\f" + std::string(1, char(~'T')) + "\n", false, "ERROR|Helpfile not readable|"},
    };
#pragma GCC diagnostic pop
    for (const Case& c : cases) {
        ReportCapture cap;
        std::string path = Write(c.bytes);
        if (c.missing) std::filesystem::remove(path);
        std::string before = ScreenRow(1);
        int cursorDepth = CursorHideCount();
        HelpShow();
        ASSERT_EQ(cap.reports().size(), 1u) << c.what;
        std::string expect = c.report;
        // A file that is not there is named with the reason (its line's
        // form is checked with the other file errors).
        if (expect.back() == '|') expect += c.missing ? FileErrorLine(path.c_str(), ENOENT, false) : path;
        EXPECT_EQ(cap.reports()[0], expect) << c.what;
        EXPECT_EQ(ScreenRow(1), before) << c.what;
        EXPECT_EQ(PleaseWaitCount(), 0) << c.what;
        EXPECT_FALSE(HelpShowing()) << c.what;
        EXPECT_EQ(CursorHideCount(), cursorDepth) << c.what;
        EXPECT_EQ(EventMaskDepth(), 0) << c.what;
    }
    // A page larger than the window is cut at the frame.
    Write(tooLongPage);
    AtIdle([] {
        EXPECT_NE(ScreenRow(21).find("Exit:<Esc>"), std::string::npos);  // the footer is not overwritten
        EXPECT_EQ(ScreenRow(20).substr(3, 75), std::string(75, 'a'));
        EXPECT_EQ(ScreenRow(20)[78], char(186));  // the frame
        TypeKeys({kEsc});
    });
    HelpShow();
}

TEST_F(HelpView, TheShippedFileShowsTheMenuEntryPages) {
    // The build puts wf4pro.hlp next to the programs.
    std::string path = std::string(WREN_BINARY_DIR) + "/wf4pro.hlp";
    ASSERT_TRUE(std::filesystem::exists(path));
    HelpInit(path.c_str());
    HelpPushTopic("Edit Paste");
    AtIdle([] {
        EXPECT_EQ(Title().substr(0, 18), "Edit: Paste (Sh-F2");
        TypeKeys({kEsc});
    });
    HelpShow();
}

}  // namespace
