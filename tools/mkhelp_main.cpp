// mkhelp: builds the help file wf4pro.hlp from its readable source.
//
//   mkhelp SOURCE OUTPUT
//
// The source rules are described at the top of data/wf4pro.txt.  On any
// error nothing is written and the status is 1; the output appears only
// when it was written whole.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "screen/helpfile.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkhelp SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mkhelp: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string source((std::istreambuf_iterator<char>(in)), {});
    std::string out, error;
    if (!HelpBuild(source, &out, &error)) {
        std::fprintf(stderr, "mkhelp: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        o.write(out.data(), std::streamsize(out.size()));
        o.flush();
        if (!o) {
            std::fprintf(stderr, "mkhelp: cannot write %s\n", tmp.c_str());
            std::remove(tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "mkhelp: cannot write %s\n", argv[2]);
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
