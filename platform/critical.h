// The critical-error record: disk and device failures that the program
// reports with its own fixed texts instead of stopping the operation.
//
// The host has no critical-error interrupt.  Its stand-in is the host error
// number of a failed file operation: the file layer hands it to
// CriticalErrorFromHost right after the failure, which records the
// matching critical code for the errors that have one (read-only file
// system, I/O errors, missing device or medium) and leaves the record alone
// for every other error, which is reported with the system's own text.
// The caller checks CriticalErrorOccurred after its disk operations, shows
// CriticalErrorText (usually as the first line of an error box) and clears
// the record.
#pragma once

// Critical codes and their texts.
constexpr int kCritWriteProtect = 0;   // "Write-protect error"
constexpr int kCritUnknownUnit = 1;    // "Unknown unit"
constexpr int kCritNotReady = 2;       // "Drive not ready"
constexpr int kCritUnknownMedia = 7;   // "Unknown media type"
constexpr int kCritWriteFault = 10;    // "Write fault"
constexpr int kCritReadFault = 11;     // "Read fault"
constexpr int kCritGeneral = 12;       // "General failure"

// Install clears the record; remove leaves nothing behind.  Kept so that
// start-up and its exit handler read as everywhere else.
void CriticalHandlerInstall();
void CriticalHandlerRemove();

bool CriticalErrorOccurred();
void CriticalErrorClear();
int CriticalErrorCode();
// The text of the recorded code ("UNKNOWN CRITICAL ERROR" for codes
// without one).
const char* CriticalErrorText();
// The text of any critical code.
const char* CriticalCodeText(int code);

// Records the critical error that a failed host call's error number stands
// for (writing tells a write fault from a read fault).  False, and nothing
// recorded, for errors that are not critical.
bool CriticalErrorFromHost(int hostErrno, bool writing);

// The text to show for a failed host call: the critical text when the
// error is one, otherwise the system's error text.
const char* HostErrorText(int hostErrno, bool writing);
