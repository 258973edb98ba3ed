// The MIDI Ports window of the Settings menu: the system's MIDI ports the
// MIDI driver sees, which of the program's ports each is connected to, and
// keys that connect or disconnect one of the program's ports; every change
// is kept in PORTS.INI for the next start.
#pragma once

void CmdMidiPorts();
