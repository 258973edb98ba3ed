// The shared JACK client: the process callback, the two rings between it
// and the service thread, and the service thread that drives the kernel by
// the frames (see jackcore.h for the rules).
//
// The service thread sleeps on a semaphore that the callback posts at the
// end of a cycle.  While it has nothing to do (no input, no kick, the
// timer off or its routine wanting no call) it goes idle: the callback
// then stops posting and stands the walk's frame at each cycle's end
// itself, so the clock keeps running without a wake-up, until input or a
// kick makes it post again.
//
// What must stay true: the process callback touches only the rings, the
// port buffers and atomics (no lock, no allocation, no system call but
// the semaphore's post, which never blocks: the clock it reads for its own
// duration is the vDSO's); only the callback writes the walk's frame while
// the service thread is idle, and only the service thread while not; each ring has one
// producer at a time (the output ring's producer is whoever owns the
// kernel's send, the input ring's the callback) and one consumer; every
// frame label is a 64-bit extension of JACK's 32-bit frame time.
#include "drivers/jackcore.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/peerlist.h"

namespace {

// A single-producer single-consumer ring of records: an 8-byte frame
// label, a port byte, a 16-bit length and the message bytes.
class Ring {
public:
    static constexpr uint32_t kSize = 1u << 16;
    static constexpr uint32_t kHead = 11;

    bool Push(uint64_t label, uint8_t port, const uint8_t* data, uint16_t n) {
        uint32_t h = head_.load(std::memory_order_relaxed);
        uint32_t t = tail_.load(std::memory_order_acquire);
        if (kSize - (h - t) < kHead + n) return false;
        Put(h, &label, 8);
        Put(h + 8, &port, 1);
        Put(h + 9, &n, 2);
        Put(h + kHead, data, n);
        head_.store(h + kHead + n, std::memory_order_release);
        return true;
    }
    bool Peek(uint64_t& label, uint8_t& port, uint16_t& n) const {
        uint32_t t = tail_.load(std::memory_order_relaxed);
        if (t == head_.load(std::memory_order_acquire)) return false;
        Get(t, &label, 8);
        Get(t + 8, &port, 1);
        Get(t + 9, &n, 2);
        return true;
    }
    // Takes the record Peek saw; its bytes go to data (room for n).
    void Pop(uint8_t* data, uint16_t n) {
        uint32_t t = tail_.load(std::memory_order_relaxed);
        Get(t + kHead, data, n);
        tail_.store(t + kHead + n, std::memory_order_release);
    }
    void Clear() { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }

private:
    void Put(uint32_t at, const void* p, uint32_t n) {
        const uint8_t* s = static_cast<const uint8_t*>(p);
        for (uint32_t i = 0; i < n; i++) buf_[(at + i) % kSize] = s[i];
    }
    void Get(uint32_t at, void* p, uint32_t n) const {
        uint8_t* d = static_cast<uint8_t*>(p);
        for (uint32_t i = 0; i < n; i++) d[i] = buf_[(at + i) % kSize];
    }
    uint8_t buf_[kSize];
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};
};

constexpr int kMaxPorts = 16;
constexpr uint16_t kMaxMessage = 1024;   // a longer input message is cut

std::mutex gOpenMutex;   // open, close and port changes (foreground only)
int gUsers = 0;
jack_client_t* gClient = nullptr;
jack_port_t* gOut[kMaxPorts];
jack_port_t* gIn[kMaxPorts];
int gRegisteredOut = 0, gRegisteredIn = 0;
std::atomic<int> gOutCount{0}, gInCount{0};
std::atomic<uint32_t> gLatencyFrames{0};
uint32_t gRate = 48000, gPeriod = 256;

Ring gOutRing, gInRing;
std::atomic<uint32_t> gLate{0};
std::atomic<bool> gInputLost{false};
std::atomic<uint64_t> gWorstNs{0};
// JACK's transport as the callback last read it (jack_transport_query is
// safe there): rolling or not, and the frame it stands at.
std::atomic<bool> gTransportRolling{false};
std::atomic<uint32_t> gTransportFrame{0};

