// The link from the editing windows to the main screen (see editlink.h).
#include "edit/editlink.h"

#include "core/song.h"

namespace {
const EditLink* gLink = nullptr;
}

void SetEditLink(const EditLink* link) { gLink = link; }

void EditGoto(uint32_t tick) {
    if (gLink && gLink->gotoTime)
        gLink->gotoTime(tick);
    else
        SetSongNow(tick);
}

void EditMarkersMoved() {
    if (gLink && gLink->markersMoved) gLink->markersMoved();
}

void EditSongChanged() {
    if (gLink && gLink->songChanged) gLink->songChanged();
}
