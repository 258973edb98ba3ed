// PORTS.INI: the peer ports by name (see core/peers.h).
#include "core/peers.h"

#include <cstdio>
#include <cstring>

#include "core/inifile.h"
#include "shell/findfile.h"

namespace {

// Turns the port names in the settings file into a Peers table, changes one name in that file, and
// writes the table out as text lines. Both readers load the file into a table on their own stack
// and pass the outcome to Apply, which fills the result and lets the table go before they return.
const char kSection[] = "PORTS";

// The table just read into p, then dropped.
bool Apply(bool ok, Peers* p) {
    // Cleared before ok is looked at, so a failed read still leaves every name empty rather than
    // undefined.
    std::memset(p, 0, sizeof *p);
    for (int i = 0; ok && i < kPeerPorts; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "Out%d", i + 1);
        IniGetString(kSection, key, "", p->out[i], kPeerMax + 1);
        std::snprintf(key, sizeof key, "In%d", i + 1);
        IniGetString(kSection, key, "", p->in[i], kPeerMax + 1);
    }
    IniWrite(nullptr);
    return ok;
}

}  // namespace

bool ReadPeersText(const char* text, size_t size, Peers* p) {
    IniEntry table[kIniEntries];
    return Apply(IniReadText(text, size, table, kIniEntries), p);
}

bool LoadPeers(Peers* p) {
    char path[512];
    if (!FindProgramFile("PORTS.INI", path, sizeof path)) {
        std::memset(p, 0, sizeof *p);
        return true;
    }
    IniEntry table[kIniEntries];
    return Apply(IniRead(path, table, kIniEntries), p);
}

bool SavePeer(bool output, int index, const char* peer) {
    char found[512] = "", place[512];
    bool was = FindProgramFile("PORTS.INI", found, sizeof found);
    if (!PlaceForWriting(was ? found : nullptr, "PORTS.INI", place, sizeof place, true)) return false;
    IniEntry table[kIniEntries];
    char key[16];
    std::snprintf(key, sizeof key, "%s%d", output ? "Out" : "In", index + 1);
    // The lines kept are those of the file found, even when the new file
    // goes to the user's folder.
    if (!IniRead(was ? found : place, table, kIniEntries) || !IniSet(kSection, key, peer)) {
        // The entries live in this function's stack table, so the failure path drops them before
        // returning.
        IniWrite(nullptr);
        return false;
    }
    return IniWrite(place);
}

void PeersText(const Peers& p, char* out, size_t size) {
    size_t at = 0;
    out[0] = 0;
    for (int dir = 0; dir < 2; ++dir)
        for (int i = 0; i < kPeerPorts; ++i) {
            const char* peer = dir ? p.in[i] : p.out[i];
            if (!peer[0]) continue;
            int n = std::snprintf(out + at, size - at, "%s %d=%s\n", dir ? "in" : "out", i + 1, peer);
            // snprintf returns the length the whole line needed, so a cut line is detected and
            // removed by ending the text at its start. With size 20, a first "out 1=128:0" line
            // takes 12 characters; a second of that length would reach 24, so the text stays at 12
            // and no later line is tried.
            if (n < 0 || at + size_t(n) >= size) {
                out[at] = 0;
                return;
            }
            at += size_t(n);
        }
}
