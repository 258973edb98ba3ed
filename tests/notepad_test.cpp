// The notepad: its keys on a headless screen (splitting, joining, deleting,
// moving, the longest typed line, long lines from files), its window, the
// memory shortage while a line grows, and the file reader and writer.
#include "screen/notepad.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/heapmem.h"
#include "platform/safefile.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "support/capture.h"
#include "support/scratch.h"
#include "support/screenfix.h"

namespace {

// The first four are ASCII control codes: Ctrl-Y is 25 because Y is the 25th letter, and
// Ctrl-Enter is a line feed where Enter is a carriage return. F10 is reached by counting nine up
// from F1, so the function key codes must stay consecutive.
constexpr int kEsc = 27, kEnter = 13, kCtrlEnter = 10, kCtrlY = 25, kF10 = kKeyF1 + 9, kDel = kKeyDel;
constexpr int kUp = kKeyUp, kDown = kKeyDown, kPgUp = kKeyPgUp, kPgDn = kKeyPgDn, kEnd = kKeyEnd,
              kRight = kKeyRight, kCtrlEnd = kKeyCtrlEnd, kCtrlHome = kKeyCtrlHome;

class Notepads : public ::testing::Test {
protected:
    void SetUp() override {
        FreshHeap(1u << 16, true);  // every allocation moves the blocks: stale pointers show
        OpenHeadlessScreen();
    }
    void TearDown() override { CloseHeadlessScreen(); }
};

// Gives the caller a block it owns, one byte longer than the text for the closing zero. The
// pointer is used only until the return, with no allocation in between, because the fixture's heap
// moves blocks at each allocation.
Handle MakeText(const std::string& text) {
    Handle h = allocHandle(uint32_t(text.size() + 1));
    char* p = static_cast<char*>(derefHandle(h));
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    return h;
}

// The block's text as a string, checking that the length describes it.
std::string TextOf(Handle h, uint16_t length) {
    const char* p = static_cast<const char*>(derefHandle(h));
    // The shortest valid text is a lone line feed with its zero byte, so 2 is the minimum. These
    // are EXPECTs: a mismatch is reported and the string still goes back for the caller's own
    // comparison.
    EXPECT_GE(length, 2);
    EXPECT_EQ(p[length - 1], 0) << "the length counts the zero byte";
    // Catches a zero byte inside the text, which the check of the last byte would miss: "a", zero,
    // "b", line feed, zero has length 5, but strlen + 1 gives 2.
    EXPECT_EQ(std::strlen(p) + 1, size_t(length));
    EXPECT_EQ(p[length - 2], '\n') << "the text ends with a line feed";
    return std::string(p, std::strlen(p));
}

// What one Notepad call left behind: the final text and the bells rung during that call alone, not
// the screen's running total.
struct Result {
    std::string text;
    int bells;
};

// Edits text with the keys (Esc is added unless they end with F10) in a
// window of rows.
Result Edit(const std::string& text, std::vector<int> keys, int rows = 20) {
    Handle h = MakeText(text);
    // The keys are queued before Notepad is called, and it then reads them in this order.
    for (int k : keys) TypeKeys({k});
    // The queue must end with a key that leaves the notepad, since the call returns only then. The
    // empty test comes first because back() needs at least one element.
    if (keys.empty() || keys.back() != kF10) TypeKeys({kEsc});
    int bells = ScreenBells();
    // The length passed in counts the zero byte. Editing may change it, so the text is read back
    // with the returned length.
    uint16_t n = Notepad(h, uint16_t(text.size() + 1), 2, rows, "Test");
    Result r{TextOf(h, n), ScreenBells() - bells};
    freeHandle(h);
    return r;
}

std::string Lines(int n) {
    std::string s;
    // GCC 12 at -O3 takes "text" + std::string for an overlapping copy (its bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < n; ++i) s += "L" + std::to_string(i) + "\n";
#pragma GCC diagnostic pop
    return s;
}

// Changes the first match in its own copy, so the caller's string stays as it was. The searched
// text must occur: otherwise find gives npos and replace throws.
std::string Replaced(std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
}

TEST_F(Notepads, EditingKeys) {
    // The two lengths lie on either side of the limit of 76 for joining: 75 characters leave room
    // for just the "x" of "xyz", while 80 leave none.
    const std::string l75(75, 'a'), l80(80, 'b');
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> keys;
        // The whole text expected afterwards. Joining all of "cd" to "ab" leaves its emptied line
        // in place, hence the two line feeds in a row.
        std::string want;
        // One bell for each refused key: of 80 typed characters 77 fit, so 3 beep.
        int bells;
    } cases[] = {
        {"Enter at column 0 puts an empty line above", "ab\ncd\n", {kEnter}, "\nab\ncd\n", 0},
        {"Enter splits at the cursor", "abc\n", {kRight, kEnter}, "a\nbc\n", 0},
        {"Ctrl-Enter joins a short next line", "ab\ncd\nef\n", {kCtrlEnter}, "abcd\n\nef\n", 0},
        {"Ctrl-Enter fills up to 76 characters", l75 + "\nxyz\n", {kCtrlEnter}, l75 + "x\nyz\n", 0},
        {"Ctrl-Enter on a full line moves nothing", l80 + "\nxy\n", {kCtrlEnter}, l80 + "\nxy\n", 0},
        {"Ctrl-Enter on the last line beeps", "ab\n", {kCtrlEnter}, "ab\n", 1},
        {"Ctrl-Y deletes the line", "ab\ncd\n", {kCtrlY}, "cd\n", 0},
        {"Ctrl-Y on the last line beeps", "ab\ncd\n", {kDown, kCtrlY}, "ab\ncd\n", 1},
        {"Ctrl-Y on the only line beeps", "\n", {kCtrlY}, "\n", 1},
        {"typing edits the current line", "ab\ncd\n", {kDown, 'X'}, "ab\nXcd\n", 0},
        {"typing stops at 77 characters", "\n", std::vector<int>(80, 'z'), std::string(77, 'z') + "\n", 3},
        {"Esc keeps what was typed", "\n", {'h', 'i'}, "hi\n", 0},
        {"F10 keeps what was typed", "\n", {'h', 'i', kF10}, "hi\n", 0},
        {"the column is cut to the next line's length", "abcd\nx\n", {kEnd, kDown, 'Z'}, "abcd\nxZ\n", 0},
        {"Ctrl-End goes to the last line, column 0", "a\nb\nc\n", {kRight, kCtrlEnd, 'X'}, "a\nb\nXc\n", 0},
        {"Ctrl-Home goes to the first line, column 0", "ab\ncd\n", {kDown, kEnd, kCtrlHome, 'X'}, "Xab\ncd\n",
         0},
        {"Up on the first line beeps", "ab\n", {kUp, 'X'}, "Xab\n", 1},
        {"Down on the last line beeps", "ab\n", {kDown, 'X'}, "Xab\n", 1},
        {"a long line keeps its tail when its head is edited", l80 + "\n", {kDel}, std::string(79, 'b') + "\n",
         0},
        {"Enter from the line editor splits at its cursor", "abcd\n", {kEnd, kKeyLeft, kEnter}, "abc\nd\n", 0},
        {"Ctrl-Y from the line editor deletes the edited line", "ab\ncd\n", {'X', kCtrlY}, "cd\n", 0},
    };
    for (const Case& c : cases) {
        Result r = Edit(c.text, c.keys);
        EXPECT_EQ(r.text, c.want) << c.what;
        // A refused key leaves the text alone, so only the bell count tells a refusal from a key
        // that was silently ignored.
        EXPECT_EQ(r.bells, c.bells) << c.what;
    }
}

