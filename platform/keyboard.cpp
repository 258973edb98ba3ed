// The keyboard (see keyboard.h).
#include "platform/keyboard.h"

#include <poll.h>
#include <time.h>

#include <cstring>

#include "platform/cp437.h"
#include "platform/mousedrv.h"

namespace {

TermKey* gTk = nullptr;
int gFd = -1;
bool gEof = false;
bool gPartial = false;  // a sequence has begun and not ended
int gWakeFd = -1;
void (*gOnWake)() = nullptr;
bool gHold = false;
void (*gOnQuitKey)() = nullptr;
uint8_t gShifts = 0;
int gDelay = 1, gRate = 12;

constexpr int kBuffer = 64;
struct Key {
    uint16_t word;
    uint8_t shifts;
};
Key gBuffer[kBuffer];
int gHead = 0, gCount = 0;

// Scan codes of the letters, in alphabetical order.
const uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The cursor block: plain, Ctrl and Alt scan codes.
struct CursorKey {
    TermKeySym sym;
    uint8_t plain, ctrl, alt;
};
const CursorKey kCursorKeys[] = {
    {TERMKEY_SYM_HOME, 0x47, 0x77, 0x97},   {TERMKEY_SYM_FIND, 0x47, 0x77, 0x97},
    {TERMKEY_SYM_UP, 0x48, 0x8D, 0x98},     {TERMKEY_SYM_PAGEUP, 0x49, 0x84, 0x99},
    {TERMKEY_SYM_LEFT, 0x4B, 0x73, 0x9B},   {TERMKEY_SYM_BEGIN, 0x4C, 0x8F, 0x00},
    {TERMKEY_SYM_RIGHT, 0x4D, 0x74, 0x9D},  {TERMKEY_SYM_END, 0x4F, 0x75, 0x9F},
    {TERMKEY_SYM_SELECT, 0x4F, 0x75, 0x9F}, {TERMKEY_SYM_DOWN, 0x50, 0x91, 0xA0},
    {TERMKEY_SYM_PAGEDOWN, 0x51, 0x76, 0xA1}, {TERMKEY_SYM_INSERT, 0x52, 0x92, 0xA2},
    {TERMKEY_SYM_DELETE, 0x53, 0x93, 0xA3},
};

// Keypad keys that are characters.
struct PadKey {
    TermKeySym sym;
    char ch;
};
const PadKey kPadKeys[] = {
    {TERMKEY_SYM_KP0, '0'},     {TERMKEY_SYM_KP1, '1'},      {TERMKEY_SYM_KP2, '2'},    {TERMKEY_SYM_KP3, '3'},
    {TERMKEY_SYM_KP4, '4'},     {TERMKEY_SYM_KP5, '5'},      {TERMKEY_SYM_KP6, '6'},    {TERMKEY_SYM_KP7, '7'},
    {TERMKEY_SYM_KP8, '8'},     {TERMKEY_SYM_KP9, '9'},      {TERMKEY_SYM_KPMULT, '*'}, {TERMKEY_SYM_KPDIV, '/'},
    {TERMKEY_SYM_KPCOMMA, ','}, {TERMKEY_SYM_KPPERIOD, '.'}, {TERMKEY_SYM_KPEQUALS, '='},
};

// Alt with a character key: the scan code of an enhanced keyboard.
int AltChar(long c) {
    if (c >= 'a' && c <= 'z') return kLetterScan[c - 'a'] << 8;
    if (c >= 'A' && c <= 'Z') return kLetterScan[c - 'A'] << 8;
    if (c >= '1' && c <= '9') return (0x78 + (c - '1')) << 8;
    switch (c) {
    case '0': return 0x8100;
    case '-': return 0x8200;
    case '=': return 0x8300;
    case '[': return 0x1A00;
    case ']': return 0x1B00;
    case ';': return 0x2700;
    case '\'': return 0x2800;
    case '`': return 0x2900;
    case '\\': return 0x2B00;
    case ',': return 0x3300;
    case '.': return 0x3400;
    case '/': return 0x3500;
    case ' ': return 0x3920;
    }
    return -1;
}

int CtrlChar(long c) {
    if (c >= 'a' && c <= 'z') return (kLetterScan[c - 'a'] << 8) | int(c - 'a' + 1);
    if (c >= 'A' && c <= 'Z') return (kLetterScan[c - 'A'] << 8) | int(c - 'A' + 1);
    switch (c) {
    case ' ': return 0x3920;
    case '@':
    case '2': return 0x0300;
    case '[': return 0x1A1B;
    case '\\': return 0x2B1C;
    case ']': return 0x1B1D;
    case '^':
    case '6': return 0x071E;
    case '_':
    case '-': return 0x0C1F;
    }
    return -1;
}

// The xterm numbering of modified function keys: F13-F24 are the shifted
// F1-F12, then Ctrl, Ctrl-Shift, Alt and Alt-Shift.
void UnfoldFunction(int* n, int* mods) {
    static const int kMods[] = {TERMKEY_KEYMOD_SHIFT, TERMKEY_KEYMOD_CTRL, TERMKEY_KEYMOD_CTRL | TERMKEY_KEYMOD_SHIFT,
                                TERMKEY_KEYMOD_ALT, TERMKEY_KEYMOD_ALT | TERMKEY_KEYMOD_SHIFT};
    if (*n > 12 && *n <= 63) {
        *mods |= kMods[(*n - 13) / 12];
        *n = (*n - 13) % 12 + 1;
    }
}

int FunctionKey(int n, int mods) {
    if (n < 1 || n > 12) return -1;
    if (n <= 10) {
        int i = n - 1;
        if (mods & TERMKEY_KEYMOD_ALT) return (0x68 + i) << 8;
        if (mods & TERMKEY_KEYMOD_CTRL) return (0x5E + i) << 8;
        if (mods & TERMKEY_KEYMOD_SHIFT) return (0x54 + i) << 8;
        return (0x3B + i) << 8;
    }
    int i = n - 11;
    if (mods & TERMKEY_KEYMOD_ALT) return (0x8B + i) << 8;
    if (mods & TERMKEY_KEYMOD_CTRL) return (0x89 + i) << 8;
    if (mods & TERMKEY_KEYMOD_SHIFT) return (0x87 + i) << 8;
    return (0x85 + i) << 8;
}

int ShiftBits(int mods) {
    return ((mods & TERMKEY_KEYMOD_SHIFT) ? kShiftLeft : 0) | ((mods & TERMKEY_KEYMOD_CTRL) ? kShiftCtrl : 0) |
           ((mods & TERMKEY_KEYMOD_ALT) ? kShiftAlt : 0);
}

int SymKey(TermKeySym sym, int mods) {
    bool alt = mods & TERMKEY_KEYMOD_ALT, ctrl = mods & TERMKEY_KEYMOD_CTRL, shift = mods & TERMKEY_KEYMOD_SHIFT;
    for (const CursorKey& k : kCursorKeys)
        if (k.sym == sym) {
            uint8_t scan = alt ? k.alt : ctrl ? k.ctrl : k.plain;
            return scan ? scan << 8 : -1;
        }
    for (const PadKey& k : kPadKeys)
        if (k.sym == sym) return k.ch;
    switch (sym) {
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL: return alt ? 0x0E00 : ctrl ? 0x0E7F : 0x0E08;
    case TERMKEY_SYM_TAB: return alt ? 0xA500 : ctrl ? 0x9400 : shift ? 0x0F00 : 0x0F09;
    case TERMKEY_SYM_ENTER:
    case TERMKEY_SYM_KPENTER: return alt ? 0x1C00 : ctrl ? 0x1C0A : 0x1C0D;
    case TERMKEY_SYM_ESCAPE: return alt ? 0x0100 : 0x011B;
    case TERMKEY_SYM_SPACE: return 0x3920;
    case TERMKEY_SYM_KPMINUS: return alt ? 0x4A00 : ctrl ? 0x8E00 : 0x4A2D;
    case TERMKEY_SYM_KPPLUS: return alt ? 0x4E00 : ctrl ? 0x9000 : 0x4E2B;
    default: return -1;
    }
}

WheelKeys gWheel = kWheelLines;

void Store(uint16_t word, uint8_t shifts) {
    if (gCount == kBuffer) return;  // full, as the BIOS buffer: the key is lost
    gBuffer[(gHead + gCount) % kBuffer] = {word, shifts};
    ++gCount;
}

bool IsQuitKey(int word) { return word == 'q' || word == 'Q' || word == 0x011B; }

// Handles one decoded key or report; true when it was a mouse button
// going down or up.
bool Dispatch(TermKeyKey& k) {
    // A held screen cannot be seen: clicks on it mean nothing.
    if (gHold && k.type == TERMKEY_TYPE_MOUSE) return false;
    if (k.type == TERMKEY_TYPE_MOUSE) {
        TermKeyMouseEvent ev;
        int button = 0, line = 0, col = 0;
        termkey_interpret_mouse(gTk, &k, &ev, &button, &line, &col);
        uint8_t shifts = uint8_t(ShiftBits(k.modifiers));
        // termkey numbers buttons from 1 (left, middle, right); 4 and up
        // are the wheel.  A release without a button is the old protocol's
        // release, or motion with nothing held.
        int b = button == 1 ? 0 : button == 3 ? 1 : button == 2 ? 2 : -1;
        if (button == 4 || button == 5) {
            // A notch of the wheel is typed as its keys; a notch that does
            // not fit the buffer is lost, as typed keys are.
            if (ev == TERMKEY_MOUSE_PRESS)
                for (int i = 0; i < gWheel.perNotch; ++i) Store(button == 4 ? gWheel.up : gWheel.down, shifts);
            return false;
        }
        if (button >= 4) return false;
        switch (ev) {
        case TERMKEY_MOUSE_PRESS: return MouseDrvEvent(MouseAction::Press, b, line - 1, col - 1, shifts);
        case TERMKEY_MOUSE_DRAG: return MouseDrvEvent(MouseAction::Move, b, line - 1, col - 1, shifts);
        case TERMKEY_MOUSE_RELEASE: return MouseDrvEvent(MouseAction::Release, b, line - 1, col - 1, shifts);
        default: return false;
        }
    }
    uint8_t shifts = 0;
    int word = BiosWordOf(k, &shifts);
    if (gHold && IsQuitKey(word) && gOnQuitKey) {
        gOnQuitKey();
        return false;
    }
    if (word >= 0) Store(uint16_t(word), shifts);
    return false;
}

bool Drain(bool force) {
    if (!gTk) return false;
    bool got = false;
    gPartial = false;
    for (;;) {
        TermKeyKey k;
        TermKeyResult r = force ? termkey_getkey_force(gTk, &k) : termkey_getkey(gTk, &k);
        if (r == TERMKEY_RES_KEY) {
            got = true;
            // What follows a click waits for the next pump, so that the
            // program sees the click before the keys typed after it.
            if (Dispatch(k)) return true;
            continue;
        }
        if (r == TERMKEY_RES_AGAIN) {
            // Headless input has no later bytes to wait for.
            if (gFd < 0 && !force) {
                force = true;
                continue;
            }
            gPartial = true;
        }
        if (r == TERMKEY_RES_EOF && gFd >= 0) gEof = true;
        return got;
    }
}

long NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// termkey takes the terminfo mouse entry, where newer entries name the SGR
// introducer, for the old fixed-length report; without it the SGR reports
// reach termkey's own CSI decoder, which reads them right.
const char* TerminfoHook(const char* name, const char* value, void*) {
    if (std::strcmp(name, "key_mouse") == 0) return nullptr;
    return value;
}

}  // namespace

