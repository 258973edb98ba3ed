// Standard MIDI Files (module midifile): import of formats 0 and 1 into the
// song or the clipboard, export of format 1 from either.
//
// Export writes a conductor track (key signature, then the tempo and meter
// maps merged in time order, a tempo before a meter on the same tick) and
// one track chunk per exported track: its names, its events as channel
// messages with running status, and the note-offs that the note durations
// imply, kept in a queue ordered by time.  Import turns note-on/note-off
// pairs back into notes with durations, takes tempo, time-signature and
// key-signature events from the first chunk only, and track names from
// name events at time 0.  Chunk 0 and chunk 1 both go to track 0 (a format
// 1 conductor and the first real track), chunk k to track k - 1 after that.
//
// A track source or destination is either the song's track table (names,
// mute and the track parameters apply) or 256 bare streams (the clipboard).
// A failed import leaves what was read so far; the caller clears the song
// or the clipboard.  Every failure has been reported when these return.
#pragma once

#include <cstdint>
#include <string>

#include "core/song.h"
#include "core/stream.h"
#include "files/binfile.h"

struct MeterMap;
struct TempoMap;

// The song's tracks (tracks set) or 256 streams (streams set).
struct MidiTracks {
    Track* tracks;
    Stream* streams;
};

// Writes to path through a temporary file; with maps null the conductor
// track holds only its end.  Exported: song tracks with events that are not
// muted, or non-empty streams.
bool WriteMidiFile(const char* path, MidiTracks source, const TempoMap* tempo, const MeterMap* meter,
                   int timebase);
// How many clipboard streams a merge of the file would fill at most: one
// for the first two track chunks, one for each further one, up to 256 (a
// walk over the chunk headers, nothing kept); -1 when it is no MIDI file
// or cannot be walked, for the reader itself to report.
int CountMidiStreams(InFile& in);
// Reads path.  The song's Load passes maps true (the file's tempo and meter
// changes go into the song's maps) and receives the file's timebase (the
// times are then in it); Merge passes maps false and no timebase, and the
// times are converted to the song's Timebase.  A read that succeeds but could not
// take the file as it is (track chunks beyond the song's 256 tracks, fewer
// track chunks than the header counts) leaves one line saying so in
// *warning, which is cleared otherwise.
bool ReadMidiFile(const char* path, MidiTracks dest, bool maps, int* timebaseOut, std::string* warning = nullptr);

// The same on open files (the path forms, the tests and the fuzz target).
// The writer leaves the abort code in out; it reports nothing.
void WriteMidi(OutFile& out, MidiTracks source, const TempoMap* tempo, const MeterMap* meter, int timebase);
bool ReadMidi(InFile& in, MidiTracks dest, bool maps, int* timebaseOut, std::string* warning = nullptr);

// sf of a key signature event for a tonic 0..11 (C, Db, D, ... B), and back.
int KeySignatureSharps(int tonic);
int TonicFromSharps(int sf);