TEST_F(Notepads, PagesMoveByTheTextArea) {
    // 8 rows: a text area of 5 lines.
    const std::string text = Lines(20);
    struct Case {
        const char* what;
        std::vector<int> keys;
        // The line the cursor should end on. A page is 5 lines, so four PgDn would reach 20 and
        // are held at 19, and PgUp from 19 gives 14.
        const char* line;
    } cases[] = {
        {"PgDn", {kPgDn}, "L5"},
        {"PgDn stops at the last line", {kPgDn, kPgDn, kPgDn, kPgDn}, "L19"},
        {"PgUp from the end", {kCtrlEnd, kPgUp}, "L14"},
        {"PgUp stops at the first line", {kDown, kDown, kPgUp}, "L0"},
        {"Down past the area", {kDown, kDown, kDown, kDown, kDown, kDown}, "L6"},
    };
    for (const Case& c : cases) {
        std::vector<int> keys = c.keys;
        // The typed X marks where the cursor stopped, turning a position into something visible in
        // the returned text.
        keys.push_back('X');
        Result r = Edit(text, keys, 8);
        // The line feed is part of the search so that a short name such as L1 could not match the
        // start of L14. The rest of the text must be unchanged.
        EXPECT_EQ(r.text, Replaced(text, std::string(c.line) + "\n", std::string("X") + c.line + "\n")) << c.what;
    }
}

