// Test support for the screen's interactive pieces: a headless screen, a
// clock that stands still, and keys fed straight into the event wait (as
// the macro layer does), with steps run when the program waits for input.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The same for fixtures that make their own heap first.
void OpenHeadlessScreen();
void CloseHeadlessScreen();

// Keys the program reads next, in order.
void TypeKeys(std::initializer_list<int> keys);
void TypeText(const std::string& text);
// Runs fn the next time the program waits with no key to read (so it sees
// the screen as the user would); steps run in the order given.  A wait with
// nothing left to do fails the test and is ended with Esc keys.
void AtIdle(std::function<void()> fn);
// A left click at a screen cell: press and release.
void ClickAt(int row, int col);

// The row as its character codes (one byte a column), and whether the
// screen shows the text anywhere.
std::string ScreenRow(int row);
bool ScreenShows(const std::string& text);
int ScreenBells();
