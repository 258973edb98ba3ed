// The program's start and end: the start-up order, the title screen, the
// closing screen and the detection of the MIDI interface.
#pragma once

// Brings every subsystem up in order and loads the first song; returns
// only to run the command loop.  Ends the program on a start-up failure.
void StartUp(int argc, char** argv);

// The start-up of a run without the screen (the headless player): the
// configuration, the driver files, the heap, the kernel and the song
// structures, in the order StartUp brings them up.  Ends the program when
// the drivers or the heap cannot start; false when no MIDI interface
// answers.
bool StartHeadless(const char* argv0);
// Local Off on every channel when the configuration asks for it.
void SendLocalOff();
// The port count and the song's real-time settings to the kernel, as after
// start-up (nothing without an interface).
void SendSongSettings();

// Up to five attempts to reach the MIDI interface; sets and returns the
// interface-present flag.
bool DetectInterface();
// The idle pass's check for a MIDI interface that went away (a sound
// server that quit): stops what runs, says the driver's note on the message
// line and goes on without play and record.  True when it acted.
bool CheckInterfaceLost();
// After a shell or a load: find the interface again and resend the
// song's real-time settings; reports a lost interface.
void ReconnectInterface();
