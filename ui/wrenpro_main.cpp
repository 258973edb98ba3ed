// wrenpro: the sequencer.  Start-up, then the command loop, which never
// returns; every way out runs the exit handlers.
#include "ui/procmd.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    StartUp(argc, argv);
    CommandLoop();
}
