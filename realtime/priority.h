// Priority for the kernel's threads when the system did not give it.
//
// The timer driver and the MIDI drivers ask for SCHED_FIFO themselves; a
// user without real-time rights is refused.  The kernel reports such
// threads (KernelTakeSlowThreads), and the foreground asks the desktop's
// rtkit for round-robin priority for them: the timer at rtkit's highest
// priority, input threads one below it.  Foreground only: each request
// talks to the system bus.
#pragma once

// Asks for priority for every thread the kernel reported since the last
// call.  Returns the note for the message line when the timer's thread was
// among them (it got real-time priority through rtkit, or none at all), or
// null: a timer whose own request was granted needs no note, and input
// threads are raised quietly.
const char* RaiseSlowThreads();

extern const char* const kRtkitNote;
