// The help file reader and builder: lookup, paging, decoding, damaged
// files, the builder's checks, and the shipped help text.
#include "screen/helpfile.h"

#include <vector>

#include "screen/menu.h"
#include "ui/menus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

constexpr int kPgDn = 337, kPgUp = 329, kHome = 327, kCtrlHome = 375, kUp = 328, kEsc = 27;

const char* kSource =
    "# a comment\n"
    "@HELP USING HELP!\n"
    "=Help on help\n"
    "Press |F1| for help.\n"
    "=Help page two\n"
    "second\n"
    "@FILE SAVE AS\n"
    "=Save As page\n"
    "as\n"
    "@FILE SAVE\n"
    "=Save page\n"
    "save\n"
    "@EDIT UNDO\n"
    "@UNDO\n"
    "=Undo page\n"
    "undo one\n"
    "=Undo second\n"
    "undo two\n";

struct Built {
    std::string bytes;
    HelpText text() const { return {reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())}; }
};

Built Build(const std::string& src) {
    Built b;
    std::string err;
    EXPECT_TRUE(HelpBuild(src, &b.bytes, &err)) << err;
    return b;
}

std::string TitleAt(const HelpText& f, uint32_t topic, int page) {
    uint32_t start;
    if (!HelpFindPage(f, topic, page, &start)) return "<none>";
    HelpPage p;
    if (!HelpReadPage(f, start, &p)) return "<unreadable>";
    return p.title;
}

std::string TopicTitle(const HelpText& f, const char* topic) {
    uint32_t off, def;
    if (!HelpLookup(f, topic, &off, &def)) return "<no index>";
    return TitleAt(f, off, 0);
}

TEST(HelpFile, LookupFindsTopicsAliasesAndFallsBackToTheDefault) {
    Built b = Build(kSource);
    HelpText f = b.text();
    struct Case {
        const char* topic;
        const char* title;
    } cases[] = {
        {"HELP USING HELP!", "Help on help"},
        {"FILE SAVE", "Save page"},  // not "FILE SAVE AS", which begins with it
        {"FILE SAVE AS", "Save As page"},
        {"  file save as  ", "Save As page"},  // trimmed and upper-cased
        {"UNDO", "Undo page"},                 // an alias
        {"EDIT UNDO 'CUT'", "Undo page"},      // the menu entry carries the command's name
        {"EDIT UNDOX", "Help on help"},        // no word boundary: not Undo
        {"NO SUCH TOPIC", "Help on help"},
        {"", "Help on help"},
    };
    for (const Case& c : cases) EXPECT_EQ(TopicTitle(f, c.topic), c.title) << c.topic;
}

TEST(HelpFile, PagesDecodeWithTitleAndHighlightMarks) {
    Built b = Build(kSource);
    HelpText f = b.text();
    // The page text is stored complemented: no plain text after the index.
    EXPECT_EQ(b.bytes.find("Press"), std::string::npos);
    uint32_t off, def, start;
    ASSERT_TRUE(HelpLookup(f, "HELP USING HELP!", &off, &def));
    ASSERT_TRUE(HelpFindPage(f, off, 0, &start));
    HelpPage p;
    ASSERT_TRUE(HelpReadPage(f, start, &p));
    EXPECT_STREQ(p.title, "Help on help");
    ASSERT_EQ(p.count, 1);
    EXPECT_STREQ(p.lines[0], "Press |F1| for help.");
    EXPECT_EQ(p.dropped, 0);
}

TEST(HelpFile, MovingThroughPages) {
    Built b = Build(kSource);
    HelpText f = b.text();
    uint32_t undo, def;
    ASSERT_TRUE(HelpLookup(f, "EDIT UNDO", &undo, &def));
    HelpPosition pos{undo, def, 0};
    EXPECT_TRUE(HelpMove(f, &pos, kPgUp));  // PgUp on page 1 stays on page 1
    EXPECT_EQ(pos.page, 0);
    EXPECT_TRUE(HelpMove(f, &pos, kPgDn));
    EXPECT_EQ(TitleAt(f, pos.topic, pos.page), "Undo second");
    EXPECT_TRUE(HelpMove(f, &pos, kUp));
    EXPECT_EQ(pos.page, 0);
    EXPECT_TRUE(HelpMove(f, &pos, 'x'));  // any other key is the next page
    EXPECT_TRUE(HelpMove(f, &pos, kHome));
    EXPECT_EQ(TitleAt(f, pos.topic, pos.page), "Undo page");
    // Past the last page of the file comes the default topic.
    EXPECT_TRUE(HelpMove(f, &pos, kPgDn));
    EXPECT_TRUE(HelpMove(f, &pos, kPgDn));
    EXPECT_EQ(pos.topic, def);
    EXPECT_EQ(pos.page, 0);
    EXPECT_TRUE(HelpMove(f, &pos, kPgDn));
    EXPECT_EQ(TitleAt(f, pos.topic, pos.page), "Help page two");
    // Paging goes on through the file into the next topics.
    EXPECT_TRUE(HelpMove(f, &pos, kPgDn));
    EXPECT_EQ(TitleAt(f, pos.topic, pos.page), "Save As page");
    EXPECT_EQ(pos.page, 2);
    EXPECT_TRUE(HelpMove(f, &pos, kCtrlHome));
    EXPECT_EQ(pos.topic, def);
    EXPECT_EQ(pos.page, 0);
    EXPECT_FALSE(HelpMove(f, &pos, kEsc));
}

