// Terminal input as key codes: what each terminal sends for each key the
// program uses, decoded with that terminal's terminfo entry.
#include <gtest/gtest.h>

#include <string>

#include "platform/keyboard.h"
#include "screen/keys.h"
#include "support/headless_screen.h"

namespace {

struct KeyCase {
    const char* bytes;
    int16_t code;
    uint8_t shifts;
    const char* what;
};

// Reads one key typed as bytes on a keyboard decoding with term.
void ExpectKeys(const char* term, const KeyCase* cases, size_t n) {
    HeadlessScreen s("color", term);
    ASSERT_TRUE(s.ok());
    for (size_t i = 0; i < n; ++i) {
        const KeyCase& c = cases[i];
        SCOPED_TRACE(std::string(term) + ": " + c.what);
        s.type(c.bytes);
        ASSERT_EQ(KeyPeek(), 1);
        EXPECT_EQ(KeyRead(), c.code);
        EXPECT_EQ(KeyShifts(), c.shifts);
        EXPECT_EQ(KeyPeek(), 0);
    }
}

// xterm and every terminal of its family (tmux's panes included).
const KeyCase kXterm[] = {
    {"\033OP", 315, 0, "F1"},
    {"\033[21~", 324, 0, "F10"},
    {"\033[1;2P", 340, 2, "Shift-F1"},
    {"\033[21;2~", 349, 2, "Shift-F10"},
    {"\033[1;5P", 350, 4, "Ctrl-F1"},
    {"\033[21;5~", 359, 4, "Ctrl-F10"},
    {"\033[1;3P", 360, 8, "Alt-F1"},
    {"\033[21;3~", 369, 8, "Alt-F10"},
    {"\033[15;6~", 354, 6, "Ctrl-Shift-F5 is Ctrl-F5"},
    {"\033[23~", 389, 0, "F11"},
    {"\033a", 286, 8, "Alt-A"},
    {"\033A", 286, 8, "Alt-Shift-A"},
    {"\033q", 272, 8, "Alt-Q"},
    {"\033p", 281, 8, "Alt-P"},
    {"\033l", 294, 8, "Alt-L"},
    {"\033z", 300, 8, "Alt-Z"},
    {"\033m", 306, 8, "Alt-M"},
    {"\0331", 376, 8, "Alt-1"},
    {"\0339", 384, 8, "Alt-9"},
    {"\0330", 385, 8, "Alt-0"},
    {"\033[A", 328, 0, "Up"},
    {"\033[B", 336, 0, "Down"},
    {"\033[C", 333, 0, "Right"},
    {"\033[D", 331, 0, "Left"},
    {"\033OH", 327, 0, "Home"},
    {"\033OF", 335, 0, "End"},
    {"\033[5~", 329, 0, "PgUp"},
    {"\033[6~", 337, 0, "PgDn"},
    {"\033[2~", 338, 0, "Ins"},
    {"\033[3~", 339, 0, "Del"},
    {"\033[1;5D", 371, 4, "Ctrl-Left"},
    {"\033[1;5C", 372, 4, "Ctrl-Right"},
    {"\033[1;5F", 373, 4, "Ctrl-End"},
    {"\033[6;5~", 374, 4, "Ctrl-PgDn"},
    {"\033[1;5H", 375, 4, "Ctrl-Home"},
    {"\033[5;5~", 388, 4, "Ctrl-PgUp"},
    {"\033[1;2A", 328, 2, "Shift-Up is Up"},
    {"\033[Z", 271, 2, "Shift-Tab"},
    {"\033Om", 18989, 0, "grey minus"},
    {"\033Ok", 20011, 0, "grey plus"},
    {"-", 45, 0, "minus"},
    {"+", 43, 0, "plus"},
    {"\033Oj", '*', 0, "keypad star"},
    {"\033OM", 13, 0, "keypad Enter"},
    {"\r", 13, 0, "Enter"},
    {"\t", 9, 0, "Tab"},
    {"\x7f", 8, 0, "Backspace"},
    {"\x01", 1, 4, "Ctrl-A"},
    {"\x1a", 26, 4, "Ctrl-Z"},
    {"\x03", 3, 4, "Ctrl-C"},
    {"\n", 10, 4, "Ctrl-J, the Ctrl-Enter of terminals without extended keys"},
    {"\033[13;5u", 10, 4, "Ctrl-Enter"},
    {"\033[27;5;13~", 10, 4, "Ctrl-Enter, modifyOtherKeys"},
    {"\033[32;2u", 32, 2, "Shift-Space"},
    {" ", 32, 0, "Space"},
    {"\xc3\xa9", 130, 0, "e acute, code page 437"},
    {"\xe2\x96\x91", 176, 0, "light shade"},
};

TEST(KeyDecoding, XtermFamily) { ExpectKeys("xterm-256color", kXterm, sizeof kXterm / sizeof *kXterm); }

// tmux's own entries number modified keys differently in terminfo, but
// tmux sends the xterm sequences.
TEST(KeyDecoding, TmuxEntries) {
    ExpectKeys("tmux-256color", kXterm, sizeof kXterm / sizeof *kXterm);
    ExpectKeys("screen", kXterm, sizeof kXterm / sizeof *kXterm);
    const KeyCase more[] = {{"\033[1~", 327, 0, "Home"}, {"\033[4~", 335, 0, "End"}, {"\033[4;5~", 373, 4, "Ctrl-End"}};
    ExpectKeys("screen", more, 3);
}

// What the Linux console sends (its default keymap): its shifted F1-F8 are
// F13-F20, Shift-Tab is Esc Tab, Alt is an Esc prefix; it sends nothing
// for Shift-F9, Shift-F10, Ctrl-F keys and the modified cursor keys.
TEST(KeyDecoding, LinuxConsole) {
    const KeyCase linux[] = {
        {"\033[[A", 315, 0, "F1"},          {"\033[[E", 319, 0, "F5"},
        {"\033[17~", 320, 0, "F6"},         {"\033[21~", 324, 0, "F10"},
        {"\033[25~", 340, 2, "Shift-F1"},   {"\033[34~", 347, 2, "Shift-F8"},
        {"\033\t", 271, 2, "Shift-Tab"},    {"\033a", 286, 8, "Alt-A"},
        {"\0335", 380, 8, "Alt-5"},         {"\033[1~", 327, 0, "Home"},
        {"\033[4~", 335, 0, "End"},         {"\033[2~", 338, 0, "Ins"},
        {"\033[3~", 339, 0, "Del"},         {"\033[5~", 329, 0, "PgUp"},
        {"\033[A", 328, 0, "Up"},           {"\x7f", 8, 0, "Backspace"},
        {"-", 45, 0, "keypad minus, no application keypad"},
    };
    ExpectKeys("linux", linux, sizeof linux / sizeof *linux);
}

TEST(KeyDecoding, BufferKeepsOrderAndPeekLeavesTheKey) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    s.type("a\033[1;2Pb");
    EXPECT_EQ(KeyPeekCode(), 'a');
    EXPECT_EQ(KeyPeekCode(), 'a');
    EXPECT_EQ(KeyRead(), 'a');
    EXPECT_EQ(KeyPeekCode(), 340);
    EXPECT_EQ(KeyShifts(), 0);  // the shifts of the key read, not of one waiting
    EXPECT_EQ(KeyRead(), 340);
    EXPECT_EQ(KeyShifts(), 2);
    EXPECT_EQ(KeyRead(), 'b');
    EXPECT_EQ(KeyPeekCode(), 0);
    s.type("\033[1;3E!");  // Alt with the keypad's middle key has no BIOS word: dropped
    EXPECT_EQ(KeyRead(), '!');
}

