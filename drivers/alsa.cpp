// The ALSA sequencer driver: a sequencer client named after the program
// with output ports "<program> out N" and input ports "<program> in N", to
// be connected with aconnect or a patchbay.  Output is delivered directly
// (no queue): the kernel already sends each message at its time.  The
// driver holds sends (kHoldsSends): a moment's events wait in the library's
// output buffer and go to the sequencer in one write at the hand-over, so a
// chord leaves together rather than one system call per note.  An input
// thread waits on the sequencer, turns each event back into bytes, and
// hands them to the kernel's input routine.
//
// Parameters: "Output ports" (default 4) and "Input ports" (default 1),
// 1..16 each (WREN_ALSA_OUTPUTS and WREN_ALSA_INPUTS override them).
// Install fails cleanly, printing nothing, when there is no sequencer.
//
// Connections by name: WREN_CONNECT holds lines "out N=CLIENT:PORT" and
// "in N=CLIENT:PORT" (the program sets it from its configuration).  Each
// named peer port is connected at install and again whenever a port of
// that name appears (the system's announce port feeds "in 1"), so a
// keyboard or synthesizer unplugged and plugged in again comes back
// connected; numbers, which change between boots, play no part.
//
// A peer port connected to one of ours (by name or by hand) that goes away
// sets kPeerNews, and the name entry's note then says which port it was.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/alsadrv.h"
#include "drivers/peerlist.h"