// Files made by hand, as a damaged or foreign help file would be.
std::string Encoded(const std::string& s) {
    std::string o;
    for (char c : s) o += (c == '\n' || c == '\r' || c == '\f') ? c : char(~uint8_t(c));
    return o;
}

TEST(HelpFile, DamagedFilesNeverReadOutside) {
    struct Case {
        const char* what;
        std::string bytes;
        bool lookup;     // HelpLookup succeeds
        bool firstPage;  // the topic's first page is found
    } cases[] = {
        {"empty", "", false, false},
        {"index only", "HELP\n12\n", true, false},
        {"offset beyond the end", "HELP\n99999\n\f" + Encoded("T\nx\n"), true, false},
        {"huge offset", "HELP\n99999999999999999999\n\f" + Encoded("T\n"), true, false},
        {"offset line missing", "HELP\n\f" + Encoded("T\n"), false, false},
        {"offset not a number", "HELP\nabc\n\f" + Encoded("T\n"), false, false},
        {"offset inside the index reads on to the first page", "HELP\n2\n\f" + Encoded("T\n"), true, true},
        {"crlf lines", "HELP\r\n6\r\n\f" + Encoded("T\r\nline\r\n"), true, true},
        {"no line feed at the end", "HELP\n5\n\f" + Encoded("T"), true, true},
    };
    for (const Case& c : cases) {
        HelpText f{reinterpret_cast<const uint8_t*>(c.bytes.data()), uint32_t(c.bytes.size())};
        uint32_t off = 0, def = 0, start = 0;
        bool found = HelpLookup(f, "HELP", &off, &def);
        EXPECT_EQ(found, c.lookup) << c.what;
        if (found) {
            EXPECT_EQ(HelpFindPage(f, off, 0, &start), c.firstPage) << c.what;
        }
    }
}

TEST(HelpFile, PageLargerThanTheWindowIsCut) {
    std::string page = "T\n";
    for (int i = 0; i < 25; ++i) page += std::string(90, char('a' + i % 26)) + "\n";
    std::string bytes = "HELP\n7\n\f" + Encoded(page);
    HelpText f{reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())};
    HelpPage p;
    ASSERT_TRUE(HelpReadPage(f, 7, &p));
    EXPECT_EQ(p.count, kHelpPageLines);
    EXPECT_EQ(p.dropped, 25 - kHelpPageLines);
    EXPECT_EQ(std::string(p.lines[0]), std::string(kHelpLineMax, 'a'));
    // Highlight marks take no room.
    std::string marked = "HELP\n7\n\f" + Encoded("T\n|" + std::string(74, 'b') + "|cd\n");
    HelpText m{reinterpret_cast<const uint8_t*>(marked.data()), uint32_t(marked.size())};
    ASSERT_TRUE(HelpReadPage(m, 7, &p));
    EXPECT_EQ(std::string(p.lines[0]), "|" + std::string(74, 'b') + "|c");
    // Control bytes in the text are shown as dots, never sent as controls.
    std::string ctl = "HELP\n7\n\f" + Encoded("T\n") + std::string(1, char(~uint8_t(7))) + "\n";
    HelpText g{reinterpret_cast<const uint8_t*>(ctl.data()), uint32_t(ctl.size())};
    ASSERT_TRUE(HelpReadPage(g, 7, &p));
    EXPECT_STREQ(p.lines[0], ".");
}

