// Real-time priority from the desktop's RealtimeKit (rtkit) daemon.
//
// A user on a stock desktop has no RLIMIT_RTPRIO, so a thread's own
// request for SCHED_FIFO is refused; the desktop instead grants
// round-robin priority through rtkit on the system bus (as it does for
// PipeWire and JACK clients).  rtkit serves only processes that have set
// RLIMIT_RTTIME within its limit, and only up to its own highest priority:
// RtkitRaise sets the limit and asks for a priority relative to that.
// When rtkit refuses real-time priority, RtkitRaise asks it for a high
// nice level instead, which is still better than nothing under load.
//
// Each call opens its own short connection to the system bus and blocks
// for at most a second; call it from the foreground, never from a thread
// that keeps time.
#pragma once

#include <sys/types.h>

#include <string>

enum class RtkitOutcome {
    Realtime,   // SCHED_RR at the priority asked
    HighNice,   // real-time refused; a high nice level granted
    Refused,    // nothing granted: no bus, no rtkit, or not allowed
};

struct RtkitAnswer {
    RtkitOutcome outcome = RtkitOutcome::Refused;
    int priority = 0;        // the real-time priority or nice level granted
    std::string reason;      // why real-time priority was refused, in rtkit's or the bus's words
};

// Asks for real-time priority for the thread `tid` of this process:
// rtkit's highest priority less `below`.
RtkitAnswer RtkitRaise(pid_t tid, int below);