int BiosWordOf(const TermKeyKey& key, uint8_t* shifts) {
    int mods = key.modifiers;
    int word = -1;
    switch (key.type) {
    case TERMKEY_TYPE_UNICODE: {
        long c = key.code.codepoint;
        if (mods & TERMKEY_KEYMOD_ALT)
            word = AltChar(c);
        else if (mods & TERMKEY_KEYMOD_CTRL)
            word = CtrlChar(c);
        else if (c > 0 && c < 0x80)
            word = int(c);
        else {
            int code = c >= 0x80 ? UnicodeToCp437(uint32_t(c)) : -1;
            word = code >= 0x80 ? code : -1;
        }
        break;
    }
    case TERMKEY_TYPE_FUNCTION: {
        int n = key.code.number;
        UnfoldFunction(&n, &mods);
        word = FunctionKey(n, mods);
        break;
    }
    case TERMKEY_TYPE_KEYSYM: word = SymKey(key.code.sym, mods); break;
    default: break;
    }
    if (shifts) *shifts = uint8_t(ShiftBits(mods));
    return word;
}

bool KeyboardOpen(int fd, const char* term, bool ctrlCAsKey) {
    KeyboardClose();
    int flags = TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOSTART | (ctrlCAsKey ? TERMKEY_FLAG_CTRLC : 0);
    if (fd < 0)
        gTk = termkey_new_abstract(term && *term ? term : "xterm", flags | TERMKEY_FLAG_NOTERMIOS);
    else
        gTk = termkey_new(fd, flags);
    if (!gTk) return false;
    termkey_hook_terminfo_getstr(gTk, TerminfoHook, nullptr);
    if (!termkey_start(gTk)) {
        termkey_destroy(gTk);
        gTk = nullptr;
        return false;
    }
    termkey_set_canonflags(gTk, termkey_get_canonflags(gTk) | TERMKEY_CANON_DELBS);
    gFd = fd;
    gEof = false;
    gPartial = false;
    gHead = gCount = 0;
    gShifts = 0;
    gHold = false;
    return true;
}

