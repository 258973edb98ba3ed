// The striper's binding to the C1's time-code driver: finding and loading
// the driver file C1CAPI.DRV (the program's file search), the presence
// test against the driver's signature, and one call stub per function the
// program uses.  Every stub passes the registers of one call to the
// driver's entry and gives back its answer; without an entry every call
// answers -1.
#pragma once

#include <cstdint>

#include "drivers/capiabi.h"

constexpr const char kCapiFileName[] = "C1CAPI.DRV";

// Finds and loads the driver file; false when it is missing or exports no
// entry.  The reason is kept for diagnostics.
bool CapiLoad();
const char* CapiLoadDetail();
// Uses an entry linked into the program instead of a file (tests); null
// forgets the entry.
void CapiUseEntry(CapiEntry entry);

// Presence: the signature the driver points at, byte for byte.
bool CapiPresent();

int32_t CapiCall(uint8_t function, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0,
                 void* ptr = nullptr);

// The set-up calls at start, and the shutdown calls before exit, in the
// driver's order.
void CapiSetup();
void CapiShutdown();
int32_t CapiInstallHandler(int kind, int slot, int mode, CapiHandler handler);
int32_t CapiSetStriper(const uint8_t block[5]);
int32_t CapiStartStriper();
int32_t CapiStopStriper();
int32_t CapiStartReader();
int32_t CapiStopReader();
int32_t CapiReadReport();
int32_t CapiService(int flag);
// The stand-in driver's note for the user (where the last stripe went, why
// the last start was refused); "" from a driver without one.
const char* CapiNote();
