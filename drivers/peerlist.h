// The peer ports a MIDI driver connects its own ports to, by name, from the
// text of WREN_CONNECT: one "out N=PEER" or "in N=PEER" a line, N counted
// from 1, PEER the sound system's name of the port ("CLIENT:PORT" for both
// the ALSA sequencer and JACK).  Lines that name no port of the driver are
// left out; the list is read once, at install.
#pragma once

#include <string>
#include <vector>

struct WantedPeer {
    bool output;        // for one of the driver's outputs (else an input)
    int index;          // 0-based
    std::string peer;   // "CLIENT:PORT"
};

// The peers WREN_CONNECT names for a driver of outs outputs and ins inputs.
std::vector<WantedPeer> ReadWantedPeers(int outs, int ins);
// The same for the text given.
std::vector<WantedPeer> ParseWantedPeers(const std::string& text, int outs, int ins);
