// The window library: terminal options, geometry, output into windows,
// composition, attributes, the cursor and the ansi writer.
#include <gtest/gtest.h>

#include <string>

#include "core/heapmem.h"
#include "platform/display.h"
#include "platform/headless.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "support/capture.h"
#include "support/headless_screen.h"

namespace {

// Reads the window's own cells, not the display, so text shows up here before any refresh. The
// result has lastCol + 1 characters, so an expected string must carry its trailing blanks.
std::string Text(const Window* w, int row) {
    std::string s;
    for (int c = 0; c <= w->lastCol; ++c) s += char(w->rows[row][c].ch);
    return s;
}

TEST(TermOptions, WordsChooseMapCellAndMode) {
    // detectedMono settles the map when the term names none: the null term gives Color with false
    // and Mono with true. Words left out are filled in from the map: "mono" alone gives the big
    // cell and Dump, "bw" alone the small cell and Snow.
    struct Case {
        const char* term;
        bool detectedMono;
        AttrMap map;
        bool big;
        OutputMode mode;
    } cases[] = {
        {"mono/big/ansi", false, AttrMap::Mono, true, OutputMode::Ansi},
        // Empty words do not count: "bios" is the second word, not a cell.
        {"color,,bios", false, AttrMap::Color, false, OutputMode::Snow},
        {"COLOR small dump", false, AttrMap::Color, false, OutputMode::Dump},
        {"bw", false, AttrMap::BlackWhite, false, OutputMode::Snow},
        {"mono", false, AttrMap::Mono, true, OutputMode::Dump},
        {"mono,small", false, AttrMap::Mono, false, OutputMode::Dump},
        {"xterm-256color", false, AttrMap::Color, false, OutputMode::Snow},
        {"xterm-mono", true, AttrMap::Mono, true, OutputMode::Dump},
        {"color/big/bios", false, AttrMap::Color, true, OutputMode::Bios},
        {"colour/big/ansi", false, AttrMap::Color, true, OutputMode::Ansi},  // no match: detect
        {"color/big/ansix", false, AttrMap::Color, true, OutputMode::Snow},  // compared whole
        {nullptr, false, AttrMap::Color, false, OutputMode::Dump},
        {nullptr, true, AttrMap::Mono, true, OutputMode::Dump},
    };
    for (const Case& c : cases) {
        TermOptions o = ParseTermOptions(c.term, c.detectedMono);
        // Names the row in a failure message; the null term needs a label of its own.
        SCOPED_TRACE(c.term ? c.term : "(unset)");
        EXPECT_EQ(o.map, c.map);
        EXPECT_EQ(o.bigCell, c.big);
        EXPECT_EQ(o.mode, c.mode);
    }
}

TEST(TermOptions, MonoBigAnsiStartsWithTheBigCursorAndAnsiOutput) {
    HeadlessScreen s("mono/big/ansi");
    ASSERT_TRUE(s.ok());
    uint8_t start, end;
    DisplayGetCursorShape(&start, &end);
    EXPECT_EQ(start, 12);
    EXPECT_EQ(end, 13);
    EXPECT_EQ(ScreenOutputMode(), OutputMode::Ansi);
    // MapAttr takes no map argument, so it has to use the one the term chose. 14 on 0 gives 0x0F
    // in the mono map.
    EXPECT_EQ(MapAttr(14, 0), 0x0F);
}

// In the colour map the background keeps three bits and goes into the high half, while bit 7 of
// the foreground survives: 0x8F on 4 is 0x80 + 0x40 + 0x0F = 0xCF, and 7 on 9 becomes 7 on 1,
// 0x17. The mono map turns a nonzero background into reverse video and keeps the bright bit of the
// foreground, so 14 on 1 is 0x78 and 0 on 3 is 0x70.
TEST(AttributeMaps, ValuesOfTheThreeMaps) {
    struct Case {
        AttrMap map;
        int fg, bg;
        uint8_t attr;
    } cases[] = {
        {AttrMap::Mono, 14, 0, 0x0F},  {AttrMap::Mono, 14, 1, 0x78}, {AttrMap::Mono, 0, 3, 0x70},
        {AttrMap::Mono, 1, 0, 0x01},   {AttrMap::Mono, 0x8F, 0, 0x8F}, {AttrMap::Color, 14, 1, 0x1E},
        {AttrMap::Color, 0x8F, 4, 0xCF}, {AttrMap::Color, 7, 9, 0x17}, {AttrMap::BlackWhite, 14, 0, 0x0F},
        {AttrMap::BlackWhite, 2, 5, 0x70}, {AttrMap::BlackWhite, 0, 0, 0x00}, {AttrMap::BlackWhite, 9, 0, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.map) << " " << c.fg << " on " << c.bg);
        EXPECT_EQ(MapAttrWith(c.map, c.fg, c.bg), c.attr);
    }
}

