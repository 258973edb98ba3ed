// The current file name (see filename.h).
#include "files/filename.h"

#include <cstring>

#include "core/song.h"

// Keeps the song's path in a fixed buffer, empty when unnamed, and refuses a path that would not
// fit together with its zero byte.
char gSongFileName[PATH_MAX] = "";

bool SetSongFileName(const char* path) {
    if (!path) path = "";
    size_t n = std::strlen(path);
    if (n >= sizeof gSongFileName) return false;
    std::memcpy(gSongFileName, path, n + 1);
    gStatusDirty |= StatusItems::Changed;
    return true;
}

const char* SongFileBaseName() {
    const char* slash = std::strrchr(gSongFileName, '/');
    return slash ? slash + 1 : gSongFileName;
}
