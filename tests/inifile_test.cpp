// The configuration file's symbol table: parsing, look-up, change, writing.
#include "core/inifile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/safefile.h"
#include "support/scratch.h"

namespace {

// Feeds configuration text and files to the symbol table and checks the result through dumps,
// look-ups, formatted text and the bytes on disk. The calls share one current table: a successful
// read fills gTableRoom and makes it current, gets and sets then work on it, and a write empties
// it. The tests therefore read before they look up or set, and the fixture drops the table after
// each one. Tests that need real files work in a scratch folder.
IniEntry gTableRoom[kIniEntries];

// A capacity below kIniEntries gives a table that a few entries can fill.
bool ReadText(const std::string& text, int capacity = kIniEntries) {
    return IniReadText(text.data(), text.size(), gTableRoom, capacity);
}

// The table as "section|key|value" lines, for whole-table comparisons.
std::string Dump() {
    std::string out;
    for (int i = 0; i < IniCount(); ++i) {
        const IniEntry& e = IniEntries()[i];
        // A comment line is an entry too, with ";" as its key and the whole line, leading blanks
        // included, as its value: "   ; note" under [S] gives "S|;|   ; note".
        out += std::string(e.section) + "|" + e.key + "|" + e.value + "\n";
    }
    return out;
}

std::string Get(const char* section, const char* key) {
    // The default marks a missing key, which an empty string could not tell from a key with an
    // empty value.
    char buf[kIniValueSize];
    IniGetString(section, key, "<absent>", buf, sizeof buf);
    return buf;
}

class IniFile : public ::testing::Test {
protected:
    // A null path drops the current table without naming a file, so the next test cannot see this
    // one's entries.
    void TearDown() override { IniWrite(nullptr); }
};

TEST_F(IniFile, WritingPutsEveryCommentBackInItsPlace) {
    const std::string text =
        "; header comment\r\n"
        "[WRENFOLD]\r\n"
        "; the colours\r\n"
        "PullDown=9 7 0\r\n"
        "   Unknown  =   keep me  \r\n"
        "\r\n"
        "a line without an equals sign\r\n"
        "[PRO]\n"
        "; timebase\n"
        "Timebase=96\n";
    ASSERT_TRUE(ReadText(text));
    // The written form has LF line ends, a blank line before each section and two at the end. The
    // blank line and the line without "=" are no entries and so are gone; blanks around the key
    // go, but those after the value stay.
    const std::string expected =
        "; header comment\n"
        "\n[WRENFOLD]\n"
        "; the colours\n"
        "PullDown=9 7 0\n"
        "Unknown=keep me  \n"
        "\n[PRO]\n"
        "; timebase\n"
        "Timebase=96\n"
        "\n\n";
    // Compared before the write, which empties the table.
    EXPECT_EQ(IniFormat(), expected);

    ScratchDir dir;
    ASSERT_TRUE(IniWrite(dir.file("ORBITA.INI").c_str()));
    EXPECT_EQ(IniCount(), 0);  // writing empties the table
    EXPECT_EQ(dir.read("ORBITA.INI"), expected);

    // What was written reads back as the same table.
    ASSERT_TRUE(IniRead(dir.file("ORBITA.INI").c_str(), gTableRoom, kIniEntries));
    // The blank lines added by formatting are skipped on reading, so they do not pile up from one
    // round to the next.
    EXPECT_EQ(IniFormat(), expected);
}

TEST_F(IniFile, NamesCompareWithoutCase) {
    ASSERT_TRUE(ReadText("[pro]\ntimebase=96\n[Wrenfold]\nThruMode=x\n"));
    EXPECT_EQ(IniGetInt("PRO", "Timebase", 120), 96);
    EXPECT_EQ(Get("WRENFOLD", "THRUMODE"), "x");
    EXPECT_EQ(Get("PRO", "ThruMode"), "<absent>");  // the key belongs to its section only
}

struct ParseCase {
    const char* name;
    const char* text;
    const char* table;  // expected Dump(), or null when the read must fail
    const char* error;  // expected IniErrorText()
};

// In the repeated key's case, K=3 changes the value of k but keeps its place and first spelling.
// In the case of the section met again, [a] is the same section as [A], so m and the comment go in
// after k, ahead of B's entry.
const ParseCase kParseCases[] = {
    {"blanks around key, leading blanks of value", "[S]\n  key \t=  \tvalue  \n", "S|key|value  \n", ""},
    {"value keeps later equals signs", "[S]\nk=v=w\n", "S|k|v=w\n", ""},
    {"empty value", "[S]\nk=\n", "S|k|\n", ""},
    {"lines without = and empty lines skipped", "[S]\nplain text\n\n   \nk=1\n", "S|k|1\n", ""},
    {"CR LF and a last line without LF", "[S]\r\nk=1\r\nj=2", "S|k|1\nS|j|2\n", ""},
    {"keys before any section", "k=1\n;c\n[S]\nj=2\n", "|k|1\n|;|;c\nS|j|2\n", ""},
    {"text after ] ignored", "[S] trailing\nk=1\n", "S|k|1\n", ""},
    {"indented section and comment lines", "  [S]\n   ; note\n", "S|;|   ; note\n", ""},
    {"a repeated key sets the value again", "[S]\nk=1\nj=2\nK=3\n", "S|k|3\nS|j|2\n", ""},
    {"a section met again keeps its entries together", "[A]\nk=1\n[B]\nj=1\n[a]\nm=1\n;c\n",
     "A|k|1\nA|m|1\nA|;|;c\nB|j|1\n", ""},
    {"section without ]", "[S]\nk=1\n[PRO\nTimebase=96\n", nullptr, "line 3: section name without \"]\""},
    {"empty key", "[S]\n\n  =5\n", nullptr, "line 3: empty key"},
};

TEST_F(IniFile, ParsesLinesByTheRules) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        bool ok = ReadText(c.text);
        if (c.table) {
            EXPECT_TRUE(ok) << IniErrorText();
            EXPECT_EQ(Dump(), c.table);
        } else {
            EXPECT_FALSE(ok);
            // Entries read before the bad line are dropped as well, such as k=1 in the case of the
            // section without "]".
            EXPECT_EQ(IniCount(), 0);
        }
        EXPECT_STREQ(IniErrorText(), c.error);
    }
}