namespace {

// The image, defined at the end of the file.
MidiDriverImage& Image();

// Links the sequencer to the program through a small byte queue and one reader thread. AlsaInstall
// opens the client, creates ports and coders, and starts the thread last; AlsaRemove stops it
// before releasing what it uses. The reader fills gQueue from incoming events and calls gInput,
// during which AlsaRead takes the entries out. The queue has no lock, so reading belongs inside
// that call, on the reader's thread. AlsaSend goes the other way, feeding bytes to an encoder per
// port until an event is complete.
constexpr int kMaxQueue = 256;

snd_seq_t* gSeq = nullptr;
int gOutPorts = 4, gInPorts = 1;
int gOut[16];                       // sequencer port numbers
int gIn[16];
snd_midi_event_t* gEncoder[16] = {};
snd_midi_event_t* gDecoder = nullptr;
InputRoutine gInput = nullptr;
std::thread gReader;
std::atomic<bool> gStop{false};
int gWake[2] = {-1, -1};
// An entry is the byte with the input index above it: 0x90 from input 2 is 0x290. The value -2
// marks an overrun.
int gQueue[kMaxQueue];
int gQueueLen = 0, gQueueAt = 0;

// The peers named in WREN_CONNECT, split into client and port names (the
// client's name ends at the first colon).
struct Wanted {
    bool output;
    int index;
    std::string client, port;
};
std::vector<Wanted> gWanted;   // under gWantedMutex: the reader and the foreground both use it
std::mutex gWantedMutex;

// The peers connected to our ports, by address, with their names: a port
// that has gone can no longer be asked its name.  Reader thread only.
struct Peer {
    int client, port;
    std::string name;
};
std::vector<Peer> gPeers;
std::mutex gNoteMutex;
std::string gNote;       // under gNoteMutex
std::string gNameText;   // the name entry's text (foreground only)

// Replaces the library's default error handler, which prints to stderr.
void Silent(const char*, int, const char*, int, const char*, ...) {}

bool Ours(const snd_seq_addr_t& a) { return a.client == snd_seq_client_id(gSeq); }

std::string PortName(int client, int port) {
    snd_seq_client_info_t* ci;
    snd_seq_port_info_t* pi;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    if (snd_seq_get_any_client_info(gSeq, client, ci) < 0 || snd_seq_get_any_port_info(gSeq, client, port, pi) < 0)
        return "";
    return std::string(snd_seq_client_info_get_name(ci)) + ":" + snd_seq_port_info_get_name(pi);
}

// A connection made between one of our ports and a peer.
void Subscribed(const snd_seq_connect_t& c) {
    const snd_seq_addr_t& peer = Ours(c.sender) ? c.dest : c.sender;
    if (Ours(peer) || peer.client == SND_SEQ_CLIENT_SYSTEM || (!Ours(c.sender) && !Ours(c.dest))) return;
    for (const Peer& p : gPeers)
        if (p.client == peer.client && p.port == peer.port) return;
    std::string name = PortName(peer.client, peer.port);
    if (!name.empty()) gPeers.push_back({peer.client, peer.port, name});
}

void PortGone(int client, int port) {
    for (size_t i = 0; i < gPeers.size(); i++) {
        if (gPeers[i].client != client || gPeers[i].port != port) continue;
        {
            std::lock_guard<std::mutex> g(gNoteMutex);
            gNote = "MIDI port " + gPeers[i].name + " has gone away";
        }
        gPeers.erase(gPeers.begin() + long(i));
        __atomic_or_fetch(&Image().header.flags, kPeerNews, __ATOMIC_RELEASE);
        return;
    }
}

void ReadWanted() {
    std::lock_guard<std::mutex> g(gWantedMutex);
    gWanted.clear();
    for (const WantedPeer& w : ReadWantedPeers(gOutPorts, gInPorts)) {
        size_t colon = w.peer.find(':');
        gWanted.push_back({w.output, w.index, w.peer.substr(0, colon), w.peer.substr(colon + 1)});
    }
}

// Connects the peer port client:port to every port of ours that names it.
void ConnectIfWanted(int client, int port) {
    if (client == snd_seq_client_id(gSeq)) return;
    snd_seq_client_info_t* ci;
    snd_seq_port_info_t* pi;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    if (snd_seq_get_any_client_info(gSeq, client, ci) < 0 || snd_seq_get_any_port_info(gSeq, client, port, pi) < 0)
        return;
    std::vector<Wanted> wanted;
    {
        std::lock_guard<std::mutex> g(gWantedMutex);
        wanted = gWanted;
    }
    for (const Wanted& w : wanted) {
        if (w.client != snd_seq_client_info_get_name(ci) || w.port != snd_seq_port_info_get_name(pi)) continue;
        // An existing connection answers EBUSY: nothing to do.
        if (w.output)
            snd_seq_connect_to(gSeq, gOut[w.index], client, port);
        else
            snd_seq_connect_from(gSeq, gIn[w.index], client, port);
    }
}

// Calls visit for every port of every client the sequencer has, until it
// returns false.
void EachPort(const std::function<bool(snd_seq_client_info_t*, snd_seq_port_info_t*)>& visit) {
    snd_seq_client_info_t* ci;
    snd_seq_port_info_t* pi;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    snd_seq_client_info_set_client(ci, -1);
    while (snd_seq_query_next_client(gSeq, ci) >= 0) {
        snd_seq_port_info_set_client(pi, snd_seq_client_info_get_client(ci));
        snd_seq_port_info_set_port(pi, -1);
        while (snd_seq_query_next_port(gSeq, pi) >= 0)
            if (!visit(ci, pi)) return;
    }
}

void ConnectAllWanted() {
    EachPort([](snd_seq_client_info_t* ci, snd_seq_port_info_t* pi) {
        ConnectIfWanted(snd_seq_client_info_get_client(ci), snd_seq_port_info_get_port(pi));
        return true;
    });
}

// True when our port `own` (an output when output) and client:port are
// connected.
bool Connected(bool output, int own, int client, int port) {
    snd_seq_port_subscribe_t* sub;
    snd_seq_port_subscribe_alloca(&sub);
    snd_seq_addr_t ours = {static_cast<unsigned char>(snd_seq_client_id(gSeq)), static_cast<unsigned char>(own)};
    snd_seq_addr_t peer = {static_cast<unsigned char>(client), static_cast<unsigned char>(port)};
    snd_seq_port_subscribe_set_sender(sub, output ? &ours : &peer);
    snd_seq_port_subscribe_set_dest(sub, output ? &peer : &ours);
    return snd_seq_get_port_subscription(gSeq, sub) == 0;
}

// Entry 2: every other client's port that can be connected, with ours
// connected to it.
int AlsaPeers(char* out, int size) {
    if (!gSeq || size < 1) return -1;
    std::string text;
    EachPort([&](snd_seq_client_info_t* ci, snd_seq_port_info_t* pi) {
        int client = snd_seq_client_info_get_client(ci);
        if (client == snd_seq_client_id(gSeq) || client == SND_SEQ_CLIENT_SYSTEM) return true;
        unsigned caps = snd_seq_port_info_get_capability(pi);
        if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) return true;
        bool takes = (caps & SND_SEQ_PORT_CAP_WRITE) && (caps & SND_SEQ_PORT_CAP_SUBS_WRITE);
        bool feeds = (caps & SND_SEQ_PORT_CAP_READ) && (caps & SND_SEQ_PORT_CAP_SUBS_READ);
        if (!takes && !feeds) return true;
        int port = snd_seq_port_info_get_port(pi);
        unsigned outs = 0, ins = 0;
        for (int o = 0; takes && o < gOutPorts; o++)
            if (Connected(true, gOut[o], client, port)) outs |= 1u << o;
        for (int n = 0; feeds && n < gInPorts; n++)
            if (Connected(false, gIn[n], client, port)) ins |= 1u << n;
        char line[200];
        snprintf(line, sizeof line, "%c %x %x %s:%s\n", takes && feeds ? 'b' : takes ? 'w' : 'r', outs, ins,
                 snd_seq_client_info_get_name(ci), snd_seq_port_info_get_name(pi));
        if (text.size() + strlen(line) >= size_t(size)) return false;   // the rest does not fit
        text += line;
        return true;
    });
    memcpy(out, text.c_str(), text.size() + 1);
    return int(text.size());
}