TEST_F(Notepads, WindowShowsFrameTitleTextAndEndMark) {
    Handle h = MakeText("first\nsecond\n");
    // Runs once Notepad has used up its keys and waits, so the checks see the open window. It has
    // to type Esc itself, or the call below would not return.
    AtIdle([] {
        EXPECT_EQ(ScreenRow(2).substr(0, 4), "\311\315\271N");
        EXPECT_NE(ScreenRow(2).find("\271NOTEPAD: Comments\314"), std::string::npos);
        EXPECT_EQ(ScreenRow(3).substr(0, 7), "\272first ");
        EXPECT_EQ(ScreenRow(4).substr(0, 8), "\272second ");
        EXPECT_EQ(ScreenRow(5).substr(0, 3), "\272\025 ");
        EXPECT_NE(ScreenRow(11).find("\271Press ESCAPE or F10 to exit\314"), std::string::npos);
        EXPECT_EQ(ScreenRow(11)[79], '\274');
        EXPECT_STREQ(HelpCurrentTopic(), "NOTEPAD");
        EXPECT_EQ(EventMask(), kEventKey);
        TypeKeys({kEsc});
    });
    // A mask that differs from the notepad's own is set first, so that the check after the call
    // proves it was restored.
    EventMaskSet(kEventKey | kEventLeftDown);
    int depth = HelpTopicDepth();
    // 14 is 6 bytes for "first" and 7 for "second", each with its line feed, plus the zero byte.
    // Ten rows from row 2 put the bottom frame on row 11.
    Notepad(h, 14, 2, 10, "Comments");
    EXPECT_EQ(EventMask(), kEventKey | kEventLeftDown);
    EXPECT_EQ(HelpTopicDepth(), depth);
    EXPECT_FALSE(ScreenShows("NOTEPAD"));
}

TEST_F(Notepads, TheWindowScrollsWithTheCursor) {
    Handle h = MakeText(Lines(20));
    TypeKeys({kDown, kDown, kDown, kDown, kDown});  // 8 rows: area of 5, line 5 scrolls one
    AtIdle([] {
        EXPECT_EQ(ScreenRow(1).substr(0, 4), "\272L1 ");
        EXPECT_EQ(ScreenRow(6).substr(0, 4), "\272L6 ");  // the row below the area still shows text
        TypeKeys({kCtrlEnd});
        // Nested so that it runs at the next wait, after Ctrl-End has been handled and the window
        // redrawn.
        AtIdle([] {
            EXPECT_EQ(ScreenRow(1).substr(0, 5), "\272L19 ");
            EXPECT_EQ(ScreenRow(2).substr(0, 3), "\272\025 ");
            TypeKeys({kEsc});
        });
    });
    Notepad(h, uint16_t(Lines(20).size() + 1), 0, 8, "T");
}

TEST_F(Notepads, ALengthThatIsNoTextIsMadeOne) {
    Handle h = allocHandle(8);
    std::memcpy(derefHandle(h), "ab", 2);  // no line feed, no zero byte
    TypeKeys({kEsc});
    // The returned length should be 4: the two letters, an added line feed and an added zero byte,
    // all within the 8-byte block.
    uint16_t n = Notepad(h, 2, 0, 10, "T");
    EXPECT_EQ(TextOf(h, n), "ab\n");
}

TEST_F(Notepads, AGrowingLineWithoutMemoryKeepsTheOldLine) {
    ReportCapture cap;
    const std::string text = "abcdefghijklmn\n";  // 16 bytes with the zero: one more needs a new paragraph
    Handle h = MakeText(text);
    AtIdle([] {
        heapSetDebugMove(false);
        // Filling starts only when the notepad is already open, so its own start has the memory it
        // needs. Falling sizes use up the large gaps first and then the small ones, until not even
        // 16 bytes can be had.
        for (uint32_t size : {1u << 16, 1u << 12, 1u << 8, 16u})
            while (allocHandle(size) != kNoHandle) {
            }
        // The X makes the line one byte too long for its block. Neither it nor the split asked for
        // by Enter may reach the text.
        TypeKeys({'X', kEnter, kEsc});
    });
    uint16_t n = Notepad(h, uint16_t(text.size() + 1), 0, 10, "T");
    EXPECT_EQ(TextOf(h, n), text);
    EXPECT_TRUE(cap.saw("ERROR|Not enough memory|"));
}

TEST_F(Notepads, NullHandleIsAnInternalError) {
    ReportCapture cap;
    EXPECT_EQ(NotepadLoad(kNoHandle, 100, "x"), 0);
    EXPECT_TRUE(cap.saw("INTERNAL|Null handle in notepad|notepad"));
}

