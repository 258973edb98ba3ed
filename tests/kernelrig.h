// Test rig for the real-time kernel: the loop driver and the step timer
// linked in, a log file of their own, and installed routines that record
// every call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "realtime/driverabi.h"
#include "realtime/kernel.h"

struct PlayCall {
    uint16_t elapsed;
    bool playing;
};
struct RecordCall {
    uint8_t delta, port, status, data2, data1;
};

struct LogLine {
    uint64_t usec;
    int port;
    std::string bytes;   // "90 3C 64"
};

class KernelRig {
public:
    // Installs the kernel on the loop driver (outs x ins ports) and the step
    // timer (period in microseconds).
    // A FIFO path gives the loop driver its input thread; another timer
    // image replaces the step timer.
    explicit KernelRig(int outs = 2, int ins = 2, int period = 1000, const char* fifo = nullptr,
                       TimerDriverImage* timer = nullptr);
    ~KernelRig();
    bool installed() const { return installed_; }

    // Lines logged since the last call; F8 lines left out unless asked.
    std::vector<LogLine> Take(bool withClocks = false);
    // The same as "port:bytes" texts.
    std::vector<std::string> TakeText(bool withClocks = false);
    // Only one port's byte texts.
    std::vector<std::string> TakePort(int port, bool withClocks = false);

    void Advance(unsigned periods, unsigned perCall = 1);
    void Inject(int port, const std::vector<uint8_t>& bytes);

    // What the installed routines saw.
    std::vector<PlayCall> play;
    std::vector<RecordCall> record;
    uint16_t playAnswer = 1;
    std::function<void(uint16_t, bool)> onPlay;   // runs inside the play routine
    // When set, the play routine's answer comes from it.
    std::function<uint16_t(uint16_t, bool)> playRoutine;
    // Runs inside the record routine after the call is kept.
    std::function<void(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t)> onRecord;
    std::function<uint32_t(int32_t)> locate;

    static KernelRig* current;

private:
    std::string logPath_;
    long logAt_ = 0;
    bool installed_ = false;
};

// Bytes text of a message.
std::string Hex(const std::vector<int>& bytes);

// The times the thread named `name` of this process went to sleep of
// itself (each sleep ends in a wake-up), or -1 when there is none.
long VoluntarySwitches(const char* name);