TEST_F(IniFile, LongLinesAreCutAt110Characters) {
    // 110 characters form the first line; "Timebase=96" after them is a line of its own.
    std::string first = "Skip=" + std::string(105, 'a');
    ASSERT_EQ(first.size(), 110u);
    ASSERT_TRUE(ReadText("[PRO]\n" + first + "Timebase=96\nNext=1\n"));
    EXPECT_EQ(IniGetInt("PRO", "Timebase", 120), 96);
    // The first line holds 105 a's after "Skip=" (5 + 105 = 110), of which the value keeps 79.
    EXPECT_EQ(Get("PRO", "Skip"), std::string(79, 'a'));  // values hold 79 characters
    EXPECT_EQ(IniGetInt("PRO", "Next", 0), 1);

    // A line of exactly 110 characters is one line; CR LF after it changes nothing.
    ASSERT_TRUE(ReadText("[PRO]\n" + first + "\r\nTimebase=97\n"));
    EXPECT_EQ(IniCount(), 2);
    EXPECT_EQ(IniGetInt("PRO", "Timebase", 120), 97);

    // The remainder of a cut line is read with the rules of any line, and an
    // error in it names the line it came from.
    ASSERT_FALSE(ReadText("[S]\n;" + std::string(109, 'c') + "=1\n"));
    EXPECT_STREQ(IniErrorText(), "line 2: empty key");
}

