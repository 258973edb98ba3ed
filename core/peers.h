// The peer ports the program's MIDI ports are connected to, by name: the
// file PORTS.INI (found as ORBITA.INI is), section [PORTS], keys Out1..Out16
// and In1..In16, each "CLIENT:PORT" as the sound system names them (an ALSA
// sequencer client and port, or a JACK client and port).  Names, not
// numbers, since the numbers change from boot to boot.
//
// The MIDI drivers read the list as text, one "out N=CLIENT:PORT" or
// "in N=CLIENT:PORT" a line (WREN_CONNECT), and connect each named port at
// start-up and whenever it appears.  A file that cannot be read leaves no
// port connected; it never stops the program.
//
// Only the main flow uses this module.
#pragma once

#include <cstddef>

constexpr int kPeerPorts = 16;   // ports of each direction that may name a peer
constexpr int kPeerMax = 79;     // characters of one "CLIENT:PORT"

struct Peers {
    char out[kPeerPorts][kPeerMax + 1];   // peer of output N+1, "" = none
    char in[kPeerPorts][kPeerMax + 1];    // peer of input N+1, "" = none
};

// Fills p from the file's text (all empty on a format error: false).
bool ReadPeersText(const char* text, size_t size, Peers* p);
// Finds PORTS.INI and reads it; all empty when there is none (true) or it
// cannot be read (false).
bool LoadPeers(Peers* p);
// Sets the peer of one of the program's ports in PORTS.INI ("" = none),
// keeping the rest of the file; the file is written safely, where it was
// found when the user may replace it, else as PORTS.INI in the user's own
// folder (shell/findfile.h), where the next start finds it.  False (the file as it
// was) when it cannot be read or written.
bool SavePeer(bool output, int index, const char* peer);
// The drivers' text of p, at most size - 1 characters; a line that does not
// fit is left out whole.
void PeersText(const Peers& p, char* out, size_t size);