// The address of the port named "CLIENT:PORT" (the client's name ends at
// the first colon), or false.
bool FindPort(const std::string& name, int* client, int* port) {
    size_t colon = name.find(':');
    if (colon == std::string::npos) return false;
    bool found = false;
    EachPort([&](snd_seq_client_info_t* ci, snd_seq_port_info_t* pi) {
        if (name.compare(0, colon, snd_seq_client_info_get_name(ci)) != 0 ||
            name.compare(colon + 1, std::string::npos, snd_seq_port_info_get_name(pi)) != 0)
            return true;
        *client = snd_seq_client_info_get_client(ci);
        *port = snd_seq_port_info_get_port(pi);
        found = true;
        return false;
    });
    return found;
}

// Entry 4: a connection made or dropped, and wanted from now on, or not.
int AlsaConnect(int output, int index, const char* name, int on) {
    int count = output ? gOutPorts : gInPorts;
    int client = 0, port = 0;
    if (!gSeq || index < 0 || index >= count || !name || !FindPort(name, &client, &port)) return 0;
    int own = output ? gOut[index] : gIn[index];
    if (on) {
        if (output) snd_seq_connect_to(gSeq, own, client, port);
        else snd_seq_connect_from(gSeq, own, client, port);
    } else {
        if (output) snd_seq_disconnect_to(gSeq, own, client, port);
        else snd_seq_disconnect_from(gSeq, own, client, port);
    }
    std::string peer = name;
    size_t colon = peer.find(':');
    {
        std::lock_guard<std::mutex> g(gWantedMutex);
        for (size_t i = gWanted.size(); i-- > 0;)
            if (gWanted[i].output == (output != 0) && gWanted[i].index == index) gWanted.erase(gWanted.begin() + long(i));
        if (on) gWanted.push_back({output != 0, index, peer.substr(0, colon), peer.substr(colon + 1)});
    }
    return Connected(output != 0, own, client, port) == (on != 0) ? 1 : 0;
}

