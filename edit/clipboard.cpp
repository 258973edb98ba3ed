/*
 * Emptying the clipboard frees its streams first, then ends the Cut's undo.
 */
#include "edit/clipboard.h"

#include "core/undo.h"

Stream gClipboard[kTracks];

void ClearClipboard() {
    for (Stream& s : gClipboard) FreeStream(s);
    EndCutUndo();
}

uint32_t ClipboardEventCount() {
    uint32_t n = 0;
    for (const Stream& s : gClipboard) n += s.count;
    return n;
}
