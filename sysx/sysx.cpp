// The system-exclusive bank table (see sysx.h).
#include "sysx/sysx.h"

#include "core/song.h"

SysxBank gBanks[kSysxBanks];

void InitBanks() {
    for (SysxBank& b : gBanks) b = SysxBank{kNoHandle, 0, 0, nullptr};
}

void ClearBanks(int first, int last) {
    if (first < 0) first = 0;
    if (last >= kSysxBanks) last = kSysxBanks - 1;
    for (int i = first; i <= last; ++i) {
        SysxBank& b = gBanks[i];
        if (b.data != kNoHandle) freeHandle(b.data);
        SetTrackString(&b.name, nullptr);
        b = SysxBank{kNoHandle, 0, 0, nullptr};
    }
}

const uint8_t* BankBytes(int bank) {
    if (bank < 0 || bank >= kSysxBanks || gBanks[bank].length == 0) return nullptr;
    return static_cast<const uint8_t*>(derefHandle(gBanks[bank].data));
}