TEST_F(IniFile, LongNamesAndValuesAreShortenedToFitOneLine) {
    const std::string key(40, 'K');
    const std::string value(100, 'v');
    // GCC 12 at -O3 takes "text" + std::string for an overlapping copy (its bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    ASSERT_TRUE(ReadText("[" + std::string(40, 'S') + "]\n" + key + "=" + value + "\n"));
#pragma GCC diagnostic pop
    const IniEntry& e = IniEntries()[0];
    EXPECT_EQ(std::string(e.section), std::string(31, 'S'));
    EXPECT_EQ(std::string(e.key), std::string(31, 'K'));
    EXPECT_EQ(std::string(e.value), std::string(110 - 41, 'v'));  // the rest of the line was cut off

    // A value set by the program is held to 78 characters after a 31-character
    // key: 31 + "=" + 78 = 110, so that the written line reads back whole.
    ASSERT_TRUE(IniSet(e.section, key.c_str(), value.c_str()));
    EXPECT_EQ(std::string(IniEntries()[0].value), std::string(78, 'v'));
    ASSERT_TRUE(IniSet(e.section, "Short", value.c_str()));
    EXPECT_EQ(std::string(IniEntries()[1].value), std::string(79, 'v'));
    std::string before = Dump();
    ASSERT_TRUE(ReadText(IniFormat()));
    EXPECT_EQ(Dump(), before);
}

TEST_F(IniFile, A41stEntryFailsTheRead) {
    std::string text = "[WRENFOLD]\n";
    // Comments take up entries like keys do: 39 of them and one key make the 40.
    for (int i = 0; i < 39; ++i) text += "; comment " + std::to_string(i) + "\n";
    ASSERT_TRUE(ReadText(text + "Key=1\n"));
    EXPECT_EQ(IniCount(), 40);
    // A repeated key is no new entry...
    ASSERT_TRUE(ReadText(text + "Key=1\nkey=2\n"));
    EXPECT_EQ(IniGetInt("WRENFOLD", "Key", 0), 2);
    // ...a 41st distinct one is.
    EXPECT_FALSE(ReadText(text + "Key=1\nOther=2\n"));
    EXPECT_STREQ(IniErrorText(), "more than 40 entries");
    EXPECT_EQ(IniCount(), 0);
    // The failed read leaves no Key behind, so the look-up gives the default 7 and not the 1 that
    // was read.
    EXPECT_EQ(IniGetInt("WRENFOLD", "Key", 7), 7);
}

TEST_F(IniFile, GetIntReadsALeadingNumber) {
    ASSERT_TRUE(ReadText("[S]\na=12abc\nb=abc\nc=-5\nd=+7\ne=99999999999\nf=-99999999999\ng=\n"));
    const struct {
        const char* key;
        int expected;
    } cases[] = {{"a", 12}, {"b", 0},       {"c", -5},      {"d", 7},
                 {"e", INT_MAX}, {"f", INT_MIN}, {"g", 0}, {"absent", 42}};
    // The default 42 stands for a missing key alone: a value that is empty or does not begin with
    // a number gives 0, and one too large for an int stops at INT_MAX or INT_MIN.
    for (const auto& c : cases) EXPECT_EQ(IniGetInt("S", c.key, 42), c.expected) << c.key;
    EXPECT_EQ(IniGetInt("S", "absent", -3), -3);
}

