// The status window: the three-row panel below the view with the tempo and
// meter at Now, the key signature, the transport state, the solo, punch and
// auto-shuttle marks, the file name with the changed mark, the three event
// counts, and the Play, Record and Rewind buttons.
//
// Whatever changes something shown here asks for a redraw of those items
// by their bits, either directly (StatusRedraw) or through the song's
// request bits (gStatusDirty), which the idle pass hands on (StatusPoll).
// Every item is drawn at a fixed place and width, so that one item's
// redraw never disturbs another: counts too large for their field are held
// at the largest value it shows.
#pragma once

#include <cstdint>

// Items, by the bit that redraws them.
constexpr unsigned kStatCounts = 0x01;     // Main, Scrap and Free
constexpr unsigned kStatKey = 0x02;        // key signature
constexpr unsigned kStatMeter = 0x04;      // meter at Now
constexpr unsigned kStatTempo = 0x08;      // tempo at Now and the tempo ratio
constexpr unsigned kStatTransport = 0x10;  // P while playing, R while recording
constexpr unsigned kStatName = 0x20;       // changed mark and file name
constexpr unsigned kStatPunch = 0x40;      // punch-in marks
constexpr unsigned kStatShuttle = 0x80;    // auto-shuttle marks
constexpr unsigned kStatSolo = 0x200;      // SOLO
constexpr unsigned kStatAll = 0xFFFF;

// The largest count the five-digit fields show.
constexpr uint32_t kStatCountMax = 99999;

// Makes the three buttons on the status window (gStatusWin) and draws every
// item.  Without the window, or when a button cannot be made, the program
// cannot go on (fatal error).
void StatusCreate();
// Removes the buttons (shutdown, tests).
void StatusDelete();
// Redraws every item whose bit is in the mask, then shows the window.
void StatusRedraw(unsigned mask);
// A key no menu accelerator took, or a mouse event (-1) the position window
// did not take: the buttons and the W, P and R commands.  True when handled.
bool StatusKey(int key);
// The idle pass: redraws what the song's request bits ask for, and clears
// them.
void StatusPoll();
