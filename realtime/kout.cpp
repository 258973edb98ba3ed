// The MIDI output path: running status, the table of sounding notes, the
// pending ring for re-entered sends, and system exclusive with owed clocks.
//
// Only one thread sends at a time: the one that set inSend (or, for a
// system exclusive, inSysx) under the kernel lock.  A send that finds either
// set goes into the pending ring and is sent, in order, by that thread
// before it lets go.  The foreground releases the lock while it talks to the
// driver, so the timer routine keeps its time meanwhile; the timer routine
// sends with the lock held.
//
// Running status, per port: a message whose status equals the port's last
// status counts the port's counter down and carries its status only when
// the counter runs out; any other status is remembered and reloads the
// counter with the running-status count N, so that after a message with
// its status at most N - 1 follow without.  System common messages always
// carry their status and cancel running status, as receivers expect.
//
// The note table has one bit per port, channel and key.  A note-off (or a
// velocity-0 note-on) for a key that is not sounding is not sent at all; a
// note-on for a key that is already sounding first sends the velocity-0
// note-on that ends it.
//
// A driver that holds sends (kHoldsSends) gets the hand-over call once a
// moment's messages are all sent: from the thread that owns the send, at
// its end, or, for sends made while the kernel lock is held throughout (at
// interrupt time, or inside a foreground call such as the stop's notes
// off), as that lock is let go.
#include <cstring>

#include "realtime/kernel.h"
#include "realtime/kstate.h"

namespace {

struct PendingMessage {
    int8_t port;
    uint8_t status;
    uint8_t data1;
    int16_t data2;   // -1 = one data byte
};

constexpr int kPendingSlots = 64;     // at most 63 pending

// The output path's own state, guarded by the kernel lock; the fields
// from lastStatus to the note table belong to the thread that set inSend
// or inSysx (see above).
struct OutputState {
    uint8_t lastStatus[kMaxPorts];
    uint8_t statusCounter[kMaxPorts];
    uint8_t notes[kMaxPorts][16][16];   // one bit per key
    PendingMessage pending[kPendingSlots];
    int pendingHead, pendingTail;
    bool inSend;
    bool inSysx;
    bool sysxAtInterrupt;     // the system exclusive was started at interrupt time
    unsigned owedClocks;
    unsigned droppedSends;
    bool held;                // a driver that holds sends holds some now
};
OutputState gOut;

bool Marked(int port, int ch, int key) { return gOut.notes[port][ch][key >> 3] & (1u << (key & 7)); }

void DriverSend(const KernelState& k, int port, int b1, int b2, int b3) {
    k.midi->send(port, b1, b2, b3);
    gOut.held = k.holdsSends;
}

void Mark(int port, int ch, int key, bool on) {
    uint8_t bit = static_cast<uint8_t>(1u << (key & 7));
    if (on)
        gOut.notes[port][ch][key >> 3] |= bit;
    else
        gOut.notes[port][ch][key >> 3] &= static_cast<uint8_t>(~bit);
}

void Emit(const KernelState& k, int port, int status, int d1, int d2) {
    bool carry;
    if (status >= 0xF0) {
        carry = true;
        gOut.lastStatus[port] = 0;
    } else if (status == gOut.lastStatus[port]) {
        carry = --gOut.statusCounter[port] == 0;
        if (carry) gOut.statusCounter[port] = static_cast<uint8_t>(k.runningCount);
    } else {
        gOut.lastStatus[port] = static_cast<uint8_t>(status);
        gOut.statusCounter[port] = static_cast<uint8_t>(k.runningCount);
        carry = true;
    }
    if (carry)
        DriverSend(k, port, status, d1, d2);
    else
        DriverSend(k, port, d1, d2, -1);
}

// One message to one port, with the note bookkeeping.
void SendToPort(const KernelState& k, int port, int status, int d1, int d2) {
    int kind = status & 0xF0;
    if (kind == 0x80 || kind == 0x90) {
        int ch = status & 0x0F, key = d1 & 0x7F;
        bool off = kind == 0x80 || d2 == 0;
        if (off) {
            if (!Marked(port, ch, key)) {
                gOut.lastStatus[port] = 0;
                return;
            }
            Mark(port, ch, key, false);
        } else {
            if (Marked(port, ch, key)) Emit(k, port, 0x90 | ch, key, 0);
            Mark(port, ch, key, true);
        }
    }
    Emit(k, port, status, d1, d2);
}

constexpr int8_t kRawByte = -2;   // a queued system exclusive byte, for every port

// k: the kernel state, taken once by the caller (the path runs for every
// message sent).
void SendMessage(const KernelState& k, const PendingMessage& m) {
    if (m.port == kRawByte) {
        if (m.status == 0xF0) memset(gOut.lastStatus, 0, sizeof gOut.lastStatus);
        DriverSend(k, -1, m.status, -1, -1);
        return;
    }
    if (m.status >= 0xF8) {
        DriverSend(k, -1, m.status, -1, -1);
        return;
    }
    int port = m.port;
    if (port < 0) {
        for (int p = 0; p < k.outPorts; p++) SendToPort(k, p, m.status, m.data1, m.data2);
    } else {
        SendToPort(k, port % k.outPorts, m.status, m.data1, m.data2);
    }
}

bool PopPending(PendingMessage& m) {
    if (gOut.pendingHead == gOut.pendingTail) return false;
    m = gOut.pending[gOut.pendingTail];
    gOut.pendingTail = (gOut.pendingTail + 1) % kPendingSlots;
    return true;
}

void PushPending(const PendingMessage& m) {
    int next = (gOut.pendingHead + 1) % kPendingSlots;
    if (next == gOut.pendingTail) {
        // Full: the message is lost.  A lost note-off leaves its key marked,
        // so AllNotesOff at the stop still ends it.
        gOut.droppedSends++;
        return;
    }
    gOut.pending[gOut.pendingHead] = m;
    gOut.pendingHead = next;
}

// Sends owed clocks and then whatever is pending, as the thread that owns
// the send.  The lock is held on entry and on return; the foreground lets
// go of it around each driver call.
void DrainAsOwner(KLock& lock) {
    for (;;) {
        PendingMessage m;
        if (!gOut.inSysx && gOut.owedClocks > 0) {
            gOut.owedClocks--;
            m = {-1, 0xF8, 0, -1};
        } else if (gOut.inSysx || !PopPending(m)) {
            return;
        }
        if (lock.owned()) lock.release();
        SendMessage(Kernel(), m);
        if (!KernelLockHeld()) lock.acquire();
    }
}

void SendOwedClocks(KLock& lock) {
    while (gOut.owedClocks > 0) {
        gOut.owedClocks--;
        if (lock.owned()) lock.release();
        DriverSend(Kernel(), -1, 0xF8, -1, -1);
        if (!KernelLockHeld()) lock.acquire();
    }
}

// The foreground's hand-over, as the owner of the send: without the lock,
// as for every driver call, then whatever came pending meanwhile.
void HandOverAsOwner(KLock& lock) {
    while (gOut.held && lock.owned()) {
        gOut.held = false;
        lock.release();
        Kernel().midi->send(kHandOverPort, -1, -1, -1);
        lock.acquire();
        DrainAsOwner(lock);
    }
}

}  // namespace