TEST(WinCreate, GeometryAndItsLimits) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    // The arguments are rows, columns, top and left. A zero size takes what is left of the 25 by
    // 80 screen: 25 - 5 = 20 rows and 80 - 10 = 70 columns.
    Window* w = WinCreate(0, 0, 5, 10);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(WinRows(w), 20);
    EXPECT_EQ(WinCols(w), 70);
    EXPECT_EQ(w->flags, kWinScroll);
    EXPECT_EQ(w->attr, 0x07);
    // A new window goes to the head of the list.
    EXPECT_EQ(WindowList(), w);
    // 21 rows from row 5 would end at row 26 of 25, so the window is refused rather than cut down.
    EXPECT_EQ(WinCreate(21, 10, 5, 0), nullptr);
    EXPECT_EQ(WinCreate(1, 81, 0, 0), nullptr);
    EXPECT_EQ(WinCreate(-1, 5, 0, 0), nullptr);
    EXPECT_EQ(WinCreate(0, 0, 25, 0), nullptr);  // no row left
    // The full screen is the largest size that is accepted.
    EXPECT_NE(WinCreate(25, 80, 0, 0), nullptr);
}

TEST(WinCreate, WindowsStayPutWhileTheHeapMovesOtherBlocks) {
    HeadlessScreen s;  // the heap's moving switch is on
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(3, 10, 1, 1);
    ASSERT_NE(w, nullptr);
    WinClear(w);
    WinPrintf(w, "kept");
    // Each allocation gives the heap a chance to shift movable blocks. The plain pointer w is used
    // again afterwards, so neither the window nor its rows may have moved.
    for (int i = 0; i < 20; ++i) ASSERT_NE(allocHandle(64), kNoHandle);
    EXPECT_EQ(Text(w, 0), "kept      ");
    EXPECT_TRUE(heapCheck());
    // The heap is checked again after the delete, because freeing the window's blocks changes the
    // heap's own bookkeeping.
    EXPECT_EQ(WinDelete(w), 1);
    EXPECT_TRUE(heapCheck());
}

TEST(WinOutput, LineFeedOnTheLastRowWithAndWithoutScroll) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(2, 6, 0, 0);
    WinClear(w);
    // The second line feed comes on row 1, the last one, so "cd" moves up to row 0 and "ef" is
    // written below it.
    WinPutString(w, "ab\ncd\nef");  // scrolls: "cd", "ef"
    EXPECT_EQ(Text(w, 0), "cd    ");
    EXPECT_EQ(Text(w, 1), "ef    ");
    EXPECT_EQ(w->curRow, 1);
    // Clearing also takes the cursor home; otherwise the next "ab" would start on row 1.
    WinClear(w);
    w->flags &= uint8_t(~kWinScroll);
    // Without scrolling the second line feed still returns to column 0, so "ef" lands on "cd" and
    // the cursor ends in column 2.
    WinPutString(w, "ab\ncd\nef");  // stays on the last row and overwrites it
    EXPECT_EQ(Text(w, 0), "ab    ");
    EXPECT_EQ(Text(w, 1), "ef    ");
    EXPECT_EQ(w->curRow, 1);
    EXPECT_EQ(w->curCol, 2);
}

TEST(WinOutput, WrapAtTheRowEndAndPastTheLastCell) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    WinClear(RootWindow);
    // The eightieth character moves the cursor to the next row at once; the wrap does not wait for
    // another character.
    WinPutString(RootWindow, std::string(80, 'x').c_str());
    EXPECT_EQ(RootWindow->curRow, 1);
    EXPECT_EQ(RootWindow->curCol, 0);

    Window* w = WinCreate(2, 3, 5, 5);
    WinClear(w);
    w->flags &= uint8_t(~kWinScroll);
    // Six characters fill all 2 by 3 cells. With scrolling off the wrap from the last cell goes
    // back to the start of the same row, which is why the "g" below replaces the "d".
    WinPutString(w, "abcdef");
    EXPECT_EQ(w->curRow, 1);
    EXPECT_EQ(w->curCol, 0);
    EXPECT_EQ(Text(w, 1), "def");
    WinPutString(w, "g");
    EXPECT_EQ(Text(w, 1), "gef");
}

