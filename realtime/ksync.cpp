// Time-code sync (clock source 3): MIDI Time Code quarter frames and full
// messages, lock, the start count, the correction of the clock and the
// dropout rule.
//
// The quarter-frame count q numbers quarter frames at the real rate since
// 00:00:00:00 (it may be negative: 23:59:xx:xx counts as before midnight).
// Piece 0 starts a sequence on either parity of frame count (at 25 fps a
// second has an odd number of frames), so the piece that belongs to a count
// is fixed at the lock.
// The accumulator value that belongs to q is Units(q - 4 x offset), where
// one quarter frame is Timebase x 250000 / fps units, times 1000 / 999 for
// 30 drop (rounded half up over the whole count, so nothing drifts).
//
// States: idle (not armed) -> waiting (armed, assembling a time) -> locked
// (the clock follows the time code, the transport not yet started) ->
// started (the transport runs).  A dropout before the start goes back to
// waiting; after it, it sets the Stop/dropout status bit and the transport
// stops from the idle pass.
#include <cstring>

#include "core/tempo.h"
#include "realtime/kernel.h"
#include "realtime/kstate.h"

namespace {

enum class Tc { Idle, Waiting, Locked, Started, Dropped };

struct TimeCodeState {
    Tc state;
    uint8_t nibbles[8];
    int lastPiece;            // -1 = none yet
    int sequence;             // piece-0 count of an unbroken sequence
    bool fullPending;
    uint8_t full[4];          // hh mm ss ff of a full message
    int64_t qf;               // quarter-frame count of the last piece
    int phase;                // (qf - piece) mod 8, fixed at the lock
    int64_t startCount;
    uint64_t periodsSincePiece;
    int phaseErrors;
    // Step correction.
    int64_t adjustExpected;   // expected accumulator at the last step adjustment
    uint64_t adjustPeriods;   // timer periods then
    int64_t corrections;      // sum of corrections since then
};

TimeCodeState gT;

int Fps() {
    int rate = Kernel().frameRate;
    return rate == 29 ? 30 : rate;
}
bool Drop() { return Kernel().frameRate == 29; }

int64_t QuarterUnits() { return static_cast<int64_t>(Kernel().timebase) * 250000 / Fps(); }

// Accumulator units of n quarter frames.
int64_t Units(int64_t n) {
    int64_t x = QuarterUnits();
    if (!Drop()) return n * x;
    __int128 v = static_cast<__int128>(n) * x * 1000;
    __int128 q = v >= 0 ? (v + 499) / 999 : -((-v + 499) / 999);
    return static_cast<int64_t>(q);
}

// Quarter frames in local time (timer periods at the nominal step).
int64_t LocalQuarters(uint64_t periods) {
    int64_t units = static_cast<int64_t>(periods) * Kernel().nominalStep;
    int64_t per = Drop() ? QuarterUnits() * 1000 / 999 : QuarterUnits();
    return units / per;
}

int RateBits(int rate) { return rate == 24 ? 0 : rate == 25 ? 1 : rate == 29 ? 2 : 3; }

// Frame count of a label, by the rule of the selected rate.
int64_t FrameCount(int h, int m, int s, int f) {
    int fps = Fps();
    int64_t n = (static_cast<int64_t>(h) * 3600 + m * 60 + s) * fps + f;
    if (Drop()) n = static_cast<int64_t>(DropLabelsToFrames(static_cast<uint64_t>(n)));
    if (h == 23 && m == 59) n -= FrameCount(24, 0, 0, 0);
    return n;
}

void BackToWaiting() {
    gT.state = Tc::Waiting;
    gT.sequence = 0;
    gT.lastPiece = -1;
    gT.fullPending = false;
    gT.phaseErrors = 0;
}

void Dropout() {
    if (gT.state == Tc::Started) {
        gT.state = Tc::Dropped;
        Kernel().syncStatus |= kSyncStop;
    } else if (gT.state == Tc::Locked) {
        BackToWaiting();
    }
}

void StartAdjusting(int64_t expected) {
    gT.adjustExpected = expected;
    gT.adjustPeriods = Kernel().periods;
    gT.corrections = 0;
}

// A whole time has arrived (a sequence of eight pieces, or a full message)
// and stands for the frame now starting: lock to it.
void TryLock(const uint8_t hmsf[4], int64_t frame) {
    KernelState& k = Kernel();
    k.timeCode = {hmsf[3], hmsf[2], hmsf[1], hmsf[0]};
    if (gT.state != Tc::Waiting) return;
    if (((hmsf[0] >> 5) & 3) != RateBits(k.frameRate)) return;
    int64_t target = frame + Fps();
    if (target < static_cast<int64_t>(k.offset)) target = k.offset;
    uint32_t position = k.locate ? k.locate(static_cast<int32_t>(target)) : 0;
    if (position >= 0x4000) return;
    k.songPosition = static_cast<uint16_t>(position);
    gT.qf = 4 * frame;
    gT.phase = static_cast<int>(gT.qf & 7);   // the piece now arriving is 0
    int64_t perTick = (static_cast<int64_t>(k.usPerQuarter) + QuarterUnits() - 1) / QuarterUnits();
    gT.startCount = 4 * target - perTick;
    k.acc = Units(gT.qf - 4 * static_cast<int64_t>(k.offset));
    k.threshold = k.acc;
    k.step = k.nominalStep;
    k.clockRunning = true;
    StartAdjusting(k.acc);
    gT.periodsSincePiece = 0;
    gT.phaseErrors = 0;
    k.positionReceived = true;
    gT.state = Tc::Locked;
}

// Locked or started: a piece moves the count and corrects the clock.
void FollowPiece(int piece, uint64_t periodsSince) {
    KernelState& k = Kernel();
    int elapsed = (piece - static_cast<int>((gT.qf - gT.phase) & 7)) & 7;
    if (elapsed == 0 || elapsed > 4) {
        if (++gT.phaseErrors >= 3) Dropout();
        return;
    }
    gT.phaseErrors = 0;
    gT.qf += elapsed;
    int64_t expected = Units(gT.qf - 4 * static_cast<int64_t>(k.offset));
    if (LocalQuarters(periodsSince) >= 50) {
        k.acc = expected;
        StartAdjusting(expected);
        return;
    }
    // Half the error at a time: the pieces arrive on timer periods, and
    // taking each one at its word would carry that jitter into the clock.
    int64_t correction = (expected - k.acc) / 2;
    k.acc += correction;
    gT.corrections += correction;
    uint64_t periods = k.periods - gT.adjustPeriods;
    int64_t drift = gT.corrections < 0 ? -gT.corrections : gT.corrections;
    if (periods >= 64 && drift > 4 * static_cast<int64_t>(k.step)) {
        int64_t elapsedUnits = expected - gT.adjustExpected;
        int64_t step = (elapsedUnits + static_cast<int64_t>(periods) / 2) / static_cast<int64_t>(periods);
        int64_t nominal = k.nominalStep;
        if (step >= nominal / 4 && step <= 4 * nominal) k.step = static_cast<uint32_t>(step);
        StartAdjusting(expected);
    }
}

}  // namespace

