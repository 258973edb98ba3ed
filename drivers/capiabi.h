// The calls of the C1's time-code driver, C1CAPI.DRV, between the striper
// program and the driver file.
//
// The C1 reached its driver through one software interrupt with 4331h in
// AX, C1h in BH and the function number in BL.  The driver file keeps that
// shape: it exports one entry, `wren_capi`, that takes the registers of a
// call and answers in its result (AX).  A call whose AX or BH is wrong is
// not a call of this driver and answers kCapiNotMine.
//
// Reports: the driver queues report bytes (one 0x90 per striped quarter
// frame; a format byte 0x80 | code and four time bytes, frames first, per
// frame read; 0xA0 when the reader loses its signal; 0xB0 when its queue
// overflowed).  It calls the installed report handler (slot 9) only from
// within the main-loop call (61h), in the caller's thread, and the handler
// takes the bytes with 60h until that answers a negative value.  The value
// handler (slot 8) hears values of requests of kinds 1 to 8.
#pragma once

#include <cstdint>

constexpr uint16_t kCapiAx = 0x4331;
constexpr uint8_t kCapiBh = 0xC1;
// The 16 bytes of the driver's signature (not NUL-terminated in the driver).
constexpr char kCapiSignature[] = "YAMAHA C1 DRIVER";
constexpr int kCapiSignatureSize = 16;

enum CapiFunction : uint8_t {
    kCapiPresence = 0x00,       // ptr out: the signature
    kCapiOpen = 0x1A,           // answers a session number
    kCapiClose = 0x1B,
    kCapiAttach = 0x1E,         // arg 0: the session number of 1Ah
    kCapiDetach = 0x1F,
    kCapiInit = 0x3C,           // args 5, 15, 0, 0
    kCapiDone = 0x3D,
    kCapiInstall = 0x5B,        // args kind, slot, mode; ptr the handler
    kCapiClock = 0x5C,          // arg 4920
    kCapiUnclock = 0x5D,
    kCapiPorts = 0x5E,          // args 4922, 8
    kCapiReadReport = 0x60,     // answers the next report byte, negative for none
    kCapiService = 0x61,        // arg 0: the alternating flag
    kCapiSetStriper = 0x63,     // ptr: the 5-byte parameter block; non-zero: refused
    kCapiStartStriper = 0x64,
    kCapiStopStriper = 0x65,
    kCapiStartReader = 0x66,
    kCapiStopReader = 0x67,
    kCapiRemoveHandlers = 0x6F,
    kCapiRelease = 0x71,
    // The stand-in's own: ptr out: its latest note for the user (where the
    // last stripe was written, or why the last start was refused), "" when
    // it has none.
    kCapiNote = 0x72,
};

// Report bytes.
constexpr int kReportFormat30 = 0x80;
constexpr int kReportFormatDF = 0x88;
constexpr int kReportFormat25 = 0x81;
constexpr int kReportFormat24 = 0x82;
constexpr int kReportQuarterFrame = 0x90;
constexpr int kReportReadError = 0xA0;
constexpr int kReportOverflow = 0xB0;

// Format codes of the parameter block (stored + 0x10) and of format bytes.
constexpr uint8_t kFormat30 = 0, kFormatDF = 8, kFormat25 = 1, kFormat24 = 2, kFormatNone = 15;

// Handler slots of 5Bh.
constexpr int kCapiValueSlot = 8;
constexpr int kCapiReportSlot = 9;
// Value kinds the stand-in reports to the value handler.
constexpr int kCapiValueFramesStriped = 1;
constexpr int kCapiValueFramesRead = 2;

constexpr int32_t kCapiNotMine = -2;

struct CapiRegs {
    uint16_t ax;      // kCapiAx
    uint16_t bx;      // kCapiBh << 8 | function
    int32_t arg[4];   // the call's numbers, in order
    void* ptr;        // in: a handler or the parameter block; out: the signature
};

// Slot 9 gets (0, 0); slot 8 gets (kind, value).
typedef void (*CapiHandler)(int32_t kind, int32_t value);
typedef int32_t (*CapiEntry)(CapiRegs* regs);

extern "C" int32_t wren_capi(CapiRegs* regs);
