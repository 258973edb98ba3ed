// A receiver's view of a MIDI byte stream: running status, system exclusive
// and real-time bytes, turned back into whole messages.  The kernel sends a
// driver bytes as they would go down a cable (a message under running status
// has no status byte); a driver that talks to a message-based back end puts
// them together again here.  One assembler per output port; no allocation.
#pragma once

#include <cstdint>

struct MidiAssembler {
    uint8_t status = 0;    // running status, 0 = none
    uint8_t data[2] = {0, 0};
    int have = 0;
    bool inSysx = false;
    int sysxLen = 0;
    uint8_t sysx[1024];    // system exclusive body, without F0 and F7
    bool sysxOverflow = false;
};

// What a complete message is handed to.  Sysx comes with its body.
struct MidiSink {
    void (*channel)(void* ctx, uint8_t status, uint8_t d1, uint8_t d2);
    void (*sysx)(void* ctx, const uint8_t* body, int len);
    void* ctx;
};

inline int MidiDataBytes(uint8_t status) {
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 1 : 2;
    if (status == 0xF2) return 2;
    if (status == 0xF1 || status == 0xF3) return 1;
    return 0;
}

inline void MidiFeed(MidiAssembler& a, int byte, const MidiSink& sink) {
    if (byte < 0) return;
    uint8_t b = static_cast<uint8_t>(byte);
    if (b >= 0xF8) return;   // real-time: nothing to assemble
    if (b == 0xF0) {
        a.inSysx = true;
        a.sysxLen = 0;
        a.sysxOverflow = false;
        a.status = 0;
        return;
    }
    if (b == 0xF7) {
        if (a.inSysx && !a.sysxOverflow && sink.sysx) sink.sysx(sink.ctx, a.sysx, a.sysxLen);
        a.inSysx = false;
        return;
    }
    if (b >= 0x80) {
        a.inSysx = false;
        a.status = b;
        a.have = 0;
        if (MidiDataBytes(b) == 0 && b >= 0xF0) a.status = 0;
        return;
    }
    if (a.inSysx) {
        if (a.sysxLen < static_cast<int>(sizeof a.sysx))
            a.sysx[a.sysxLen++] = b;
        else
            a.sysxOverflow = true;
        return;
    }
    if (a.status == 0) return;
    a.data[a.have++] = b;
    if (a.have < MidiDataBytes(a.status)) return;
    uint8_t status = a.status;
    a.have = 0;
    if (status >= 0xF0) a.status = 0;   // system common ends running status
    if (sink.channel) sink.channel(sink.ctx, status, a.data[0], a.data[1]);
}
