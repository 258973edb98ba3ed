// The song in memory: a fixed table of 256 tracks and the song-wide values
// (Now, end time, markers, solo, selection, auto-shuttle times, tempo
// ratios), with the track selection, the target rule of the commands, the
// end-time scan, the pitch-name helpers and the small text helpers.
//
// Tracks are numbered 0..255 inside and shown 1..256.  A track owns its
// event stream and its two names (run-time heap strings).  The selected
// count always equals the number of tracks with the selected bit; code that
// sets the bit directly (loading) calls RecountSelected.
#pragma once

#include <cstdint>

#include "core/statusbits.h"
#include "core/stream.h"

constexpr int kTracks = 256;

// Track flags.
constexpr uint8_t kTrackSelected = 0x01;
constexpr uint8_t kTrackMuted = 0x02;
constexpr uint8_t kTrackLoopChunk = 0x04;  // work files only: a loop count above 1 follows
constexpr uint8_t kTrackBit3 = 0x08;       // stored, no further use
constexpr uint8_t kTrackArchived = 0x10;

// The settings of a track that play applies; cloning a track's parameters
// and a new take copy them whole.
struct TrackParams {
    int16_t offset;   // ticks added at play time, -32767..32767
    int8_t channel;   // forced channel 0..15, -1 = none
    int8_t keyPlus;   // -127..127
    int8_t velPlus;   // -127..127
    uint8_t port;     // 0..15
    int16_t loop;     // times the track plays, 1..9999
    int8_t patch;     // patch sent when play starts, -1 = none
};
// An empty track's settings.
constexpr TrackParams kEmptyTrackParams = {0, -1, 0, 0, 0, 1, -1};

struct Track : TrackParams {
    Stream events;
    char* name;       // at most 15 characters; null = no name
    char* name2;
    uint8_t flags;
};

// Song flags.
constexpr uint8_t kShuttleRewinds = 0x02;
constexpr uint8_t kShuttleStops = 0x04;
constexpr uint8_t kShuttleRestarts = 0x08;

struct Song {
    Track tracks[kTracks];
    int16_t soloTrack;        // -1 = none
    uint32_t now;             // Now, in ticks
    uint32_t endTime;         // latest event time over all tracks
    uint8_t tempoRatioSel;    // 0..2
    uint8_t tempoRatios[3];   // in 64ths
    uint32_t shuttleRewind;
    uint32_t shuttleStop;
    uint16_t selectedCount;
    uint8_t flags;            // bits 0-3 reset with the song, 4-7 kept
    uint32_t thru;            // Thru marker
    uint32_t from;            // From marker
};

// The song, as every folder reads it.  Outside core it is changed only
// through core's operations (here, core/trackcmd.h, core/undo.h,
// core/timebase.h ...), which keep the modified flag, the selected count and
// the status marks; a write through gSong does not compile.  Core's own
// modules, the tests and the benchmarks reach the object itself through
// core/songstore.h.
extern const Song& gSong;
extern int gCurrentTrack;        // 0..255
extern bool gSongModified;

// Sets the modified flag and asks the status display for its changed mark.
void MarkSongModified();

bool ResetTrack(Track& t);
bool FreeTrack(Track& t);
bool ResetAllTracks(Song& s);
bool FreeAllTracks(Song& s);
void ResetSongState(Song& s);
bool SetTrackString(char** field, const char* text);

uint16_t SelectedCount();
void RecountSelected();
bool SetSelected(int track, bool on);
bool ToggleSelected(int track);
uint16_t SelectAll(bool on);
uint16_t InvertSelection();
int SingleTrack();
bool TrackIsTarget(int track);
uint32_t ComputeEndTime();

// The changes other folders make to the song.  Each sets what it names and
// nothing more: the callers keep their own rules as before (a command marks
// the song modified and asks for its status marks, a loader stores what the
// file holds, the marker setters keep From <= Thru).
void InitSong();  // start-up, on a new heap: every track empty, nothing freed
void SetSongNow(uint32_t tick);
void SetFromThru(uint32_t from, uint32_t thru);
void SetShuttle(uint8_t flag, bool on);  // kShuttleRewinds, kShuttleStops or kShuttleRestarts
void SetShuttleTimes(uint32_t rewind, uint32_t stop);
void SetTempoRatio(int index, uint8_t ratio);  // index 0..2, the ratio in 64ths
void SetCurrentRatio(int index);  // 0..2; the command that sends it too is SelectTempoRatio
void SetEndTime(uint32_t t);     // a loader: the end time as stored
void ExtendEndTime(uint32_t t);  // the end time raised to t when it lies before
void SetMuted(int track, bool on);
// Name or secondary name as given (null or empty clears it); false when
// memory ran short, with the name cleared.
bool SetTrackName(int track, bool secondary, const char* text);
void SetTrackParams(int track, const TrackParams& p);
// A track's events for a command that changes them with the stream
// operations (core/stream.h): it prepares its undo first and recomputes the
// end time and marks the song modified afterwards, as it always has.
Stream& TrackEvents(int track);
// The whole track table for the song and work file code: a load fills it
// after clearing the song (the selected bits set directly, RecountSelected
// after), and the MIDI file writer reads it through the reader's own type.
Track* TrackTable();

// The events of a track between two times: first = FindTime(t1),
// end = FindAfterTime(t2); true when first < end.
bool TrackRange(int track, uint32_t t1, uint32_t t2, uint32_t* first, uint32_t* end, Event** firstEvent);

void ResetSongSettings();

// Key signature and pitch names.
extern int gKeySignature;   // 0..12
void SetKeySignature(int k);
const char* PitchName(int n);                  // 3 characters, static buffer
int ParsePitch(const char* text, bool anyOctave);

// Small helpers.
void TrimBlanks(char* text);
bool IsWholeNumber(const char* text);
inline int Join7(uint8_t first, uint8_t second) { return (int(second) << 7) | first; }
inline void Split7(int v, uint8_t* first, uint8_t* second) {
    *first = uint8_t(v & 0x7F);
    *second = uint8_t((v >> 7) & 0x7F);
}
