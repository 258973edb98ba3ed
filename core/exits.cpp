#include "core/exits.h"

#include <cstdlib>

namespace {

void (*gHandlers[kMaxExitHandlers])();
int gCount = 0;
bool gHooked = false;

}  // namespace

bool AtExit(void (*handler)()) {
    if (!gHooked) {
        std::atexit(RunExitHandlers);
        gHooked = true;
    }
    if (gCount >= kMaxExitHandlers) return false;
    gHandlers[gCount++] = handler;
    return true;
}

void RunExitHandlers() {
    // Each handler is taken off the table before it runs, so a handler that
    // ends the program again (a fatal error inside a handler) cannot loop.
    while (gCount > 0) {
        void (*h)() = gHandlers[--gCount];
        if (h) h();
    }
}

void ExitProgram(int status) {
    RunExitHandlers();
    std::exit(status);
}