TEST(WinOutput, ControlCharacters) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(3, 20, 0, 0);
    WinClear(w);
    // "ab" fills columns 0 and 1, and the tab goes to column 8, where "c" is written. The
    // backspace steps back without erasing and "d" overwrites the "c"; the return then puts "X"
    // over the "a". The form feed leaves the text alone and the last character rings the bell.
    WinPutString(w, "ab\tc\bd\rX\f\a");
    EXPECT_EQ(Text(w, 0), "Xb      d           ");
    EXPECT_EQ(HeadlessBells(), 1);
    // Tab stops are eight columns apart, so the next one after 17 is 24, while the last column is
    // 19. The tab therefore wraps to the next row.
    WinMoveCursor(w, 0, 17);
    WinPutString(w, "\t");  // the next stop lies beyond the last column
    EXPECT_EQ(w->curRow, 1);
    EXPECT_EQ(w->curCol, 0);
    // A backspace in column 0 stays there; it does not climb to the row above.
    WinPutString(w, "\b\b");
    EXPECT_EQ(w->curCol, 0);
    WinMoveCursor(w, 2, 0);
    WinPutString(w, "\v");  // scrolls up one row, the cursor with the text
    EXPECT_EQ(w->curRow, 1);
    EXPECT_EQ(Text(w, 2), std::string(20, ' '));
}

TEST(WinOutput, RawOutputPrintfAndClipping) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(2, 5, 0, 0);
    WinClear(w);
    WinPutRawString(w, "a\nbcdefgh");
    EXPECT_EQ(Text(w, 0), "a\nbcd");  // no control handling, clipped at the edge
    // Raw output stops on the last column and does not wrap, unlike WinPutString.
    EXPECT_EQ(w->curCol, 4);
    // The result is the number of characters written, here the three of "7-x"; a position outside
    // the window gives 0 and leaves the cursor where it was.
    EXPECT_EQ(WinPrintfAt(w, 1, 1, "%d-%s", 7, "x"), 3);
    EXPECT_EQ(Text(w, 1), " 7-x ");
    EXPECT_EQ(WinPrintfAt(w, 2, 0, "no"), 0);  // the cursor cannot go there
    EXPECT_EQ(w->curRow, 1);
    // Columns run from 0 to 4 here, so 5 is just past the edge and the move is refused.
    EXPECT_EQ(WinMoveCursor(w, 0, 5), 0);
    EXPECT_EQ(WinMoveCursor(w, -1, 0), 0);
    EXPECT_EQ(ScreenPrintfAt(24, 70, "%s", "root"), 4);
    EXPECT_EQ(RootWindow->rows[24][70].ch, 'r');
}

TEST(WinOutput, InsertDeleteAndScroll) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(3, 4, 0, 0);
    WinClear(w);
    // Formatted output stops on the last column. That matters for "cccc": it fills the last cell
    // of a scrolling window, yet nothing scrolls and all three rows stay in place.
    WinPrintfAt(w, 0, 0, "aaaa");
    WinPrintfAt(w, 1, 0, "bbbb");
    WinPrintfAt(w, 2, 0, "cccc");
    WinMoveCursor(w, 1, 0);
    // The rows from the cursor down move by one, so "bbbb" goes to row 2 and "cccc" is lost.
    // Deleting the line pulls "bbbb" back up and leaves the last row blank.
    WinInsertLine(w);
    EXPECT_EQ(Text(w, 0) + Text(w, 1) + Text(w, 2), "aaaa    bbbb");
    WinDeleteLine(w);
    EXPECT_EQ(Text(w, 0) + Text(w, 1) + Text(w, 2), "aaaabbbb    ");
    WinMoveCursor(w, 0, 1);
    // The row keeps its width, so the last "a" falls off. The cursor stays in column 1, which is
    // why the delete that follows removes the "X".
    WinInsertChar(w, 'X');
    EXPECT_EQ(Text(w, 0), "aXaa");
    WinDeleteChar(w);
    EXPECT_EQ(Text(w, 0), "aaa ");
    WinMoveCursor(w, 1, 2);
    // A positive count moves the text up, a negative one down, and the cursor follows its text:
    // from row 1 to 0, then with -2 from row 0 to 2.
    WinScroll(w, 1);
    EXPECT_EQ(Text(w, 0), "bbbb");
    EXPECT_EQ(w->curRow, 0);
    WinScroll(w, -2);
    EXPECT_EQ(Text(w, 2), "bbbb");
    EXPECT_EQ(w->curRow, 2);
    WinScroll(w, -1);  // the cursor stays on the last row
    EXPECT_EQ(w->curRow, 2);
    WinClearToEol(w);
    EXPECT_EQ(Text(w, 2), "    ");
}

