// The transport's state and its one place of change (see tstate.h).
#include "realtime/tstate.h"

#include "core/cmdline.h"
#include "core/report.h"

bool gPositionChanged = false;

namespace {

constexpr const char* kModule = "record";

TransportState gTransport = TransportState::Stopped;

// From Playing or Recording the one way on is Stopped, so changing between the two takes two steps
// through it.
bool Allowed(TransportState from, TransportState to) {
    using T = TransportState;
    switch (from) {
    case T::Stopped: return true;
    case T::PlayStandby: return to == T::Playing || to == T::Stopped;
    case T::RecordStandby: return to == T::Recording || to == T::Stopped;
    case T::Playing:
    case T::Recording: return to == T::Stopped;
    }
    // Reached only with a value outside the five states, which may go nowhere.
    return false;
}

}  // namespace

TransportState CurrentTransport() { return gTransport; }

bool SetTransport(TransportState to) {
    // Asking for the present state succeeds without a check, so stopping when already stopped is
    // no error.
    if (to == gTransport) return true;
    if (!Allowed(gTransport, to)) {
        InternalError("Transport step refused", kModule, __LINE__);
        return false;
    }
    gTransport = to;
    return true;
}

bool InterfacePresent() { return gStartup.interfacePresent; }