void ResetTimeCode() {
    memset(&gT, 0, sizeof gT);
    gT.state = Tc::Idle;
    gT.lastPiece = -1;
}

void TimeCodeArm(bool on) {
    KernelState& k = Kernel();
    if (on) {
        BackToWaiting();
    } else {
        gT.state = Tc::Idle;
        k.step = k.nominalStep;
    }
}

bool TimeCodeLocked() { return gT.state == Tc::Locked; }

int64_t TimeCodeQuarterFrameUnits() { return QuarterUnits(); }

void TimeCodePiece(uint8_t data) {
    if (Kernel().source != kClockSmpte) return;
    int piece = (data >> 4) & 7, value = data & 0x0F;
    uint64_t since = gT.periodsSincePiece;
    gT.periodsSincePiece = 0;
    if (gT.state == Tc::Idle || gT.state == Tc::Dropped) return;
    if (gT.state == Tc::Locked || gT.state == Tc::Started) {
        FollowPiece(piece, since);
        return;
    }
    if (gT.fullPending) {
        gT.fullPending = false;
        int64_t frame = FrameCount(gT.full[0] & 0x1F, gT.full[1], gT.full[2], gT.full[3]);
        uint8_t hmsf[4] = {gT.full[0], gT.full[1], gT.full[2], gT.full[3]};
        TryLock(hmsf, frame);
        if (gT.state == Tc::Locked) {
            // This piece is within the full message's frame.
            gT.qf = 4 * frame + (piece & 3);
            gT.phase = static_cast<int>((gT.qf - piece) & 7);
            gT.lastPiece = piece;
            return;
        }
    }
    if (gT.lastPiece < 0 || piece != ((gT.lastPiece + 1) & 7)) gT.sequence = 0;
    gT.lastPiece = piece;
    if (piece == 0 && ++gT.sequence >= 2) {
        uint8_t* n = gT.nibbles;
        uint8_t hmsf[4] = {static_cast<uint8_t>(n[6] | n[7] << 4), static_cast<uint8_t>(n[4] | n[5] << 4),
                           static_cast<uint8_t>(n[2] | n[3] << 4), static_cast<uint8_t>(n[0] | n[1] << 4)};
        int64_t frame = FrameCount(hmsf[0] & 0x1F, hmsf[1], hmsf[2], hmsf[3]) + 2;
        TryLock(hmsf, frame);
    }
    gT.nibbles[piece] = static_cast<uint8_t>(value);
}

void TimeCodeFull(const uint8_t* hmsf) {
    KernelState& k = Kernel();
    k.timeCode = {hmsf[3], hmsf[2], hmsf[1], hmsf[0]};
    if (k.source != kClockSmpte) return;
    if (gT.state == Tc::Started) {
        Dropout();
        return;
    }
    if (gT.state == Tc::Locked) BackToWaiting();
    memcpy(gT.full, hmsf, 4);
    gT.fullPending = gT.state == Tc::Waiting;
}

// Once per timer period under time code.
void TimeCodePeriod() {
    KernelState& k = Kernel();
    gT.periodsSincePiece++;
    if (gT.state == Tc::Waiting) {
        if (gT.sequence > 0 && LocalQuarters(gT.periodsSincePiece) > 3) gT.sequence = 0;
        return;
    }
    if (gT.state != Tc::Locked && gT.state != Tc::Started) return;
    int64_t limit = (static_cast<int64_t>(Fps()) * k.dropoutTolerance + 1) * 2 / 5;
    if (LocalQuarters(gT.periodsSincePiece) > limit) {
        Dropout();
        return;
    }
    if (gT.state == Tc::Locked) {
        int64_t localQf = gT.qf + LocalQuarters(gT.periodsSincePiece);
        if (localQf >= gT.startCount) {
            gT.state = Tc::Started;
            k.syncStatus |= kSyncContinue;
            StartTransport(true);
        }
    }
}
