// The system-exclusive bank table and what the librarian does with the
// bytes: files, hexadecimal text, the verdict on a received dump, sending
// (see sysx.h).
#include "sysx/sysx.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "core/song.h"
#include "platform/readfile.h"
#include "platform/safefile.h"
#include "realtime/kernel.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/screen.h"

// Keeps a table of byte banks, each a heap block reached by handle with its length, flags and
// name. Files and typed text are checked into plain vectors first, and SetBankBytes then puts a
// file's bytes into a bank. Blocks may move, so a pointer from BankBytes is short-lived: saving
// and SendBank work on copies, while PlayBank reads the block directly and needs LockBanks(true)
// beforehand.
SysxBank gBanks[kSysxBanks];
// Bytes sent between one-tick waits in a paced SendBank; 0 means no waits inside a message.
int gSysxPacing = 0;

namespace {
constexpr const char* kNotMidiex = "Not valid MIDIEX file format";
// True where LockBanks obtained the lock. PlayBank refuses other banks, and unlocking touches only
// these.
bool gBanksLocked[kSysxBanks];
}  // namespace

void InitBanks() {
    // Overwrites handles without freeing them, so this suits a table that owns no blocks yet;
    // ClearBanks is for one in use.
    for (SysxBank& b : gBanks) b = SysxBank{kNoHandle, 0, 0, nullptr};
}

void ClearBanks(int first, int last) {
    // The range is clamped to the table, so -5 to a huge number clears it all, and a first above
    // last clears nothing.
    if (first < 0) first = 0;
    if (last >= kSysxBanks) last = kSysxBanks - 1;
    for (int i = first; i <= last; ++i) {
        SysxBank& b = gBanks[i];
        if (b.data != kNoHandle) freeHandle(b.data);
        // The block and the name are let go before the reset below overwrites the handle and the
        // pointer to them.
        SetTrackString(&b.name, nullptr);
        b = SysxBank{kNoHandle, 0, 0, nullptr};
    }
}

const uint8_t* BankBytes(int bank) {
    // Null stands for both a bad number and an empty bank. The handle is looked up only when the
    // length says there is a block.
    if (bank < 0 || bank >= kSysxBanks || gBanks[bank].length == 0) return nullptr;
    return static_cast<const uint8_t*>(derefHandle(gBanks[bank].data));
}

bool SetBankBytes(int bank, const uint8_t* bytes, size_t n) {
    // The length is kept in 16 bits, so 65535 bytes is the most a bank can hold.
    if (bank < 0 || bank >= kSysxBanks || n > 0xFFFF) return false;
    SysxBank& b = gBanks[bank];
    Handle h = kNoHandle;
    if (n > 0) {
        // The new block is filled before the old one is freed, so a failed allocation leaves the
        // bank as it was. With n = 0 no block is made and the bank just becomes empty; its name
        // and flags stay.
        h = allocHandle(uint32_t(n));
        if (h == kNoHandle) return false;
        std::memcpy(derefHandle(h), bytes, n);
    }
    if (b.data != kNoHandle) freeHandle(b.data);
    b.data = h;
    b.length = uint16_t(n);
    return true;
}

uint16_t BankLength(int bank) { return bank >= 0 && bank < kSysxBanks ? gBanks[bank].length : 0; }
bool BankAuto(int bank) { return bank >= 0 && bank < kSysxBanks && (gBanks[bank].flags & kBankAuto); }
void SetBankAuto(int bank, bool on) {
    if (bank < 0 || bank >= kSysxBanks) return;
    gBanks[bank].flags = uint8_t(on ? gBanks[bank].flags | kBankAuto : gBanks[bank].flags & ~kBankAuto);
}
const char* BankName(int bank) { return bank >= 0 && bank < kSysxBanks ? gBanks[bank].name : nullptr; }
bool SetBankStoredName(int bank, const char* name) {
    return bank >= 0 && bank < kSysxBanks && SetTrackString(&gBanks[bank].name, name);
}

void SetBankName(int bank, const char* name) {
    if (bank < 0 || bank >= kSysxBanks) return;
    char cut[kBankNameMax + 1] = "";
    // Cuts the name to kBankNameMax characters; a null or empty name is stored as null.
    // SetBankStoredName passes its text on uncut.
    if (name) std::snprintf(cut, sizeof cut, "%s", name);
    SetTrackString(&gBanks[bank].name, cut[0] ? cut : nullptr);
}

// ---- files ----

