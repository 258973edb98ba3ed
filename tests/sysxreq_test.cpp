// Dump requests: the lines of WRENFOLD.SXT, good and bad, with their
// messages, the bytes a request sends for each number of its range, and
// the window the request is chosen in.
#include "sysx/sysxreq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/keys.h"
#include "shell/findfile.h"
#include "support/scratch.h"
#include "support/screenfix.h"

namespace {
using Bytes8 = std::vector<uint8_t>;
}

// Each row is parsed on its own. Name, range and bytes are compared only for rows that expect
// Entry, so in the other rows those columns are mere filler.
TEST(DumpRequestFile, LinesAndTheirMessages) {
    struct Case {
        const char* line;
        RequestLine result;
        const char* name;
        int low, high;
        Bytes8 request;
    };
    // The good rows fix what is tolerated: blanks before the name, hex digits in either case, a
    // trailing carriage return, and no range at all, which reads as 0 to 0. A range needs both
    // numbers in rising order and both slashes, and 300 is refused.
    const Case cases[] = {
        {"\"Patch\" /0 3/ F0 43 20 FF F7", RequestLine::Entry, "Patch", 0, 3, {0xF0, 0x43, 0x20, 0xFF, 0xF7}},
        {" \t\"All voices\"  f0 43 20 09 f7", RequestLine::Entry, "All voices", 0, 0, {0xF0, 0x43, 0x20, 0x09, 0xF7}},
        {"\"Unit\"\tF0 41 FC 30 FD F7\r", RequestLine::Entry, "Unit", 0, 0, {0xF0, 0x41, 0xFC, 0x30, 0xFD, 0xF7}},
        {"\"r\" / 5  9 / F0 F7", RequestLine::Entry, "r", 5, 9, {0xF0, 0xF7}},
        {"; a comment", RequestLine::Ignored, "", 0, 0, {}},
        {"", RequestLine::Ignored, "", 0, 0, {}},
        {" \t ", RequestLine::Ignored, "", 0, 0, {}},
        {"Patch F0 F7", RequestLine::BadName, "", 0, 0, {}},
        {"\"Patch F0 F7", RequestLine::BadName, "", 0, 0, {}},
        {" ; not at the start is no comment", RequestLine::BadName, "", 0, 0, {}},
        {"\"x\" /3 1/ F0 F7", RequestLine::BadRange, "", 0, 0, {}},
        {"\"x\" /3/ F0 F7", RequestLine::BadRange, "", 0, 0, {}},
        {"\"x\" /1 2 F0 F7", RequestLine::BadRange, "", 0, 0, {}},
        {"\"x\" /1 300/ F0 F7", RequestLine::BadRange, "", 0, 0, {}},
        {"\"x\" 43 F7", RequestLine::BadBytes, "", 0, 0, {}},
        {"\"x\" F0 43", RequestLine::BadBytes, "", 0, 0, {}},
        {"\"x\" F0 4G F7", RequestLine::BadBytes, "", 0, 0, {}},
        {"\"x\" F0 100 F7", RequestLine::BadBytes, "", 0, 0, {}},
        {"\"x\"", RequestLine::BadBytes, "", 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The entry starts with stale values on purpose. A line without a range has to overwrite
        // both 7s with 0, or the comparison below fails.
        DumpRequest d{"old", {1}, 7, 7};
        EXPECT_EQ(ParseDumpRequestLine(c.line, &d), c.result);
        if (c.result == RequestLine::Entry) {
            EXPECT_EQ(d.name, c.name);
            EXPECT_EQ(d.low, c.low);
            EXPECT_EQ(d.high, c.high);
            EXPECT_EQ(d.request, c.request);
        }
    }
    // The same short request is stretched to 138 characters by blanks. It is expected to fail as
    // BadName although its name is well formed, and the null pointer shows that no entry is needed
    // for that answer.
    EXPECT_EQ(ParseDumpRequestLine(("\"x\" F0" + std::string(130, ' ') + "F7").c_str(), nullptr), RequestLine::BadName);

    // The whole file: the bad line's number in the message.
    std::vector<DumpRequest> table;
    std::string t1, t2;
    // Four lines give two entries: the comment and the empty line add nothing to the table.
    EXPECT_TRUE(ParseDumpRequests("; requests\n\"A\" F0 01 F7\n\n\"B\" /1 2/ F0 FF F7\n", &table, &t1, &t2));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].name, "B");
    table.clear();
    EXPECT_FALSE(ParseDumpRequests("\"A\" F0 01 F7\n;\n\"B\" F0 ZZ F7\n", &table, &t1, &t2));
    EXPECT_EQ(t1, "Syntax error");
    EXPECT_EQ(t2, "Sysx Dump Request Macro File, line 3");
    // An unclosed name is reported under the file's name, where bad bytes get the other wording.
    EXPECT_FALSE(ParseDumpRequests("\n\"A F0 01 F7\n", &table, &t1, &t2));
    EXPECT_EQ(t2, "WRENFOLD.SXT, line 2");
}

