// The host's shared transport (JACK's, through the timer driver's entries
// 9 and 10): the program follows it or leads it, as the Clock settings say.
//
// Following, a start, stop or locate that another program makes there
// starts, stops or moves this program's playback and Now.  Leading, this
// program's Play, Stop and every change of Now move the shared transport.
// Both run in the foreground's idle pass and act only on changes: a
// transport that stands still never overrides what the user does here.
// With a timer that has no shared transport the choice does nothing.
#pragma once

#include <cstdint>

// The values of gSettings.hostTransport (kHostOff, kHostFollow, kHostLead):
// the choice is the song's, kept in the work file with its clock source.
enum class HostTransport : uint8_t { Off = 0, Follow = 1, Lead = 2 };

void SetHostTransport(HostTransport mode);
HostTransport CurrentHostTransport();
// True while a shared transport is being followed: the idle pass must
// then run every few milliseconds, also while nothing plays.
bool HostTransportFollowing();
// Called by the idle pass.
void HostTransportIdle();

// The song's time (tempo map) of a tick in microseconds, and back.
uint64_t MicrosAtTick(uint32_t tick);
uint32_t TickAtMicros(uint64_t micros);