// The callback's cycle, as the service thread sees it: the end of the last
// cycle (label of its first frame plus its length).
uint32_t gLastFrame32 = 0;   // callback only
uint64_t gLastFrame64 = 0;   // callback only
bool gSeenCycle = false;     // callback only
std::atomic<uint64_t> gCycleEnd{0};
std::atomic<bool> gCycleSeen{false};
std::atomic<bool> gGone{false};

// The service thread.
std::thread gService;
std::atomic<bool> gQuit{false};
std::atomic<uint64_t> gNowFrame{0};   // the frame the service thread stands at
std::atomic<bool> gWalking{false};     // it has seen its first cycle
// The label of what is sent before the service thread has a frame to stand
// at (the kernel's start): out at the start of the next cycle.  A real
// label is never 0, as it is a latency of at least a period on.
constexpr uint64_t kAsap = 0;
std::atomic<InputRoutine> gInput{nullptr};
std::atomic<TimerRoutine> gTimer{nullptr};
std::atomic<DeadlineRoutine> gDeadline{nullptr};
std::atomic<uint32_t> gKick{0};        // changed by every wake
sem_t gCycleDone;                      // posted by the callback for the service thread
// The service thread is idle (set by it, cleared by the callback); the
// kick it last saw before it went idle.
std::atomic<bool> gIdle{false};
std::atomic<uint32_t> gIdleKick{0};
// The frame of the latest reading of the clock (or of the timer's start):
// the kernel's clock stands there, having run what was due by then, so a
// change it makes counts from there, which the walk may have passed by the
// time the wake comes.  Sequentially consistent, with gNowFrame: see
// JackCoreNowNs.
std::atomic<uint64_t> gReadFrame{0};
std::atomic<uint64_t> gClockBase{0};   // the frame at which the clock reads 0
std::atomic<uint32_t> gPeriodUs{8};
std::atomic<bool> gTimerOn{false};
std::atomic<bool> gTimerRestart{false};
int gQueue[kMaxMessage + 1];
int gQueueLen = 0, gQueueAt = 0;

uint64_t MonoNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Returns whether any input came.
bool ReadInput(jack_nframes_t n, uint64_t first) {
    bool any = false;
    int ins = gInCount.load(std::memory_order_acquire);
    for (int i = 0; i < ins; i++) {
        void* buf = jack_port_get_buffer(gIn[i], n);
        uint32_t count = jack_midi_get_event_count(buf);
        for (uint32_t k = 0; k < count; k++) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buf, k) != 0) continue;
            uint16_t len = static_cast<uint16_t>(ev.size > kMaxMessage ? kMaxMessage : ev.size);
            any = true;
            if (!gInRing.Push(first + ev.time, static_cast<uint8_t>(i), ev.buffer, len))
                gInputLost.store(true, std::memory_order_relaxed);
        }
    }
    return any;
}

// The end of a cycle for the service thread: a post, or while it is idle
// and nothing came for it, the walk's frame stood at the cycle's end (where
// the walk would stand between bursts).
void HandOver(bool input, uint64_t end) {
    if (!gIdle.load(std::memory_order_acquire)) {
        sem_post(&gCycleDone);
        return;
    }
    if (input || gKick.load(std::memory_order_acquire) != gIdleKick.load(std::memory_order_acquire)) {
        gIdle.store(false, std::memory_order_release);
        sem_post(&gCycleDone);
        return;
    }
    gNowFrame.store(end);
}

void WriteOutput(jack_nframes_t n, uint64_t first) {
    int outs = gOutCount.load(std::memory_order_acquire);
    void* bufs[kMaxPorts];
    jack_nframes_t last[kMaxPorts];
    for (int i = 0; i < outs; i++) {
        bufs[i] = jack_port_get_buffer(gOut[i], n);
        jack_midi_clear_buffer(bufs[i]);
        last[i] = 0;
    }
    uint64_t label;
    uint8_t port;
    uint16_t len;
    uint8_t data[kMaxMessage];
    while (gOutRing.Peek(label, port, len)) {
        if (label >= first + n) break;
        gOutRing.Pop(data, len);
        if (port >= outs) continue;
        jack_nframes_t at = 0;
        if (label >= first)
            at = static_cast<jack_nframes_t>(label - first);
        else if (label != kAsap)
            gLate.fetch_add(1, std::memory_order_relaxed);
        if (at < last[port]) at = last[port];   // events stay in time order
        last[port] = at;
        if (jack_midi_event_write(bufs[port], at, data, len) != 0)
            gLate.fetch_add(1, std::memory_order_relaxed);
    }
}