TEST(KeyCodes, BiosWordsAndAltLetters) {
    EXPECT_EQ(KeyCodeOfWord(0x4A2D), 18989);
    EXPECT_EQ(KeyCodeOfWord(0x4E2B), 20011);
    EXPECT_EQ(KeyCodeOfWord(0x0F00), 271);
    EXPECT_EQ(KeyCodeOfWord(0x1E61), 'a');
    EXPECT_EQ(KeyCodeOfWord(0x0C2D), '-');
    EXPECT_EQ(KeyCodeOfWord(0), 0);
    EXPECT_EQ(AltLetter(272), 'Q');
    EXPECT_EQ(AltLetter(282), '_');
    EXPECT_EQ(AltLetter(306), 'M');
    EXPECT_EQ(AltLetter(271), 271);
    EXPECT_EQ(AltLetter(307), 307);
    EXPECT_TRUE(IsAltLetter(286));
    EXPECT_FALSE(IsAltLetter(282));
    EXPECT_FALSE(IsAltLetter('Q'));
    EXPECT_EQ(AltOfLetter('z'), 300);
    EXPECT_EQ(AltOfLetter('1'), 0);
    for (int16_t code = 272; code <= 306; ++code) {
        if (IsAltLetter(code)) {
            EXPECT_EQ(AltOfLetter(AltLetter(code)), code);
        }
    }
}

TEST(KeyCodes, TypematicDefaults) {
    HeadlessScreen s;
    KeySetTypematic(3, 31);
    int d, r;
    BiosGetTypematic(&d, &r);
    EXPECT_EQ(d, 3);
    EXPECT_EQ(r, 31);
    KeySetTypematic(-1, 0);
    BiosGetTypematic(&d, &r);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(r, 12);
}

}  // namespace