TEST(DumpRequestFile, StartUpFindsTheFileOrKeepsOnlyTheFrontPanelEntry) {
    ScratchDir dir;
    // Both variables point at the scratch directory, so a WRENFOLD.SXT elsewhere on the machine
    // cannot decide the result.
    EnvGuard wren("WREN", dir.path().c_str());
    EnvGuard path("PATH", dir.path().c_str());
    ForgetFoundFile();
    LoadDumpRequests(false);
    ASSERT_EQ(DumpRequests().size(), 1u);
    EXPECT_EQ(DumpRequests()[0].name, "<You start dump on front panel>");
    dir.write("WRENFOLD.SXT", "\"DX7 voice\" F0 43 20 00 F7\n");
    // The first load ran before the file existed, so the search has to start afresh here.
    ForgetFoundFile();
    LoadDumpRequests(false);
    ASSERT_EQ(DumpRequests().size(), 2u);
    EXPECT_EQ(DumpRequests()[1].name, "DX7 voice");
    // The file is still in place, yet only the built-in entry remains.
    LoadDumpRequests(true);   // -X
    EXPECT_EQ(DumpRequests().size(), 1u);
    ForgetFoundFile();
}

namespace {
std::vector<int> gAsked;
int gAnswer = 2;
// Records which placeholder byte caused the question, so the tests can check both the number of
// questions and their order.
int Ask(int kind) {
    gAsked.push_back(kind);
    return gAnswer;
}
}  // namespace

TEST(DumpRequestSend, PlaceholdersAndRanges) {
    DumpRequest d;
    ASSERT_EQ(ParseDumpRequestLine("\"Patch\" /0 3/ F0 43 20 FF F7", &d), RequestLine::Entry);
    std::vector<Bytes8> sent;
    // Both ends of the range are sent: 0 to 3 makes four requests, with FF replaced by the current
    // number.
    for (int i = d.low; i <= d.high; ++i) {
        Bytes8 out;
        ASSERT_TRUE(ExpandRequest(d.request, i, Ask, &out));
        sent.push_back(out);
    }
    EXPECT_EQ(sent, (std::vector<Bytes8>{{0xF0, 0x43, 0x20, 0, 0xF7},
                                         {0xF0, 0x43, 0x20, 1, 0xF7},
                                         {0xF0, 0x43, 0x20, 2, 0xF7},
                                         {0xF0, 0x43, 0x20, 3, 0xF7}}));
    EXPECT_TRUE(gAsked.empty());

    Bytes8 out;
    gAnswer = 2;
    // FC joins the next two items into one byte: 30 with the channel's 1 gives 31, so five bytes
    // shrink to three.
    ASSERT_TRUE(ExpandRequest({0xF0, 0xFC, 0x30, 0xFD, 0xF7}, 0, Ask, &out));
    EXPECT_EQ(out, (Bytes8{0xF0, 0x31, 0xF7}));   // channel 2 goes out as 1
    EXPECT_EQ(gAsked, (std::vector<int>{0xFD}));
    gAsked.clear();
    gAnswer = 5;
    // An FE answer goes out unchanged as 5, unlike the channel. FC joins 40 with the request
    // number 3 into 43.
    ASSERT_TRUE(ExpandRequest({0xF0, 0xFE, 0xFC, 0x40, 0xFF, 0xFE, 0xF7}, 3, Ask, &out));
    EXPECT_EQ(out, (Bytes8{0xF0, 5, 0x43, 5, 0xF7}));   // each FE asks again
    EXPECT_EQ(gAsked, (std::vector<int>{0xFE, 0xFE}));
    // A negative answer abandons the request.
    gAnswer = -1;
    EXPECT_FALSE(ExpandRequest({0xF0, 0xFD, 0xF7}, 0, Ask, &out));
    gAnswer = 2;
}

namespace {
class DumpRequestWindow : public ScreenTest {};
}  // namespace

TEST_F(DumpRequestWindow, ShowsItsTitleFrameAndTheNamesUntilEscape) {
    std::string t1, t2;
    ASSERT_TRUE(UseDumpRequests("\"DX7 voice\" F0 43 20 00 F7\n", &t1, &t2));
    bool shown = false;
    // Queued before ReceiveDump is called, because that call does not return until the Escape
    // typed here reaches the window.
    AtIdle([&] {
        shown = ScreenShows("\xB9Select Dump Request Macro\xCC") && ScreenShows(" DX7 voice") &&
                ScreenShows(" <You start dump on front panel>");
        TypeKeys({kKeyEsc});
    });
    uint8_t buffer[16];
    // Starts at 99 so that the 0 expected after Escape must have been written by ReceiveDump.
    uint32_t count = 99;
    EXPECT_FALSE(ReceiveDump(buffer, &count, sizeof buffer));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(shown) << "the window is not on the screen while it waits";
    EXPECT_FALSE(ScreenShows("Select Dump Request Macro"));
    // Takes the DX7 entry out of the shared table again, so later tests do not see it.
    LoadDumpRequests(true);
}