void KeyboardClose() {
    if (gTk) termkey_destroy(gTk);  // gives the terminal its modes back
    gTk = nullptr;
    gFd = -1;
    gWakeFd = -1;
    gOnWake = nullptr;
    gOnQuitKey = nullptr;
    gHold = false;
    gHead = gCount = 0;
}

bool KeyboardIsOpen() { return gTk != nullptr; }

void KeyboardFeed(const char* bytes, size_t n) {
    if (gTk && gFd < 0) termkey_push_bytes(gTk, bytes, n);
}

bool KeyboardPump(int timeoutMs) {
    if (!gTk) return false;
    if (Drain(false)) return true;
    if (gFd < 0) return false;
    long deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        pollfd fds[2];
        int n = 0, ttyIndex = -1, wakeIndex = -1;
        if (!gEof) {
            ttyIndex = n;
            fds[n++] = {gFd, POLLIN, 0};
        }
        if (gWakeFd >= 0) {
            wakeIndex = n;
            fds[n++] = {gWakeFd, POLLIN, 0};
        }
        long left = deadline < 0 ? -1 : deadline - NowMs();
        if (deadline >= 0 && left < 0) left = 0;
        int wait = int(left);
        bool partial = gPartial && ttyIndex >= 0;
        int esc = partial ? termkey_get_waittime(gTk) : -1;
        if (partial && (wait < 0 || esc < wait)) wait = esc;
        int r = poll(fds, nfds_t(n), wait);
        if (r < 0) return false;  // a signal: the caller looks again
        if (r == 0) {
            if (partial && Drain(true)) return true;
            if (deadline >= 0 && NowMs() >= deadline) return false;
            continue;
        }
        if (wakeIndex >= 0 && (fds[wakeIndex].revents & POLLIN) && gOnWake) {
            gOnWake();
            // The wake may have ended a hold: the keys kept are there now.
            // Any other wake ends the wait too, so that the caller looks at
            // what woke it (an event wait runs its idle pass).
            return gCount > 0 && !gHold;
        }
        if (ttyIndex >= 0 && fds[ttyIndex].revents) {
            if (termkey_advisereadable(gTk) == TERMKEY_RES_EOF || (fds[ttyIndex].revents & (POLLHUP | POLLERR)))
                gEof = true;
            if (Drain(false)) return true;
        }
        if (deadline >= 0 && NowMs() >= deadline) return false;
    }
}

