#include "support/jackpeer.h"

#include <fcntl.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

void Quiet(const char*) {}

// A server killed outright stays in JACK's registry of servers (a few slots
// for the whole machine) until a server of the same name starts again.  So
// the name is the same on every run of a test in one build tree, and
// differs between tests and trees that may run at the same time.
#ifndef WREN_BINARY_DIR
#define WREN_BINARY_DIR ""
#endif
std::string ServerName() {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    // GCC 12 at -O3 takes "text" + std::string for an overlapping copy (its bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    std::string key = std::string(WREN_BINARY_DIR) + "/" + (t ? std::string(t->test_suite_name()) + "." + t->name() : "");
    return "wren-test-" + std::to_string(std::hash<std::string>{}(key) % 1000000007u);
#pragma GCC diagnostic pop
}

bool CanConnect() {
    jack_status_t status;
    // JackNoStartServer keeps the probe from starting a server itself, which would make any answer
    // look like success.
    jack_client_t* c = jack_client_open("probe", JackNoStartServer, &status);
    if (!c) return false;
    jack_client_close(c);
    return true;
}

}  // namespace

JackServer::JackServer(uint32_t rate, uint32_t period) : rate_(rate), period_(period) {
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    name_ = ServerName();
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    Launch();
}

// Returns once a client can connect, once the child has ended, or after 100 tries with 50 ms of
// sleep before each, about five seconds. In the last case pid_ stays set although ok_ is false, so
// that Stop can still end the child.
void JackServer::Launch() {
    std::string r = std::to_string(rate_), p = std::to_string(period_);
    ok_ = false;
    pid_ = fork();
    if (pid_ == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execlp("jackd", "jackd", "--no-realtime", "-S", "-n", name_.c_str(), "-d", "dummy", "-r", r.c_str(), "-p",
               p.c_str(), static_cast<char*>(nullptr));
        // Reached only when jackd could not be run. _exit leaves out the exit handlers and stdio
        // buffers that the child inherited from the test.
        _exit(127);
    }
    if (pid_ < 0) return;
    for (int i = 0; i < 100 && !ok_; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int st;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            // waitpid has already collected the child, so its id may be given to another process;
            // -1 keeps Stop and Kill from signalling it.
            pid_ = -1;
            return;
        }
        ok_ = CanConnect();
    }
}

void JackServer::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    killed_ = true;
}

void JackServer::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int st;
    // Up to 100 checks 20 ms apart give the server about two seconds to end. After that Kill takes
    // over and sets killed_, which makes the destructor launch it once more.
    for (int i = 0; i < 100; i++) {
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Kill();
}

JackServer::~JackServer() {
    Stop();
    // A killed server's slot in the registry goes free only when a server
    // of its name starts and ends cleanly: do that now, so that killed
    // servers never fill the machine's few slots.
    if (killed_) {
        killed_ = false;
        Launch();
        Stop();
    }
    unsetenv("JACK_DEFAULT_SERVER");
}

JackPeer::JackPeer() {
    jack_status_t status;
    client_ = jack_client_open("peer", JackNoStartServer, &status);
    if (!client_) return;
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, Process, this);
    // Any failure closes the client and clears the pointer, so ok() being true means that both
    // ports exist and the callback is active.
    if (!in_ || !out_ || jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

JackPeer::~JackPeer() {
    if (client_) jack_client_close(client_);
}

bool JackPeer::ConnectTo(const std::string& client) {
    std::string self = jack_get_client_name(client_);
    return jack_connect(client_, (client + ":out_1").c_str(), (self + ":in").c_str()) == 0 &&
           jack_connect(client_, (self + ":out").c_str(), (client + ":in_1").c_str()) == 0;
}

// Called by JACK for each period of n frames. Arrivals get an absolute time, the period's first
// frame plus their offset, and messages that fall due are written at the matching offset.
int JackPeer::Process(jack_nframes_t n, void* arg) {
    auto* self = static_cast<JackPeer*>(arg);
    jack_nframes_t first = jack_last_frame_time(self->client_);
    void* in = jack_port_get_buffer(self->in_, n);
    void* out = jack_port_get_buffer(self->out_, n);
    // An output buffer must be cleared in every period before events are written to it.
    jack_midi_clear_buffer(out);
    std::lock_guard<std::mutex> g(self->mutex_);
    for (uint32_t k = 0, count = jack_midi_get_event_count(in); k < count; k++) {
        jack_midi_event_t ev;
        if (jack_midi_event_get(&ev, in, k) == 0)
            self->received_.push_back({uint64_t(first) + ev.time, std::vector<uint8_t>(ev.buffer, ev.buffer + ev.size)});
    }
    while (self->sent_ < self->toSend_.size()) {
        const PeerMessage& m = self->toSend_[self->sent_];
        // With first = 1000 and n = 256, a message for frame 1255 goes out at offset 255, one for
        // 1256 waits for the next period, and a late one for 990 goes out at offset 0. The loop
        // stops at the first message that is not yet due, so the list must be in order of time.
        if (m.frame >= uint64_t(first) + n) break;
        jack_nframes_t at = m.frame > first ? jack_nframes_t(m.frame - first) : 0;
        jack_midi_event_write(out, at, m.bytes.data(), m.bytes.size());
        self->sent_++;
    }
    return 0;
}

std::vector<PeerMessage> JackPeer::Received() {
    std::lock_guard<std::mutex> g(mutex_);
    return received_;
}

// Replaces the list and starts from its beginning; messages of an earlier list that were not yet
// sent are dropped.
void JackPeer::SendAt(const std::vector<PeerMessage>& messages) {
    std::lock_guard<std::mutex> g(mutex_);
    toSend_ = messages;
    sent_ = 0;
}

uint64_t JackPeer::FrameNow() { return jack_frame_time(client_); }

uint32_t JackPeer::rate() const { return jack_get_sample_rate(client_); }
