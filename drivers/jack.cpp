// The JACK MIDI driver: a JACK client named after the program with MIDI
// output ports "out_1"... and input ports "in_1"... (connect them with
// jack_connect or a patchbay).  The kernel's bytes (running status, system
// exclusive byte by byte, real-time bytes) are put together again into
// whole messages here, one assembler per port, and handed to the shared
// client (drivers/jackcore.h), which writes each into the port buffer at
// the frame the kernel sent it at, a fixed latency later.  Input comes with
// its frame times and reaches the kernel's input routine at its frame.
//
// Install fails cleanly, printing nothing, when no JACK server runs (the
// driver never starts one).  When the server goes away later, the driver
// sets kInterfaceLost in its header and its name entry's note says so.
//
// Parameters: "Output ports" (default 2), "Input ports" (default 1), 1..16
// each (WREN_JACK_OUTPUTS, WREN_JACK_INPUTS), and "Latency (periods)",
// 1..8, default 2 (WREN_JACK_LATENCY): how many JACK periods after the
// kernel's frame a message is written, the time the service thread has to
// run the kernel through a cycle.
#include <string>

#include "drivers/jackcore.h"
#include "drivers/jackdrv.h"
#include "drivers/midibytes.h"

namespace {

// The image, defined at the end of the file.
MidiDriverImage& Image();

constexpr int kPorts = 16;

MidiAssembler gAsm[kPorts];
int gOutPorts = 2, gInPorts = 1;
int gCurrentPort = 0;
bool gOpen = false;
std::string gGoneText;

void Whole(const uint8_t* bytes, int n) { JackCoreSend(gCurrentPort, bytes, n); }

void Channel(void*, uint8_t status, uint8_t d1, uint8_t d2) {
    uint8_t m[3] = {status, d1, d2};
    Whole(m, 1 + MidiDataBytes(status));
}

void Sysx(void*, const uint8_t* body, int len) {
    uint8_t m[sizeof(MidiAssembler::sysx) + 2];
    m[0] = 0xF0;
    for (int i = 0; i < len; i++) m[1 + i] = body[i];
    m[1 + len] = 0xF7;
    Whole(m, len + 2);
}

const MidiSink kSink = {Channel, Sysx, nullptr};

void JackRemove();

int JackInstall(InputRoutine input, void*, uint16_t) {
    JackRemove();
    Image().header.flags = static_cast<uint8_t>(Image().header.flags & ~kInterfaceLost);
    gOutPorts = DriverSetting(Image().text, "Output ports", "WREN_JACK_OUTPUTS", 2);
    gInPorts = DriverSetting(Image().text, "Input ports", "WREN_JACK_INPUTS", 1);
    int latency = DriverSetting(Image().text, "Latency (periods)", "WREN_JACK_LATENCY", 2);
    if (gOutPorts < 1 || gOutPorts > kPorts) gOutPorts = 2;
    if (gInPorts < 1 || gInPorts > kPorts) gInPorts = 1;
    if (latency < 1 || latency > 8) latency = 2;
    if (!JackCoreOpen()) return 0;
    gOpen = true;
    if (!JackCoreSetPorts(gOutPorts, gInPorts, latency)) {
        JackRemove();
        return 0;
    }
    Image().header.ports = static_cast<uint8_t>((gOutPorts - 1) | (gInPorts - 1) << 4);
    for (MidiAssembler& a : gAsm) a = MidiAssembler{};
    JackCoreSetGoneFlag(kJackMidiUser, &Image().header.flags);
    JackCoreSetInput(input);
    return 1;
}

void JackRemove() {
    if (!gOpen) return;
    gOpen = false;
    JackCoreSetInput(nullptr);
    JackCoreSetGoneFlag(kJackMidiUser, nullptr);
    JackCoreClearPorts();
    JackCoreClose();
}

void JackSend(int port, int b1, int b2, int b3) {
    if (!gOpen) return;
    int first = port < 0 ? 0 : port % gOutPorts;
    int last = port < 0 ? gOutPorts - 1 : first;
    for (int p = first; p <= last; p++) {
        gCurrentPort = p;
        for (int b : {b1, b2, b3}) {
            if (b < 0) continue;
            if (b >= 0xF8 || b == 0xF6) {
                uint8_t one = static_cast<uint8_t>(b);   // real-time bytes go out at once
                Whole(&one, 1);
                continue;
            }
            MidiFeed(gAsm[p], b, kSink);
        }
    }
}

int JackRead() { return JackCoreRead(); }

void JackName(const char** text) {
    if (__atomic_load_n(&Image().header.flags, __ATOMIC_ACQUIRE) & kInterfaceLost) {
        gGoneText = std::string(Image().text.data()) + "\n" + kJackGoneNote;
        *text = gGoneText.c_str();
        return;
    }
    *text = Image().text.data();
}

}  // namespace

extern "C" {

WREN_DRIVER_IMAGE(MidiDriverImage, gJackDriver) = {
    {{'I', 'P', 'D'}, 0x10, 0x01, kHasNameEntry, {0, 0}},
    {JackInstall, JackRemove, nullptr, JackSend, nullptr, JackRead, JackName, nullptr},
    DriverText("JACK MIDI", {{"Output ports", 2}, {"Input ports", 1}, {"Latency (periods)", 2}}),
};

}  // extern "C"

namespace {
MidiDriverImage& Image() { return gJackDriver; }
}  // namespace

WREN_EXPORT_DRIVER(MidiDriverImage, gJackDriver, JackDriverImage)
