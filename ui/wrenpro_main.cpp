// wrenpro: the sequencer.  Start-up, then the command loop, which never
// returns; every way out runs the exit handlers.  "--help", "--version" and "--paths",
// each alone on the command line, print their text and end at once, before
// anything else starts (any other argument beginning with "-" is a group of
// option letters).
#include <cstdio>
#include <cstring>

#include "shell/findfile.h"
#include "ui/paths.h"
#include "ui/player.h"
#include "ui/procmd.h"
#include "ui/startup.h"

namespace {

const char kVersion[] = "wrenpro (WRENPRO) 4.0";

// The whole text is one printf format string without arguments, so a percent sign added to it has
// to be written twice.
void Help() {
    std::printf(
        "Usage: wrenpro [options] [file]\n"
        "       wrenpro --play SONG [--port N] [--from M:B:T]\n"
        "A MIDI sequencer for the terminal.  Loads the work file (.wrk) or Standard MIDI\n"
        "File (.mid) named, else $DEFAULT.WRK from the current folder, else an empty song.\n"
        "Option letters may be grouped (-mc is -m -c) and written with \"/\"; case does not\n"
        "matter; the first other argument names the file.\n"
        "\n"
        "  -43, -50   43 or 50 screen lines\n"
        "  -B         the space bar selects in the views instead of Play/Stop\n"
        "  -C         no Ctrl-Break and Ctrl-C handlers (Ctrl-C ends the program)\n"
        "  -Dn        pause after every n bytes of system exclusive (default 128)\n"
        "  -E         send no MIDI clock, start, continue or stop\n"
        "  -Hn        leave n paragraphs of memory outside the heap\n"
        "  -K         accepted and ignored\n"
        "  -M         do not use the mouse\n"
        "  -O         ending notes go out as Note Off, velocity 64\n"
        "  -Qn        timebase n ticks per quarter note, 48..480\n"
        "  -Rn        send the status byte again after at most n-1 messages without it\n"
        "  -S         run the configuration setup first\n"
        "  -X         do not read the dump-request file WRENFOLD.SXT\n"
        "  --paths    show where the settings, macro, help and driver files are found\n"
        "             and where the files the program writes go\n"
        "  --play     play the song through the configured drivers without the screen\n"
        "             (no terminal needed) and end at its end; Ctrl-C stops it with every\n"
        "             note off.  --port N sends every track to output port N, --from\n"
        "             starts at a time (default 1:1:0).  Example: wrenpro --play song.mid\n"
        "  --help     show this help\n"
        "  --version  show the version\n"
        "\n"
        "Exit status: 0 after Quit (--play: at the song's end), 1 for an unknown option or a\n"
        "failed start-up, 128 + the signal when --play is stopped by one.\n");
}

}  // namespace

// The three information options need argc == 2; with a further argument they fall through to
// StartUp like any other argument. These comparisons are exact, so "--HELP" is not taken here,
// although case does not matter for the option letters.
int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        Help();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", kVersion);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--paths") == 0) {
        // This path ends without StartUp, so the program path is set from argv[0] here, before
        // PrintPaths runs.
        SetProgramPath(argv[0]);
        PrintPaths(stdout);
        return 0;
    }
    // "--play" must be the first argument but others may follow it, hence >= 2 and not == 2. There
    // is no return after the call: PlayerMain has to end the program itself, or control would run
    // on into StartUp and open the sequencer.
    if (argc >= 2 && std::strcmp(argv[1], "--play") == 0) PlayerMain(argc, argv);
    // StartUp gets the full command line and has to come back before the command loop begins.
    // Nothing follows CommandLoop, so clean-up belongs in the exit handlers and not after this
    // call.
    StartUp(argc, argv);
    CommandLoop();
}