TEST(WinColours, SetSwapAndFill) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(2, 4, 0, 0);
    EXPECT_EQ(WinSetColors(14, 1, w), 0x1E);
    WinClear(w);
    WinSwapColors(w);
    EXPECT_EQ(w->attr, 0x61);  // 1 on 14: the background keeps three bits
    // 0x61 holds just 6, three bits of the 14, so the second swap cannot get the old foreground
    // from the attribute. The window has to keep its full colours apart from it.
    WinSwapColors(w);
    EXPECT_EQ(w->attr, 0x1E);  // twice restores the window
    // The arguments are top, left, bottom and right, all inclusive, then the colours. Rows 0 to 1
    // and columns 1 to 2 become 4 on 7, 0x74, and column 3 lies just outside.
    EXPECT_EQ(WinFillAttr(w, 0, 1, 1, 2, 4, 7), 1);
    EXPECT_EQ(w->rows[1][2].attr, 0x74);
    EXPECT_EQ(w->rows[1][3].attr, 0x1E);
    // The bottom row, 2, is past the last row of a window of two. The whole call is refused before
    // a cell is painted, as the corner cell shows.
    EXPECT_EQ(WinFillAttr(w, 0, 0, 2, 0, 4, 7), 0);  // leaves the window
    EXPECT_EQ(w->rows[0][0].attr, 0x1E);
}

TEST(WinBox, StylesAndTheBoxAroundAChild) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(4, 5, 0, 0);
    WinClear(w);
    // The arguments are top, bottom, left and right, all inclusive, then the vertical and
    // horizontal characters. 'd' selects the double line and 'S' the single line, each with its
    // corners; the expected bytes are code page 437 line characters.
    ASSERT_EQ(WinBox(w, 0, 3, 0, 4, 'd', 0), 1);
    EXPECT_EQ(Text(w, 0), "\xC9\xCD\xCD\xCD\xBB");
    EXPECT_EQ(Text(w, 1), "\xBA   \xBA");
    EXPECT_EQ(Text(w, 3), "\xC8\xCD\xCD\xCD\xBC");
    WinClear(w);
    WinBox(w, 0, 2, 0, 2, '|', '-');  // own characters, no corners
    // Given characters have no corners to match, so the top corners take the vertical character
    // and the bottom ones the horizontal.
    EXPECT_EQ(Text(w, 0), "|-|  ");
    EXPECT_EQ(Text(w, 2), "---  ");
    // Row 4 is past the last row, 3, so no box is drawn.
    EXPECT_EQ(WinBox(w, 0, 4, 0, 4, 'S', 0), 0);
    Window* child = WinCreate(2, 2, 1, 1);
    WinClear(w);
    // The box lies one cell outside the child: two rows and columns from 1 give a frame over rows
    // and columns 0 to 3. The fifth column stays blank.
    ASSERT_EQ(WinBoxAround(w, child, 'S', 0), 1);
    EXPECT_EQ(Text(w, 0), "\xDA\xC4\xC4\xBF ");
    EXPECT_EQ(Text(w, 3), "\xC0\xC4\xC4\xD9 ");
}

// Boxes of fields on neighbouring rows share a line: each keeps its
// corners and sides, as T pieces where the other one meets it.
TEST(WinBox, JoinedBoxesShareTheLineBetweenThem) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(5, 12, 0, 0);
    WinClear(w);
    ASSERT_EQ(WinBoxJoined(w, 0, 2, 0, 4), 1);   // narrow, above
    ASSERT_EQ(WinBoxJoined(w, 2, 4, 0, 7), 1);   // wider, below
    EXPECT_EQ(Text(w, 0), "\xDA\xC4\xC4\xC4\xBF       ");
    EXPECT_EQ(Text(w, 1), "\xB3   \xB3       ");
    EXPECT_EQ(Text(w, 2), "\xC3\xC4\xC4\xC4\xC1\xC4\xC4\xBF    ");  // ├───┴──┐
    EXPECT_EQ(Text(w, 4), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9    ");
    // A box crossing both: crosses where lines cross, the same box again
    // changes nothing.
    ASSERT_EQ(WinBoxJoined(w, 1, 3, 2, 10), 1);
    EXPECT_EQ(Text(w, 1), "\xB3 \xDA\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xBF ");  // │ ┌─┼─────┐
    EXPECT_EQ(Text(w, 2), "\xC3\xC4\xC5\xC4\xC1\xC4\xC4\xBF  \xB3 ");      // ├─┼─┴──┐  │
    std::string before = Text(w, 3);
    WinBoxJoined(w, 1, 3, 2, 10);
    EXPECT_EQ(Text(w, 3), before);
    // Text in the way is drawn over, as WinBox does; bad bounds are refused.
    WinPrintfAt(w, 0, 8, "ab");
    ASSERT_EQ(WinBoxJoined(w, 0, 1, 8, 11), 1);
    EXPECT_EQ(Text(w, 0).substr(8), "\xDA\xC4\xC4\xBF");
    EXPECT_EQ(WinBoxJoined(w, 3, 5, 0, 2), 0);
    EXPECT_EQ(WinBoxJoined(w, 2, 2, 0, 2), 0);
}

