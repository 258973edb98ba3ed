// The link from the editing windows to the program's main screen.
//
// The tempo, meter and region windows move Now and the markers and change
// what the views, the status window and the position window show; those
// live above this layer, so start-up hands them over in this table.  A null
// table or entry does nothing (the tests, the converter), except that Now
// is still set.
#pragma once

#include <cstdint>

struct EditLink {
    void (*gotoTime)(uint32_t tick);  // Now = tick, the view and the status window follow
    void (*markersMoved)();           // From or Thru changed: the position window
    void (*songChanged)();            // the view, the status and the position window
};

// The table must outlive its use; null disconnects.
void SetEditLink(const EditLink* link);

// Each calls its entry when there is one.
void EditGoto(uint32_t tick);
void EditMarkersMoved();
void EditSongChanged();
