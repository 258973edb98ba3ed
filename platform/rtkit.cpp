/*
 * Makes its requests over one sd-bus connection that lives for a single RtkitRaise. LimitRtTime
 * must first fit the process's RLIMIT_RTTIME to the daemon's maximum; then a priority is worked
 * out from another property and sent with Call. Whenever that chain stops short, the same
 * connection is used to ask for a nice level. The answer starts as Refused and changes only after
 * a call succeeds.
 */
#include "platform/rtkit.h"

#include <sys/resource.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
constexpr const char* kInterface = "org.freedesktop.RealtimeKit1";
constexpr uint64_t kCallTimeoutUs = 1000000;

// r is a negative errno, as sd-bus returns it, hence the sign change; an error sent over the bus
// is preferred when there is one.
std::string ErrorText(const sd_bus_error& e, int r) {
    if (sd_bus_error_is_set(&e)) return e.message ? e.message : e.name;
    return std::string(strerror(-r));
}

// rtkit demands that RLIMIT_RTTIME be set, and no higher than its limit,
// so that a real-time thread that never sleeps is stopped by the system.
bool LimitRtTime(sd_bus* bus, std::string* why) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    int64_t max = 0;
    int r = sd_bus_get_property_trivial(bus, kService, kPath, kInterface, "RTTimeUSecMax", &e, 'x', &max);
    if (r < 0) {
        *why = ErrorText(e, r);
        sd_bus_error_free(&e);
        return false;
    }
    struct rlimit now;
    if (getrlimit(RLIMIT_RTTIME, &now) != 0) return false;
    // A hard limit already at or below the maximum is kept, since an unprivileged process cannot
    // raise one: with a maximum of 200000, a hard limit of 100000 stays.
    if (now.rlim_max != RLIM_INFINITY && now.rlim_max <= static_cast<rlim_t>(max)) return true;
    struct rlimit limit = {static_cast<rlim_t>(max), static_cast<rlim_t>(max)};
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
        *why = strerror(errno);
        return false;
    }
    return true;
}

int IntProperty(sd_bus* bus, const char* name, int fallback) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    int32_t v = 0;
    int r = sd_bus_get_property_trivial(bus, kService, kPath, kInterface, name, &e, 'i', &v);
    sd_bus_error_free(&e);
    return r < 0 ? fallback : v;
}

bool Call(sd_bus* bus, const char* method, pid_t tid, const char* sig, int value, std::string* why) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The third signature letter picks the type of the last argument, because sd-bus reads its
    // variadic arguments by the signature.
    int r = sig[2] == 'u'
                ? sd_bus_call_method(bus, kService, kPath, kInterface, method, &e, &reply, sig,
                                     static_cast<uint64_t>(getpid()), static_cast<uint64_t>(tid),
                                     static_cast<uint32_t>(value))
                : sd_bus_call_method(bus, kService, kPath, kInterface, method, &e, &reply, sig,
                                     static_cast<uint64_t>(getpid()), static_cast<uint64_t>(tid),
                                     static_cast<int32_t>(value));
    if (r < 0 && why) *why = ErrorText(e, r);
    sd_bus_error_free(&e);
    sd_bus_message_unref(reply);
    return r >= 0;
}

}  // namespace

RtkitAnswer RtkitRaise(pid_t tid, int below) {
    RtkitAnswer a;
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) {
        a.reason = std::string("no system bus: ") + strerror(-r);
        return a;
    }
    sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
    if (LimitRtTime(bus, &a.reason)) {
        // A maximum of 20 with below 5 asks for 15. An unreadable property counts as 0, so a below
        // of 0 or more then sends no request.
        int want = IntProperty(bus, "MaxRealtimePriority", 0) - below;
        if (want > 0 && Call(bus, "MakeThreadRealtimeWithPID", tid, "ttu", want, &a.reason)) {
            a.outcome = RtkitOutcome::Realtime;
            a.priority = want;
        }
    }
    if (a.outcome != RtkitOutcome::Realtime) {
        int nice = IntProperty(bus, "MinNiceLevel", 0);
        // The null keeps the real-time refusal in reason, even if this call fails too.
        if (nice < 0 && Call(bus, "MakeThreadHighPriorityWithPID", tid, "tti", nice, nullptr)) {
            a.outcome = RtkitOutcome::HighNice;
            a.priority = nice;
        }
    }
    sd_bus_flush_close_unref(bus);
    return a;
}