// The system's announcements: a port that appears, or is renamed, may be
// one that is wanted.
void Announced(const snd_seq_event_t* ev) {
    switch (ev->type) {
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_CHANGE: ConnectIfWanted(ev->data.addr.client, ev->data.addr.port); break;
    case SND_SEQ_EVENT_CLIENT_CHANGE: ConnectAllWanted(); break;
    case SND_SEQ_EVENT_PORT_SUBSCRIBED: Subscribed(ev->data.connect); break;
    case SND_SEQ_EVENT_PORT_EXIT: PortGone(ev->data.addr.client, ev->data.addr.port); break;
    default: break;
    }
}

// Turns a sequencer port number into the 0-based input index; an unknown port counts as input 0.
int InputIndex(int seqPort) {
    for (int i = 0; i < gInPorts; i++)
        if (gIn[i] == seqPort) return i;
    return 0;
}

// Queues one input word, handing a full queue to the kernel first.
void Queue(int word) {
    if (gQueueLen >= kMaxQueue) {
        if (gInput) gInput();
        gQueueLen = gQueueAt = 0;
    }
    gQueue[gQueueLen++] = word;
}

// The bytes of one sequencer event.  A long System Exclusive message comes
// as many events, each a piece of it; the pieces are passed on as they
// are, so that the kernel sees the message whole.
void QueueEvent(const snd_seq_event_t* ev) {
    int port = InputIndex(ev->dest.port) << 8;
    if (ev->type == SND_SEQ_EVENT_SYSEX) {
        const auto* p = static_cast<const unsigned char*>(ev->data.ext.ptr);
        for (unsigned i = 0; i < ev->data.ext.len; i++) Queue(p[i] | port);
        return;
    }
    unsigned char bytes[16];
    long len = snd_midi_event_decode(gDecoder, bytes, sizeof bytes, ev);
    for (long i = 0; i < len; i++) Queue(bytes[i] | port);
}

void ReaderLoop() {
    int n = snd_seq_poll_descriptors_count(gSeq, POLLIN);
    struct pollfd fds[17];
    if (n > 16) n = 16;
    snd_seq_poll_descriptors(gSeq, fds, static_cast<unsigned>(n), POLLIN);
    fds[n] = {gWake[0], POLLIN, 0};
    while (!gStop.load()) {
        if (poll(fds, static_cast<nfds_t>(n + 1), -1) < 0 && errno != EINTR) break;
        if (fds[n].revents) break;
        snd_seq_event_t* ev = nullptr;
        int r;
        gQueueLen = gQueueAt = 0;
        while ((r = snd_seq_event_input(gSeq, &ev)) >= 0 || r == -ENOSPC) {
            if (r == -ENOSPC)
                Queue(-2);   // the input overran
            else if (ev->source.client == SND_SEQ_CLIENT_SYSTEM)
                Announced(ev);
            else
                QueueEvent(ev);
        }
        if (gQueueLen > 0 && gInput) gInput();
    }
}

void AlsaRemove();

