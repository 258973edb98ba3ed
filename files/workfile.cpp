// The work file writer and reader (see workfile.h).
#include "files/workfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "edit/region.h"
#include "files/comments.h"
#include "files/filemsg.h"
#include "files/songdata.h"
#include "realtime/markers.h"
#include "realtime/settings.h"
#include "sysx/sysx.h"

namespace {

// Writes the song or clipboard as a work file and reads it back. A file is a signature, a 0x1A
// byte and a version, then chunks of a kind byte, a 32-bit little-endian length and contents, up
// to an end chunk. ReadChunks hands a chunk to its reader and then moves to the end its length
// gives, so readers may stop early. Errors collect in the stream's abort field, which readers test
// before changing the song. A file without this header goes to the release 1 reader, and a failed
// load clears the song.
const uint8_t kSignature[8] = {'W', 'R', 'E', 'N', 'F', 'O', 'L', 'D'};
// Written into new files; CheckWorkHeader accepts any version except 0.
constexpr uint16_t kVersion = 0x0200;
// The track flags that a header chunk carries. Other bits are not stored, and ReadTrackHeader
// leaves them as they are.
constexpr uint8_t kHeaderFlagsMask = kTrackSelected | kTrackMuted | kTrackBit3 | kTrackArchived;  // 0x1B

// Keeps the pointer given to SetWorkFileLink, not a copy, so the object must live as long as loads
// may run. Null means no link.
const WorkFileLink* gLink = nullptr;

// ---------------------------------------------------------------- writing

uint64_t BeginChunk(OutFile& out, uint8_t kind) {
    // The length is not known yet, so a zero holds its place. The position returned is that of the
    // length field, which EndChunk needs to fill it in.
    out.U8(kind);
    uint64_t at = out.Pos();
    out.U32le(0);
    return at;
}

// The 4 takes off the length field itself. In the timebase chunk, the first in the file, that
// field lies at 12 and the contents end at 18, so the length is 18 - 12 - 4 = 2.
void EndChunk(OutFile& out, uint64_t at) { out.Patch32le(at, uint32_t(out.Pos() - at - 4)); }

void PutString(OutFile& out, const char* s) {
    size_t n = s ? std::strlen(s) : 0;
    // The length must fit one byte, so longer text is cut. No zero byte is stored, and a null and
    // an empty string both become length 0, which reads back as no string.
    if (n > 255) n = 255;
    out.U8(uint8_t(n));
    out.Write(s, n);
}

void Put32(uint8_t* p, uint32_t v) {
    // Stored byte by byte, lowest first, whatever the byte order of the machine: 0x12345678
    // becomes 78 56 34 12.
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void WriteTimebase(OutFile& out) {
    uint64_t c = BeginChunk(out, kChunkTimebase);
    out.U16le(uint16_t(gTimebase));
    EndChunk(out, c);
}

// Where each value lies in the settings chunk; the writer and the reader
// both go by this table.  One-byte flags and settings are written as their
// low byte and read back without sign extension.
enum SettingsAt : int {
    // The offsets are fixed by the file format and many are not aligned, so values are reached
    // with Put16, Put32, Get16 and Get32 and not through a struct.
    kAtNow = 0,                // u32 ticks
    kAtFrom = 4,               // u32 ticks
    kAtThru = 8,               // u32 ticks
    kAtKeySignature = 12,      // u8 tonic 0..11
    kAtClockSource = 13,       // u8
    kAtAutoSave = 14,          // u8 minutes
    kAtLocateDelay = 15,       // u16
    kAtZeroControllers = 17,   // u8 0/1
    kAtSendSpp = 18,           // u8 0/1
    kAtUseContinue = 19,       // u8 0/1
    kAtChase = 20,             // u8 0/1
    kAtShuttleStopOn = 21,     // u8 0/1
    kAtShuttleStop = 22,       // u32 ticks
    kAtShuttleRewindOn = 26,   // u8 0/1
    kAtShuttleRewind = 27,     // u32 ticks
    kAtMetroPlay = 31,         // u8 0/1
    kAtMetroRecord = 32,       // u8 0/1
    kAtMetroAccent = 33,       // u8 0/1
    kAtCountIn = 34,           // u8 measures
    kAtRecChannels = 35,       // u16 mask
    kAtThruOn = 37,            // u8: Thru mode not none (not read)
    kAtRecordFilter = 38,      // u16, low byte used
    kAtUseChannelTable = 40,   // u8 0/1
    kAtChannelTable = 41,      // 16 x u8 tracks
    kAtShuttleRestartOn = 57,  // u8 0/1
    kAtRatioSelector = 58,     // u8 0..2
    kAtRatios = 59,            // 3 x u8
    kAtPunchOn = 64,           // u8 0/1 (62..63 reserved)
    kAtPunchIn = 65,           // u32 ticks
    kAtPunchOut = 69,          // u32 ticks
    kAtEndTime = 73,           // u32 ticks, then 12 reserved bytes
};
// 73 + 4 + 12 = 89 bytes. A change to the last offset or to the size alone stops the build.
static_assert(kAtEndTime + 4 + 12 == kSettingsChunkSize);

void WriteSettings(OutFile& out) {
    const RealtimeSettings& s = gSettings;
    // Starts as zeros, so that reserved bytes have a fixed value in the file. The block is filled
    // by offset and written in one piece, which frees the order of the lines below.
    uint8_t b[kSettingsChunkSize] = {};
    Put32(b + kAtNow, gSong.now);
    Put32(b + kAtFrom, gSong.from);
    Put32(b + kAtThru, gSong.thru);
    b[kAtKeySignature] = uint8_t(gKeySignature);
    b[kAtClockSource] = s.clockSource;
    b[kAtAutoSave] = s.autoSaveMinutes;
    Put16(b + kAtLocateDelay, s.locateDelay);
    b[kAtZeroControllers] = s.zeroControllers;
    b[kAtSendSpp] = s.sendSpp;
    b[kAtUseContinue] = s.useContinue;
    b[kAtChase] = s.chase;
    b[kAtShuttleStopOn] = (gSong.flags & kShuttleStops) ? 1 : 0;
    Put32(b + kAtShuttleStop, gSong.shuttleStop);
    b[kAtShuttleRewindOn] = (gSong.flags & kShuttleRewinds) ? 1 : 0;
    Put32(b + kAtShuttleRewind, gSong.shuttleRewind);
    b[kAtMetroPlay] = s.metro.onPlay;
    b[kAtMetroRecord] = s.metro.onRecord;
    b[kAtMetroAccent] = s.metro.accent;
    b[kAtCountIn] = s.metro.countIn;
    Put16(b + kAtRecChannels, s.recChannelMask);
    // Says no more than whether Thru is on; the mode and its other values go into the chunk of
    // WriteThru.
    b[kAtThruOn] = s.thru.mode != kThruModeNone ? 1 : 0;
    Put16(b + kAtRecordFilter, s.recordFilter);
    b[kAtUseChannelTable] = s.useChannelTable;
    for (int c = 0; c < 16; ++c) b[kAtChannelTable + c] = uint8_t(s.channelTable[c]);
    b[kAtShuttleRestartOn] = (gSong.flags & kShuttleRestarts) ? 1 : 0;
    b[kAtRatioSelector] = gSong.tempoRatioSel;
    for (int i = 0; i < 3; ++i) b[kAtRatios + i] = gSong.tempoRatios[i];
    b[kAtPunchOn] = gPunch.enabled;
    Put32(b + kAtPunchIn, gPunch.in);
    Put32(b + kAtPunchOut, gPunch.out);
    // SaveSong has just computed this value; for a clipboard file it is the song's end time as it
    // stands.
    Put32(b + kAtEndTime, gSong.endTime);
    uint64_t c = BeginChunk(out, kChunkSettings);
    out.Write(b, sizeof b);
    EndChunk(out, c);
}

void WriteComments(OutFile& out) {
    uint64_t c = BeginChunk(out, kChunkComments);
    // The text carries its own length, so the chunk is two bytes longer than the text, which
    // ReadComments checks.
    out.U16le(CommentsLength());
    out.Write(CommentsText(), CommentsLength());
    EndChunk(out, c);
}

void WriteThru(OutFile& out) {
    const ThruSettings& t = gSettings.thru;
    uint64_t c = BeginChunk(out, kChunkThru);
    out.U16le(t.mode);
    out.U8(uint8_t(t.port));
    out.U8(uint8_t(t.channel));
    out.U8(uint8_t(t.keyPlus));
    out.U8(uint8_t(t.velPlus));
    // Off is stored as 0xFFFF, which ReadThru turns back into -1.
    out.U16le(t.localOnPort < 0 ? 0xFFFF : uint16_t(t.localOnPort));
    out.U32le(0);
    EndChunk(out, c);
}

void WriteMetronome(OutFile& out) {
    const MetronomeSettings& m = gSettings.metro;
    uint64_t c = BeginChunk(out, kChunkMetronome);
    // These five are written 16 bits wide in the order ReadMetronome indexes them.
    out.U16le(m.port);
    out.U16le(m.channel);
    out.U16le(m.key);
    out.U16le(m.velocity);
    out.U16le(m.duration);
    out.U32le(0);
    EndChunk(out, c);
}

void WriteTrackHeader(OutFile& out, int i) {
    const Track& t = gSong.tracks[i];
    uint64_t c = BeginChunk(out, kChunkTrackHeader);
    out.U16le(uint16_t(i));
    PutString(out, t.name);
    PutString(out, t.name2);
    out.U8(uint8_t(t.channel));
    out.U8(uint8_t(t.keyPlus));
    out.U8(uint8_t(t.velPlus));
    out.U8(uint8_t(t.port));
    // The loop bit just says that a loop is set; the count follows in a chunk of its own, written
    // by WriteTrackValue. A loop count of 1 sets no bit and gets no chunk.
    out.U8(uint8_t((t.flags & kHeaderFlagsMask) | (t.loop > 1 ? kTrackLoopChunk : 0)));
    EndChunk(out, c);
}

void WriteTrackEvents(OutFile& out, int i, const Stream& s) {
    uint64_t c = BeginChunk(out, kChunkTrackEvents);
    out.U16le(uint16_t(i));
    out.U16le(s.count);
    // Events go out exactly as they lie in memory, and ReadEventsInto reads them the same way. The
    // size and layout of Event are therefore part of the file format.
    if (s.count) out.Write(StreamEvents(s), size_t(s.count) * sizeof(Event));
    EndChunk(out, c);
}

void WriteTempoMap(OutFile& out, uint8_t kind) {
    uint64_t c = BeginChunk(out, kind);
    out.U16le(gTempoMap.count);
    for (uint32_t i = 0; i < gTempoMap.count; ++i) {
        const TempoEntry& e = TempoEntries(gTempoMap)[i];
        // A record has the tick at 0, the tempo at 8 and zeros elsewhere; ReadTempoMap reads just
        // those two.
        uint8_t r[18] = {};
        Put32(r, e.tick);
        // 120.50 is held as 12050: the whole chunk gets 120, the other one 12050.
        Put16(r + 8, kind == kChunkTempoWhole ? uint16_t(e.tempo / 100) : e.tempo);
        out.Write(r, sizeof r);
    }
    EndChunk(out, c);
}

void WriteMeterMap(OutFile& out) {
    uint64_t c = BeginChunk(out, kChunkMeter);
    out.U16le(gMeterMap.count);
    // Written as it lies in memory, while ReadMeterMap takes 12-byte records with the measure at
    // 4, the numerator at 6 and the denominator at 7. MeterEntry must keep that shape.
    out.Write(MeterEntries(gMeterMap), size_t(gMeterMap.count) * sizeof(MeterEntry));
    EndChunk(out, c);
}

void WriteBank(OutFile& out, int i) {
    uint64_t c = BeginChunk(out, kChunkSysxBank);
    out.U8(uint8_t(i));
    // The byte count stands before the name and the bytes after it; ReadBank relies on this order.
    out.U16le(BankLength(i));
    out.U8(BankAuto(i) ? kBankAuto : 0);
    PutString(out, BankName(i));
    if (BankLength(i)) out.Write(BankBytes(i), BankLength(i));
    EndChunk(out, c);
}

void WriteRegion(OutFile& out, int i) {
    const Region& r = RegionAt(i);
    uint64_t c = BeginChunk(out, kChunkRegion);
    out.U8(uint8_t(i));
    PutString(out, r.name);
    out.U32le(r.from);
    out.U32le(r.thru);
    // Track 10, counted from 0, is bit 2 of byte 1. The low byte of a word goes first, which keeps
    // the bytes in track order.
    for (uint16_t w : r.tracks) out.U16le(w);  // bit t mod 8 of byte t div 8
    EndChunk(out, c);
}

// Negative values travel as two's complement: an offset of -5 is stored as 0xFFFB, and
// ReadTrackValue casts it back to a signed value.
void WriteTrackValue(OutFile& out, uint8_t kind, int i, uint16_t v) {
    uint64_t c = BeginChunk(out, kind);
    out.U16le(uint16_t(i));
    out.U16le(v);
    EndChunk(out, c);
}

void WriteSmpte(OutFile& out) {
    uint64_t c = BeginChunk(out, kChunkSmpte);
    out.U16le(uint16_t(FrameRate()));
    out.U32le(SmpteOffset());
    EndChunk(out, c);
}

// The order of the chunks matters to the reader. Track headers come before loop chunks, because
// reading a header sets the loop itself, and the settings come before the Thru chunk, because
// reading settings applies the configured Thru values. With clip set the events are the
// clipboard's, while headers, maps and the rest are still the song's.
int WriteSong(OutFile& out, const Stream* clip) {
    out.Write(kSignature, sizeof kSignature);
    out.U8(0x1A);
    out.U16le(kVersion);
    WriteTimebase(out);
    WriteSettings(out);
    WriteComments(out);
    WriteThru(out);
    WriteMetronome(out);
    for (int i = 0; i < kTracks; ++i) {
        const Track& t = gSong.tracks[i];
        const Stream& s = clip ? clip[i] : t.events;
        // A song track that has a name but no events is kept. For the clipboard, events alone
        // decide.
        bool stored = clip ? s.count > 0 : (s.count > 0 || t.name || t.name2);
        if (!stored) continue;
        WriteTrackHeader(out, i);
        WriteTrackEvents(out, i, s);
    }
    WriteTempoMap(out, kChunkTempoWhole);
    // Must follow the whole-number map: the reader takes both chunks, the later one replaces the
    // earlier, and so the hundredths survive.
    WriteTempoMap(out, kChunkTempo);
    WriteMeterMap(out);
    for (int i = 0; i < kSysxBanks; ++i)
        if (BankLength(i) || BankName(i)) WriteBank(out, i);
    // Regions are written whether used or not, unlike banks.
    for (int i = 0; i < kRegions; ++i) WriteRegion(out, i);
    // This loop and the two below go over the tracks again, including those without a header
    // chunk, and write a value just where it differs from none.
    for (int i = 0; i < kTracks; ++i)
        if (gSong.tracks[i].offset != 0) WriteTrackValue(out, kChunkTrackOffset, i, uint16_t(gSong.tracks[i].offset));
    for (int i = 0; i < kTracks; ++i)
        if (gSong.tracks[i].loop > 1) WriteTrackValue(out, kChunkTrackLoop, i, uint16_t(gSong.tracks[i].loop));
    for (int i = 0; i < kTracks; ++i)
        if (gSong.tracks[i].patch >= 0) WriteTrackValue(out, kChunkTrackPatch, i, uint16_t(gSong.tracks[i].patch));
    WriteSmpte(out);
    out.U8(kChunkEnd);
    // Flushed before abort is read, so that a failure of the last buffered bytes is part of the
    // result.
    out.Flush();
    return out.abort;
}

// ---------------------------------------------------------------- reading

// Reads a string, keeping at most kWorkStringMax bytes of it (the rest is
// consumed so that the chunk stays in step) and stopping at a zero byte.
// Returns false when there is no string (length 0) or the input failed.
bool GetString(InFile& in, char (&text)[kWorkStringMax + 1]) {
    uint8_t n = in.U8();
    // The length byte can promise up to 255 bytes, more than the buffer may take.
    uint32_t keep = std::min<uint32_t>(n, kWorkStringMax);
    in.Read(text, keep);
    in.Skip(n - keep);
    // After a failed read the buffer may hold anything, so it is made empty and the result is
    // false.
    text[in.failed() ? 0 : keep] = 0;
    return text[0] != 0;
}

// Replaces a heap string field with what the file holds (none for length 0).
void TakeString(InFile& in, char** field) {
    char text[kWorkStringMax + 1];
    bool has = GetString(in, text);
    // Tested before the field is touched. A failed read also looks like "no string" and would
    // otherwise remove the name.
    if (in.failed()) return;
    if (!SetTrackString(field, has ? text : nullptr)) in.Fail(kAbortMemory);
}

// An Event the song can hold: a known kind, data bytes below 0x80.
bool GoodEvent(const Event& e) {
    // A sysx event names a bank in its first data byte, so the limit of 0x80 is not applied to it.
    if (e.status == 0xF0) return true;
    if (e.status < 0x90 || e.status >= 0xF0) return false;
    uint8_t hi = e.status & 0xF0;
    if (e.data1 & 0x80) return false;
    // Patch and channel aftertouch have one data byte, so the second is not looked at: status 0xC3
    // with a second byte of 0xFF passes, 0x93 with the same byte does not.
    return hi == 0xC0 || hi == 0xD0 || !(e.data2 & 0x80);
}

// Checks the events of a stream read from a file and puts them in time
// order when they are not (equal times keep their order).  False when an
// event is not one the song can hold.
bool CheckEvents(Stream& s) {
    // Checks and looks for disorder in one pass, and sorts only after the last event has passed.
    Event* e = StreamEvents(s);
    bool sorted = true;
    for (uint32_t i = 0; i < s.count; ++i) {
        if (!GoodEvent(e[i])) return false;
        if (i > 0 && e[i - 1].Time() > e[i].Time()) sorted = false;
    }
    if (!sorted) std::stable_sort(e, e + s.count, [](const Event& a, const Event& b) { return a.Time() < b.Time(); });
    return true;
}

void ReadTrackHeader(InFile& in) {
    uint16_t i = in.U16le();
    if (in.failed() || i >= kTracks) return;  // skipped by its length
    Track& t = TrackTable()[i];
    TakeString(in, &t.name);
    TakeString(in, &t.name2);
    // Read into locals first, so that a chunk that runs out leaves these settings of the track
    // alone; its names may have been replaced by then.
    int8_t channel = int8_t(in.U8());
    int8_t keyPlus = int8_t(in.U8());
    int8_t velPlus = int8_t(in.U8());
    uint8_t port = in.U8();
    uint8_t flags = in.U8();
    if (in.failed()) return;
    // A value out of range is ignored and the track keeps what it had, here and in the lines
    // below. For the two signed bytes that means -128 is refused.
    if (channel >= -1 && channel <= 15) t.channel = channel;
    if (keyPlus >= -127) t.keyPlus = keyPlus;
    if (velPlus >= -127) t.velPlus = velPlus;
    if (port < 16) t.port = port;
    t.flags = uint8_t((t.flags & ~kHeaderFlagsMask) | (flags & kHeaderFlagsMask));
    // The flag does not say how often to loop, so 9999, the highest count accepted, stands until a
    // loop chunk brings the number. Without the flag the loop is 1.
    t.loop = (flags & kTrackLoopChunk) ? 9999 : 1;
}

void ReadEventsInto(InFile& in, Stream& s, uint16_t count) {
    // Freed first, so a second chunk for the same track replaces the events of the first, and a
    // count of 0 leaves the track empty.
    FreeStream(s);
    if (count == 0) return;
    Event* e = AllocStream(s, count);
    if (!e) {
        in.Fail(kAbortMemory);
        return;
    }
    // Straight into the block: nothing between here and the read moves it.
    in.Read(e, size_t(count) * sizeof(Event));
    if (!in.failed() && !CheckEvents(s)) in.Fail(kAbortDamaged);
}

void ReadTrackEvents(InFile& in, uint32_t len, Stream* clip) {
    uint16_t i = in.U16le();
    uint16_t count = in.U16le();
    if (in.failed() || i >= kTracks) return;
    // The count must agree with the chunk: 4 bytes of index and count plus the events. This is
    // tested before memory is taken for them. A longer chunk is allowed, and its tail is skipped.
    if (len < 4 + uint32_t(count) * sizeof(Event)) {
        in.Fail(kAbortDamaged);
        return;
    }
    // A merge fills the clipboard stream of the same number and leaves the song's tracks alone.
    ReadEventsInto(in, clip ? clip[i] : TrackEvents(i), count);
}

// The bytes are widened to unsigned before the shift; as an int, a top byte of 0x80 or more
// shifted by 24 would not fit.
uint32_t Get32(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

void ReadSettings(InFile& in) {
    uint8_t b[kSettingsChunkSize];
    // ReadChunks has made sure the chunk is at least this long. The block is read whole before the
    // first setting changes, so a file cut short here changes none of them.
    if (!in.Read(b, sizeof b)) return;
    RealtimeSettings& s = gSettings;
    SetSongNow(Get32(b + kAtNow));
    SetFromThru(Get32(b + kAtFrom), Get32(b + kAtThru));  // as stored: no From <= Thru check
    SetKeySignature(b[kAtKeySignature]);
    // A value that fails its check leaves the setting as it was, here and for the locate delay and
    // count-in.
    if (ValidClockSource(b[kAtClockSource])) s.clockSource = b[kAtClockSource];
    s.autoSaveMinutes = b[kAtAutoSave];
    if (ValidLocateDelay(Get16(b + kAtLocateDelay))) s.locateDelay = Get16(b + kAtLocateDelay);
    s.zeroControllers = b[kAtZeroControllers] != 0;
    s.sendSpp = b[kAtSendSpp] != 0;
    s.useContinue = b[kAtUseContinue] != 0;
    s.chase = b[kAtChase] != 0;
    SetShuttle(kShuttleStops, b[kAtShuttleStopOn] != 0);
    SetShuttle(kShuttleRewinds, b[kAtShuttleRewindOn] != 0);
    SetShuttleTimes(Get32(b + kAtShuttleRewind), Get32(b + kAtShuttleStop));
    s.metro.onPlay = b[kAtMetroPlay] != 0;
    s.metro.onRecord = b[kAtMetroRecord] != 0;
    s.metro.accent = b[kAtMetroAccent] != 0;
    if (ValidCountIn(b[kAtCountIn])) s.metro.countIn = b[kAtCountIn];
    s.recChannelMask = Get16(b + kAtRecChannels);
    s.recordFilter = uint8_t(Get16(b + kAtRecordFilter));
    s.useChannelTable = b[kAtUseChannelTable] != 0;
    for (int c = 0; c < 16; ++c) s.channelTable[c] = b[kAtChannelTable + c];
    SetShuttle(kShuttleRestarts, b[kAtShuttleRestartOn] != 0);
    const uint8_t* ratios = b + kAtRatios;
    // Four zero bytes mean that no ratios were stored, so the current ones stay. A selector above
    // 2 has no ratio to point at and is refused along with the three values.
    if ((b[kAtRatioSelector] | ratios[0] | ratios[1] | ratios[2]) != 0 && b[kAtRatioSelector] <= 2) {
        SetCurrentRatio(b[kAtRatioSelector]);
        for (int i = 0; i < 3; ++i) SetTempoRatio(i, ratios[i]);
    }
    gPunch.enabled = b[kAtPunchOn] != 0;
    gPunch.in = Get32(b + kAtPunchIn);
    gPunch.out = Get32(b + kAtPunchOut);
    SetEndTime(Get32(b + kAtEndTime));
    // Files without a Thru chunk get the configured Thru values.
    ApplyConfiguredThru();
    // Runs after the settings are in place. Both the link and its function may be null, and a
    // failed restart is reported without failing the load.
    if (gLink && gLink->restartInterface && !gLink->restartInterface())
        ReportError("Lost contact with MIDI interface!!!", "Play/record disabled");
}

void ReadTempoMap(InFile& in, uint32_t len, bool whole) {
    uint16_t n = in.U16le();
    // An empty chunk leaves the map as it is, so the map does not end up without entries.
    if (in.failed() || n == 0) return;
    // Two entries need 2 + 18 * 2 = 38 bytes. This is tested before the map is resized.
    if (len < 2 + 18u * n || n > kMaxTempoEntries) {
        in.Fail(kAbortDamaged);
        return;
    }
    if (!ResizeTempoMap(gTempoMap, n)) {
        in.Fail(kAbortMemory);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t r[18];
        // The map has its new size already, so stopping here leaves it partly filled; LoadSong
        // then clears the song.
        if (!in.Read(r, sizeof r)) return;
        uint32_t tempo = Get16(r + 8);
        // A whole tempo of 120 becomes 12000. One of 700 would give 70000, which does not fit 16
        // bits, and is held at 65535.
        if (whole) tempo = std::min<uint32_t>(tempo * 100, 0xFFFF);
        TempoEntry& e = TempoEntries(gTempoMap)[i];
        e.tick = Get32(r);
        e.tempo = uint16_t(tempo);
        e.elapsed = 0;
    }
    RecalcTempoMap(gTempoMap, 0);  // also mends tempi and order
}

void ReadMeterMap(InFile& in, uint32_t len) {
    uint16_t n = in.U16le();
    if (in.failed() || n == 0) return;
    // Three entries need 2 + 12 * 3 = 38 bytes.
    if (len < 2 + 12u * n) {
        in.Fail(kAbortDamaged);
        return;
    }
    if (!ResizeMeterMap(gMeterMap, n)) {
        in.Fail(kAbortMemory);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t r[12];
        if (!in.Read(r, sizeof r)) return;
        MeterEntry& e = MeterEntries(gMeterMap)[i];
        // Reset first, so that the fields not taken from the file start from their defaults before
        // the recalculation.
        e = MeterEntry{};
        e.measure = Get16(r + 4);  // only measure and meter are trusted
        e.numerator = r[6];
        e.denominator = r[7];
    }
    RecalcMeterMap(gMeterMap, 0);
}

void ReadBank(InFile& in) {
    uint8_t i = in.U8();
    if (in.failed() || i >= kSysxBanks) return;
    uint16_t length = in.U16le();
    uint8_t flags = in.U8();
    if (in.failed()) return;
    // Cleared before anything is set, so that a bank stored without bytes does not keep old ones.
    ClearBanks(i, i);
    SetBankAuto(i, flags & kBankAuto);
    char name[kWorkStringMax + 1];
    bool named = GetString(in, name);
    if (in.failed()) return;
    if (!SetBankStoredName(i, named ? name : nullptr)) {
        in.Fail(kAbortMemory);
        return;
    }
    if (length == 0) return;
    // Read into a buffer of its own, so that the bank receives all of its bytes or none.
    std::vector<uint8_t> bytes(length);
    if (!in.Read(bytes.data(), length)) return;
    if (!SetBankBytes(i, bytes.data(), length)) in.Fail(kAbortMemory);
}

void ReadRegion(InFile& in) {
    uint8_t i = in.U8();
    if (in.failed() || i >= kRegions) return;
    char name[kWorkStringMax + 1];
    bool named = GetString(in, name);
    uint32_t from = in.U32le();
    uint32_t thru = in.U32le();
    uint16_t tracks[16];
    for (uint16_t& w : tracks) w = in.U16le();
    // The whole record is read before the region is set, so a file cut short inside it leaves the
    // region unchanged.
    if (in.failed()) return;
    if (!SetRegion(i, named ? name : nullptr, from, thru, tracks)) in.Fail(kAbortMemory);
}

void ReadComments(InFile& in, uint32_t len) {
    uint16_t n = in.U16le();
    if (in.failed()) return;
    // A text of 10 bytes needs a chunk of at least 12. Tested before the comments are resized, so
    // they are still intact when this fails.
    if (len < 2u + n) {
        in.Fail(kAbortDamaged);
        return;
    }
    if (n == 0) {
        ResetComments();
        return;
    }
    char* p = ResizeComments(n);
    if (!p) {
        in.Fail(kAbortMemory);
        return;
    }
    // FinishComments runs only when the whole text has arrived.
    if (in.Read(p, n) && !FinishComments()) in.Fail(kAbortMemory);
}

void ReadTrackValue(InFile& in, uint8_t kind) {
    uint16_t i = in.U16le();
    uint16_t v = in.U16le();
    if (in.failed() || i >= kTracks) return;
    Track& t = TrackTable()[i];
    if (kind == kChunkTrackOffset) {
        // Refuses -32768, the one value whose negative does not fit 16 bits.
        if (int16_t(v) >= -32767) t.offset = int16_t(v);
    } else if (kind == kChunkTrackLoop) {
        // A stored 0 or a count above 9999 leaves the loop that the track header set.
        if (v >= 1 && v <= 9999) t.loop = int16_t(v);
    } else {
        // 0x00FF becomes -1, no patch, and is accepted; 0x00FE becomes -2 and is ignored.
        int8_t patch = int8_t(uint8_t(v));  // the low byte
        if (patch >= -1) t.patch = patch;
    }
}

void ReadTimebase(InFile& in) {
    uint16_t tb = in.U16le();
    // The ticks in the file are already in this timebase, so nothing is rescaled.
    if (!in.failed()) SetTimebase(tb, false);  // a refused value leaves 120
}

void ReadSmpte(InFile& in) {
    uint16_t rate = in.U16le();
    uint32_t offset = in.U32le();
    if (in.failed()) return;
    SetFrameRate(rate);  // a refused rate leaves the current one
    SetSmpteOffset(offset);
    // Recalculated after both values are in, so that the tempo map is worked out from the new rate
    // and offset together.
    RecalcTempoMap(gTempoMap, 0);
}

void ReadThru(InFile& in) {
    uint16_t mode = in.U16le();
    uint8_t port = in.U8();
    int8_t channel = int8_t(in.U8());
    int8_t keyPlus = int8_t(in.U8());
    int8_t velPlus = int8_t(in.U8());
    uint16_t local = in.U16le();
    in.U32le();  // reserved: part of the chunk all the same
    if (in.failed()) return;
    ThruSettings& t = gSettings.thru;
    if (mode <= kThruModeAuto) t.mode = uint8_t(mode);
    t.port = port;  // as the file holds it: only what the kernel is given is reduced
    if (channel >= -1 && channel <= 15) t.channel = channel;
    if (keyPlus >= -127) t.keyPlus = keyPlus;
    if (velPlus >= -127) t.velPlus = velPlus;
    // 0xFFFF is off and values up to 0x7FFF are ports; anything between them is ignored.
    if (local == 0xFFFF) t.localOnPort = -1;
    else if (local <= 0x7FFF) t.localOnPort = int16_t(local);
}

void ReadMetronome(InFile& in) {
    uint16_t v[5];
    for (uint16_t& x : v) x = in.U16le();
    in.U32le();  // reserved: part of the chunk all the same
    if (in.failed()) return;
    MetronomeSettings& m = gSettings.metro;
    // The values are checked one by one, so a bad one does not keep the others from being taken.
    if (v[0] < 16) m.port = uint8_t(v[0]);
    if (v[1] < 16) m.channel = uint8_t(v[1]);
    if (v[2] < 128) m.key = uint8_t(v[2]);
    if (v[3] < 128) m.velocity = uint8_t(v[3]);
    if (v[4] >= 1 && v[4] <= 24) m.duration = uint8_t(v[4]);
}

// Reads the chunks after the header until the end chunk; clip set reads only
// the events into the clipboard (and checks the timebase).
int ReadChunks(InFile& in, Stream* clip) {
    for (;;) {
        uint8_t kind = in.U8();
        // Running out of input here is an error: a complete file has an end chunk.
        if (in.failed()) return in.abort;
        if (kind == kChunkEnd) return 0;
        uint32_t len = in.U32le();
        // Kept in 64 bits, so that a huge length cannot wrap round to an earlier position.
        uint64_t end = in.Pos() + len;
        if (in.failed()) return in.abort;
        if (clip) {
            if (kind == kChunkTrackEvents) {
                ReadTrackEvents(in, len, clip);
            } else if (kind == kChunkTimebase) {
                uint16_t tb = in.U16le();
                // Merged events are not rescaled, so the timebases must be equal. WriteSong puts
                // this chunk first, so with such a file a mismatch shows before any events are
                // read. The cast matches the 16 bits in the file.
                if (!in.failed() && tb != uint16_t(gTimebase)) return kMergeTimebase;
            }
        } else {
            switch (kind) {
            case kChunkTrackHeader: ReadTrackHeader(in); break;
            case kChunkTrackEvents: ReadTrackEvents(in, len, nullptr); break;
            case kChunkSettings:
                // The reader takes a block of fixed size, so a shorter chunk cannot be used. A
                // longer one is read up to that size.
                if (len < kSettingsChunkSize) in.Fail(kAbortDamaged);
                else ReadSettings(in);
                break;
            case kChunkTempoWhole: ReadTempoMap(in, len, true); break;
            case kChunkTempo: ReadTempoMap(in, len, false); break;
            case kChunkMeter: ReadMeterMap(in, len); break;
            case kChunkSysxBank: ReadBank(in); break;
            case kChunkRegion: ReadRegion(in); break;
            case kChunkComments: ReadComments(in, len); break;
            case kChunkTrackOffset:
            case kChunkTrackLoop:
            case kChunkTrackPatch: ReadTrackValue(in, kind); break;
            case kChunkTimebase: ReadTimebase(in); break;
            case kChunkSmpte: ReadSmpte(in); break;
            case kChunkThru: ReadThru(in); break;
            case kChunkMetronome: ReadMetronome(in); break;
            default: break;  // a kind this program does not know
            }
        }
        // A chunk that is all in the file but ran out for its reader has a
        // length shorter than its contents: damage, not a file cut short.
        if (in.abort == kAbortEof && in.Holds(end)) return kAbortDamaged;
        if (in.failed()) return in.abort;
        // A reader that went past its chunk read the next one's bytes.
        if (in.Pos() > end) return kAbortDamaged;
        // Skips whatever was not read: unknown kinds, chunks for an index out of range and extra
        // bytes at the end of a known chunk.
        in.Seek(end);
    }
}

// ---------------------------------------------------------------- release 1

constexpr int kTrackRecords = 86;
constexpr int kTrackRecordSize = 26;
constexpr int kRecordSize = 10;

int Release1Fail(const char* t1, const char* t2) {
    // The result tells ReportLoadFailure that the message has been shown, so the user does not get
    // a second one.
    ClearSongData();
    ReportError(t1, t2);
    return kLoadReported;
}

int LoadRelease1(InFile& in, const char* path) {
    std::vector<uint8_t> buf(kRelease1HeaderSize);
    in.Read(buf.data(), buf.size());
    // An input error is passed on as such; a file that is merely too short gets the "not a work
    // file" message below.
    if (in.abort == kAbortIo) return in.abort;
    const uint8_t* h = buf.data();
    if (in.failed() || (h[0] != 0x10 && h[0] != 0x11)) return Release1Fail("Not a Wrenfold work file", "Nothing loaded");
    bool r11 = h[0] == 0x11;
    // Fixed values that no release 1 program wrote: this is no such file.
    int bpm = h[18], num = h[19], denValue = h[20];
    // Release 1 stores the denominator itself, while the meter map wants its power of two: 8 gives
    // 3, and 6 matches nothing and stays -1.
    int den = -1;
    for (int d = 0; d <= kMaxDenominator; ++d)
        if (denValue == (1 << d)) den = d;
    if (bpm * 100 < kMinTempo || bpm * 100 > kMaxTempo || num < 1 || num > kMaxNumerator || den < 0)
        return Release1Fail("Not a Wrenfold work file", "Nothing loaded");

    ClearSongData();
    FileStatus("File is a Release 1.0/1.1 file. . .translating. . .");
    SetEndTime(Get32(h + 14));
    SetSongNow(Get32(h + 2));
    SetFrom(Get32(h + 6));
    SetThru(Get32(h + 10));
    SetTempoAt(gTempoMap, 0, uint16_t(bpm * 100), true);
    SetMeterAt(gMeterMap, 0, num, den, true);
    SetKeySignature(h[25]);
    // These fields are read for first byte 0x11 only; for 0x10 the cleared song's values stay.
    if (r11) {
        SetShuttleTimes(Get32(h + 30), std::min<uint32_t>(Get32(h + 26), kTimeMask));
        gSettings.recChannelMask = Get16(h + 34);
        if (ValidLocateDelay(Get16(h + 36))) gSettings.locateDelay = Get16(h + 36);
        SetShuttle(kShuttleStops, false);
        SetShuttle(kShuttleRewinds, h[38] != 0);
        gSettings.zeroControllers = h[39] != 0;
        gSettings.sendSpp = h[40] != 0;
        gSettings.useContinue = h[41] != 0;
    }
    for (int i = 0; i < kTracks; ++i) {
        const uint8_t* r = h + kTrackRecords + kTrackRecordSize * i;
        Track& t = TrackTable()[i];
        int8_t channel = int8_t(r[0]);
        if (channel >= -1 && channel <= 15) t.channel = channel;
        if (int8_t(r[1]) >= -127) t.keyPlus = int8_t(r[1]);
        if (int8_t(r[2]) >= -127) t.velPlus = int8_t(r[2]);
        // The byte says that the track plays, the flag that it is muted, so the sense is turned
        // round: 0 sets kTrackMuted.
        t.flags = uint8_t(r[3] ? (t.flags & ~kTrackMuted) : (t.flags | kTrackMuted));
        t.flags = uint8_t(r[4] ? (t.flags | kTrackSelected) : (t.flags & ~kTrackSelected));
        char name[17];
        std::memcpy(name, r + 10, 16);
        name[15] = 0;  // a zero-terminated field of 16 bytes: at most 15 characters
        // Fifteen dashes or fifteen spaces stand for a track without a name, so no string is
        // stored for them.
        if (std::strcmp(name, "---------------") != 0 && std::strcmp(name, "               ") != 0 &&
            !SetTrackString(&t.name, name))
            return Release1Fail("Not enough memory", "");
    }
    // The count follows the track records: 86 + 26 * 256 = 6742.
    uint32_t count = Get16(h + 6742);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t left = count - k;
        // With 250 events the message appears at 200 and at 100 left.
        if (left % 100 == 0) FileStatus("Translating old format file. . .%u events left. . .", left);
        uint8_t r[kRecordSize];
        if (!in.Read(r, sizeof r)) {
            int code = in.abort;
            ClearSongData();
            return code;
        }
        // The time has 24 bits, with its low 16 first and the high byte third: 10 27 01 in hex is
        // 0x12710, or 75536. Status and two data bytes are at 5 to 7, and the duration is in the
        // last two.
        Event e = MakeEvent(uint32_t(r[2]) << 16 | Get16(r), r[5], r[6], r[7], Get16(r + 8));
        // The track number is one byte, so it stays within the 256 records.
        const uint8_t* trackRecord = h + kTrackRecords + kTrackRecordSize * r[4];
        // Status 0x1n is a tempo change stored among the events, in whole beats per minute. It
        // goes to the tempo map and not to a track.
        if ((e.status >> 4) == 0x1) {
            if (!trackRecord[3]) continue;  // the tempo track did not play
            uint32_t tempo = uint32_t(e.data1) * 100;
            if (tempo < kMinTempo || tempo > kMaxTempo)
                return Release1Fail("Not a Wrenfold work file", "Nothing loaded");
            if (!InsertTempo(gTempoMap, e.Time(), uint16_t(tempo), false))
                return Release1Fail("Not enough memory", "");
            continue;
        }
        // Events of status 0x2n are dropped; GoodEvent would refuse them and end the load.
        if ((e.status >> 4) == 0x2) continue;
        if (!GoodEvent(e)) return Release1Fail("Not a Wrenfold work file", "Nothing loaded");
        Stream& s = TrackEvents(r[4]);
        // Events are added at the end of their stream in file order; the time order is made once,
        // after the last one.
        if (s.count >= kMaxStreamEvents || !InsertEvent(s, s.count, e))
            return Release1Fail("Not enough memory", "");
    }
    // The result is not needed, because each event passed GoodEvent before it was added.
    for (int i = 0; i < kTracks; ++i) CheckEvents(TrackEvents(i));  // puts them in time order
    LoadNotFile(path);
    FileStatus("Release 1.1 file loaded OK.");
    return 0;
}

}  // namespace

void SetWorkFileLink(const WorkFileLink* link) { gLink = link; }

bool CheckWorkHeader(InFile& in) {
    // Reads the 11 bytes before the first chunk, so on success the stream stands at the first kind
    // byte.
    uint8_t sig[8];
    in.Read(sig, sizeof sig);
    uint8_t eof = in.U8();
    uint16_t version = in.U16le();
    return !in.failed() && std::memcmp(sig, kSignature, 8) == 0 && eof == 0x1A && version != 0;
}

int SaveSong(OutFile& out) {
    // Must come first, because WriteSettings stores the end time.
    ComputeEndTime();
    return WriteSong(out, nullptr);
}

int SaveClipboardAsSong(OutFile& out, const Stream* clip) { return WriteSong(out, clip); }

int LoadSong(InFile& in, const char* path) {
    if (!CheckWorkHeader(in)) {
        // A read error says nothing about the format, so the release 1 reader is not tried after
        // one.
        if (in.abort == kAbortIo) {
            ClearSongData();
            return kAbortIo;
        }
        FileStatus("Not a Wrenfold 2.0+ file...");
        in.Restart();  // the release 1 reader starts again at 0
        return LoadRelease1(in, path);
    }
    ClearSongData();
    // Holds for a file that has no timebase chunk.
    SetTimebase(kDefaultTimebase, false);
    int r = ReadChunks(in, nullptr);
    if (r != 0) ClearSongData();
    return r;
}

int ReadClipboardFromWorkFile(InFile& in, Stream* clip) {
    // A header that does not match is told apart from one that could not be read, so that the
    // message names the right cause.
    int r = CheckWorkHeader(in) ? ReadChunks(in, clip) : in.abort == kAbortIo ? kAbortIo : kMergeNotWork;
    // Streams filled before the failure are freed too: a merge brings in the whole file or
    // nothing.
    if (r != 0)
        for (int i = 0; i < kTracks; ++i) FreeStream(clip[i]);
    return r;
}

int CountClipboardStreams(InFile& in) {
    if (!CheckWorkHeader(in)) return -1;
    // Two chunks for the same track fill one stream, since the later replaces the earlier, and so
    // they count once.
    bool filled[kTracks] = {};
    int n = 0;
    for (;;) {
        uint8_t kind = in.U8();
        if (in.failed()) return -1;
        if (kind == kChunkEnd) return n;
        // A failure here is caught by the test after the next kind byte.
        uint32_t len = in.U32le();
        uint64_t end = in.Pos() + len;
        if (kind == kChunkTrackEvents) {
            uint16_t i = in.U16le();
            uint16_t count = in.U16le();
            if (in.failed()) return -1;
            if (i < kTracks && count > 0 && !filled[i]) {
                filled[i] = true;
                ++n;
            }
        }
        // The events themselves are passed over, so the count needs no song memory.
        in.Seek(end);
    }
}

PreviewResult ReadCommentPreview(InFile& in, char text[31]) {
    text[0] = 0;
    if (!CheckWorkHeader(in)) return kPreviewNotWork;
    for (;;) {
        uint8_t kind = in.U8();
        if (in.failed()) return kPreviewNotWork;
        if (kind == kChunkEnd) return kPreviewNoComments;
        uint32_t len = in.U32le();
        uint64_t end = in.Pos() + len;
        if (kind == kChunkComments) {
            uint16_t n = in.U16le();
            // Limited by the stored length, the 30 characters that fit, and what the chunk holds.
            // A length of 100 in a chunk of 12 bytes gives 10.
            uint32_t keep = std::min<uint32_t>({n, 30u, len >= 2 ? len - 2 : 0u});
            in.Read(text, keep);
            if (in.failed()) {
                text[0] = 0;
                return kPreviewNotWork;
            }
            text[keep] = 0;
            // Cuts the preview at the first line feed, so it shows one line at most.
            text[std::strcspn(text, "\n")] = 0;
            return kPreviewText;
        }
        in.Seek(end);
    }
}

void ReportLoadFailure(int result, int sysErr) {
    switch (result) {
    case kAbortNone:
    // A release 1 load has already reported its own failure.
    case kLoadReported: return;
    case kAbortEof: ReportError("Cannot load", "Unexpected end-of-file"); return;
    case kAbortIo: ReportError("Cannot load", std::strerror(sysErr)); return;
    case kAbortMemory: ReportError("Not enough memory", ""); return;
    case kMergeNotWork: ReportError("Not a Wrenfold 2.0+ file...", ""); return;
    case kMergeTimebase: ReportError("Timebase of merge file doesn't match.", "Cannot merge."); return;
    // Catches kAbortDamaged and any other code without a message of its own.
    default: ReportError("Cannot load", "Damaged work file"); return;
    }
}

void ReportSaveFailure(int result, int sysErr) {
    if (result == kAbortNone) return;
    // sysErr is used for an input or output error alone; other failures are worded as EIO.
    ReportError("Cannot save:", std::strerror(result == kAbortIo ? sysErr : EIO));
}
