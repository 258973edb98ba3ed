// The status window: the three-row panel below the view with the tempo and
// meter at Now, the key signature, the transport state, the solo, punch and
// auto-shuttle marks, the file name with the changed mark, the three event
// counts, and the Play, Record and Rewind buttons.
//
// Whatever changes something shown here asks for a redraw of those items
// (StatusItems), either directly (StatusRedraw) or through the requests in
// gStatusDirty, which the idle pass hands on (StatusPoll).
// Every item is drawn at a fixed place and width, so that one item's
// redraw never disturbs another: counts too large for their field are held
// at the largest value it shows.
#pragma once

#include <cstdint>

#include "core/statusbits.h"

// The largest count the five-digit fields show.
constexpr uint32_t kStatCountMax = 99999;

// Makes the three buttons on the status window (StatusWindow()) and draws every
// item.  Without the window, or when a button cannot be made, the program
// cannot go on (fatal error).
void StatusCreate();
// Removes the buttons (shutdown, tests).
void StatusDelete();
// Redraws every item in the set, then shows the window.
void StatusRedraw(StatusItems items);
// A key no menu accelerator took, or a mouse event (-1) the position window
// did not take: the buttons and the W, P and R commands.  True when handled.
bool StatusKey(int key);
// Where the Rewind command takes Now and the windows that show it (the
// position window's Goto, which stands above this window and redraws it;
// start-up hands it over).  Null: Now only.
void StatusSetGoto(void (*gotoTime)(uint32_t tick));
// The idle pass: redraws the items asked for in gStatusDirty, and clears
// the requests.
void StatusPoll();
