// The macro file byte for byte, the key names and the text form of keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "macros/macrofile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the 17 bytes that open a macro file: twelve characters at offsets 0 to 11, 1Ah at 12,
// then two words stored low byte first at 13 and 15. The damage cases below patch single bytes by
// these offsets, so a change of layout here must be carried over to them.
Bytes Header() {
    Bytes b = {'O', 'R', 'B', 'I', 'T', 'A', '-', 'M', 'A', 'C', 'R', 'O', 0x1A, 0x00, 0x01, 0x00, 0x01};
    return b;
}
// Appends a word low byte first whatever the host's byte order, so the expected bytes don't depend
// on the machine: 376 (178h) becomes 78h, 01h.
void Word(Bytes* b, uint16_t w) {
    b->push_back(uint8_t(w));
    b->push_back(uint8_t(w >> 8));
}

// Collects what the parser reports. Each call of Define uses up one unit of room, so a test can
// imitate a table with few places.
struct Read {
    std::vector<std::pair<int16_t, std::vector<int16_t>>> macros;
    int room = 64;
};
// The callback makes a buffer of count keys and returns it for the parser to fill, so the keys are
// in r only after the parse. A later push_back may move the vectors but not their heap buffers, so
// pointers handed out earlier stay valid. nullptr reports that no place is left.
int16_t* Define(void* c, int16_t hotkey, uint16_t count) {
    Read* r = static_cast<Read*>(c);
    if (r->room-- <= 0) return nullptr;
    r->macros.push_back({hotkey, std::vector<int16_t>(count)});
    return r->macros.back().second.data();
}

TEST(MacroFile, WritesTheLayoutByteForByte) {
    const int16_t a[] = {97, 98, 13};
    const int16_t b[] = {300, 20011, 315};
    MacroView views[] = {{376, 3, a}, {300, 3, b}};
    Bytes got;
    MacroFileEncode(views, 2, &got);
    Bytes want = Header();
    for (uint16_t w : {376, 3, 97, 98, 13, 300, 3, 300, 20011, 315}) Word(&want, w);
    EXPECT_EQ(got, want);
    // got still holds the two macros from before, so this passes only if encoding replaces the
    // contents instead of appending.
    MacroFileEncode(views, 0, &got);
    EXPECT_EQ(got, Header());
}

TEST(MacroFile, ReadsRecordsAndChecksTheHeader) {
    Bytes f = Header();
    // Three records of hotkey, count and keys: 376 with two keys, 385 with none, 300 with one.
    for (uint16_t w : {376, 2, 97, 300, 385, 0, 300, 1, 376}) Word(&f, w);
    Read r;
    ASSERT_EQ(MacroFileParse(f.data(), f.size(), Define, &r), MacroFileResult::Ok);
    ASSERT_EQ(r.macros.size(), 2u);  // the record of count 0 is skipped
    EXPECT_EQ(r.macros[0].first, 376);
    EXPECT_EQ(r.macros[0].second, (std::vector<int16_t>{97, 300}));
    EXPECT_EQ(r.macros[1].second, (std::vector<int16_t>{376}));

    Read empty;
    Bytes h = Header();
    EXPECT_EQ(MacroFileParse(h.data(), h.size(), Define, &empty), MacroFileResult::Ok);
    EXPECT_TRUE(empty.macros.empty());

    struct Case {
        const char* what;
        // Offset into the file. The version's low byte is at 13 and its high byte at 14, so a 5 at
        // 13 gives 0105h, which is accepted, and a 2 at 14 gives 0200h, which is not.
        size_t at;
        uint8_t value;
        MacroFileResult result;
    } cases[] = {
        {"magic", 3, 'X', MacroFileResult::Invalid},   {"1Ah", 12, 0x1B, MacroFileResult::Invalid},
        {"version 0200h", 14, 2, MacroFileResult::Invalid}, {"version 0105h", 13, 5, MacroFileResult::Ok},
        {"second word", 16, 9, MacroFileResult::Ok},
    };
    for (const Case& c : cases) {
        Bytes g = f;
        g[c.at] = c.value;
        Read x;
        EXPECT_EQ(MacroFileParse(g.data(), g.size(), Define, &x), c.result) << c.what;
    }
    // Keys cut short are damage; a hotkey without its count ends the file.
    Bytes cut(f.begin(), f.end() - 1);
    // The missing byte is the high half of the last key, 376, so the final record promises one key
    // and holds half of one.
    Read x;
    EXPECT_EQ(MacroFileParse(cut.data(), cut.size(), Define, &x), MacroFileResult::Invalid);
    Bytes tail = f;
    tail.push_back(7);
    Read y;
    EXPECT_EQ(MacroFileParse(tail.data(), tail.size(), Define, &y), MacroFileResult::Ok);
    Bytes shortHeader(f.begin(), f.begin() + 16);
    EXPECT_EQ(MacroFileParse(shortHeader.data(), shortHeader.size(), Define, &y), MacroFileResult::Invalid);
    // A table that is full makes the file invalid.
    Read full;
    // Record 376 takes the only place, so Define returns nullptr for record 300.
    full.room = 1;
    EXPECT_EQ(MacroFileParse(f.data(), f.size(), Define, &full), MacroFileResult::Invalid);
}