int AlsaInstall(InputRoutine input, void*, uint16_t) {
    AlsaRemove();
    snd_lib_error_set_handler(Silent);
    if (snd_seq_open(&gSeq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        gSeq = nullptr;
        return 0;
    }
    gOutPorts = DriverSetting(Image().text, "Output ports", "WREN_ALSA_OUTPUTS", 4);
    gInPorts = DriverSetting(Image().text, "Input ports", "WREN_ALSA_INPUTS", 1);
    if (gOutPorts < 1 || gOutPorts > 16) gOutPorts = 4;
    if (gInPorts < 1 || gInPorts > 16) gInPorts = 1;
    Image().header.ports = static_cast<uint8_t>((gOutPorts - 1) | (gInPorts - 1) << 4);
    const char* prog = program_invocation_short_name;
    snd_seq_set_client_name(gSeq, prog);
    char name[64];
    bool ok = snd_midi_event_new(64, &gDecoder) == 0;
    if (ok) snd_midi_event_no_status(gDecoder, 1);
    for (int i = 0; ok && i < gOutPorts; i++) {
        snprintf(name, sizeof name, "%s out %d", prog, i + 1);
        gOut[i] = snd_seq_create_simple_port(gSeq, name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                             SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        ok = gOut[i] >= 0 && snd_midi_event_new(1024, &gEncoder[i]) == 0;
    }
    for (int i = 0; ok && i < gInPorts; i++) {
        snprintf(name, sizeof name, "%s in %d", prog, i + 1);
        gIn[i] = snd_seq_create_simple_port(gSeq, name, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        ok = gIn[i] >= 0;
    }
    if (!ok || pipe2(gWake, O_CLOEXEC) != 0) {
        AlsaRemove();
        return 0;
    }
    ReadWanted();
    gPeers.clear();
    {
        std::lock_guard<std::mutex> g(gNoteMutex);
        gNote.clear();
    }
    snd_seq_connect_from(gSeq, gIn[0], SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    ConnectAllWanted();
    gInput = input;
    gStop = false;
    gReader = std::thread(ReaderLoop);
    RaiseInputThread(gReader.native_handle());
    return 1;
}

void AlsaRemove() {
    gStop = true;
    if (gWake[1] >= 0) {
        ssize_t ignored = write(gWake[1], "x", 1);
        (void)ignored;
    }
    if (gReader.joinable()) gReader.join();
    for (int& fd : gWake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    for (snd_midi_event_t*& e : gEncoder) {
        if (e) snd_midi_event_free(e);
        e = nullptr;
    }
    if (gDecoder) snd_midi_event_free(gDecoder);
    gDecoder = nullptr;
    if (gSeq) {
        snd_seq_drain_output(gSeq);
        snd_seq_close(gSeq);
    }
    gSeq = nullptr;
    gInput = nullptr;
}

void SendTo(int i, int byte) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    if (snd_midi_event_encode_byte(gEncoder[i], byte, &ev) != 1) return;
    snd_seq_ev_set_source(&ev, gOut[i]);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    // A full buffer is written out by the library itself.
    if (snd_seq_event_output(gSeq, &ev) < 0) {
        snd_seq_drain_output(gSeq);
        snd_seq_event_output_direct(gSeq, &ev);
    }
}

void AlsaSend(int port, int b1, int b2, int b3) {
    if (!gSeq) return;
    if (port == kHandOverPort) {
        snd_seq_drain_output(gSeq);
        return;
    }
    int first = port < 0 ? 0 : port % gOutPorts;
    int last = port < 0 ? gOutPorts - 1 : first;
    for (int i = first; i <= last; i++)
        for (int b : {b1, b2, b3})
            if (b >= 0) SendTo(i, b);
}

int AlsaRead() {
    if (gQueueAt >= gQueueLen) return -1;
    return gQueue[gQueueAt++];
}

void AlsaName(const char** text) {
    gNameText = Image().text.data();
    {
        std::lock_guard<std::mutex> g(gNoteMutex);
        if (!gNote.empty()) gNameText += "\n" + gNote;
    }
    *text = gNameText.c_str();
}

}  // namespace

extern "C" {

WREN_DRIVER_IMAGE(MidiDriverImage, gAlsaDriver) = {
    {{'I', 'P', 'D'}, 0x10, 0x03, kHasNameEntry | kHasPeerEntries | kHoldsSends, {0, 0}},
    {AlsaInstall, AlsaRemove, AlsaPeers, AlsaSend, AlsaConnect, AlsaRead, AlsaName, nullptr},
    DriverText("ALSA sequencer", {{"Output ports", 4}, {"Input ports", 1}}),
};

}  // extern "C"

namespace {
MidiDriverImage& Image() { return gAlsaDriver; }
}  // namespace

WREN_EXPORT_DRIVER(MidiDriverImage, gAlsaDriver, AlsaDriverImage)
