// The call stubs and the loading of C1CAPI.DRV (see capi.h).
#include "striper/capi.h"

#include <dlfcn.h>

#include <climits>
#include <cstring>
#include <string>

#include "shell/findfile.h"

namespace {

// Holds the one driver entry that the stubs here call through. CapiLoad sets it from the driver
// file and CapiUseEntry sets it directly; the other functions pack a register block and pass it
// on. CapiPresent and CapiNote build their own block instead of using CapiCall, because they need
// the pointer the driver leaves in it.
CapiEntry gEntry = nullptr;
std::string gDetail;

}  // namespace

bool CapiLoad() {
    char path[PATH_MAX];
    if (!FindProgramFile(kCapiFileName, path, sizeof path)) {
        gDetail = "not found";
        return false;
    }
    // RTLD_NOW binds the symbols here, so a driver with an unresolved one fails with a dlerror
    // text instead of failing during a later call.
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        gDetail = dlerror();
        return false;
    }
    void* entry = dlsym(h, "wren_capi");
    if (!entry) {
        gDetail = "no driver entry";
        dlclose(h);
        return false;
    }
    // The handle stays open for the program's life: the driver runs a
    // worker thread until its shutdown calls.
    gEntry = reinterpret_cast<CapiEntry>(entry);
    gDetail.clear();
    return true;
}

const char* CapiLoadDetail() { return gDetail.c_str(); }

void CapiUseEntry(CapiEntry entry) { gEntry = entry; }

int32_t CapiCall(uint8_t function, int32_t a0, int32_t a1, int32_t a2, int32_t a3, void* ptr) {
    if (!gEntry) return -1;
    // The function number fills the low byte and kCapiBh the high one: function 3 gives kCapiBh ×
    // 256 + 3.
    CapiRegs r{kCapiAx, uint16_t(kCapiBh << 8 | function), {a0, a1, a2, a3}, ptr};
    return gEntry(&r);
}

bool CapiPresent() {
    if (!gEntry) return false;
    // The pointer starts null, so a driver that leaves it untouched counts as absent.
    CapiRegs r{kCapiAx, uint16_t(kCapiBh << 8 | kCapiPresence), {0, 0, 0, 0}, nullptr};
    gEntry(&r);
    return r.ptr && std::memcmp(r.ptr, kCapiSignature, kCapiSignatureSize) == 0;
}

void CapiSetup() {
    CapiCall(kCapiInit, 5, 15, 0, 0);
    CapiCall(kCapiClock, 4920);
    CapiCall(kCapiPorts, 4922, 8);
    // The answer of the open call is the argument of the attach call, so these two cannot change
    // places.
    int32_t session = CapiCall(kCapiOpen);
    CapiCall(kCapiAttach, session);
}

void CapiShutdown() {
    for (uint8_t f : {kCapiClose, kCapiDetach, kCapiUnclock, kCapiDone, kCapiRemoveHandlers, kCapiRelease})
        CapiCall(f);
}

int32_t CapiInstallHandler(int kind, int slot, int mode, CapiHandler handler) {
    return CapiCall(kCapiInstall, kind, slot, mode, 0, reinterpret_cast<void*>(handler));
}

int32_t CapiSetStriper(const uint8_t block[5]) {
    return CapiCall(kCapiSetStriper, 0, 0, 0, 0, const_cast<uint8_t*>(block));
}

int32_t CapiStartStriper() { return CapiCall(kCapiStartStriper); }
int32_t CapiStopStriper() { return CapiCall(kCapiStopStriper); }
int32_t CapiStartReader() { return CapiCall(kCapiStartReader); }
int32_t CapiStopReader() { return CapiCall(kCapiStopReader); }
int32_t CapiReadReport() { return CapiCall(kCapiReadReport); }
int32_t CapiService(int flag) { return CapiCall(kCapiService, flag); }

const char* CapiNote() {
    if (!gEntry) return "";
    CapiRegs r{kCapiAx, uint16_t(kCapiBh << 8 | kCapiNote), {0, 0, 0, 0}, nullptr};
    if (gEntry(&r) != 0 || !r.ptr) return "";
    return static_cast<const char*>(r.ptr);
}