TEST(Composition, RedrawStacksWindowsOldestFirstAndSkipsHiddenFamilies) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* a = WinCreate(3, 10, 2, 2);
    WinClear(a);
    WinPrintf(a, "AAAAAAAAAA");
    Window* b = WinCreate(3, 10, 3, 5);
    WinClear(b);
    WinPrintf(b, "BBBBBBBBBB");
    // The position counts from the parent's corner, so the sub-window begins at screen row 3 + 1 =
    // 4 and column 5 + 1 = 6.
    Window* sub = WinCreateSub(1, 3, 1, 1, b);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(b->nextFamily, sub);
    EXPECT_EQ(WindowList(), b);  // the sub-window is not on the list
    WinClear(sub);
    WinPrintf(sub, "sub");
    // One call composes every visible window; none of them has been refreshed before it.
    ASSERT_EQ(ScreenRedraw(), 1);
    EXPECT_EQ(s.row(2).substr(0, 14), "  AAAAAAAAAA  ");
    // Ten characters in ten columns wrap: a's second row is blank, and the
    // newer window lies on top.
    EXPECT_EQ(s.row(3).substr(0, 16), "     BBBBBBBBBB ");
    EXPECT_EQ(s.row(4).substr(5, 6), " sub  ");
    // The flag alone changes nothing on the display until the next redraw.
    b->flags |= kWinHidden;
    ScreenRedraw();
    EXPECT_EQ(s.row(3).substr(0, 16), "                ");  // a's row 1 is blank
    EXPECT_EQ(s.row(4).substr(5, 6), "      ");             // nor is the hidden window's sub shown
}

TEST(Composition, RefreshOfAFamilyComposesItAndWritesItsRectangleOnly) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* p = WinCreate(3, 6, 0, 0);
    WinClear(p);
    WinPrintf(p, "parent");
    Window* c = WinCreateSub(1, 2, 1, 2, p);
    WinClear(c);
    WinPrintf(c, "ch");
    Window* other = WinCreate(1, 5, 10, 10);
    WinClear(other);
    WinPrintf(other, "other");
    // The child is not refreshed itself. It reaches row 1 because the parent's refresh composes
    // the family.
    WinRefresh(p);
    EXPECT_EQ(s.row(0).substr(0, 6), "parent");
    EXPECT_EQ(s.row(1).substr(0, 6), "  ch  ");
    EXPECT_EQ(s.row(10).substr(10, 5), "     ");  // not refreshed
    // The hardware cursor goes to the window's cursor unless it keeps it.
    int row, col;
    bool visible;
    HeadlessCursor(&row, &col, &visible);
    EXPECT_EQ(row, 0);
    // Six characters in six columns leave the cursor on the last column, 5.
    EXPECT_EQ(col, 5);
    other->flags |= kWinKeepCursor;
    WinRefresh(other);
    HeadlessCursor(&row, &col, &visible);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(s.row(10).substr(10, 5), "other");
}

