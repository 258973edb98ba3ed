// Region memory data (see region.h).
#include "edit/region.h"

#include "core/song.h"

Region gRegions[kRegions];

void ClearRegions() {
    for (Region& r : gRegions) {
        SetTrackString(&r.name, nullptr);
        r = Region{};
    }
}
