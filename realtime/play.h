// Playback: the play lists, the play routine the kernel calls at interrupt
// time, the note-off queue, the external-clock standby, starting and
// stopping playback and the idle checks of a running playback.
//
// A play list holds one slot for each track that has something to play
// from its start tick on (at most 128, tracks in number order).  A slot
// keeps the index of its track's next event; the event address is taken
// when the list is activated, which happens only while every track block
// and both time maps are locked (LockSongBlocks), so the play routine may
// use those addresses at interrupt time.  Building a list touches no lock
// and may be done in advance (the rewind list).
//
// The play routine reads no track record: each slot carries a copy of its
// track's values (mute, Key+, Vel+, port, forced channel, offset, loop and
// event count), taken at activation and refreshed from the tracks by the
// idle pass (FollowTrackValues) under the kernel lock, so that a change
// made while playing (mute, solo, Key+...) is heard from that pass on.
//
// The play routine (PlayTick) runs with the kernel lock held.  It never
// allocates, never calls the heap and never touches the screen: what it
// has for the foreground (the position, a status refresh, the end of the
// song) is left in atomics that the idle pass reads.  The foreground's Now
// (gSong.now) is written by the foreground only: the idle pass copies the
// play position into it while playing.
//
// Everything here is also what recording builds on: it uses the same
// lists, the same note-off queue, the song position and controller sends,
// and the same standby loop for an external clock.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/song.h"
#include "core/stream.h"

constexpr int kPlaySlots = 128;
constexpr int kNoteOffSlots = 255;

// The track's values the play routine uses.
// The track's settings as play took them (the port before reduction).
struct PlayTrackValues : TrackParams {
    uint16_t count;        // events
    bool muted;
};

struct PlaySlot {
    uint16_t index;        // next event of the track
    const Event* event;    // its address; valid only in the active list
    uint32_t loopOffset;   // added to event times
    uint32_t loopLength;   // 0 unless the track loops
    uint16_t loopsDone;
    uint8_t track;
    bool done;             // nothing more to play
    PlayTrackValues values;   // set at activation and by FollowTrackValues
};

struct PlayList {
    uint32_t start;        // the tick the list was built for
    uint16_t meterIndex;   // next meter entry to apply
    uint16_t tempoIndex;   // next tempo entry to apply
    uint16_t slotCount;    // 0..128
    PlaySlot slots[kPlaySlots];
};

// Fills the list for playing from tick t: the tempo and meter entries in
// force at t, and a slot for every track (0..255, archived ones skipped)
// that still has events at or after t (loops and the track offset taken
// into account), or that is empty but unmuted with a patch to send.
void BuildPlayList(PlayList& list, uint32_t t);

// The librarian's part in playback, set up by the program (null entries:
// Sysx events send nothing): sendBank sends a bank at interrupt time,
// lockBanks locks or unlocks the bank blocks with the song's blocks.
struct PlaySysxLink {
    void (*sendBank)(int bank);
    void (*lockBanks)(bool on);
};
void SetPlaySysxLink(const PlaySysxLink* link);
const PlaySysxLink* PlaySysx();

// Makes the list the current one (the blocks must be locked): empties the
// note-off queue, hands the kernel the tempo in force and the clock's start
// value, sends the patches of unmuted tracks, and runs the search-back
// (chase) when it is on, the position changed and the list does not start
// at 0.  Only while the clock is stopped.
void ActivatePlayList(const PlayList& list);

// The list for a normal start: built for tick t and made the current one
// (the blocks must be locked, the clock stopped).
void ActivateStartList(uint32_t t);
// The list for a restart (at the auto-shuttle rewind time, or at Now for a
// Continue under an external clock), built in advance; activating it makes
// it the current one and gives its start tick.
void PrepareRewindList(uint32_t t);
uint32_t ActivateRewindList();

// The idle pass while playing: the current list's slots take their tracks'
// values again (mute, Key+, Vel+, port, forced channel, offset).
void FollowTrackValues();

// Installed into the kernel: the ticks elapsed since the last call, and
// whether the transport runs.  Returns the ticks until the next call.
uint16_t PlayTick(uint16_t elapsed, bool playing);