TEST_F(IniFile, GetStringCopiesAtMostSizeLessOne) {
    ASSERT_TRUE(ReadText("[S]\nk=abcdef\n"));
    char buf[4] = "zzz";
    // Four bytes hold three characters and the terminator; the result is the number of characters
    // copied, not the value's full length of 6.
    EXPECT_EQ(IniGetString("S", "k", "", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");
    // The default is cut by the same rule as a stored value.
    EXPECT_EQ(IniGetString("S", "none", "default", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "def");
    // Size 0 leaves no room even for a terminator, so the count is 0.
    EXPECT_EQ(IniGetString("S", "k", "", buf, 0), 0);
    // A comment is no key, even when asked for as ";".
    ASSERT_TRUE(ReadText("[S]\n;c\n"));
    EXPECT_EQ(Get("S", ";"), "<absent>");
}

TEST_F(IniFile, SetReplacesOrInsertsAfterTheSectionsLastEntry) {
    ASSERT_TRUE(ReadText("; top\n[WRENFOLD]\nWorkFiles=/old\n; end of wrenfold\n[PRO]\nTimebase=96\n"));
    EXPECT_TRUE(IniSet("wrenfold", "PullDown", "1 2 3"));   // new key, existing section
    EXPECT_TRUE(IniSet("WRENFOLD", "workfiles", "/new"));   // existing key: in place
    EXPECT_TRUE(IniSet("Extra", "Key", "v\r\nInjected=1"));  // new section; the line break is cut
    // PullDown follows the comment because that was the section's last entry. WorkFiles keeps the
    // spelling it was read with. Had the line break in Key's value been kept, Injected=1 would
    // read back as a key of its own.
    EXPECT_EQ(IniFormat(),
              "; top\n"
              "\n[WRENFOLD]\n"
              "WorkFiles=/new\n"
              "; end of wrenfold\n"
              "PullDown=1 2 3\n"
              "\n[PRO]\n"
              "Timebase=96\n"
              "\n[Extra]\n"
              "Key=v\n"
              "\n\n");
}

TEST_F(IniFile, SetFailsWhenTheTableIsFull) {
    // Two of the three places are taken, so c fills the table and d finds no room.
    ASSERT_TRUE(ReadText("[S]\na=1\nb=2\n", 3));
    EXPECT_TRUE(IniSet("S", "c", "3"));
    EXPECT_FALSE(IniSet("S", "d", "4"));
    EXPECT_TRUE(IniSet("S", "a", "9"));  // replacing needs no room
    EXPECT_EQ(Dump(), "S|a|9\nS|b|2\nS|c|3\n");
    IniWrite(nullptr);
    EXPECT_FALSE(IniSet("S", "a", "1"));  // no current table
}

TEST_F(IniFile, AbsentFileIsAnEmptyTableButAFolderIsAnError) {
    ScratchDir dir;
    EXPECT_TRUE(IniRead(dir.file("none.ini").c_str(), gTableRoom, kIniEntries));
    EXPECT_EQ(IniCount(), 0);
    // A path that exists but cannot be read as a file must fail with a message; taking it for an
    // empty table would hide the error.
    EXPECT_FALSE(IniRead(dir.path().c_str(), gTableRoom, kIniEntries));
    EXPECT_STRNE(IniErrorText(), "");
}

TEST_F(IniFile, AFileThatWasNotUnderstoodIsNeverWrittenOver) {
    ScratchDir dir;
    const std::string original = "; mine\n[WRENFOLD]\nWorkFiles=/songs\n[PRO\nTimebase=96\n";
    dir.write("ORBITA.INI", original);
    const std::string path = dir.file("ORBITA.INI");
    ASSERT_FALSE(IniRead(path.c_str(), gTableRoom, kIniEntries));
    // The two calls together must not succeed; if the set is refused, the write is not tried. A
    // write from the emptied table would lose the comment and WorkFiles, which stood before the
    // bad line.
    EXPECT_FALSE(IniSet("WRENFOLD", "PullDown", "1 2 3") && IniWrite(path.c_str()));
    EXPECT_EQ(dir.read("ORBITA.INI"), original);
}

TEST_F(IniFile, AFailedWriteKeepsTheOldFile) {
    ScratchDir dir;
    dir.write("ORBITA.INI", "[WRENFOLD]\nWorkFiles=/songs\n");
    const std::string path = dir.file("ORBITA.INI");
    ASSERT_TRUE(IniRead(path.c_str(), gTableRoom, kIniEntries));
    ASSERT_TRUE(IniSet("WRENFOLD", "WorkFiles", "/other"));
    // Set just before IniWrite, after the test's own file has been written and read, so that the
    // fault meets the write under test.
    SafeFileInjectFault(SafeFileStep::Write, ENOSPC);
    EXPECT_FALSE(IniWrite(path.c_str()));
    EXPECT_STREQ(IniErrorText(), std::strerror(ENOSPC));
    EXPECT_EQ(dir.read("ORBITA.INI"), "[WRENFOLD]\nWorkFiles=/songs\n");
    // The old file is the one name in the folder, so the failed write left no partial file beside
    // it.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"ORBITA.INI"});
}

}  // namespace
