// Keyboard macros: table, stack, recording, file and base read (see macro.h).
#include "macros/macro.h"

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/heapmem.h"
#include "core/report.h"
#include "macros/macrofile.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/readfile.h"
#include "platform/safefile.h"
#include "screen/dialog.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/screen.h"

namespace {

// A block's words: hotkey, count, keys.
constexpr int kHotkeyWord = 0, kCountWord = 1, kFirstKey = 2;
// Bytes, not keys: each step makes room for 50 keys of two bytes.
constexpr uint32_t kRecordGrow = 100;

// The value -1 marks an empty slot, but static storage starts as zeros, so Ready must run before
// the slots are searched.
Handle gSlots[kMacroSlots] = {};
bool gSlotsReady = false;
bool gChanged = false;
// While set, MakeRoom and MacroDelete leave gChanged alone, so macros coming from the file do not
// count as edits.
bool gLoading = false;

// Holds a slot number and a key index rather than a pointer, so an entry stays good when the heap
// moves the macro's block.
struct StackEntry {
    int slot;
    int position;
};
StackEntry gStack[kMacroStackDepth];
// Index of the playing entry, -1 when nothing plays. Entries 0 to gTop are in use.
int gTop = -1;

bool gRecording = false;
int16_t gRecordHotkey = 0;
Handle gRecordBuf = -1;
uint32_t gRecordBytes = 0;
int gRecorded = 0;
void (*gRecordCallback)() = nullptr;

int16_t gRepeatKey = 0;
int gRepeatLeft = 0;
int16_t gInjected = 0;
bool gHasInjected = false;
bool gExpansion = true;
bool gHelpKey = true;

void Ready() {
    if (gSlotsReady) return;
    for (Handle& h : gSlots) h = -1;
    gSlotsReady = true;
}

// The pointer holds only until the heap next moves its blocks, so callers fetch it afresh after an
// allocation or a resize.
int16_t* Words(Handle h) { return static_cast<int16_t*>(derefHandle(h)); }
int SlotCount(int slot) { return Words(gSlots[slot])[kCountWord] & kMacroCountMask; }

int SlotOf(int16_t hotkey) {
    Ready();
    for (int i = 0; i < kMacroSlots; ++i)
        if (gSlots[i] != -1 && Words(gSlots[i])[kHotkeyWord] == hotkey) return i;
    return -1;
}

// Cuts the stack at the lowest entry that plays this slot, which also drops the macros called from
// it. With slots 3, 7, 9 on the stack, freeing 7 leaves only 3. The slot must be in use.
void FreeSlot(int slot) {
    // A macro that is playing loses its stack entries with it.
    for (int i = 0; i <= gTop; ++i)
        if (gStack[i].slot == slot) {
            gTop = i - 1;
            break;
        }
    freeHandle(gSlots[slot]);
    gSlots[slot] = -1;
}

// Room for a macro (the keys left to the caller), or null.
int16_t* MakeRoom(int16_t hotkey, int count) {
    Ready();
    int slot = SlotOf(hotkey);
    if (slot >= 0) FreeSlot(slot);
    // The search starts at 0 even after a replacement, so a macro can change slots: one from slot
    // 5 moves to slot 2 if that is empty.
    for (slot = 0; slot < kMacroSlots && gSlots[slot] != -1; ++slot) {
    }
    if (slot == kMacroSlots) return nullptr;
    // Two header words plus the keys, two bytes each: 5 keys take 14 bytes. An empty macro still
    // gets one spare key word, 6 bytes in all.
    Handle h = allocHandle(uint32_t(count == 0 ? 3 : count + 2) * 2);
    if (h == -1) return nullptr;
    gSlots[slot] = h;
    int16_t* w = Words(h);
    w[kHotkeyWord] = hotkey;
    w[kCountWord] = int16_t(count);
    if (!gLoading) gChanged = true;
    return w + kFirstKey;
}

int16_t* DefineFromFile(void*, int16_t hotkey, uint16_t count) { return MakeRoom(hotkey, count); }

// The screen as text, one line a row (blanks at the ends of rows dropped).
std::string ScreenText() {
    std::string out;
    const Cell* cells = ScreenVirtual();
    for (int r = 0; r < ScreenRows; ++r) {
        std::string line;
        for (int c = 0; c < ScreenCols; ++c) {
            char u[8];
            // A cell holding 0 counts as a blank, so it is also trimmed at the end of a row.
            uint8_t ch = cells[r * ScreenCols + c].ch;
            line.append(u, Utf8Encode(Cp437ToUnicode(ch == 0 ? ' ' : ch), u));
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

void DumpScreen() {
    char name[40] = "";
    // A cancelled question or an empty name writes nothing.
    if (!AskString(name, "Dump filename?", 1, 32) || !name[0]) return;
    std::string text = ScreenText();
    // Through a temporary file, which also refuses a FIFO or a device
    // rather than waiting in its open.
    SafeFile f;
    bool ok = SafeWriteBegin(&f, name) && SafeWrite(&f, text.data(), text.size()) && SafeWriteCommit(&f);
    int err = f.error;
    if (ok)
        StatusPrintf("Screen written to %s", name);
    else
        ReportFileError("Cannot write the screen to", name, err);
}

}  // namespace

bool MacroIsHotkey(int16_t key) { return SlotOf(key) >= 0; }

// Only pushes the macro; its keys come out through MacroNextKey. The depth limit also ends a macro
// that keeps calling itself, once 8 entries are on the stack.
int MacroPlay(int16_t hotkey) {
    int slot = SlotOf(hotkey);
    if (slot < 0 || gTop + 1 >= kMacroStackDepth) return 0;
    gStack[++gTop] = StackEntry{slot, 0};
    return 1;
}

// The slot used, or -1. The keys must not lie in the hotkey's present block, because MakeRoom
// frees that block before the copy.
int MacroDefine(int16_t hotkey, int count, const int16_t* keys) {
    if (count < 0 || count > kMacroCountMask) return -1;
    int16_t* room = MakeRoom(hotkey, count);
    if (!room) return -1;
    if (count) std::memcpy(room, keys, size_t(count) * 2);
    return SlotOf(hotkey);
}

void MacroDelete(int16_t hotkey) {
    int slot = SlotOf(hotkey);
    if (slot < 0) return;
    FreeSlot(slot);
    if (!gLoading) gChanged = true;
}

int MacroCount() { return MacroHotkeys(nullptr); }

// With a null pointer it only counts. Otherwise the array needs room for all macros, at most
// kMacroSlots.
int MacroHotkeys(int16_t* hotkeys) {
    Ready();
    int n = 0;
    for (int i = 0; i < kMacroSlots; ++i)
        if (gSlots[i] != -1) {
            if (hotkeys) hotkeys[n] = Words(gSlots[i])[kHotkeyWord];
            ++n;
        }
    return n;
}

int MacroLength(int16_t hotkey) {
    int slot = SlotOf(hotkey);
    return slot < 0 ? -1 : SlotCount(slot);
}

// The buffer must hold as many keys as MacroLength reports, since no size is passed.
int MacroKeys(int16_t hotkey, int16_t* buffer) {
    int slot = SlotOf(hotkey);
    if (slot < 0) return -1;
    int n = SlotCount(slot);
    if (n) std::memcpy(buffer, Words(gSlots[slot]) + kFirstKey, size_t(n) * 2);
    return n;
}

void MacroClearAll() {
    Ready();
    // With the stack emptied first, FreeSlot finds no entries to cut.
    gTop = -1;
    for (int i = 0; i < kMacroSlots; ++i)
        if (gSlots[i] != -1) FreeSlot(i);
    if (gRecordBuf != -1) freeHandle(gRecordBuf);
    gRecordBuf = -1;
    gRecording = false;
    gRecorded = 0;
    gChanged = false;
    gRepeatLeft = 0;
    gHasInjected = false;
}

bool MacrosChanged() { return gChanged; }

void MacroStopAll() { gTop = -1; }
int MacroStackTop() { return gTop; }

bool MacroNextKey(int16_t* key) {
    if (gTop < 0) return false;
    StackEntry& e = gStack[gTop];
    if (gSlots[e.slot] == -1 || e.position >= SlotCount(e.slot)) {
        --gTop;  // found exhausted
        return false;
    }
    *key = Words(gSlots[e.slot])[kFirstKey + e.position];
    // Popping together with the last key lets a macro end by calling another without using up
    // stack depth. For two keys, the second call moves position to 2 and pops.
    if (++e.position >= SlotCount(e.slot)) --gTop;  // the caller goes on at once
    return true;
}

int MacroRecordStart() {
    if (gRecordBuf != -1) freeHandle(gRecordBuf);
    gRecordBuf = allocHandle(kRecordGrow);
    if (gRecordBuf == -1) return 0;
    gRecordBytes = kRecordGrow;
    gRecorded = 0;
    gRecording = true;
    return 1;
}

void MacroRecordKey(int16_t key) {
    if (!gRecording || gRecordBuf == -1) return;
    // The first 100 bytes hold 50 keys. The 51st needs 102, so the block grows to 200.
    if (uint32_t(gRecorded + 1) * 2 > gRecordBytes) {
        // When the buffer cannot grow the keys so far stay, and no more come.
        if (!resizeHandle(gRecordBuf, gRecordBytes + kRecordGrow)) return;
        gRecordBytes += kRecordGrow;
    }
    Words(gRecordBuf)[gRecorded++] = key;
    if (gRecordCallback) gRecordCallback();
}

int MacroRecordStop(int16_t hotkey) {
    if (!gRecording) return 0;
    gRecording = false;
    if (gRecordBuf == -1) return 0;
    // The keys are copied out and the buffer freed before MacroDefine allocates, so the source
    // cannot move and its memory is available again.
    std::vector<int16_t> keys(static_cast<size_t>(gRecorded));
    if (gRecorded) std::memcpy(keys.data(), Words(gRecordBuf), size_t(gRecorded) * 2);
    freeHandle(gRecordBuf);
    gRecordBuf = -1;
    // Done before the check for an empty recording, so recording no keys deletes the hotkey's
    // macro and returns 0.
    MacroDelete(hotkey);
    int n = gRecorded;
    gRecorded = 0;
    if (n == 0) return 0;
    return MacroDefine(hotkey, n, keys.data()) >= 0 ? 1 : 0;
}

bool MacroRecording() { return gRecording; }
int MacroRecordedCount() { return gRecorded; }
void MacroSetRecordHotkey(int16_t hotkey) { gRecordHotkey = hotkey; }
int16_t MacroRecordHotkey() { return gRecordHotkey; }

// There is room for one key; a second call before it is taken replaces the first.
void MacroInjectKey(int16_t key) {
    gInjected = key;
    gHasInjected = true;
}

// An injected key of value 0 looks the same as none; MacroHasInjected tells them apart beforehand.
int16_t MacroTakeInjected() {
    if (!gHasInjected) return 0;
    gHasInjected = false;
    return gInjected;
}

bool MacroHasInjected() { return gHasInjected; }
void MacroSetExpansion(bool on) { gExpansion = on; }
bool MacroExpansion() { return gExpansion; }
void MacroSetHelpKey(bool on) { gHelpKey = on; }

void MacroSetRepeat(int16_t key, int count) {
    gRepeatKey = key;
    gRepeatLeft = count > 0 ? count : 0;
}

bool MacroRepeatPending() { return gRepeatLeft > 0; }

int16_t MacroBaseRead() {
    for (;;) {
        // Repeats go ahead of waiting keyboard input. MacroSetRepeat(key, 3) yields the key on the
        // next three reads.
        if (gRepeatLeft > 0) {
            --gRepeatLeft;
            return gRepeatKey;
        }
        while (!KeyPeek()) {
            EventIdle();
            KeyboardPump(10);
        }
        // Typed-ahead copies of a key are all delivered: a terminal hands
        // over quickly typed or pasted keys in one burst, and dropping the
        // copies would lose keystrokes ("ss", three Downs) the user made.
        int16_t key = KeyRead();
        if (key == kKeyF1) {
            if (gHelpKey) HelpShow();
            return 0;
        }
        if (key == kKeyShiftF1) {
            DumpScreen();
            // The caller never sees Shift-F1: the loop goes on to wait for another key, whereas F1
            // returns 0.
            continue;
        }
        return key;
    }
}

bool MacroLoad(const char* fileName, void (*recordCallback)()) {
    gRecordCallback = recordCallback;
    MacroClearAll();
    gLoading = true;
    MacroFileResult r = MacroFileRead(fileName, DefineFromFile, nullptr);
    gLoading = false;
    gChanged = false;
    // A missing file counts as success and leaves the table empty.
    if (r == MacroFileResult::Ok || r == MacroFileResult::Absent) return true;
    // Discards the macros defined before the reader met the invalid part.
    MacroClearAll();
    if (r == MacroFileResult::NotRegular)
        ReportError(ReadFileErrorText(kSafeFileNotRegular), fileName);
    else
        ReportError("Error loading macro file.", "File not valid.");
    return false;
}

bool MacroSave(bool confirmed, const char* fileName) {
    if (!confirmed) return true;
    Ready();
    std::vector<MacroView> views;
    for (int i = 0; i < kMacroSlots; ++i)
        if (gSlots[i] != -1) {
            const int16_t* w = Words(gSlots[i]);
            // The view points straight at the keys in the heap block, past the two header words.
            views.push_back(MacroView{w[kHotkeyWord], uint16_t(SlotCount(i)), w + kFirstKey});
        }
    // Nothing moves the blocks while the writer copies them.
    if (!MacroFileWrite(fileName, views.data(), int(views.size()), nullptr)) {
        ReportFileError("Cannot save the macro file", fileName, errno);
        return false;
    }
    // Cleared only after a successful write, so a failed save still counts as unsaved changes.
    gChanged = false;
    return true;
}
