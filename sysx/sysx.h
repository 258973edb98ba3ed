// The system-exclusive banks kept with the song.
//
// Sixty-four banks, numbered 0..63.  A bank's bytes are one or more
// complete system-exclusive messages back to back, held in one block of the
// handle heap; an empty bank has no block and length 0.  The name is a
// run-time heap string of at most 25 characters, null for none.  The banks
// travel in the work file; a new song clears them.
#pragma once

#include <cstdint>

#include "core/heapmem.h"

constexpr int kSysxBanks = 64;
constexpr uint8_t kBankAuto = 0x01;   // sent after a work file is loaded
constexpr int kBankNameMax = 25;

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
