// The event wait (see event.h).
#include "screen/event.h"

#include "platform/keyboard.h"
#include "platform/mousedrv.h"
#include "platform/ticks.h"
#include "screen/keys.h"
#include "screen/mouse.h"

namespace {

uint16_t gMask = kEventKey;
constexpr int kMaskStack = 8;
uint16_t gStack[kMaskStack];
int gDepth = 0;
int gKind = 0;
int (*gKeyReady)() = nullptr;
int16_t (*gKeyReader)() = nullptr;
void (*gIdle)() = nullptr;
int16_t gPushed = 0;  // a key put back, 0 = none
int (*gIdleTurn)() = nullptr;

// How long one turn of an idle wait sleeps on the input: short with an
// idle hook, so that it runs often; bounded without, so that nothing can
// wait forever on a key source other than the terminal.
constexpr int kIdleTurnMs = 10;
constexpr int kQuietTurnMs = 55;

int KeyReady() { return gKeyReady ? gKeyReady() : KeyPeek(); }
int16_t ReadKey() { return gKeyReader ? gKeyReader() : KeyRead(); }

// The first mouse condition of the mask that holds, or 0.  Looking takes
// the button transitions and the motion it looks at, as a button test
// does; a peek leaves them.
int MouseCondition(uint16_t mask, bool take) {
    if (!MousePresent()) return 0;
    auto down = [take](int b) { return take ? MouseButton(b) != 0 : MouseDrvPeekButton(b); };
    if (mask & (kEventLeftDown | kEventLeftUp)) {
        bool d = down(0);
        if ((mask & kEventLeftDown) && d) return kEventLeftDown;
        if ((mask & kEventLeftUp) && !d) return kEventLeftUp;
    }
    if (mask & (kEventRightDown | kEventRightUp)) {
        bool d = down(1);
        if ((mask & kEventRightDown) && d) return kEventRightDown;
        if ((mask & kEventRightUp) && !d) return kEventRightUp;
    }
    if ((mask & kEventMoved) && (take ? MouseMoved() != 0 : MouseDrvPeekMoved())) return kEventMoved;
    return 0;
}

void Apply() { MouseDrvSetMotionReports(gMask & kEventMoved); }

}  // namespace

int16_t EventWait() {
    for (;;) {
        // Clicks that come while the program does not look at a button are
        // not kept for later, as with a driver that only reports the state.
        if (!(gMask & (kEventLeftDown | kEventLeftUp))) MouseDrvDiscard(0);
        if (!(gMask & (kEventRightDown | kEventRightUp))) MouseDrvDiscard(1);
        if ((gMask & kEventKey) && gPushed) {
            int16_t k = gPushed;
            gPushed = 0;
            return k;
        }
        if ((gMask & kEventKey) && KeyReady()) return ReadKey();
        if (int kind = MouseCondition(gMask, true)) {
            gKind = kind;
            return -1;
        }
        if (gIdle) gIdle();
        KeyboardPump(!gIdle ? kQuietTurnMs : gIdleTurn ? gIdleTurn() : kIdleTurnMs);
    }
}

int EventPending() {
    if ((gMask & kEventKey) && gPushed) return 1;
    if (gMask && KeyReady()) return 1;
    return MouseCondition(gMask, false) ? 1 : 0;
}

int EventKind() { return gKind; }

void EventMaskSet(uint16_t mask) {
    gMask = mask;
    Apply();
}

uint16_t EventMask() { return gMask; }

void EventMaskPush() {
    if (gDepth < kMaskStack) gStack[gDepth] = gMask;
    ++gDepth;
}

void EventMaskPop() {
    if (gDepth == 0) return;
    --gDepth;
    if (gDepth < kMaskStack) EventMaskSet(gStack[gDepth]);
}

int EventMaskDepth() { return gDepth; }

void EventPushKey(int16_t key) { gPushed = key; }

void SetKeyReadyHook(int (*f)()) { gKeyReady = f; }
void SetKeyReaderHook(int16_t (*f)()) { gKeyReader = f; }
void SetIdleHook(void (*f)()) { gIdle = f; }
void SetIdleTurnHook(int (*f)()) { gIdleTurn = f; }
void EventIdle() {
    if (gIdle) gIdle();
}