SysxFileResult ParseSysxFile(const uint8_t* data, size_t n, std::vector<uint8_t>* out) {
    out->clear();
    if (n > kBankFileMax) return SysxFileResult::TooLarge;
    size_t at = 0;
    // One FF before the first F0 is skipped: FF F0 43 F7 is kept as F0 43 F7.
    if (n >= 2 && data[0] == 0xFF && data[1] == 0xF0) at = 1;
    if (at >= n || data[at] != 0xF0) return SysxFileResult::BadFormat;
    size_t end = n;
    bool trimmed = false;
    // F0 41 F7 00 00 shrinks to its first three bytes and is marked as trimmed. The bound keeps
    // the opening F0, so data[end - 1] below stays in range.
    while (end > at + 1 && data[end - 1] == 0x00) {
        --end;
        trimmed = true;
    }
    // Only the two ends are checked, so a file may hold several messages in a row. The shortest
    // one accepted is F0 F7.
    if (data[end - 1] != 0xF7 || end - at < 2) return SysxFileResult::BadFormat;
    out->assign(data + at, data + end);
    return trimmed ? SysxFileResult::TrimmedZeros : SysxFileResult::Ok;
}

bool LoadBankFile(int bank, const char* path) {
    FILE* f = OpenReadStream(path);
    if (!f) {
        ReportFileError("Cannot open file", path, errno, false);
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[4096];
    size_t got;
    bool tooLarge = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        data.insert(data.end(), chunk, chunk + got);
        // Reading stops once the limit is passed, so a huge file costs at most one chunk more than
        // the limit.
        if (data.size() > kBankFileMax) {
            tooLarge = true;
            break;
        }
    }
    bool readError = std::ferror(f) != 0;
    // Saved before fclose, which may change errno.
    int err = errno;
    std::fclose(f);
    if (readError) {
        ReportFileError("Cannot open file", path, err ? err : EIO, false);
        return false;
    }
    if (tooLarge) {
        ReportError("File is larger than 64K", "");
        return false;
    }
    std::vector<uint8_t> bytes;
    SysxFileResult r = ParseSysxFile(data.data(), data.size(), &bytes);
    if (r == SysxFileResult::TooLarge) {
        ReportError("File is larger than 64K", "");
        return false;
    }
    if (r == SysxFileResult::BadFormat) {
        ReportError(kNotMidiex, "");
        // A file of the wrong format empties the bank, whereas the other failures here leave its
        // old contents.
        SetBankBytes(bank, nullptr, 0);
        return false;
    }
    if (!SetBankBytes(bank, bytes.data(), bytes.size())) {
        ReportError(gMessages[kMsgNoMemory], "");
        return false;
    }
    // This is a warning only: the trimmed bytes are already stored and the load counts as good.
    if (r == SysxFileResult::TrimmedZeros) ReportError(kNotMidiex, "Threw away trailing 0's and kept the rest.");
    return true;
}

bool SaveBankFile(int bank, const char* path) {
    const uint8_t* bytes = BankBytes(bank);
    // An empty bank gives false without a report, and the file at path is not touched.
    if (!bytes) return false;
    // The bytes are copied first: the writer may take the heap.
    std::vector<uint8_t> copy(bytes, bytes + gBanks[bank].length);
    SafeFile f;
    if (!SafeWriteBegin(&f, path)) {
        ReportFileError("Cannot open file", path, f.error);
        return false;
    }
    if (!SafeWrite(&f, copy.data(), copy.size()) || !SafeWriteCommit(&f)) {
        // Read before SafeWriteAbort is handed the same structure.
        int err = f.error;
        SafeWriteAbort(&f);
        ReportFileError("Cannot open file", path, err);
        return false;
    }
    return true;
}

// ---- hexadecimal text ----

std::string BankHexText(const uint8_t* bytes, size_t n) {
    // An empty bank shows the shortest text that ParseHexText accepts, as a start for typing.
    if (n == 0) return "f0 f7";
    std::string text;
    int inLine = 0;
    char cell[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(cell, sizeof cell, "%02x ", bytes[i]);
        text += cell;
        // Each F7 ends its message with a blank line and restarts the count of 16. A message of 20
        // bytes takes one line of 16 and one of 4; an F7 in 16th place gets no extra line break.
        if (bytes[i] == 0xF7) {
            text += "\n\n";
            inLine = 0;
        } else if (++inLine == 16) {
            text += '\n';
            inLine = 0;
        }
    }
    return text;
}

HexTextResult ParseHexText(const char* text, size_t max, std::vector<uint8_t>* out) {
    out->clear();
    const char* p = text;
    for (;;) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (!*p) break;
        unsigned value = 0;
        const char* start = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) {
            int c = std::tolower(static_cast<unsigned char>(*p));
            if (!std::isxdigit(c)) return HexTextResult::BadNumber;
            // Each digit moves the earlier ones up four bits: for "f0", f gives 15 and 0 then
            // gives 240. The mask keeps long runs of digits from growing the value.
            value = (value << 4 | unsigned(std::isdigit(c) ? c - '0' : c - 'a' + 10)) & 0xFFF;
            ++p;
        }
        (void)start;
        // Tested before storing, so out never holds more than max bytes. After an error it may
        // still hold the bytes read so far, so the result must be looked at first.
        if (out->size() >= max) return HexTextResult::TooLong;
        out->push_back(uint8_t(value));
    }
    // The empty test comes first because front and back need at least one byte. A lone "f0" passes
    // here and fails the next test.
    if (out->empty() || out->front() != 0xF0) return HexTextResult::NoF0;
    if (out->back() != 0xF7) return HexTextResult::NoF7;
    return HexTextResult::Ok;
}

