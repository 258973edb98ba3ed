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

int Fps() { return gK.frameRate == 29 ? 30 : gK.frameRate; }
bool Drop() { return gK.frameRate == 29; }

int64_t QuarterUnits() { return static_cast<int64_t>(gK.timebase) * 250000 / Fps(); }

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
    int64_t units = static_cast<int64_t>(periods) * gK.nominalStep;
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
        gK.syncStatus |= kSyncStop;
    } else if (gT.state == Tc::Locked) {
        BackToWaiting();
    }
}

void StartAdjusting(int64_t expected) {
    gT.adjustExpected = expected;
    gT.adjustPeriods = gK.periods;
    gT.corrections = 0;
}

// A whole time has arrived (a sequence of eight pieces, or a full message)
// and stands for the frame now starting: lock to it.
void TryLock(const uint8_t hmsf[4], int64_t frame) {
    gK.timeCode = {hmsf[3], hmsf[2], hmsf[1], hmsf[0]};
    if (gT.state != Tc::Waiting) return;
    if (((hmsf[0] >> 5) & 3) != RateBits(gK.frameRate)) return;
    int64_t target = frame + Fps();
    if (target < static_cast<int64_t>(gK.offset)) target = gK.offset;
    uint32_t position = gK.locate ? gK.locate(static_cast<int32_t>(target)) : 0;
    if (position >= 0x4000) return;
    gK.songPosition = static_cast<uint16_t>(position);
    gT.qf = 4 * frame;
    gT.phase = static_cast<int>(gT.qf & 7);   // the piece now arriving is 0
    int64_t perTick = (static_cast<int64_t>(gK.usPerQuarter) + QuarterUnits() - 1) / QuarterUnits();
    gT.startCount = 4 * target - perTick;
    gK.acc = Units(gT.qf - 4 * static_cast<int64_t>(gK.offset));
    gK.threshold = gK.acc;
    gK.step = gK.nominalStep;
    gK.clockRunning = true;
    StartAdjusting(gK.acc);
    gT.periodsSincePiece = 0;
    gT.phaseErrors = 0;
    gK.positionReceived = true;
    gT.state = Tc::Locked;
}

// Locked or started: a piece moves the count and corrects the clock.
void FollowPiece(int piece, uint64_t periodsSince) {
    int elapsed = (piece - static_cast<int>((gT.qf - gT.phase) & 7)) & 7;
    if (elapsed == 0 || elapsed > 4) {
        if (++gT.phaseErrors >= 3) Dropout();
        return;
    }
    gT.phaseErrors = 0;
    gT.qf += elapsed;
    int64_t expected = Units(gT.qf - 4 * static_cast<int64_t>(gK.offset));
    if (LocalQuarters(periodsSince) >= 50) {
        gK.acc = expected;
        StartAdjusting(expected);
        return;
    }
    // Half the error at a time: the pieces arrive on timer periods, and
    // taking each one at its word would carry that jitter into the clock.
    int64_t correction = (expected - gK.acc) / 2;
    gK.acc += correction;
    gT.corrections += correction;
    uint64_t periods = gK.periods - gT.adjustPeriods;
    int64_t drift = gT.corrections < 0 ? -gT.corrections : gT.corrections;
    if (periods >= 64 && drift > 4 * static_cast<int64_t>(gK.step)) {
        int64_t elapsedUnits = expected - gT.adjustExpected;
        int64_t step = (elapsedUnits + static_cast<int64_t>(periods) / 2) / static_cast<int64_t>(periods);
        int64_t nominal = gK.nominalStep;
        if (step >= nominal / 4 && step <= 4 * nominal) gK.step = static_cast<uint32_t>(step);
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
    if (on) {
        BackToWaiting();
    } else {
        gT.state = Tc::Idle;
        gK.step = gK.nominalStep;
    }
}

bool TimeCodeLocked() { return gT.state == Tc::Locked; }

int64_t TimeCodeQuarterFrameUnits() { return QuarterUnits(); }

void TimeCodePiece(uint8_t data) {
    if (gK.source != kClockSmpte) return;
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
    gK.timeCode = {hmsf[3], hmsf[2], hmsf[1], hmsf[0]};
    if (gK.source != kClockSmpte) return;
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
    gT.periodsSincePiece++;
    if (gT.state == Tc::Waiting) {
        if (gT.sequence > 0 && LocalQuarters(gT.periodsSincePiece) > 3) gT.sequence = 0;
        return;
    }
    if (gT.state != Tc::Locked && gT.state != Tc::Started) return;
    int64_t limit = (static_cast<int64_t>(Fps()) * gK.dropoutTolerance + 1) * 2 / 5;
    if (LocalQuarters(gT.periodsSincePiece) > limit) {
        Dropout();
        return;
    }
    if (gT.state == Tc::Locked) {
        int64_t localQf = gT.qf + LocalQuarters(gT.periodsSincePiece);
        if (localQf >= gT.startCount) {
            gT.state = Tc::Started;
            gK.syncStatus |= kSyncContinue;
            StartTransport(true);
        }
    }
}
