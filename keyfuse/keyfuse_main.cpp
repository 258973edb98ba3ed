// keyfuse: adds the macros of one macro file to another.
//
//   keyfuse FILE1 FILE2    the macros of FILE1 are added to FILE2
//
// Exit status: 0 done, 1 usage shown, 2 a file could not be read (or no
// answer came), 3 FILE2 could not be written.  FILE2 is replaced only
// after both files were read completely, and safely: a failure leaves it
// as it was.
#include <cstdio>
#include <cstring>

#include "keyfuse/keyfuse.h"
#include "platform/safefile.h"

namespace {

const char kVersion[] = "keyfuse (WRENPRO) 4.0";

void Help() {
    std::printf(
        "Usage: keyfuse FILE1 FILE2\n"
        "Adds the keyboard macros of FILE1 to the macro file FILE2 (FILE2 holds the\n"
        "combination).  For a hotkey that both files define, asks which version to keep.\n"
        "\n"
        "  --help     show this help\n"
        "  --version  show the version\n"
        "\n"
        "Exit status: 0 done, 1 usage shown, 2 a file cannot be read, 3 FILE2 cannot be written.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        Help();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", kVersion);
        return 0;
    }
    SafeFileCatchSignals();
    int code = KeyfuseRun(argc - 1, argv + 1, stdin, stdout);
    std::fflush(stdout);
    return code;
}
