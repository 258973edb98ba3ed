// striper: stripes SMPTE time code and reads it back through the C1's
// time-code driver (C1CAPI.DRV; the stand-in writes and reads linear time
// code in WAV files).
//
//   striper            the utility, in the terminal
//   striper --help     what it does
//   striper --version
//
// The driver is looked for before the screen opens: without it the program
// says so and ends with status 255 (-1).  Every way out runs the driver's
// shutdown calls, so that a stripe in progress is completed on disk.
#include <cstdio>
#include <cstring>

#include "core/exits.h"
#include "core/heapmem.h"
#include "platform/terminal.h"
#include "screen/screen.h"
#include "shell/findfile.h"
#include "striper/capi.h"
#include "striper/stripui.h"

namespace {

const char kVersion[] = "striper (WRENPRO) 4.0";

int Usage(FILE* out, int status) {
    std::fprintf(out,
                 "usage: striper [--help | --version]\n"
                 "Stripes SMPTE time code and reads it back through the C1's time-code driver,\n"
                 "C1CAPI.DRV. Keys: F format, O offset, S striper on/off, R reader on/off, Q quit.\n"
                 "The stand-in driver writes linear time code into a WAV file and reads it back:\n"
                 "  WREN_C1_OUT      the file to stripe into (default STRIPE.WAV)\n"
                 "  WREN_C1_IN       the file to read (default: the striper's file)\n"
                 "  WREN_C1_RATE     sample rate of the stripe (default 48000)\n"
                 "  WREN_C1_SECONDS  stripe length in seconds (default: until turned off)\n"
                 "  WREN_C1_PACE     0: stripe and read as fast as the reports are taken,\n"
                 "                   not in time (default 1: in time)\n"
                 "  --help     show this text\n"
                 "  --version  show the version\n");
    return status;
}

bool gShutDown = false;

void Shutdown() {
    if (gShutDown) return;
    gShutDown = true;
    CapiShutdown();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Usage(stdout, 0);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", kVersion);
        return 0;
    }
    if (argc != 1) return Usage(stderr, 2);
    SetProgramPath(argv[0]);
    std::printf("C1 Striper/Reader Utility -- Dec 04 1989\n");
    std::fflush(stdout);
    if (!CapiLoad() || !CapiPresent()) {
        std::printf(" ERROR:  CAPI not installed \n");
        return -1;
    }
    CapiSetup();
    AtExit(Shutdown);
    StriperInstallHandlers();
    if (!initHeap(64, 0xFFFFFFFFu, 0) || !ScreenInit()) {
        std::fprintf(stderr, "striper: cannot open the screen (is this a terminal?)\n");
        ExitProgram(-1);
    }
    if (!StriperOpenWindows()) {
        ScreenShutdown();
        std::fprintf(stderr, "Out of window memory\n");
        ExitProgram(-1);
    }
    StriperRun();
    Shutdown();
    StriperCloseWindows();
    ScreenShutdown();
    ExitProgram(0);
}
