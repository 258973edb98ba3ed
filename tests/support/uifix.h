// Test support for the status and position windows: a headless screen with
// the two windows where the command loop puts them, a new song at Timebase
// 120 in 4/4 at 100 BPM, a fake kernel link recording what it is sent, and
// a fake view that counts its redraws.
#pragma once

#include <string>
#include <vector>

#include "platform/display.h"
#include "support/screenfix.h"

class UiTest : public ScreenTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

extern int gViewRedraws;

// A row of the status window (0..2) or of the position window (0..1), as
// character codes, one byte a column of the window.
std::string StatusRow(int row);
std::string PosRow(int row);
// The cell of a window position.
Cell StatusCell(int row, int col);
Cell PosCell(int row, int col);
// Screen positions of the position window's cells.
int PosScreenRow(int row);

// Mouse input as the command loop receives it: the reports are queued,
// then the wait takes the first press and the event is offered to fn.
// button 0 left, 1 right; clicks 2 for a double click.
bool MouseAt(int screenRow, int screenCol, int button, int clicks, bool (*fn)());

// The event, measure and note views as the command loop runs them: the
// frame and view windows in their places, track 0 current, no shift key
// held, Now at 0, and every message the views send at once (audition) kept
// in gViewSent.
struct SentMessage {
    int port, status, data1, data2;
    bool operator==(const SentMessage&) const = default;
};
extern std::vector<SentMessage> gViewSent;

class ViewTest : public UiTest {
protected:
    void SetUp() override;
    void TearDown() override;
};