int Process(jack_nframes_t n, void*) {
    uint64_t t0 = MonoNs();
    jack_nframes_t f32 = jack_last_frame_time(gClient);
    if (!gSeenCycle) {
        gSeenCycle = true;
        gLastFrame64 = f32;
    } else {
        gLastFrame64 += static_cast<uint32_t>(f32 - gLastFrame32);
    }
    gLastFrame32 = f32;
    bool input = ReadInput(n, gLastFrame64);
    WriteOutput(n, gLastFrame64);
    jack_position_t pos;
    jack_transport_state_t state = jack_transport_query(gClient, &pos);
    gTransportFrame.store(pos.frame, std::memory_order_relaxed);
    gTransportRolling.store(state == JackTransportRolling || state == JackTransportStarting,
                            std::memory_order_release);
    gCycleEnd.store(gLastFrame64 + n, std::memory_order_release);
    gCycleSeen.store(true, std::memory_order_release);
    HandOver(input, gLastFrame64 + n);
    uint64_t took = MonoNs() - t0;
    uint64_t worst = gWorstNs.load(std::memory_order_relaxed);
    while (took > worst && !gWorstNs.compare_exchange_weak(worst, took, std::memory_order_relaxed)) {
    }
    return 0;
}

std::atomic<uint8_t*> gGoneFlags[2] = {nullptr, nullptr};   // by JackCoreUser

void Shutdown(jack_status_t, const char*, void*) {
    gGone.store(true, std::memory_order_release);
    sem_post(&gCycleDone);
    for (std::atomic<uint8_t*>& f : gGoneFlags)
        if (uint8_t* flags = f.load(std::memory_order_acquire)) __atomic_or_fetch(flags, kInterfaceLost, __ATOMIC_RELEASE);
}

void Quiet(const char*) {}

// Connections by name: the peers WREN_CONNECT names are connected when the
// ports are set up and again whenever a port is registered anywhere (a
// synthesizer started again).  JACK's notification thread may not call the
// server, so a thread of its own connects.
std::mutex gConnectMutex;
std::condition_variable gConnectWake;
std::vector<WantedPeer> gWantedPeers;   // these three under gConnectMutex
bool gConnectDue = false, gConnectQuit = false;
std::thread gConnector;

void ConnectDue() {
    {
        std::lock_guard<std::mutex> g(gConnectMutex);
        gConnectDue = true;
    }
    gConnectWake.notify_one();
}

// The peer ports connected to ours (by name or by hand), by id, with the
// names they had then: a port that has gone can no longer be asked its
// name.  A peer that goes away sets kPeerNews in the MIDI driver's flags
// with a note saying which.  The notification thread keeps the list; it
// asks only the client's own copy of the graph, never the server.
struct PeerPort {
    jack_port_id_t id;
    std::string name;
};
std::mutex gPeerMutex;
std::vector<PeerPort> gPeerPorts;   // these two under gPeerMutex
std::string gPeerNote;

void PortConnected(jack_port_id_t a, jack_port_id_t b, int connected, void*) {
    if (!connected) return;   // a client that ends drops its connections before its ports
    jack_port_t* pa = jack_port_by_id(gClient, a);
    jack_port_t* pb = jack_port_by_id(gClient, b);
    if (!pa || !pb) return;
    bool mineA = jack_port_is_mine(gClient, pa), mineB = jack_port_is_mine(gClient, pb);
    if (mineA == mineB) return;
    jack_port_id_t peer = mineA ? b : a;
    const char* name = jack_port_name(mineA ? pb : pa);
    if (!name) return;
    std::lock_guard<std::mutex> g(gPeerMutex);
    for (const PeerPort& p : gPeerPorts)
        if (p.id == peer) return;
    gPeerPorts.push_back({peer, name});
}