// ---- receiving ----

ReceiveVerdict JudgeReceived(bool captured, const uint8_t* buffer, uint32_t count, uint32_t capacity) {
    // Must come first, since the last byte is read at count - 1 below.
    if (count == 0) return ReceiveVerdict::Nothing;
    // A full buffer counts as overflow even when it ends in F7, because further bytes may have
    // been lost.
    if (count >= capacity) return ReceiveVerdict::Overflow;
    if (!captured || buffer[count - 1] != 0xF7) return ReceiveVerdict::Incomplete;
    return ReceiveVerdict::Keep;
}

// ---- sending ----

namespace {

void Progress(int bank, size_t left) { StatusPrintf("Sending bank %d: %5u bytes left. . .", bank, unsigned(left)); }

}  // namespace

void SendBank(int bank, bool progress, bool paced) {
    if (!KernelInstalled()) {
        ScreenBell();
        return;
    }
    const uint8_t* bytes = BankBytes(bank);
    if (!bytes) return;
    // A copy: pacing waits run the idle pass, which may move blocks.
    std::vector<uint8_t> data(bytes, bytes + gBanks[bank].length);
    size_t at = 0, sinceBreak = 0;
    bool stopped = false;
    if (progress) Progress(bank, data.size());
    // One round sends one message, F0 through F7. Sending ends at the first byte after an F7 that
    // is not another F0.
    while (!stopped && at < data.size() && data[at] == 0xF0) {
        // The key is only peeked at, so it remains in the queue to be read once at the end.
        if (progress && KeyPeek()) break;
        if (paced) WaitTicks(1);
        while (at < data.size()) {
            uint8_t b = data[at++];
            SendSysxByte(b);
            // The count runs on across messages: with pacing 100 the waits come after bytes 100,
            // 200 and so on of the bank, besides the tick before each message.
            if (paced && gSysxPacing > 0 && ++sinceBreak >= size_t(gSysxPacing)) {
                sinceBreak = 0;
                WaitTicks(1);
                if (progress) Progress(bank, data.size() - at);
            } else if (progress && (gSysxPacing == 0 || !paced) && at % 500 == 0) {
                // Without pacing waits the line is renewed every 500 bytes: a bank of 1200 shows
                // 1200, 700 and 200 left.
                Progress(bank, data.size() - at);
            }
            if (progress && KeyPeek()) {
                stopped = true;
                break;
            }
            if (b == 0xF7) break;
        }
    }
    // Closes a message that a key cut short, so the receiver is not left inside it. It is also
    // sent after a complete one.
    SendSysxByte(0xF7);
    if (progress) {
        StatusPrintf("%s", "");
        if (KeyPeek()) KeyRead();
    }
}

// Goes through the banks in order. A key stops just the bank being sent, as SendBank takes it from
// the queue, and the next one then starts.
void SendAutoBanks() {
    for (int i = 0; i < kSysxBanks; ++i)
        if (gBanks[i].length > 0 && (gBanks[i].flags & kBankAuto)) SendBank(i, true, true);
}

void PlayBank(int bank) {
    // Without a lock nothing is sent, since the block could move while its bytes are being read.
    // There are no waits, key tests or status texts on this path.
    if (bank < 0 || bank >= kSysxBanks || !gBanksLocked[bank]) return;
    const uint8_t* bytes = BankBytes(bank);
    if (!bytes) return;
    uint16_t n = gBanks[bank].length;
    uint16_t at = 0;
    while (at < n && bytes[at] == 0xF0) {
        while (at < n) {
            uint8_t b = bytes[at++];
            SendSysxByte(b);
            if (b == 0xF7) break;
        }
    }
    SendSysxByte(0xF7);
}

void LockBanks(bool on) {
    for (int i = 0; i < kSysxBanks; ++i) {
        if (on) {
            gBanksLocked[i] = gBanks[i].data != kNoHandle && lockHandle(gBanks[i].data);
        } else {
            // Unlocking uses the handle now in the table, so a bank must not be cleared or
            // refilled between locking and unlocking.
            if (gBanksLocked[i]) unlockHandle(gBanks[i].data);
            gBanksLocked[i] = false;
        }
    }
}
