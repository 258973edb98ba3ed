// The system-exclusive banks kept with the song, and what the librarian
// does with their bytes.
//
// Sixty-four banks, numbered 0..63.  A bank's bytes are one or more
// complete system-exclusive messages back to back, held in one block of the
// handle heap; an empty bank has no block and length 0.  The name is a
// run-time heap string of at most 25 characters, null for none.  The banks
// travel in the work file; a new song clears them.
//
// What must stay true: a bank is changed only as a whole (a failed load,
// receive or edit leaves it as it was, or empty where the command says
// so); bank blocks are locked while the song plays, because the play
// routine reads them at interrupt time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/heapmem.h"

constexpr int kSysxBanks = 64;
constexpr uint8_t kBankAuto = 0x01;   // sent after a work file is loaded
constexpr int kBankNameMax = 25;
constexpr uint32_t kBankReceiveMax = 61440;   // received or edited
constexpr uint32_t kBankFileMax = 65000;      // loaded from a file

struct SysxBank {
    Handle data;      // heap block with the bytes; -1 = empty
    uint16_t length;  // number of bytes; 0 = empty
    uint8_t flags;    // kBankAuto
    char* name;       // null = no name
};

extern SysxBank gBanks[kSysxBanks];

// Marks all banks empty without freeing anything (start-up).
void InitBanks();
// Frees the data and names of banks first..last and clears length and flags.
void ClearBanks(int first, int last);
// The bank's bytes (derefHandle rules apply), or null when it is empty.
const uint8_t* BankBytes(int bank);
// Replaces the bank's bytes (names and flags stay); false, and the bank as
// it was, when the block cannot be had or n is over 65535.  n = 0 empties.
bool SetBankBytes(int bank, const uint8_t* bytes, size_t n);
// The name (empty or null = none), cut to 25 characters.
void SetBankName(int bank, const char* name);
// What the work file stores of a bank besides its bytes: the length, the
// Auto flag and the name (null = none).
uint16_t BankLength(int bank);
bool BankAuto(int bank);
void SetBankAuto(int bank, bool on);
const char* BankName(int bank);
// The name as a file holds it, not cut; false when there is no memory.
bool SetBankStoredName(int bank, const char* name);

// ---- files ----

// What reading a sysx file gave.
enum class SysxFileResult {
    Ok,
    TrimmedZeros,   // trailing zero bytes were thrown away
    TooLarge,       // more than 65000 bytes
    BadFormat,      // not F0 (or FF F0) first, or no F7 at the end
};
// The bank's bytes from a file's bytes: a leading FF before the first F0
// is dropped, zero bytes after the last F7 are thrown away.  *out holds
// the bytes only for Ok and TrimmedZeros.
SysxFileResult ParseSysxFile(const uint8_t* data, size_t n, std::vector<uint8_t>* out);
// Reads the file into the bank (messages are reported; false when the
// bank did not take it).  The bank is erased when the file is not valid.
bool LoadBankFile(int bank, const char* path);
// Writes the bank's bytes to the file, replacing it only once the new one
// is complete; false (reported "Cannot open file") on failure.
bool SaveBankFile(int bank, const char* path);

// ---- hexadecimal text ----

// "%02x " per byte; a line break after 16 bytes of a line and after each
// F7, one empty line after each message.  No bytes give "f0 f7".
std::string BankHexText(const uint8_t* bytes, size_t n);
enum class HexTextResult { Ok, BadNumber, NoF0, NoF7, TooLong };
// Hexadecimal numbers separated by white space, each one byte (its low
// eight bits), at most max bytes.
HexTextResult ParseHexText(const char* text, size_t max, std::vector<uint8_t>* out);

// ---- receiving ----

enum class ReceiveVerdict { Keep, Nothing, Overflow, Incomplete };
// Whether a capture of count bytes into a buffer of capacity bytes is
// kept: it succeeded, something arrived, the buffer did not fill and the
// last byte is F7.
ReceiveVerdict JudgeReceived(bool captured, const uint8_t* buffer, uint32_t count, uint32_t capacity);

// ---- sending ----

// Sends the bank through the kernel's sysx output: every message from F0
// to F7, then one more F7 that ends an open sysx state.  With progress the
// message line counts down and a waiting key stops the send (and is
// swallowed); paced waits a clock tick before each message and after every
// `pacing` bytes (the SysxDelay setting).  No interface: a beep.
void SendBank(int bank, bool progress, bool paced);
void SendAutoBanks();
// The play routine's send at interrupt time: the whole bank, no progress,
// no pacing, nothing for a bank number of 64 or more or an empty bank.
void PlayBank(int bank);
// Locks (or unlocks) every bank's block for playback.
void LockBanks(bool on);
// Bytes between pauses of a paced send (0: only before each message).
extern int gSysxPacing;