void PeerGone(jack_port_id_t id) {
    {
        std::lock_guard<std::mutex> g(gPeerMutex);
        size_t i = 0;
        while (i < gPeerPorts.size() && gPeerPorts[i].id != id) i++;
        if (i == gPeerPorts.size()) return;
        gPeerNote = "MIDI port " + gPeerPorts[i].name + " has gone away";
        gPeerPorts.erase(gPeerPorts.begin() + long(i));
    }
    if (uint8_t* flags = gGoneFlags[kJackMidiUser].load(std::memory_order_acquire))
        __atomic_or_fetch(flags, kPeerNews, __ATOMIC_RELEASE);
}

void PortRegistered(jack_port_id_t id, int registered, void*) {
    if (registered)
        ConnectDue();
    else
        PeerGone(id);
}

void ConnectWanted(const std::vector<WantedPeer>& wanted) {
    for (const WantedPeer& w : wanted) {
        jack_port_t* own = w.output ? gOut[w.index] : gIn[w.index];
        if (!own || !jack_port_by_name(gClient, w.peer.c_str())) continue;
        // An existing connection answers EEXIST: nothing to do.
        if (w.output)
            jack_connect(gClient, jack_port_name(own), w.peer.c_str());
        else
            jack_connect(gClient, w.peer.c_str(), jack_port_name(own));
    }
}

void Connector() {
    pthread_setname_np(pthread_self(), "wren-connect");
    std::unique_lock<std::mutex> lock(gConnectMutex);
    for (;;) {
        gConnectWake.wait(lock, [] { return gConnectDue || gConnectQuit; });
        if (gConnectQuit) return;
        gConnectDue = false;
        std::vector<WantedPeer> wanted = gWantedPeers;
        lock.unlock();
        if (!gGone.load(std::memory_order_acquire)) ConnectWanted(wanted);
        lock.lock();
    }
}

void StopConnector() {
    {
        std::lock_guard<std::mutex> g(gConnectMutex);
        gConnectQuit = true;
        gWantedPeers.clear();
    }
    gConnectWake.notify_one();
    if (gConnector.joinable()) gConnector.join();
}

// Hands the input of frames up to `frame` to the kernel's input routine.
void DeliverInput(uint64_t frame) {
    uint64_t label;
    uint8_t port;
    uint16_t len;
    uint8_t data[kMaxMessage];
    InputRoutine input = gInput.load(std::memory_order_acquire);
    gQueueLen = gQueueAt = 0;
    if (gInputLost.exchange(false, std::memory_order_relaxed)) gQueue[gQueueLen++] = -2;
    while (gInRing.Peek(label, port, len) && label <= frame) {
        gInRing.Pop(data, len);
        for (uint16_t i = 0; i < len && gQueueLen < kMaxMessage; i++) gQueue[gQueueLen++] = data[i] | port << 8;
        if (gQueueLen >= kMaxMessage - 3) break;
    }
    if (gQueueLen > 0 && input) input();
    gQueueLen = gQueueAt = 0;
}

// The deadline clock at frame f: the moment the frame starts, in
// nanoseconds since the clock's base frame, rounded up, and a nanosecond
// on.  Every reading of a frame, whoever makes it (the walk, the input's
// hand-over, the foreground), is this one value, so that a tick due
// exactly at a frame's start runs in that frame for all of them alike:
// the kernel starts its transport a nanosecond before the reading it
// starts at, which outweighs the rounding of the two readings.
int64_t FrameNs(uint64_t f) {
    uint64_t base = gClockBase.load(std::memory_order_acquire);
    if (f <= base) return 1;
    unsigned __int128 ns = static_cast<unsigned __int128>(f - base) * 1000000000u;
    return static_cast<int64_t>((ns + gRate - 1) / gRate) + 1;
}

// Waits for the callback's post (or the close's).
void WaitForCycle() {
    while (sem_wait(&gCycleDone) != 0 && errno == EINTR) {
    }
}

