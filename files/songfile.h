// Song files by name: load and save a song as a work file or a Standard
// MIDI File chosen by the extension, with the messages of a failure and the
// steps that follow every load; and the clipboard's Extract and Merge.
//
// A name whose extension begins with "M" (either case) is a MIDI file,
// anything else a work file.  Saving goes through a temporary file beside
// the target, so a failed save leaves the old file as it was and no
// temporary file behind.  A failed load leaves a new, empty song.
#pragma once

#include "core/stream.h"
#include "files/songdata.h"

// True when the file name's extension begins with "M" or "m"; for a
// backup (NAME.EXT.BAK) the extension before ".BAK" counts.
bool IsMidiFileName(const char* path);


// Loads the file into the song; every failure has been reported.  Then, in
// both cases, applies the Timebase with rescaling and recomputes the meter
// map, the selected count and the end time.  On success the modified flag
// is clear.
bool LoadSongFile(const char* path);
// LoadSongFile with the format given instead of taken from the name (a
// song read from a pipe has no name to go by).
bool LoadSongFileAs(const char* path, bool midi);
// Saves the song; every failure has been reported.  On success the
// modified flag is clear.  keepBackup keeps the file it replaces as
// path + ".BAK".
bool SaveSongFile(const char* path, bool keepBackup = false);
// SaveSongFile with the format given.
bool SaveSongFileAs(const char* path, bool midi, bool keepBackup = false);

// A work file of the song (clip null) or of the clipboard, without any
// report: the caller words the failure from the result and *err.
enum WriteResult { kWriteOk, kWriteCannotOpen, kWriteFailed };
WriteResult WriteWorkFile(const char* path, const Stream* clip, int* err);

// Extract: the non-empty clipboard streams as a song (work file: with the
// song's settings, maps, banks, regions and comments; MIDI file: no maps).
bool ExtractClipboardFile(const char* path, const Stream* clip, bool keepBackup = false);
// Merge: reads a file's tracks into the 256 clipboard streams, converting
// MIDI times to the song's Timebase.  On failure the clipboard is empty,
// except after the refusal of MergeFileFits, which changes nothing.
bool MergeFileIntoClipboard(const char* path, Stream* clip);
// Whether the streams the file would fill find handles (those free and
// those the clipboard gives back); when not, "Not enough memory" is
// reported and nothing has changed.  A file that cannot be opened or walked
// passes, for the reader to report.
bool MergeFileFits(const char* path, const Stream* clip);
