// The song's side of the dialog fields: time text in the current format
// over the song's tempo and meter maps, measure steps, the Now, From and
// Thru markers and the key signature's pitch names.  Start-up hands the
// table to the dialogs (SetDialogFieldLink).
#pragma once

#include "screen/dialog.h"

extern const DialogFieldLink kSongFieldLink;