// Installed into the kernel as the locate routine: a time-code frame count
// to a song position in sixteenths (the tick it stands for is kept and
// given by LocateResult).
uint32_t LocateFrames(int32_t frames);
uint32_t LocateResult();

// The play position (Now as the play routine advances it) and the active
// state, readable from the foreground at any time.
uint32_t PlayPosition();
// Slots with events left, and note-offs queued.
int ActiveSlots();
int QueuedNoteOffs();
// True when nothing more will sound: no active slot and no queued note-off.
bool PlayFinished();
// True once after the play routine applied a tempo or meter change (the
// status window shows them).
bool TakePlayRefresh();

// The note-off queue: a min-heap by time of at most 255 entries.  The port
// is the track's port before reduction.  False (nothing queued) when full.
bool QueueNoteOff(uint32_t time, uint8_t key, uint8_t port, uint8_t channel);
void ClearNoteOffs();

// Count-in: a countdown in ticks that the play routine counts down while
// the transport is stopped (recording's count-in sets it).
void SetCountIn(int16_t ticks);
int16_t CountInLeft();

// Song position pointer to every port when SPP is on and the clock is not
// MIDI: Now / sixteenth; with round, Now becomes that multiple.  Then waits
// the locate delay.
void SendSongPosition(bool round);
// Pitch wheel centred and controllers 1, 64 and 121 at 0 on every channel
// of every port.
void ZeroControllers();

// Locks and unlocks every track block and both time maps for a playback or
// a recording.  False (and an internal error) when a block cannot be
// locked; what was locked stays locked until UnlockSongBlocks.
bool LockSongBlocks();
void UnlockSongBlocks();

// The external-clock standby.  The lists at 0 and at Now are built (and
// the one at 0 activated) by StandBy itself; the message is shown, the
// kernel's sync status cleared and sync armed; then it waits for:
//   a position (song position pointer, or time-code lock): Now moves there
//     and the list at Now is built and activated; the caller's onPosition
//     is told the tick (recording sets its start times there);
//   Start: Now = 0 and the start is accepted;
//   Continue: the list at Now is activated unless a position came, and the
//     start is accepted;
//   a key: read and dropped; the caller stops what it started.
// The metronome starts with the start when metronome is true.
enum class StandbyEnd { Start, Continue, Key };
struct StandbyHooks {
    void (*onPosition)(uint32_t tick, void* ctx);   // may be null
    void* ctx;
    bool metronome;   // the metronome setting of the caller (play or record)
};
StandbyEnd StandBy(const StandbyHooks& hooks);

// Starting and stopping playback.  StartPlay: false when it did not start
// (a key during the external-clock standby, or the internal error when
// playback already is on).  restart: use the prepared rewind list.
bool StartPlay(bool restart);
// reachedEnd: the stop came from the end of the song or the stop time,
// which lets auto-shuttle loop.
void StopPlay(bool reachedEnd);

// The play commands: Play (F4) and Rewind & play (Ctrl-F4) stop playback
// when it runs, else start it; Rewind (W) stops what runs and moves Now.
// True when the command ran.
bool PlayToggle(bool rewindFirst);

// The idle checks of a running playback, called between keys: an external
// Stop or dropout, the end of the song, the auto-shuttle stop time.  Also
// carries the position and the refreshes the play routine asked for into
// the foreground (gSong.now, gStatusDirty).  Returns true when Now moved.
bool PlaybackIdle();

// The search-back before playback ("Patch/wheel/controller search-back"):
// for one output port, the latest patch, pitch wheel and controllers 1,
// 64 and 7 of every channel at or before the list's start, sent.
void SearchBack(int port, const PlayList& list);

// A key typed (or played by a macro) since the last look, read; 0 when
// none.  The waits of the standby and of chase mode look with it.
int16_t TakeKey();

// "Chase mode": playback started and stopped by the external clock until a
// key ends the standby.
void ChaseMode();

// The number of output ports the play routine sends to (at least 1).
int PlayOutputPorts();
