#include "realtime/transport.h"

#include "core/cmdline.h"
#include "core/song.h"

bool gPlaying = false;
bool gRecording = false;

bool InterfacePresent() { return gStartup.interfacePresent; }

bool PlayCommand() { return false; }
bool RecordCommand() { return false; }

void RewindCommand() {
    bool rewind = gSong.flags & kShuttleRewinds;
    gSong.now = rewind ? gSong.shuttleRewind : 0;
}
