// WREN_CONNECT read into a list (see drivers/peerlist.h).
#include "drivers/peerlist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Goes line by line and keeps the accepted ones in text order, duplicates included; a bad line is
// skipped without ending the parse.
std::vector<WantedPeer> ParseWantedPeers(const std::string& text, int outs, int ins) {
    std::vector<WantedPeer> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        char dir[4] = {};
        int n = 0, used = 0;
        // The count leaves out %n, which is stored only after the '=' matches, so used == 0 means
        // there was none; "out 2=a:b" gives n 2, used 6 and index 1.
        if (std::sscanf(line.c_str(), "%3[a-z] %d=%n", dir, &n, &used) < 2 || used == 0) continue;
        bool output = std::strcmp(dir, "out") == 0;
        if (!output && std::strcmp(dir, "in") != 0) continue;
        if (n < 1 || n > (output ? outs : ins)) continue;
        std::string peer = line.substr(size_t(used));
        if (peer.find(':') == std::string::npos) continue;
        out.push_back({output, n - 1, peer});
    }
    return out;
}

std::vector<WantedPeer> ReadWantedPeers(int outs, int ins) {
    // Null when unset, and a std::string must not be built from null; empty text gives an empty
    // list.
    const char* text = std::getenv("WREN_CONNECT");
    return ParseWantedPeers(text ? text : "", outs, ins);
}