// Goes idle when nothing needs the walk before the callback says so: no
// input waiting, no kick since the last call, and the timer off or its
// routine wanting no call.  Returns whether it did.
bool GoIdle(uint32_t kickSeen, int64_t nextCall) {
    if (gTimerOn.load(std::memory_order_acquire)) {
        if (gTimer.load(std::memory_order_acquire)) return false;   // the period timer runs every period
        if (gDeadline.load(std::memory_order_acquire) && nextCall != kNoDeadline) return false;
    } else {
        kickSeen = gKick.load(std::memory_order_acquire);   // a kick means nothing to a stopped timer
    }
    uint64_t label;
    uint8_t port;
    uint16_t len;
    if (gInRing.Peek(label, port, len)) return false;
    while (sem_trywait(&gCycleDone) == 0) {
    }
    // A kick after kickSeen differs from it: the callback's next cycle
    // sees that and posts.
    gIdleKick.store(kickSeen, std::memory_order_release);
    gIdle.store(true, std::memory_order_release);
    return true;
}

void Serve() {
    pthread_setname_np(pthread_self(), "wren-jack");
    uint64_t done = 0;          // the next frame to walk
    uint64_t origin = 0;        // the period timer's frame 0
    uint64_t periodsDone = 0;   // period-timer periods run since the origin
    int64_t nextCall = 0;       // the deadline routine's wish
    uint64_t floor = 0;         // no walk goes back before this frame
    uint32_t kickSeen = gKick.load(std::memory_order_acquire);
    bool started = false;
    bool wasIdle = false;
    while (!gQuit.load(std::memory_order_acquire)) {
        WaitForCycle();
        if (gQuit.load(std::memory_order_acquire)) break;
        // A post from before it went idle: the callback has the frame yet.
        if (gIdle.load(std::memory_order_acquire)) continue;
        if (gGone.load(std::memory_order_acquire) || !gCycleSeen.load(std::memory_order_acquire)) continue;
        if (wasIdle) {
            // The callback stood the walk at the end of each cycle it ran
            // meanwhile: go on from there.
            wasIdle = false;
            done = std::max(done, gNowFrame.load());
        }
        uint64_t end = gCycleEnd.load(std::memory_order_acquire);
        if (!started || end - done > gRate) {
            // The first cycle, or a gap of more than a second: start again
            // from the current cycle, the deadline clock going on from
            // where it stood (the frames missed never happened to it).
            uint64_t from = end > gPeriod ? end - gPeriod : 0;
            if (!started)
                gClockBase.store(from, std::memory_order_release);
            else
                gClockBase.fetch_add(from - done, std::memory_order_acq_rel);
            started = true;
            done = from;
            floor = from;
            gNowFrame.store(done, std::memory_order_release);
            gWalking.store(true, std::memory_order_release);
            gTimerRestart.store(true, std::memory_order_relaxed);
        }
        for (; done < end; done++) {
            // Frame `done` is the one now being run: what is sent, from
            // here or from the foreground, is stamped with it, and the
            // clock reads its start.
            gNowFrame.store(done, std::memory_order_release);
            DeliverInput(done);
            if (!gTimerOn.load(std::memory_order_acquire)) continue;
            if (DeadlineRoutine deadline = gDeadline.load(std::memory_order_acquire)) {
                uint32_t kick = gKick.load(std::memory_order_acquire);
                if (kick != kickSeen) {
                    // Walk again from where the kernel's clock stands (or
                    // from the routine's last run), so that what the change
                    // starts is sent from that frame on, and never earlier.
                    uint64_t back = std::max(gReadFrame.load(), floor);
                    while (back < done) {
                        gNowFrame.store(back);
                        uint64_t again = std::max(gReadFrame.load(), floor);
                        if (again <= back) {
                            done = back;
                            break;
                        }
                        back = again;   // a reading made meanwhile
                    }
                    gNowFrame.store(done);
                }
                int64_t now = FrameNs(done);
                if (kick != kickSeen || (nextCall != kNoDeadline && now >= nextCall)) {
                    kickSeen = kick;
                    nextCall = deadline(now);
                    floor = done;
                }
                continue;
            }
            TimerRoutine timer = gTimer.load(std::memory_order_acquire);
            if (!timer) continue;
            if (gTimerRestart.exchange(false, std::memory_order_relaxed)) {
                origin = done;
                periodsDone = 0;
            }
            // Periods that end by this frame: frame i of the timer is
            // i / rate seconds after its origin.
            uint64_t perFrame = static_cast<uint64_t>(gRate) * gPeriodUs.load(std::memory_order_relaxed);
            uint64_t due = (done - origin) * 1000000u / perFrame;
            if (due > periodsDone) {
                unsigned n = static_cast<unsigned>(due - periodsDone);
                periodsDone = due;
                timer(n);
            }
        }
        // Between bursts the clock stands at the next frame to run.
        gNowFrame.store(done, std::memory_order_release);
        if (started && GoIdle(kickSeen, nextCall)) wasIdle = true;
    }
}