bool BiosKeyPeek(uint16_t* word) {
    if (gCount == 0 || gHold) KeyboardPump(0);
    if (gCount == 0 || gHold) return false;
    *word = gBuffer[gHead].word;
    return true;
}

uint16_t BiosKeyRead() {
    while (gCount == 0 || gHold) {
        if (!gTk || (gFd < 0 && !KeyboardPump(0))) return 0;  // nothing can ever come
        KeyboardPump(-1);
    }
    Key k = gBuffer[gHead];
    gHead = (gHead + 1) % kBuffer;
    --gCount;
    gShifts = k.shifts;
    return k.word;
}

uint8_t BiosShiftState() { return gShifts; }
void BiosSetShiftState(uint8_t s) { gShifts = s; }

void BiosSetTypematic(int delay, int rate) {
    // The terminal's own repeat applies; the values are kept for the
    // program to read back.
    gDelay = delay;
    gRate = rate;
}

void BiosGetTypematic(int* delay, int* rate) {
    *delay = gDelay;
    *rate = gRate;
}

void KeyboardSetWake(int fd, void (*onReady)()) {
    gWakeFd = fd;
    gOnWake = onReady;
}

WheelKeys KeyboardSetWheel(WheelKeys keys) {
    WheelKeys old = gWheel;
    gWheel = keys;
    return old;
}

void KeyboardHold(bool on) { gHold = on; }
void KeyboardSetQuitKey(void (*onQuitKey)()) { gOnQuitKey = onQuitKey; }

void KeyboardResume() {
    if (!gTk || gFd < 0) return;
    // The modes saved at the start are those of the terminal as it is now.
    termkey_stop(gTk);
    termkey_start(gTk);
}
