// The clipboard: 256 streams, one per track, with times relative to the
// From time of the Cut or Copy that filled it.
#pragma once

#include <cstdint>

#include "core/song.h"

extern Stream gClipboard[kTracks];

// Empties the clipboard; a Cut that could be undone no longer can.
void ClearClipboard();
// Events in all 256 streams.
uint32_t ClipboardEventCount();
