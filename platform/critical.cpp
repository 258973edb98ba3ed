// The critical-error record and the host errors it stands for.
#include "platform/critical.h"

#include <cerrno>
#include <cstring>

namespace {

// Maps a host errno to a PC critical code and keeps the latest one that matched, as a flag and a
// code. CodeOf decides for both CriticalErrorFromHost, which records the result, and
// HostErrorText, which only picks a text and leaves the record alone. The flag is separate because
// code 0 is a real error, so the code by itself cannot tell write-protect from no error.
bool gOccurred = false;
int gCode = 0;

// Indexed by critical code, so the order must match the kCrit constants: entry 10 is the write
// fault, 11 the read fault.
const char* const kTexts[] = {
    "Write-protect error",     "Unknown unit", "Drive not ready",  "Unknown command",
    "Data error (bad CRC)",    "Bad request structure length",     "Seek error",
    "Unknown media type",      "Sector not found",                 "Printer out of paper",
    "Write fault",             "Read fault",   "General failure",
};

// The critical code of a host error, or -1.
int CodeOf(int e, bool writing) {
    switch (e) {
    case EROFS:
        return kCritWriteProtect;
    case ENXIO:
        return kCritUnknownUnit;
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
        return kCritNotReady;
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE:
        return kCritUnknownMedia;
#endif
    case EIO:
        return writing ? kCritWriteFault : kCritReadFault;
    default:
        return -1;
    }
}

}  // namespace

void CriticalHandlerInstall() { CriticalErrorClear(); }
void CriticalHandlerRemove() { CriticalErrorClear(); }

bool CriticalErrorOccurred() { return gOccurred; }

void CriticalErrorClear() {
    gOccurred = false;
    gCode = 0;
}

int CriticalErrorCode() { return gCode; }

const char* CriticalCodeText(int code) {
    if (code < 0 || code >= int(sizeof kTexts / sizeof kTexts[0])) return "UNKNOWN CRITICAL ERROR";
    return kTexts[code];
}

const char* CriticalErrorText() { return CriticalCodeText(gCode); }

bool CriticalErrorFromHost(int hostErrno, bool writing) {
    int code = CodeOf(hostErrno, writing);
    if (code < 0) return false;
    gOccurred = true;
    gCode = code;
    return true;
}

const char* HostErrorText(int hostErrno, bool writing) {
    int code = CodeOf(hostErrno, writing);
    return code >= 0 ? CriticalCodeText(code) : std::strerror(hostErrno);
}