TEST(MacroFile, AbsentFileAndRoundTripThroughTheDisk) {
    std::string dir = testing::TempDir();
    std::string path = dir + "/macrofile_test.mac";
    // A file left by an earlier run would turn the expected Absent into Ok.
    std::remove(path.c_str());
    Read r;
    EXPECT_EQ(MacroFileRead(path.c_str(), Define, &r), MacroFileResult::Absent);
    const int16_t k[] = {1, 2, 3};
    MacroView v = {385, 3, k};
    ASSERT_TRUE(MacroFileWrite(path.c_str(), &v, 1, nullptr));
    ASSERT_EQ(MacroFileRead(path.c_str(), Define, &r), MacroFileResult::Ok);
    // r also went through the Absent read, so a size of 1 shows that the read defined nothing.
    ASSERT_EQ(r.macros.size(), 1u);
    EXPECT_EQ(r.macros[0].first, 385);
    EXPECT_EQ(r.macros[0].second, (std::vector<int16_t>{1, 2, 3}));
    std::string error;
    EXPECT_FALSE(MacroFileWrite((dir + "/no/such/folder/x.mac").c_str(), &v, 1, &error));
    EXPECT_FALSE(error.empty());
    std::remove(path.c_str());
}

TEST(KeyNames, NamesOfEveryClass) {
    struct Case {
        int16_t code;
        const char* name;
    } cases[] = {
        {13, "{ENTER}"},     {10, "{CTRL-ENTER}"},  {27, "{ESCAPE}"},   {9, "{TAB}"},         {8, "{BACKSPACE}"},
        {1, "{CTRL-A}"},     {26, "{CTRL-Z}"},      {'a', "a"},         {' ', " "},           {'}', "}"},
        {31, "{?}"},         {127, "{?}"},          {130, "{130}"},     {300, "{ALT-Z}"},     {272, "{ALT-Q}"},
        {306, "{ALT-M}"},    {282, "{282}"},        {315, "{F1}"},      {324, "{F10}"},       {342, "{SHIFT-F3}"},
        {359, "{CTRL-F10}"}, {360, "{ALT-F1}"},     {376, "{ALT-1}"},   {384, "{ALT-9}"},     {385, "{ALT-0}"},
        {20011, "{GREYPLUS}"}, {18989, "{GREYMINUS}"}, {388, "{CTRL-PGUP}"}, {271, "{SHIFT-TAB}"},
        {'{', "{123}"},  // a brace alone would open a name when read back
    };
    char buf[kKeyNameMax];
    for (const Case& c : cases) EXPECT_STREQ(KeyName(c.code, buf), c.name) << c.code;
}

