#include "realtime/transport.h"

#include "core/cmdline.h"
#include "core/song.h"
#include "screen/message.h"

bool gPlaying = false;
bool gRecording = false;

bool InterfacePresent() { return gStartup.interfacePresent; }

// Playback and recording arrive with the transport; until then the
// commands say so.
void PlayCommand() { NotImplemented(); }
void RecordCommand() { NotImplemented(); }

void RewindCommand() {
    bool rewind = gSong.flags & kShuttleRewinds;
    gSong.now = rewind ? gSong.shuttleRewind : 0;
}