// A window behind others (a view under a list window) that is refreshed
// shows only where nothing lies in front of it; that holds for its
// sub-windows too, and a hidden window in front lets it through.
TEST(Composition, RefreshBehindLeavesTheWindowsInFrontWhole) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    auto fill = [](Window* w, char ch) {
        WinClear(w);
        for (int r = 0; r < WinRows(w); ++r) {
            WinMoveCursor(w, r, 0);
            for (int c = 0; c < WinCols(w); ++c) WinPutRaw(w, uint8_t(ch));
        }
    };
    Window* back = WinCreate(6, 20, 2, 0);
    Window* inner = WinCreateSub(1, 20, 4, 0, back);  // screen row 6
    Window* front = WinCreate(3, 6, 3, 4);            // rows 3..5, columns 4..9
    Window* frontSub = WinCreateSub(1, 2, 1, 2, front);
    fill(back, 'b');
    fill(inner, 'i');
    fill(front, 'F');
    fill(frontSub, 's');
    ScreenRedraw();
    EXPECT_EQ(s.row(4).substr(0, 12), "bbbbFFssFFbb");

    fill(back, 'B');
    WinRefresh(back);  // with its family
    EXPECT_EQ(s.row(3).substr(0, 12), "BBBBFFFFFFBB");
    EXPECT_EQ(s.row(4).substr(0, 12), "BBBBFFssFFBB");
    EXPECT_EQ(s.row(2).substr(0, 12), "BBBBBBBBBBBB");

    Window* lone = WinCreate(2, 20, 10, 0);  // no sub-windows
    Window* over = WinCreate(1, 4, 11, 8);
    fill(lone, 'l');
    fill(over, 'O');
    ScreenRedraw();
    fill(lone, 'L');
    WinRefresh(lone);
    EXPECT_EQ(s.row(10).substr(0, 14), "LLLLLLLLLLLLLL");
    EXPECT_EQ(s.row(11).substr(0, 14), "LLLLLLLLOOOOLL");

    over->flags |= kWinHidden;
    WinRefresh(lone);
    EXPECT_EQ(s.row(11).substr(0, 14), "LLLLLLLLLLLLLL");

    // A sub-window behind: the window in front stays over it.
    Window* cover = WinCreate(1, 3, 6, 1);
    fill(cover, 'C');
    ScreenRedraw();
    fill(inner, 'I');
    WinRefresh(inner);
    EXPECT_EQ(s.row(6).substr(0, 8), "ICCCIIII");
}

// A window kept hidden between uses (the error box, the help window) is
// older than what opened since: put in front, it shows over all of them.
TEST(Composition, AWindowPutInFrontShowsOverNewerOnes) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* box = WinCreate(1, 5, 3, 0);
    box->flags |= kWinHidden;
    WinClear(box);
    WinPrintf(box, "error");
    Window* later = WinCreate(3, 10, 2, 0);
    WinClear(later);
    WinPrintf(later, "laterlater");
    ScreenRedraw();
    box->flags &= uint8_t(~kWinHidden);
    ASSERT_EQ(WinToFront(box), 1);
    EXPECT_EQ(WindowList(), box);
    WinRefresh(box);
    EXPECT_EQ(s.row(3).substr(0, 10), "error     ");
    ScreenRedraw();
    EXPECT_EQ(s.row(3).substr(0, 10), "error     ");
    WinRefresh(later);
    EXPECT_EQ(s.row(3).substr(0, 10), "error     ");
    Window* sub = WinCreateSub(1, 2, 0, 0, later);
    EXPECT_EQ(WinToFront(sub), 0);
    EXPECT_EQ(WinDelete(sub), 1);
    EXPECT_EQ(WinDelete(box), 1);
    EXPECT_EQ(WindowList(), later);
}

TEST(Composition, DeleteRules) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    // Catches the report of the refused delete below so that its text can be compared.
    ReportCapture cap;
    EXPECT_EQ(WinDelete(RootWindow), 0);
    Window* p = WinCreate(3, 6, 0, 0);
    Window* c1 = WinCreateSub(1, 2, 1, 2, p);
    Window* c2 = WinCreateSub(1, 2, 2, 2, p);
    EXPECT_EQ(WinDelete(p), 0);  // its sub-windows first
    EXPECT_TRUE(cap.saw("INTERNAL|Window deleted before its sub-windows|screen"));
    EXPECT_EQ(WinDelete(c1), 1);
    // Deleting the first child relinks the chain past it to the second.
    EXPECT_EQ(p->nextFamily, c2);
    EXPECT_EQ(WinDelete(c2), 1);
    EXPECT_EQ(WinDelete(p), 1);
    EXPECT_EQ(WindowList(), RootWindow);
    EXPECT_TRUE(heapCheck());
}