// Names match in either case, and 0 is the answer for whatever is no key: an unknown name, a
// number outside F1 to F10, an empty string or a missing closing brace.
TEST(KeyNames, CodesOfNames) {
    struct Case {
        const char* name;
        int16_t code;
    } cases[] = {
        {"{alt-z}", 300}, {"{130}", 130},     {"{CTRL-F10}", 359}, {"{F10}", 324},  {"{SHIFT-F3}", 342},
        {"{FOO}", 0},     {"", 0},            {"x", 'x'},          {"{F1}", 315},   {"{ctrl-a}", 1},
        {"{ALT-0}", 385}, {"{ALT-5}", 380},   {"{ALT-F10}", 369},  {"{SHIFT-F10}", 349}, {"{F11}", 0},
        {"{F0}", 0},      {"{ALT-_}", 0},     {"{CTRL-}", 0},      {"{13", 0},      {"{greyplus}", 20011},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyFromName(c.name), c.code) << c.name;
}

TEST(KeyNames, EveryNameComesBack) {
    char buf[kKeyNameMax];
    for (int code = 1; code < 400; ++code) {
        KeyName(int16_t(code), buf);
        // Codes 31 and 127 share this name, so it can't lead back to one code.
        if (std::strcmp(buf, "{?}") == 0) continue;
        EXPECT_EQ(KeyFromName(buf), code) << buf;
    }
    for (int16_t code : {int16_t(18989), int16_t(20011), int16_t(4096)}) EXPECT_EQ(KeyFromName(KeyName(code, buf)), code);
}

TEST(KeysText, ConvertsBothWays) {
    int16_t keys[16];
    TextToKeysError err;
    const char ab[] = "ab{ENTER}";
    ASSERT_EQ(TextToKeys(ab, int(std::strlen(ab)), keys, 16, &err), 3);
    EXPECT_EQ(std::vector<int16_t>(keys, keys + 3), (std::vector<int16_t>{97, 98, 13}));

    const int16_t in[] = {'x', 300, '{', 13, 20011, 359, '}'};
    char text[128];
    int len = KeysToText(in, 7, text, sizeof text);
    EXPECT_STREQ(text, "x{ALT-Z}{123}{ENTER}{GREYPLUS}{CTRL-F10}}\n\n");
    EXPECT_EQ(len, int(std::strlen(text)));
    // Seven keys come back although the text ends in two line feeds: line breaks are layout only,
    // and an Enter key has to be written as {ENTER}. {123} returns as the single key '{'.
    ASSERT_EQ(TextToKeys(text, len, keys, 16, &err), 7);
    EXPECT_EQ(std::vector<int16_t>(keys, keys + 7), std::vector<int16_t>(in, in + 7));

    // Lines break once they reach 60 characters.
    std::vector<int16_t> many(30, 315);  // "{F1}" each
    char longText[400];
    KeysToText(many.data(), 30, longText, sizeof longText);
    std::string s(longText);
    // Fifteen names of four characters fill exactly 60, so the first break is at index 60.
    EXPECT_EQ(s.find('\n'), 60u);
    // Thirty names need 120 characters before any line breaks, more than the 100 offered; the
    // result is then 0, not a shortened text.
    EXPECT_EQ(KeysToText(many.data(), 30, longText, 100), 0);  // too small

    const char bad[] = "a{FOO}b";
    EXPECT_EQ(TextToKeys(bad, int(std::strlen(bad)), keys, 16, &err), 0);
    EXPECT_TRUE(err.badName);
    EXPECT_STREQ(err.name, "{FOO}");
    const char open[] = "{ABCDEFGHIJKLMNOPQRSTUVWXYZ}";
    EXPECT_EQ(TextToKeys(open, int(std::strlen(open)), keys, 16, &err), 0);
    EXPECT_TRUE(err.badName);
    // The rejected name has 28 characters, but the error keeps only the first 20.
    EXPECT_EQ(std::strlen(err.name), 20u);
    // Three keys don't fit in two places. The return value is 0 as for a bad name, so a caller
    // needs the flags in err to tell the two apart.
    EXPECT_EQ(TextToKeys("abc", 3, keys, 2, &err), 0);
    EXPECT_TRUE(err.tooMany);
}

}  // namespace