void RaisePriority(std::thread& t) {
    struct sched_param sp = {};
    sp.sched_priority = sched_get_priority_max(SCHED_FIFO) - 10;
    pthread_setschedparam(t.native_handle(), SCHED_FIFO, &sp);
}

void CloseClient() {
    StopConnector();
    gQuit.store(true, std::memory_order_release);
    sem_post(&gCycleDone);
    if (gService.joinable()) gService.join();
    if (gClient) {
        if (!gGone.load()) jack_deactivate(gClient);
        jack_client_close(gClient);
    }
    gClient = nullptr;
    gOutCount = 0;
    gInCount = 0;
    gRegisteredOut = gRegisteredIn = 0;
}

// One routine at most, of either kind; the timer stays off until started.
void SetRoutines(TimerRoutine timer, DeadlineRoutine deadline, uint32_t periodUs) {
    gTimerOn.store(false, std::memory_order_release);
    gPeriodUs.store(periodUs ? periodUs : 8, std::memory_order_relaxed);
    gTimer.store(timer, std::memory_order_release);
    gDeadline.store(deadline, std::memory_order_release);
}

// libjack's static constructors allocate two objects (its global locks)
// that it never frees: unloaded (the last driver file removed, the
// program's end), it would lose them on every load, and a leak checker at
// exit finds them with no library left to name.  Once used, it stays
// loaded.
void KeepLibJackLoaded() {
    static bool kept = false;
    Dl_info info;
    if (kept || !dladdr(reinterpret_cast<void*>(&jack_client_open), &info) || !info.dli_fname) return;
    kept = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace

extern "C" {

bool JackCoreOpen() {
    std::lock_guard<std::mutex> g(gOpenMutex);
    KeepLibJackLoaded();
    if (gUsers > 0 && !gGone.load()) {
        gUsers++;
        return true;
    }
    if (gUsers > 0) return false;   // the server went away: remove first
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    jack_status_t status;
    const char* name = program_invocation_short_name;
    gClient = jack_client_open(name && *name ? name : "wrenpro", JackNoStartServer, &status);
    if (!gClient) return false;
    gRate = jack_get_sample_rate(gClient);
    gPeriod = jack_get_buffer_size(gClient);
    gGone = false;
    gWalking = false;
    gNowFrame = 0;
    gClockBase = 0;
    gSeenCycle = false;
    gCycleSeen = false;
    gReadFrame = 0;
    gOutRing.Clear();
    gInRing.Clear();
    gLate = 0;
    gWorstNs = 0;
    gOutCount = gInCount = 0;
    gIdle = false;
    {
        std::lock_guard<std::mutex> p(gPeerMutex);
        gPeerPorts.clear();
        gPeerNote.clear();
    }
    sem_init(&gCycleDone, 0, 0);
    jack_set_process_callback(gClient, Process, nullptr);
    jack_on_info_shutdown(gClient, Shutdown, nullptr);
    jack_set_port_registration_callback(gClient, PortRegistered, nullptr);
    jack_set_port_connect_callback(gClient, PortConnected, nullptr);
    if (jack_activate(gClient) != 0) {
        jack_client_close(gClient);
        gClient = nullptr;
        return false;
    }
    gQuit = false;
    gService = std::thread(Serve);
    gConnectQuit = false;
    gConnector = std::thread(Connector);
    RaisePriority(gService);
    gUsers = 1;
    return true;
}

void JackCoreClose() {
    std::lock_guard<std::mutex> g(gOpenMutex);
    if (gUsers == 0) return;
    if (--gUsers == 0) CloseClient();
}

bool JackCoreSetPorts(int outs, int ins, int latencyPeriods) {
    std::lock_guard<std::mutex> g(gOpenMutex);
    if (!gClient || outs < 1 || outs > kMaxPorts || ins < 1 || ins > kMaxPorts) return false;
    char name[32];   // no blanks, so that jack_connect and scripts can name the ports
    for (; gRegisteredOut < outs; gRegisteredOut++) {
        snprintf(name, sizeof name, "out_%d", gRegisteredOut + 1);
        gOut[gRegisteredOut] = jack_port_register(gClient, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!gOut[gRegisteredOut]) return false;
    }
    for (; gRegisteredIn < ins; gRegisteredIn++) {
        snprintf(name, sizeof name, "in_%d", gRegisteredIn + 1);
        gIn[gRegisteredIn] = jack_port_register(gClient, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!gIn[gRegisteredIn]) return false;
    }
    gLatencyFrames.store(static_cast<uint32_t>(latencyPeriods < 1 ? 1 : latencyPeriods) * gPeriod);
    gOutCount.store(outs, std::memory_order_release);
    gInCount.store(ins, std::memory_order_release);
    {
        std::lock_guard<std::mutex> c(gConnectMutex);
        gWantedPeers = ReadWantedPeers(outs, ins);
    }
    ConnectDue();
    return true;
}

void JackCoreClearPorts() {
    gOutCount.store(0, std::memory_order_release);
    gInCount.store(0, std::memory_order_release);
}

void JackCoreSetInput(InputRoutine input) { gInput.store(input, std::memory_order_release); }

int JackCoreRead() {
    if (gQueueAt >= gQueueLen) return -1;
    return gQueue[gQueueAt++];
}

void JackCoreSend(int port, const uint8_t* bytes, int count) {
    if (port < 0 || port >= kMaxPorts || count <= 0 || count > kMaxMessage) return;
    uint64_t at = gWalking.load(std::memory_order_acquire)
                      ? gNowFrame.load(std::memory_order_acquire) + gLatencyFrames.load(std::memory_order_relaxed)
                      : kAsap;
    if (!gOutRing.Push(at, static_cast<uint8_t>(port), bytes, static_cast<uint16_t>(count)))
        gLate.fetch_add(1, std::memory_order_relaxed);
}

void JackCoreSetTimer(TimerRoutine routine, uint32_t periodUs) { SetRoutines(routine, nullptr, periodUs); }
void JackCoreSetDeadline(DeadlineRoutine routine, uint32_t periodUs) { SetRoutines(nullptr, routine, periodUs); }

void JackCoreStartTimer(bool on) {
    if (on) gTimerRestart.store(true, std::memory_order_relaxed);
    gTimerOn.store(on, std::memory_order_release);
    if (on) gReadFrame.store(gNowFrame.load());   // the timer starts now, not at an old reading
    JackCoreWake();
}

// The reading is stored before the walk's frame is read again.  Should the
// service thread have gone back meanwhile (to an earlier reading), the
// clock is read again there; otherwise the thread sees this reading before
// it settles where to go back to.
int64_t JackCoreNowNs() {
    for (;;) {
        uint64_t f = gNowFrame.load();
        gReadFrame.store(f);
        if (gNowFrame.load() >= f) return FrameNs(f);
    }
}

void JackCoreWake() { gKick.fetch_add(1, std::memory_order_acq_rel); }

void JackCoreSetGoneFlag(int user, uint8_t* flags) {
    if (user == kJackMidiUser || user == kJackTimerUser) gGoneFlags[user].store(flags, std::memory_order_release);
}

bool JackCoreServerGone() { return gGone.load(std::memory_order_acquire); }
uint32_t JackCoreSampleRate() { return gRate; }
uint32_t JackCorePeriodFrames() { return gPeriod; }

uint64_t JackCoreWorstCallbackNs(bool reset) { return reset ? gWorstNs.exchange(0) : gWorstNs.load(); }
uint32_t JackCoreLateMessages() { return gLate.load(); }

int JackCoreTransportQuery(uint64_t* micros) {
    if (!gClient || gGone.load(std::memory_order_acquire)) return -1;
    bool rolling = gTransportRolling.load(std::memory_order_acquire);
    uint64_t frame = gTransportFrame.load(std::memory_order_relaxed);
    *micros = (frame * 1000000u + gRate - 1) / gRate;   // up, as positions go
    return rolling ? 1 : 0;
}

void JackCoreTransportMove(int roll, uint64_t micros) {
    std::lock_guard<std::mutex> g(gOpenMutex);
    if (!gClient || gGone.load(std::memory_order_acquire)) return;
    uint64_t frame = (micros * gRate + 999999u) / 1000000u;   // the first frame at or after it
    jack_transport_locate(gClient, static_cast<jack_nframes_t>(frame > UINT32_MAX ? UINT32_MAX : frame));
    if (roll == 1) jack_transport_start(gClient);
    if (roll == 0) jack_transport_stop(gClient);
}

int JackCorePeers(char* out, int size) {
    std::lock_guard<std::mutex> g(gOpenMutex);
    if (!gClient || size < 1 || gGone.load(std::memory_order_acquire)) return -1;
    const char** names = jack_get_ports(gClient, nullptr, JACK_DEFAULT_MIDI_TYPE, 0);
    std::string text;
    int outs = gOutCount.load(std::memory_order_acquire), ins = gInCount.load(std::memory_order_acquire);
    for (int i = 0; names && names[i]; ++i) {
        jack_port_t* port = jack_port_by_name(gClient, names[i]);
        if (!port || jack_port_is_mine(gClient, port)) continue;
        int flags = jack_port_flags(port);
        bool takes = flags & JackPortIsInput, feeds = flags & JackPortIsOutput;
        unsigned outMask = 0, inMask = 0;
        for (int o = 0; takes && o < outs; ++o)
            if (jack_port_connected_to(gOut[o], names[i])) outMask |= 1u << o;
        for (int n = 0; feeds && n < ins; ++n)
            if (jack_port_connected_to(gIn[n], names[i])) inMask |= 1u << n;
        char line[400];
        snprintf(line, sizeof line, "%c %x %x %s\n", takes && feeds ? 'b' : takes ? 'w' : 'r', outMask, inMask,
                 names[i]);
        if (text.size() + strlen(line) >= size_t(size)) break;   // the rest does not fit
        text += line;
    }
    jack_free(names);
    memcpy(out, text.c_str(), text.size() + 1);
    return int(text.size());
}

int JackCoreConnect(int output, int index, const char* name, int on) {
    std::lock_guard<std::mutex> g(gOpenMutex);
    int count = output ? gOutCount.load() : gInCount.load();
    if (!gClient || index < 0 || index >= count || !name) return 0;
    jack_port_t* own = output ? gOut[index] : gIn[index];
    const char* from = output ? jack_port_name(own) : name;
    const char* to = output ? name : jack_port_name(own);
    int rc = on ? jack_connect(gClient, from, to) : jack_disconnect(gClient, from, to);
    bool done = rc == 0 || (on && rc == EEXIST);
    if (!on && !jack_port_connected_to(own, name)) done = true;
    std::lock_guard<std::mutex> c(gConnectMutex);
    std::vector<WantedPeer>& w = gWantedPeers;
    for (size_t i = w.size(); i-- > 0;)
        if (w[i].output == (output != 0) && w[i].index == index) w.erase(w.begin() + long(i));
    if (on) w.push_back({output != 0, index, name});
    return done ? 1 : 0;
}

int JackCorePeerNote(char* out, int size) {
    if (size < 1) return 0;
    std::lock_guard<std::mutex> g(gPeerMutex);
    snprintf(out, size_t(size), "%s", gPeerNote.c_str());
    return int(strlen(out));
}

const char* JackCoreClientName() { return gClient ? jack_get_client_name(gClient) : ""; }

}  // extern "C"