TEST_F(Notepads, LoadReadsTextFiles) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"tabs become blanks", "a\tb\n\tc\n", "a b\n c\n"},
        {"a missing last line feed is added", "ab\ncd", "ab\ncd\n"},
        {"a final line feed is not doubled", "ab\n", "ab\n"},
        {"DOS line ends and the end mark", "ab\r\ncd\r\n\x1Ajunk", "ab\ncd\n"},
        {"a zero byte does not end the text", std::string("a\0b\n", 4), "ab\n"},
        {"an empty file", "", "\n"},
    };
    for (const Case& c : cases) {
        dir.write("t.txt", c.bytes);
        // Two bytes hold only an empty text, so the load has to grow the block itself.
        Handle h = allocHandle(2);
        uint16_t n = NotepadLoad(h, 1000, dir.file("t.txt").c_str());
        EXPECT_EQ(TextOf(h, n), c.want) << c.what;
        // Blocks come in 16-byte paragraphs, so the length is rounded up: 7 bytes of text allow
        // one paragraph, 17 would allow two.
        EXPECT_LE(heapBlockBytes(h), 16u * ((n + 15) / 16)) << c.what << ": the block is shrunk to the text";
        freeHandle(h);
    }
    Handle h = allocHandle(40);
    uint16_t n = NotepadLoad(h, 1000, dir.file("absent.txt").c_str());
    // A missing file gives an empty text of length 2, unlike the null handle, which gives 0.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(TextOf(h, n), "\n");
}

TEST_F(Notepads, ALoadTooBigIsCut) {
    ScratchDir dir;
    dir.write("big.txt", "0123456789abcdef\n");
    ReportCapture cap;
    Handle h = allocHandle(2);
    uint16_t n = NotepadLoad(h, 10, dir.file("big.txt").c_str());
    EXPECT_EQ(TextOf(h, n), "0123456\n");  // size - 3 characters, the line feed and the zero byte
    EXPECT_TRUE(cap.saw("ERROR|Notepad file was too big.|It was truncated."));
    cap.clear();
    dir.write("fits.txt", "0123456\n");
    // Exactly at the limit: the file's 8 bytes equal 11 - 3, so nothing is cut and no report may
    // appear.
    n = NotepadLoad(h, 11, dir.file("fits.txt").c_str());
    EXPECT_EQ(TextOf(h, n), "0123456\n");
    EXPECT_TRUE(cap.reports().empty());
}

TEST_F(Notepads, SaveWritesTheTextAndKeepsTheOldFileOnFailure) {
    ScratchDir dir;
    const std::string path = dir.file("p.zol");
    Handle h = MakeText("one\n two\n");
    ASSERT_TRUE(NotepadSave(h, path.c_str()));
    EXPECT_EQ(dir.read("p.zol"), "one\n two\n");
    Handle back = allocHandle(2);
    uint16_t n = NotepadLoad(back, 1000, path.c_str());
    EXPECT_EQ(TextOf(back, n), "one\n two\n") << "a save and a load give the same text";

    ReportCapture cap;
    Handle other = MakeText("new\n");
    SafeFileInjectFault(SafeFileStep::Write, ENOSPC);
    EXPECT_FALSE(NotepadSave(other, path.c_str()));
    // The fault is switched off again so that the next save fails only because of its missing
    // folder.
    SafeFileInjectFault(SafeFileStep::None, 0);
    EXPECT_EQ(dir.read("p.zol"), "one\n two\n");
    // An ASSERT, because the next line indexes the first report.
    ASSERT_EQ(cap.reports().size(), 1u);
    EXPECT_EQ(cap.reports()[0], "ERROR|Cannot write file|" + path + ": " + std::strerror(ENOSPC));

    cap.clear();
    EXPECT_FALSE(NotepadSave(other, dir.file("no/such/folder.txt").c_str()));
    ASSERT_EQ(cap.reports().size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the report's beginning.
    EXPECT_EQ(cap.reports()[0].rfind("ERROR|Cannot open file|", 0), 0u) << cap.reports()[0];
    EXPECT_NE(cap.reports()[0].find("no/such/folder.txt: No such file or directory"), std::string::npos);
}

TEST_F(Notepads, APushedKeyIsReadFirst) {
    TypeKeys({'b'});
    EventPushKey('a');
    EXPECT_EQ(EventPending(), 1);
    EXPECT_EQ(EventWait(), 'a');
    EXPECT_EQ(EventWait(), 'b');
}

}  // namespace
