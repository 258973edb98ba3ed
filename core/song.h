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

extern Song gSong;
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

// The events of a track between two times: first = FindTime(t1),
// end = FindAfterTime(t2); true when first < end.
bool TrackRange(int track, uint32_t t1, uint32_t t2, uint32_t* first, uint32_t* end, Event** firstEvent);

void ClearSong();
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