TEST(HelpFile, BuilderRefusesWhatTheReaderCannotShow) {
    std::string long76(76, 'x');
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "line\n";
    struct Case {
        std::string source;
        const char* error;  // part of the message
    } cases[] = {
        {"", "no topic"},
        {"=page\ntext\n", "before the first topic"},
        {"text\n", "outside a page"},
        {"@A\n", "without a page"},
        {"@A\n=p\n@A\n=q\n", "already on line 1"},
        {"@A\n=p\n" + long76 + "\n", "at most 75"},
        {"@A\n=p\n|" + std::string(75, 'x') + "|\n", ""},  // bars take no room
        {"@A\n=p\nodd | bar\n", "must end on its line"},
        {"@A\n=p\n" + twenty, "at most 19 lines"},
        {"@A\n=p\n" + twenty.substr(5) + "\n\n\n", ""},  // trailing blank lines do not count
        {"@A\n=p\ntab\there\n", "printable ASCII"},
        {"@A\n=p\n\xc3\xa9\n", "printable ASCII"},
        {"@HELP USING HELP!\n=p\n@HELP\n=q\n", "would be found as"},
        {"@" + std::string(32, 'A') + "\n=p\n", "1 to 31"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        bool ok = HelpBuild(c.source, &out, &err);
        if (*c.error == 0) {
            EXPECT_TRUE(ok) << c.source << ": " << err;
        } else {
            EXPECT_FALSE(ok) << c.source;
            EXPECT_NE(err.find(c.error), std::string::npos) << c.source << ": " << err;
        }
    }
    // Too large a file.
    std::string big = "@A\n";
    for (int p = 0; p < 1000; ++p) big += "=page\n" + std::string(70, 'x') + "\n";
    std::string out, err;
    EXPECT_FALSE(HelpBuild(big, &out, &err));
    EXPECT_NE(err.find("more than 65000"), std::string::npos) << err;
}

TEST(HelpFile, OffsetsPointAtTheirPagesWhateverTheirDigitCount) {
    // Enough topics that the index grows past a power of ten.
    std::string src;
    for (int i = 0; i < 400; ++i) src += "@T" + std::to_string(i) + "\n=Page " + std::to_string(i) + "\nx\n";
    Built b = Build(src);
    HelpText f = b.text();
    for (int i : {0, 9, 10, 99, 100, 399})
        EXPECT_EQ(TopicTitle(f, ("T" + std::to_string(i)).c_str()), "Page " + std::to_string(i));
}

// The shipped help text: every topic the program asks for has its own page.
TEST(HelpFile, ShippedHelpCoversEveryTopic) {
    std::ifstream in(WREN_SOURCE_DIR "/data/wf4pro.txt", std::ios::binary);
    ASSERT_TRUE(in);
    std::string src((std::istreambuf_iterator<char>(in)), {});
    Built b = Build(src);
    ASSERT_LE(b.bytes.size(), kHelpMaxFile);
    HelpText f = b.text();
    const char* topics[] = {
        // pushed by views, windows, fields and questions
        "TRACK VIEW", "EVENT VIEW", "MEASURE VIEW", "NOTE VIEW", "TIME STRINGS", "SAVING CHANGES", "NOTEPAD",
        "TEMPO MAP", "METER MAP", "REGION MEMORY WINDOW",
    };
    std::vector<std::string> all(std::begin(topics), std::end(topics));
    // Every topic the program's sources push, so that a window or question
    // added later cannot go without its page.
    const std::regex pushed(R"re((HelpPushTopic\(|kHelpTopic = )"([^"]+)")re");
    size_t fromSources = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(WREN_SOURCE_DIR)) {
        std::string path = entry.path().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp" || path.find("/build/") != std::string::npos ||
            path.find("/tests/") != std::string::npos)
            continue;
        std::ifstream code(path);
        std::string text((std::istreambuf_iterator<char>(code)), {});
        for (std::sregex_iterator m(text.begin(), text.end(), pushed), end; m != end; ++m) {
            all.push_back((*m)[2]);
            fromSources++;
        }
    }
    EXPECT_GE(fromSources, 11u) << "the sources' help topics were not found";
    // The menu help hook asks for "<menu title> <entry text>" of every entry.
    MenuBar bar{};
    BuildMenuTree(&bar);
    for (int m = 0; m < bar.count; ++m)
        for (int e = 0; e < bar.menus[m].count; ++e)
            if (bar.menus[m].entries[e].text[0] != '-')
                all.push_back(std::string(bar.menus[m].title) + " " + bar.menus[m].entries[e].text);
    EXPECT_GT(all.size(), 100u);
    for (const std::string& t : all) {
        uint32_t off, def, start;
        ASSERT_TRUE(HelpLookup(f, t.c_str(), &off, &def));
        EXPECT_NE(off, def) << t << " falls back to the default page";
        EXPECT_TRUE(HelpFindPage(f, off, 0, &start)) << t;
    }
    EXPECT_EQ(TopicTitle(f, "HELP USING HELP!"), "Help on help");
    EXPECT_EQ(TopicTitle(f, "Edit Undo 'Cut'"), "Edit: Undo (Alt-F1)");
}

}  // namespace
