// The JACK client that the JACK MIDI driver and the JACK timer share.
//
// One client per process, opened by whichever driver installs first and
// closed when both have been removed.  Its process callback only moves
// bytes: MIDI input from the input ports into the input ring, with each
// message's frame time, and messages from the output ring into the output
// port buffers at their frames.  It allocates nothing, takes no lock and
// makes no system call but one semaphore post a cycle for the service
// thread, which never blocks.
//
// Everything else runs in the client's service thread, which follows the
// callback a cycle behind: once the callback of the cycle starting at frame
// F has run, the thread walks the frames F .. F + period - 1 one by one.
// Before each frame it hands the input received at that frame to the
// kernel's input routine, and, while the JACK timer runs, it calls the
// timer routine with the number of timer periods that end within the frame
// (counted from the frames, so that the song clock is JACK's clock).  What
// the kernel sends meanwhile is stamped with that frame and written into
// the port buffers a fixed latency later (a number of JACK periods), so
// every message keeps its exact distance in frames from every other.
// While nothing is due (no input, no wake, the timer's routine wanting no
// call) the service thread sleeps and the callback stands its frame at
// each cycle's end, so an idle client wakes once a cycle, as any does.
//
// Both driver files link this code from one shared library (two copies
// would open two clients); the unit tests link it statically.
#pragma once

#include <cstdint>

#include "realtime/driverabi.h"

// What either driver says once the server has gone.
constexpr const char kJackGoneNote[] = "The JACK server has gone away: play and record are off";

extern "C" {

// Opens the client (or counts one more user).  False when no JACK server
// runs; nothing is printed and nothing stays behind then.
bool JackCoreOpen();
void JackCoreClose();

// MIDI ports, registered once per MIDI install ("out 1"..., "in 1"...).
bool JackCoreSetPorts(int outs, int ins, int latencyPeriods);
void JackCoreClearPorts();
// The input routine the service thread calls and the queue it reads from.
void JackCoreSetInput(InputRoutine input);
int JackCoreRead();
// One whole message (status and data, or F0 ... F7) for an output port,
// stamped with the frame the service thread stands at.
void JackCoreSend(int port, const uint8_t* bytes, int count);

// The timer, one of two kinds.  A period timer: the routine gets the
// periods (in microseconds) that end by each frame.  A deadline timer: the
// routine gets the clock at the start of a frame (nanoseconds counted from
// the frames) whenever it reaches the moment the routine last asked for,
// or at the next frame after a wake.
void JackCoreSetTimer(TimerRoutine routine, uint32_t periodUs);
void JackCoreSetDeadline(DeadlineRoutine routine, uint32_t periodUs);
void JackCoreStartTimer(bool on);
// The deadline clock now: the start of the frame being run (between
// bursts, of the next one).  Any thread.
int64_t JackCoreNowNs();
// Runs the deadline routine at the next frame, or, when the walk has gone
// past the frame of the latest reading of the clock, again from that frame
// (never before the routine's last run): a change the kernel made at the
// moment it read takes effect from there.
void JackCoreWake();

// The server went away (it quit or threw the client out).  The flag bytes
// given (each user's driver image header flags: the MIDI driver's and the
// timer's) get kInterfaceLost then; the MIDI driver's get kPeerNews when a
// peer port connected to one of its ports goes away.
enum JackCoreUser { kJackMidiUser = 0, kJackTimerUser = 1 };
void JackCoreSetGoneFlag(int user, uint8_t* flags);
bool JackCoreServerGone();
uint32_t JackCoreSampleRate();
uint32_t JackCorePeriodFrames();
// Measures for the benchmark and the tests: the process callback's longest
// run in nanoseconds (reset on read), and messages written later than
// their frame.
uint64_t JackCoreWorstCallbackNs(bool reset);
uint32_t JackCoreLateMessages();
// JACK's transport, for the timer's entries 9 and 10: the state the
// process callback last read (1 rolling or starting, 0 stopped, -1 no
// server) with its position in microseconds; and a locate followed by a
// start (roll 1), a stop (0) or nothing more (-1).  Foreground only.
int JackCoreTransportQuery(uint64_t* micros);
void JackCoreTransportMove(int roll, uint64_t micros);

// The driver's entries 2 and 4 (realtime/driverabi.h): the system's other
// MIDI ports with the driver's ports connected to each, and a connection
// made or dropped (and kept wanted, or no longer, for when the port comes
// back).  Foreground only.
int JackCorePeers(char* out, int size);
int JackCoreConnect(int output, int index, const char* name, int on);
// What the last peer port connected to one of ours that went away was
// ("MIDI port CLIENT:PORT has gone away"), or "": its length.  Any thread.
int JackCorePeerNote(char* out, int size);
// The client's name in the graph ("wrenpro", or the program's name).
const char* JackCoreClientName();
}
