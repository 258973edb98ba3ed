// The headless display: no terminal; what would be shown is kept in memory
// for the tests to read, with the bells, the cursor, the mouse report mode
// and the raw byte stream of the ansi output mode.  Its keyboard decodes
// bytes that the tests type, with the terminfo entry chosen here, through
// the same decoder as the terminal.
#pragma once

#include <cstddef>
#include <string>

#include "platform/display.h"

const DisplayBackend* HeadlessDisplay();
// Both apply from the next open on.
void HeadlessSetTerm(const char* term);
void HeadlessSetMono(bool mono);

// As if typed on the terminal.
void HeadlessType(const std::string& bytes);

// The screen as last flushed.
Cell HeadlessCell(int row, int col);
// A row's characters as they look (UTF-8); trailing blanks kept.
std::string HeadlessRowText(int row);
std::string HeadlessRowCodes(int row);  // the raw character codes
int HeadlessBells();
int HeadlessFlushes();
void HeadlessCursor(int* row, int* col, bool* visible);
MouseReports HeadlessMouseReports();
// Raw bytes written (the ansi mode), and forgetting them.
const std::string& HeadlessRaw();
void HeadlessClearRaw();
