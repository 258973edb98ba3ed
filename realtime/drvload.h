// Loading of the two driver files, MIDIPORT.DRV and TIMER.DRV.
//
// A driver file is a shared object exporting one image (realtime/driverabi.h).
// Loading finds the file, opens it, checks the signature and the version,
// and keeps in memory: the entry table, the port counts and flags of the
// header, the interface name and the parameter list.  For the MIDI driver
// it also keeps a copy of the image's bytes as they stand in the file and
// where they stand, so that the setup program can write changed parameter
// values back into the file without touching anything else in it (the
// entry table in the file holds unrelocated addresses).
//
// Either both drivers are loaded or neither is: a failure unloads whatever
// was loaded and reports "Cannot find MIDIPORT.DRV and/or TIMER.DRV drivers".
#pragma once

#include <cstdint>
#include <string>

#include "realtime/driverabi.h"

struct LoadedDriver {
    void* handle = nullptr;        // dlopen handle; null for a built-in image
    void* image = nullptr;         // the live image
    bool midi = false;
    uint8_t outPorts = 1;          // from the header (MIDI only)
    uint8_t inPorts = 1;
    uint8_t flags = 0;
    std::string path;              // the file that was loaded
    std::string fileBytes;         // the image as stored in the file (MIDI only)
    long fileOffset = -1;          // where it is stored; -1 for built-in images
};

// Finds and loads both drivers.  False (after the error report) when either
// is missing or bad; nothing stays loaded then.
bool LoadDrivers();
// Loads one driver file by path; false with the reason in *why.
bool LoadDriverFile(const char* path, bool midi, LoadedDriver& out, std::string* why);
void UnloadDrivers();
// Uses images linked into the program instead of files (tests, demos).
void UseDriverImages(MidiDriverImage* midi, TimerDriverImage* timer);
// Loads one driver file by path as the program's MIDI driver or timer (the
// other one stays as it is); false with the reason in *why.
bool UseDriverFile(const char* path, bool midi, std::string* why);
// The program's drivers as loaded (empty records when none is).
const LoadedDriver& LoadedMidiDriver();
const LoadedDriver& LoadedTimerDriver();
// The MIDI driver's header flags as loaded (kHasSmpteEntry...), and the
// timer's as its live header holds them (kTimerDeadline...; a timer must
// be loaded).
uint8_t MidiDriverFlags();
uint8_t TimerDriverFlags();
// After the MIDI driver's install, which may set its port counts from its
// parameters: the counts its live header gives now, kept as the loaded
// driver's.
void TakeDriverPorts(int* outPorts, int* inPorts);
// Why the last LoadDrivers failed, for diagnostics ("" when it did not).
const std::string& DriverLoadDetail();

// Where a driver file is found: WREN_DRIVER_DIR, then the program's own
// directory, then the current directory; names compare without case.
// Returns "" when it is nowhere.
std::string FindDriverFile(const char* name);

const MidiEntries* MidiDriverEntries();    // null when not loaded
const TimerEntries* TimerDriverEntries();

// The MIDI interface's name: entry 6 when the header says it exists,
// otherwise "PS/1".
const char* DriverInterfaceName();
// The note the MIDI driver gives after its name (how it runs), or "".
const char* DriverNote();
// True when the loaded MIDI driver says its interface has gone, or the
// loaded timer its clock (kInterfaceLost in the live header).
bool DriverInterfaceLost();
// True once after the loaded MIDI driver set kPeerNews (which is cleared).
bool TakeDriverPeerNews();
// The note of the driver that lost its interface or clock (the MIDI
// driver's first), or "".
const char* DriverLostNote();

// The timer's shared transport (kTimerTransport; the JACK timer's is
// JACK's): present, its state (1 rolling, 0 standing, -1 none) and
// position in microseconds, and a move to a position with a start (roll
// 1), a stop (0) or neither (-1).  Foreground only; without one the query
// answers -1 and a move does nothing.
bool DriverHasTransport();
int DriverTransportQuery(uint64_t* micros);
void DriverTransportMove(int roll, uint64_t micros);

// The MIDI driver's parameter list.  Set changes the value in the live
// image and in the file copy; WriteDriverImage puts the file copy back.
int DriverParamCount();
const char* DriverParamLabel(int i);
bool DriverParamIsHex(int i);
uint16_t DriverParamGet(int i);
void DriverParamSet(int i, uint16_t value);
// Writes the file again with the changed values, safely: the new file is
// complete before it replaces the old one, so a failure leaves the file as
// it was.  False with errno set (kSafeFileNotRegular for a target that is
// no regular file; SafeFileErrorString words both) when it cannot be
// written.  A driver file the user may not replace is left alone and the
// changed file is written as MIDIPORT.DRV into the user's own folder
// (shell/findfile.h), where the next start finds it first.
bool WriteDriverImage();
// The file the last WriteDriverImage wrote or tried to write.
const std::string& DriverWriteTarget();
