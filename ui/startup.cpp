// Start-up and shutdown (see startup.h).
#include "ui/startup.h"

#include "core/exits.h"
#include "ui/procmd.h"

void Quit() {
    // Without the file commands there is no way to keep the song, so there
    // is nothing to ask yet.
    ViewClose();
    ExitProgram(0);
}
