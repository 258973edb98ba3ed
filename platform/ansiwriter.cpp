// The ansi writer (see ansiwriter.h).
#include "platform/ansiwriter.h"

#include <cstdio>
#include <cstring>

#include "platform/cp437.h"

namespace {

// Turns cells into escape sequences and UTF-8 bytes for DisplayRawWrite, remembering the last
// attribute and the expected next position so that a run of like neighbours costs only its
// characters. The value -1 matches no real attribute or position, so the first cell after
// AnsiBegin sends both.
int gLastAttr = -1;
int gNextRow = -1, gNextCol = -1;  // where a following cell would go

// PC colour bits to ANSI colour digit.
const char kDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

void Out(const char* s) { DisplayRawWrite(s, std::strlen(s)); }

}  // namespace

void AnsiBegin() {
    Out("\033[2J");
    gLastAttr = -1;
    gNextRow = gNextCol = -1;
}

void AnsiCell(int row, int col, Cell c) {
    char b[32];
    if (row != gNextRow || col != gNextCol) {
        std::snprintf(b, sizeof b, "\033[%d;%dH", row + 1, col + 1);
        Out(b);
    }
    if (c.attr != gLastAttr) {
        Out("\033[0m");
        if (c.attr & 0x08) Out("\033[1m");
        if (c.attr & 0x80) Out("\033[5m");
        // The underscores at indexes 3 and 8 take the digits: attribute 0x1F has foreground 7 and
        // background 1, which gives 37 and 44.
        char colours[16] = "\033[3_m\033[4_m";
        colours[3] = kDigit[c.attr & 7];
        colours[8] = kDigit[(c.attr >> 4) & 7];
        Out(colours);
        gLastAttr = c.attr;
    }
    char u[4];
    DisplayRawWrite(u, Utf8Encode(Cp437ToUnicode(c.ch), u));
    gNextRow = row;
    gNextCol = col + 1;
}

void AnsiCursor(int row, int col) {
    char b[32];
    std::snprintf(b, sizeof b, "\033[%d;%dH", row + 1, col + 1);
    Out(b);
    gNextRow = row;
    gNextCol = col;
}
