/*
 * Installs the kernel in the test process on the loop MIDI driver and, unless the test passes
 * another timer, on the step timer. The constructor puts the drivers' settings into the
 * environment before it installs, and the kernel's play, record and locate calls come back through
 * free functions that find the rig by a static pointer, so one rig can be live at a time. The test
 * moves time with Advance, feeds input with Inject and reads what was sent from a log file with
 * the Take methods.
 */
#include "kernelrig.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "drivers/loopdrv.h"
#include "drivers/stepdrv.h"
#include "realtime/drvload.h"

KernelRig* KernelRig::current = nullptr;

namespace {

// The call is logged, then the onPlay hook runs, and the answer is formed last, so a hook can set
// playAnswer for the very call it is handling. A playRoutine, when set, takes precedence over
// playAnswer.
uint16_t RigPlay(uint16_t elapsed, bool playing) {
    KernelRig* r = KernelRig::current;
    r->play.push_back({elapsed, playing});
    if (r->onPlay) r->onPlay(elapsed, playing);
    return r->playRoutine ? r->playRoutine(elapsed, playing) : r->playAnswer;
}

void RigRecord(uint8_t delta, uint8_t port, uint8_t status, uint8_t data2, uint8_t data1) {
    KernelRig* r = KernelRig::current;
    r->record.push_back({delta, port, status, data2, data1});
    if (r->onRecord) r->onRecord(delta, port, status, data2, data1);
}

uint32_t RigLocate(int32_t frames) {
    KernelRig* r = KernelRig::current;
    return r->locate ? r->locate(frames) : 0;
}

}  // namespace

std::string Hex(const std::vector<int>& bytes) {
    std::string s;
    char b[4];
    for (int v : bytes) {
        snprintf(b, sizeof b, "%02X", v);
        if (!s.empty()) s += ' ';
        s += b;
    }
    return s;
}

KernelRig::KernelRig(int outs, int ins, int period, const char* fifo, TimerDriverImage* timer) {
    // Must be set before InstallKernel, since RigPlay and its neighbours use the pointer without a
    // check.
    current = this;
    char tmpl[] = "/tmp/wren-loop-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    logPath_ = tmpl;
    setenv("WREN_LOOP_LOG", logPath_.c_str(), 1);
    setenv("WREN_LOOP_OUTPUTS", std::to_string(outs).c_str(), 1);
    setenv("WREN_LOOP_INPUTS", std::to_string(ins).c_str(), 1);
    setenv("WREN_STEP_PERIOD", std::to_string(period).c_str(), 1);
    setenv("WREN_TIMER_PERIOD", std::to_string(period).c_str(), 1);
    if (fifo)
        setenv("WREN_LOOP_FIFO", fifo, 1);
    else
        unsetenv("WREN_LOOP_FIFO");
    UseDriverImages(LoopDriverImage(), timer ? timer : StepTimerImage());
    installed_ = InstallKernel(RigPlay, RigRecord, RigLocate) && KernelReady();
}

KernelRig::~KernelRig() {
    // The kernel goes first and the static pointer last: a callback that arrives before the
    // removal is complete still needs the rig.
    RemoveKernel();
    UnloadDrivers();
    LoopDriverSetSendHook(nullptr);
    unlink(logPath_.c_str());
    unsetenv("WREN_LOOP_FIFO");
    current = nullptr;
}

// Returns the lines logged since the previous call. A log line is time, port and hex bytes, so
// "1200 1 90 3C 64" gives usec 1200, port 1 and bytes "90 3C 64".
std::vector<LogLine> KernelRig::Take(bool withClocks) {
    LoopDriverFlush();
    std::ifstream in(logPath_);
    in.seekg(logAt_);
    std::vector<LogLine> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        LogLine l;
        ls >> l.usec >> l.port;
        std::getline(ls, l.bytes);
        if (!l.bytes.empty() && l.bytes[0] == ' ') l.bytes.erase(0, 1);
        if (withClocks || l.bytes != "F8") out.push_back(l);
    }
    // Reading to the end leaves the fail bit set, and tellg would then answer -1 instead of the
    // position the next call starts from.
    in.clear();
    in.seekg(0, std::ios::end);
    logAt_ = static_cast<long>(in.tellg());
    return out;
}

std::vector<std::string> KernelRig::TakeText(bool withClocks) {
    std::vector<std::string> out;
    for (const LogLine& l : Take(withClocks)) out.push_back(std::to_string(l.port) + ":" + l.bytes);
    return out;
}

// Lines of the other ports are consumed too, so a second call for another port finds just what was
// logged in between.
std::vector<std::string> KernelRig::TakePort(int port, bool withClocks) {
    std::vector<std::string> out;
    for (const LogLine& l : Take(withClocks))
        if (l.port == port) out.push_back(l.bytes);
    return out;
}

// Splits the time into steps of at most perCall periods: Advance(10, 4) steps 4, 4 and 2. perCall
// must be above zero for the loop to end.
void KernelRig::Advance(unsigned periods, unsigned perCall) {
    while (periods > 0) {
        unsigned n = periods < perCall ? periods : perCall;
        StepTimerAdvance(n);
        periods -= n;
    }
}

void KernelRig::Inject(int port, const std::vector<uint8_t>& bytes) {
    LoopDriverInject(port, bytes.data(), static_cast<int>(bytes.size()));
}

long VoluntarySwitches(const char* name) {
    namespace fs = std::filesystem;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::ifstream(task.path() / "comm") >> comm;
        if (comm != name) continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        // 24 is the length of the label with its colon. Matching at position 0 keeps the
        // "nonvoluntary_ctxt_switches:" line out. The result is -1 when no thread has the name.
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return -1;
}
