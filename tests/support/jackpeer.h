// Test support for the JACK drivers: a private JACK server on the dummy
// back end, started by the test and stopped by its process id, and a peer
// client that records every MIDI message it receives with its frame time
// and sends messages at chosen frames.
#pragma once

#include <jack/jack.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// `jackd -n NAME -d dummy -r RATE -p PERIOD`, with JACK_DEFAULT_SERVER set
// to its name for the clients of this process.  ok() once a client could
// connect; the destructor stops it and waits for it (a server killed by
// Kill is started and stopped once more, which frees its registry slot).
class JackServer {
public:
    explicit JackServer(uint32_t rate = 48000, uint32_t period = 256);
    ~JackServer();
    bool ok() const { return ok_; }
    void Kill();   // SIGKILL, as a crash would
    const std::string& name() const { return name_; }

private:
    void Launch();
    void Stop();   // SIGTERM, then SIGKILL when it does not end
    uint32_t rate_, period_;
    pid_t pid_ = -1;
    bool ok_ = false;
    bool killed_ = false;
    std::string name_;
};

struct PeerMessage {
    uint64_t frame;   // JACK frame time (jack_last_frame_time + offset)
    std::vector<uint8_t> bytes;
};

class JackPeer {
public:
    JackPeer();
    ~JackPeer();
    bool ok() const { return client_ != nullptr; }
    // Connects "<client>:out_1" to the peer's input and the peer's output to
    // "<client>:in_1".
    bool ConnectTo(const std::string& client);
    std::vector<PeerMessage> Received();
    // Messages to send at absolute frame times (in order).
    void SendAt(const std::vector<PeerMessage>& messages);
    uint64_t FrameNow();
    uint32_t rate() const;

private:
    static int Process(jack_nframes_t n, void* self);
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::mutex mutex_;
    std::vector<PeerMessage> received_;
    std::vector<PeerMessage> toSend_;
    size_t sent_ = 0;
};