void ResetOutput() {
    memset(gOut.lastStatus, 0, sizeof gOut.lastStatus);
    memset(gOut.statusCounter, 0, sizeof gOut.statusCounter);
    memset(gOut.notes, 0, sizeof gOut.notes);
    gOut.pendingHead = gOut.pendingTail = 0;
    gOut.inSend = gOut.inSysx = false;
    gOut.held = false;
    gOut.owedClocks = 0;
}

void SendShort(int port, int status, int data1, int data2) {
    KLock lock;
    const KernelState& k = Kernel();
    if (!k.installed || status < 0x80 || status > 0xFF) return;
    PendingMessage m{static_cast<int8_t>(port < 0 ? -1 : port), static_cast<uint8_t>(status),
                     static_cast<uint8_t>(data1 & 0x7F), static_cast<int16_t>(data2 < 0 ? -1 : data2 & 0x7F)};
    if (gOut.inSend || gOut.inSysx) {
        PushPending(m);
        return;
    }
    gOut.inSend = true;
    if (lock.owned()) lock.release();
    SendMessage(k, m);
    if (!KernelLockHeld()) lock.acquire();
    DrainAsOwner(lock);
    HandOverAsOwner(lock);
    gOut.inSend = false;
}

void SendMidiClock() {
    if (gOut.inSysx)
        gOut.owedClocks++;
    else
        SendShort(-1, 0xF8, -1, -1);
}

void SendSysxByte(uint8_t byte) {
    KLock lock;
    if (!Kernel().installed) return;
    bool atInterrupt = !lock.owned();
    // At interrupt time, while the foreground is inside a send or its own
    // system exclusive, the bytes wait in the pending ring, in order.
    if (atInterrupt && (gOut.inSend || (gOut.inSysx && !gOut.sysxAtInterrupt))) {
        PushPending({kRawByte, byte, 0, -1});
        return;
    }
    if (byte == 0xF0) {
        gOut.inSysx = true;
        gOut.sysxAtInterrupt = atInterrupt;
        memset(gOut.lastStatus, 0, sizeof gOut.lastStatus);
    }
    gOut.inSend = true;
    if (lock.owned()) lock.release();
    DriverSend(Kernel(), -1, byte, -1, -1);
    if (!KernelLockHeld()) lock.acquire();
    SendOwedClocks(lock);
    if (byte == 0xF7 && gOut.inSysx) {
        gOut.inSysx = false;
        DrainAsOwner(lock);
    }
    HandOverAsOwner(lock);
    gOut.inSend = false;
}

void AllNotesOff() {
    KLock lock;
    const KernelState& k = Kernel();
    if (!k.installed) return;
    for (int port = 0; port < k.outPorts; port++) {
        for (int ch = 0; ch < 16; ch++) {
            for (int key = 0; key < 128; key++)
                if (Marked(port, ch, key)) SendShort(port, 0x90 | ch, key, 0);
            SendShort(port, 0xB0 | ch, 123, 0);
        }
    }
    memset(gOut.notes, 0, sizeof gOut.notes);
}

unsigned KernelDroppedSends() {
    KLock lock;
    return gOut.droppedSends;
}

bool KernelNoteSounding(int port, int channel, int key) {
    KLock lock;
    if (port < 0 || port >= kMaxPorts || channel < 0 || channel > 15 || key < 0 || key > 127) return false;
    return Marked(port, channel, key);
}

void HandOverHeld() {
    if (gOut.inSend || !gOut.held) return;
    gOut.held = false;
    Kernel().midi->send(kHandOverPort, -1, -1, -1);
}

void SendRealtime(uint8_t byte) {
    const KernelState& k = Kernel();
    k.midi->send(-1, byte, -1, -1);
    if (k.holdsSends) k.midi->send(kHandOverPort, -1, -1, -1);
}