TEST(Composition, SubWindowsInheritColoursAndMoveWithTheirParent) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    Window* p = WinCreate(4, 10, 2, 2);
    WinSetColors(14, 1, p);
    Window* c = WinCreateSub(2, 3, 1, 4, p);
    // Sub-windows store screen coordinates, not offsets: 2 + 1 = 3 and 2 + 4 = 6.
    EXPECT_EQ(c->top, 3);
    EXPECT_EQ(c->left, 6);
    EXPECT_EQ(c->attr, 0x1E);
    // The parent moves by 8 rows and 68 columns, and the child must be shifted by the same
    // amounts: 3 + 8 = 11 and 6 + 68 = 74. Column 70 is the furthest that ten columns allow.
    EXPECT_EQ(WinPlace(p, 10, 70), 1);
    EXPECT_EQ(c->top, 11);
    EXPECT_EQ(c->left, 74);
    // 22 + 4 rows would end at 26. A refused move leaves the old position in place.
    EXPECT_EQ(WinPlace(p, 22, 0), 0);  // would leave the screen
    EXPECT_EQ(p->top, 10);
    EXPECT_EQ(WinPlace(p, 0, 71), 0);
}

TEST(Cursor, HideCountingPushPopAndShapes) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    auto visible = [] {
        int r, c;
        bool v;
        HeadlessCursor(&r, &c, &v);
        return v;
    };
    WinRefresh(RootWindow);
    EXPECT_TRUE(visible());
    // Hides are counted, so two of them need two shows. The display follows at the refresh.
    CursorHide();
    CursorHide();
    WinRefresh(RootWindow);
    EXPECT_FALSE(visible());
    CursorShow();
    WinRefresh(RootWindow);
    EXPECT_FALSE(visible());
    CursorShow();
    WinRefresh(RootWindow);
    EXPECT_TRUE(visible());

    uint8_t start, end;
    CursorBlock();
    CursorPush();
    CursorNormal();
    DisplayGetCursorShape(&start, &end);
    EXPECT_EQ(start, 6);
    // With the block shape pushed above, the depth becomes 10, but eight shapes are stored: the
    // block and seven normal ones.
    for (int i = 0; i < 9; ++i) CursorPush();  // beyond 8 only counted
    CursorBlock();
    CursorPop();
    CursorPop();
    DisplayGetCursorShape(&start, &end);
    EXPECT_EQ(start, 0);  // the pops of the uncounted pushes leave the shape
    // Seven pops use up the stored normal shapes; the tenth pop in all brings back the block from
    // the bottom of the stack.
    for (int i = 0; i < 7; ++i) CursorPop();
    DisplayGetCursorShape(&start, &end);
    EXPECT_EQ(start, 6);
    CursorPop();
    DisplayGetCursorShape(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 7);
    CursorHide();
    CursorNormal();  // a shape set while hidden stays hidden
    DisplayGetCursorShape(&start, &end);
    // Hiding is one bit in the start line, so a new shape has to carry it along or the cursor
    // would reappear.
    EXPECT_EQ(start, 6 | kCursorOff);
    CursorShow();
}

// The open screen made again at another count: the display takes the new
// size, a window on the new rows shows, and the screen's own boxes work on
// the new screen.  Another count is refused and leaves the screen as it was.
TEST(LineModes, AnOpenScreenChangesItsLineCount) {
    HeadlessScreen s;
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(ScreenRows, 25);
    EXPECT_EQ(ScreenChangeLines(30), nullptr);
    EXPECT_EQ(ScreenRows, 25);
    for (int lines : {43, 50, 25, 43}) {
        SCOPED_TRACE(lines);
        Window* root = ScreenChangeLines(lines);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root, RootWindow);
        EXPECT_EQ(ScreenRows, lines);
        EXPECT_EQ(WinRows(root), lines);
        EXPECT_EQ(DisplayGetState().rows, lines);
        EXPECT_EQ(WindowList(), root);  // nothing of the old screen is left on the list
        Window* w = WinCreate(1, 10, lines - 1, 0);
        ASSERT_NE(w, nullptr);
        WinPrintfAt(w, 0, 0, "%s", "last row");
        WinRefresh(w);
        EXPECT_EQ(s.row(lines - 1).substr(0, 8), "last row");
        EXPECT_EQ(WinCreate(1, 10, lines, 0), nullptr);
        PleaseWait(true);
        // Centred on the new screen, not where the 25-line screen had it.
        if (lines != 25) {
            EXPECT_EQ(s.row(12).find("Please Wait"), std::string::npos);
        }
        EXPECT_NE(s.row((lines - 3) / 2 + 1).find("Please Wait"), std::string::npos);
        PleaseWait(false);
        WinDelete(w);
    }
    ScreenRestoreLines();
}

