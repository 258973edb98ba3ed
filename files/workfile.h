// The work file: the program's own chunked song format.
//
// Layout: an 11-byte header ("WRENFOLD", 0x1A, u16 version 0x0200), then
// chunks of a one-byte kind and a u32 length of the payload that follows,
// closed by the single byte 0xFF.  All numbers are little-endian.  The
// writer emits every kind in one fixed order and patches each length when
// its chunk is complete; the reader takes chunks in any order and any
// number of times (a later one overwrites), skips kinds it does not know by
// their length, and always continues after a chunk at the end its length
// gives.  Kind 18 (one byte: the host's shared transport followed or led)
// is this program's own and is written only for a song that uses it.  Events go to and from the file as whole blocks, since the file
// layout of an Event is its memory layout.  Files of the first release
// (a fixed 6,744-byte header and 10-byte event records, no signature) are
// translated on reading.
//
// Failures stop the reading or writing at the first failing operation with
// an abort code (binfile.h).  A load that fails leaves a new, empty song;
// a clipboard read that fails leaves an empty clipboard.  Values that the
// song's setters would refuse keep their new-song values, as the setters
// leave them; events the song cannot hold (an unknown status byte, a data
// byte with bit 7 set) make the file damaged.
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "files/binfile.h"

// Chunk kinds.
enum WorkChunk : uint8_t {
    kChunkTrackHeader = 1,
    kChunkTrackEvents = 2,
    kChunkSettings = 3,
    kChunkTempoWhole = 4,
    kChunkMeter = 5,
    kChunkSysxBank = 6,
    kChunkRegion = 7,
    kChunkComments = 8,
    kChunkTrackOffset = 9,
    kChunkTimebase = 10,
    kChunkSmpte = 11,
    kChunkTrackLoop = 12,
    kChunkTrackPatch = 14,
    kChunkTempo = 15,
    kChunkThru = 16,
    kChunkMetronome = 17,
    kChunkHostTransport = 18,
    kChunkEnd = 255,
};

constexpr int kSettingsChunkSize = 89;
constexpr int kRelease1HeaderSize = 6744;
constexpr int kWorkStringMax = 79;  // text kept of a string read from a file

// Results beyond the abort codes.
constexpr int kLoadReported = 10;      // failed, and the message has been shown
constexpr int kMergeNotWork = 11;      // the clipboard source is not a work file
constexpr int kMergeTimebase = 12;     // its timebase differs from the song's

// The real-time side of a load.  Start-up fills it once the kernel runs;
// null (the converter, the tests) does nothing.
struct WorkFileLink {
    // After a settings chunk: restart the interface and send it tempo, meter,
    // tempo ratio, record channel mask, Timebase, clock source and chase.
    // False = contact lost.
    bool (*restartInterface)();
};
void SetWorkFileLink(const WorkFileLink* link);

// Writes the whole song; returns the abort code (0 = written).  The song's
// end time is recomputed first.
int SaveSong(OutFile& out);
// The same with the tracks taken from 256 clipboard streams (each with the
// song's track header of its index); the end time is left as it is.
int SaveClipboardAsSong(OutFile& out, const Stream* clip);
// Reads a whole file into the song, which is cleared first.  path names the
// file for a release 1 song's comments file.  Returns 0, an abort code or
// kLoadReported; on failure the song is a new song again.
int LoadSong(InFile& in, const char* path);
// Reads only the track events of a work file into the 256 clipboard
// streams.  Returns 0, an abort code, kMergeNotWork or kMergeTimebase; on
// failure the clipboard is empty.
int ReadClipboardFromWorkFile(InFile& in, Stream* clip);
// How many clipboard streams that read would fill (a walk over the chunks,
// nothing kept); -1 when the file is no work file or cannot be walked, for
// the reader itself to report.
int CountClipboardStreams(InFile& in);

// The first line (at most 30 characters) of a work file's comments.
enum PreviewResult { kPreviewText, kPreviewNoComments, kPreviewNotWork };
PreviewResult ReadCommentPreview(InFile& in, char text[31]);

bool CheckWorkHeader(InFile& in);

// The two-line messages of a failed load or merge (Load, Merge) and of a
// failed write (Save, Extract).
void ReportLoadFailure(int result, int sysErr);
void ReportSaveFailure(int result, int sysErr);