TEST(LineModes, FortyThreeAndFiftyLinesTakeEffectWhenTheScreenOpens) {
    EXPECT_EQ(ScreenSetLines(30), 0);
    ASSERT_EQ(ScreenSetLines(50), 1);
    {
        HeadlessScreen s;
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(ScreenRows, 50);
        // Row 40 exists on 50 lines and leaves ten rows; on 25 lines the window would be refused.
        EXPECT_NE(WinCreate(0, 0, 40, 0), nullptr);
    }
    // Puts the count back so that the next screen opens with 25 lines again.
    ScreenRestoreLines();
    HeadlessScreen s;
    EXPECT_EQ(ScreenRows, 25);
}

// A terminal cleared under the writer (a new size, a continue after a
// stop) gets the whole screen again, then only changes as before.
TEST(AnsiMode, AClearedTerminalGetsTheWholeScreenAgain) {
    HeadlessScreen s("color,small,ansi");
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(1, 3, 2, 4);
    // Keeps the refresh from moving the cursor, so the position set below is the one to be
    // restored.
    w->flags |= kWinKeepCursor;
    WinSetColors(15, 1, w);
    WinClear(w);
    WinPrintf(w, "Hi");
    WinRefresh(w);
    ScreenSetCursor(10, 20);
    // Empties the log, so that what follows holds the resend and nothing from the first refresh.
    HeadlessClearRaw();
    DisplayRawLost();
    const std::string raw = HeadlessRaw();
    ASSERT_EQ(raw.rfind("\033[2J", 0), 0u) << raw.substr(0, 40);
    // Row 2 is row 3 on the terminal, which counts from 1. Its first four cells are blank in the
    // old colours, then 15 on 1 is sent as reset, bold, white and blue for "Hi ", and the colours
    // change back for the rest of the row.
    EXPECT_NE(raw.find("\033[3;1H    \033[0m\033[1m\033[37m\033[44mHi \033[0m\033[37m\033[40m "), std::string::npos)
        << raw;
    EXPECT_EQ(raw.substr(raw.size() - 8), "\033[11;21H") << "the cursor goes back where it was";
    HeadlessClearRaw();
    WinRefresh(w);
    EXPECT_EQ(HeadlessRaw(), "") << "what was sent again is known";
}

TEST(AnsiMode, SendsChangedCellsOnlyAndNeverTheBottomRightCell) {
    HeadlessScreen s("color,small,ansi");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(HeadlessRaw(), "\033[2J");
    HeadlessClearRaw();
    Window* w = WinCreate(1, 3, 0, 0);
    w->flags |= kWinKeepCursor;
    WinSetColors(15, 1, w);
    WinClear(w);
    WinPrintf(w, "Hi");
    WinRefresh(w);
    // One cursor move and one set of colours serve the whole run of three cells.
    EXPECT_EQ(HeadlessRaw(), "\033[1;1H\033[0m\033[1m\033[37m\033[44mHi ");
    HeadlessClearRaw();
    WinRefresh(w);
    EXPECT_EQ(HeadlessRaw(), "");  // nothing changed, nothing sent
    WinMoveCursor(w, 0, 2);
    WinPutRaw(w, '!');
    WinRefresh(w);
    // The colours are those already in force, so the position and the one character are enough.
    EXPECT_EQ(HeadlessRaw(), "\033[1;3H!");
    HeadlessClearRaw();

    // The whole last row: every cell but the bottom-right one.
    WinSetColors(0, 7, RootWindow);
    WinClear(RootWindow);
    // No cursor move may follow the cells, because the check below expects the last row at the
    // very end of the output.
    RootWindow->flags |= kWinKeepCursor;
    WinRefresh(RootWindow);
    const std::string& raw = HeadlessRaw();
    // 79 blanks, one short of the row: a character in the last cell of the last row can make a
    // terminal scroll. The colours carry over from the row above and are not sent again.
    std::string tail = "\033[25;1H" + std::string(79, ' ');
    ASSERT_GT(raw.size(), tail.size());
    EXPECT_EQ(raw.substr(raw.size() - tail.size()), tail);
    HeadlessClearRaw();
    // Changes nothing but the cell that is never sent, so the refresh has to stay silent.
    RootWindow->rows[24][79].ch = 'Z';
    WinRefresh(RootWindow);
    EXPECT_EQ(HeadlessRaw(), "");
}

TEST(BiosMode, OnlyChangedCellsReachTheDisplay) {
    HeadlessScreen s("color small bios");
    ASSERT_TRUE(s.ok());
    Window* w = WinCreate(1, 4, 3, 3);
    WinClear(w);
    WinPrintf(w, "abcd");
    WinRefresh(w);
    EXPECT_EQ(s.row(3).substr(3, 4), "abcd");
    EXPECT_EQ(ScreenOutputMode(), OutputMode::Bios);
}

}  // namespace
