// The work file: byte-exact fixtures written from the format tables, the
// reader's dispatch and skipping, the abort codes, the clipboard variants,
// the comment preview, release 1 files and the full round trip.
#include "files/workfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "edit/region.h"
#include "files/comments.h"
#include "files/filemsg.h"
#include "files/songfile.h"
#include "realtime/markers.h"
#include "realtime/settings.h"
#include "support/capture.h"
#include "support/songfix.h"
#include "sysx/sysx.h"

namespace {

// The tests below count on starting from a new song: the first one saves at once and compares the
// bytes with EmptySongFile(), and others set only the fields they check. The song lives in
// globals, so a test that loads twice sees what the earlier load left.
class WorkFileTest : public NewSongTest {};

// Returns the file by value, and so can use only EXPECT here: the ASSERT macros of googletest
// return from the function and compile only where it returns void. After a failed save the caller
// still gets whatever bytes were written.
std::vector<uint8_t> Save() {
    std::vector<uint8_t> v;
    OutFile out;
    out.OpenMemory(&v);
    EXPECT_EQ(SaveSong(out), 0);
    return v;
}

// The reader works on the caller's bytes, and the InFile ends with this call, so a temporary such
// as the result of Release1File() may be passed directly.
int Load(const Bytes& b) {
    InFile in;
    in.OpenMemory(b.b.data(), b.size());
    return LoadSong(in, "");
}

int Load(const std::vector<uint8_t>& v) {
    InFile in;
    in.OpenMemory(v.data(), v.size());
    return LoadSong(in, "");
}

// The 89 bytes of a new song's settings, from the settings table.
Bytes NewSongSettings() {
    // Other tests patch this payload by byte offset, so a field added or resized here moves them.
    // Counting from 0: clock source 13, locate delay 15 and 16, count-in 34, ratio selector 58,
    // ratios 59 to 61. The three times take 12 bytes and the key is byte 12, which puts the clock
    // at 13.
    Bytes s;
    s.u32(0).u32(0).u32(0);        // Now, From, Thru
    s.u8(0).u8(0).u8(0).u16(0);    // key C, internal clock, auto-save off, locate delay
    s.u8(0).u8(1).u8(1).u8(0);     // zero controllers, send SPP, Continue allowed, chase
    s.u8(0).u32(0x00FFFFFF);       // Stop flag, Y time
    s.u8(0).u32(0);                // Rewind flag, X time
    s.u8(0).u8(1).u8(1).u8(1);     // metronome playback, recording, accent, count-in
    s.u16(0xFFFF);                 // record channels
    s.u8(1);                       // Thru mode not none (configured: auto)
    s.u16(0xDB);                   // record filter
    s.u8(0);                       // channel table off
    for (int c = 0; c < 16; ++c) s.u8(unsigned(c));
    s.u8(0);                       // Restart flag
    s.u8(1).u8(32).u8(64).u8(128); // ratio selector and ratios
    s.zeros(2);
    s.u8(0).u32(0).u32(0);         // punch
    s.u32(0);                      // song end
    s.zeros(12);
    return s;
}

// A tempo record is 4 + 4 + 2 + 8 = 18 bytes, the same in kinds 4 and 15. Only the unit of the
// value differs: whole beats per minute in kind 4, hundredths in kind 15.
Bytes TempoRecord(uint32_t tick, unsigned value) { return Bytes().u32(tick).zeros(4).u16(value).zeros(8); }

// The 32 zero bytes are the region's track set, one bit for each of 256 tracks. The second byte is
// the length of an empty name.
Bytes Region0(int i) { return Bytes().u8(unsigned(i)).u8(0).u32(0).u32(0).zeros(32); }

// The order of the chunks matters as much as their contents, because the first test compares the
// whole file byte by byte. A new song has no track chunks, but its ten regions are written even
// though they are empty. In the meter chunk 4 and 2 mean 4/4, the denominator being a power of
// two, with 120 ticks a beat and 4 * 120 = 480 a measure.
Bytes EmptySongFile() {
    Bytes f = WorkHeader();
    f.chunk(10, Bytes().u16(120));
    f.chunk(3, NewSongSettings());
    f.chunk(8, Bytes().u16(2).raw({0x0A, 0x00}));
    f.chunk(16, Bytes().u16(2).u8(0).u8(0xFF).u8(0).u8(0).u16(0xFFFF).zeros(4));
    f.chunk(17, Bytes().u16(0).u16(9).u16(42).u16(110).u16(1).u32(0));
    f.chunk(4, Bytes().u16(1).add(TempoRecord(0, 100)));
    f.chunk(15, Bytes().u16(1).add(TempoRecord(0, 10000)));
    f.chunk(5, Bytes().u16(1).u32(0).u16(1).u8(4).u8(2).u16(120).u16(480));
    for (int i = 0; i < 10; ++i) f.chunk(7, Region0(i));
    f.chunk(11, Bytes().u16(30).u32(0));
    f.u8(0xFF);
    return f;
}

TEST_F(WorkFileTest, EmptySongIsWrittenChunkByChunkAsTheTablesSay) {
    std::vector<uint8_t> got = Save();
    Bytes want = EmptySongFile();
    // FirstDifference is there to make a failure readable, since the two vectors run to hundreds
    // of bytes.
    EXPECT_EQ(got, want.b) << FirstDifference(got, want.b);
    // The timebase chunk right after the header: 0A 02 00 00 00 then 120.
    ASSERT_GE(got.size(), 18u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 11, got.begin() + 18),
              (std::vector<uint8_t>{0x0A, 0x02, 0x00, 0x00, 0x00, 0x78, 0x00}));
    // And it reads back as the same new song.
    std::string before = SongSnapshot();
    // An ASSERT, because comparing snapshots after a load that failed would only report the same
    // failure a second time.
    ASSERT_EQ(Load(want), 0);
    EXPECT_EQ(SongSnapshot(), before);
}

TEST_F(WorkFileTest, TimebaseChunkFollowsTheTimebase) {
    // 96 is 0x60, so only the payload's low byte differs from the 0x78 of a new song. The chunk
    // keeps its place at offset 11, directly after the header.
    ASSERT_TRUE(SetTimebase(96, false));
    std::vector<uint8_t> got = Save();
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 11, got.begin() + 18),
              (std::vector<uint8_t>{0x0A, 0x02, 0x00, 0x00, 0x00, 0x60, 0x00}));
}

// Finds the chunk of a kind (and, for per-track kinds, a track) in a file.
std::vector<uint8_t> FindChunk(const std::vector<uint8_t>& f, int kind, int track = -1) {
    // Chunks start at offset 11, after the header, and each is a kind byte, a four-byte length
    // with the low byte first, and the payload. The walk moves on by 5 + len and ends at the end
    // chunk 0xFF, so it expects a well-formed file such as Save() gives.
    size_t p = 11;
    while (p < f.size() && f[p] != 0xFF) {
        // The top byte is cast before its shift because a byte promotes to int, and a value of
        // 0x80 or more shifted by 24 would not fit there. The track number is compared only when
        // one is asked for, as in other kinds the first two payload bytes mean something else.
        uint32_t len = f[p + 1] | (f[p + 2] << 8) | (f[p + 3] << 16) | (uint32_t(f[p + 4]) << 24);
        bool match = f[p] == kind && (track < 0 || (f[p + 5] | (f[p + 6] << 8)) == track);
        if (match) return std::vector<uint8_t>(f.begin() + long(p), f.begin() + long(p + 5 + len));
        p += 5 + len;
    }
    // An empty result means that no such chunk was found. It cannot be mistaken for a chunk with
    // an empty payload, because the five bytes of kind and length are part of what is returned.
    return {};
}

TEST_F(WorkFileTest, SevenRepetitionsAreFlagBitTwoPlusKind12) {
    Track& t = gSongStore.tracks[3];
    ASSERT_TRUE(InsertEvent(t.events, 0, MakeEvent(0, 0x90, 60, 100, 10)));
    t.loop = 7;
    std::vector<uint8_t> f = Save();
    std::vector<uint8_t> header = FindChunk(f, 1, 3);
    // Five bytes of kind and length, two of track index, one length byte for each of the two empty
    // names, then channel, key, velocity, port and flags. The flags come last, which is why back()
    // reads them.
    ASSERT_EQ(header.size(), 5u + 2 + 1 + 1 + 5);
    EXPECT_EQ(header.back(), kTrackMuted | kTrackLoopChunk);
    // The payload is two 16-bit numbers, low byte first: track 3, then 7 repetitions. The length
    // is therefore 4.
    EXPECT_EQ(FindChunk(f, 12, 3), (std::vector<uint8_t>{0x0C, 4, 0, 0, 0, 3, 0, 7, 0}));

    ASSERT_EQ(Load(f), 0);
    EXPECT_EQ(gSong.tracks[3].loop, 7);

    // Without the kind 12 chunk the flag alone gives 9999; with neither, 1.
    Bytes noCount = WorkHeader();
    // After the two empty names come channel 0xFF, which is -1, then key, velocity, port and
    // flags. Track 4 below differs only in its flags, so the change from 9999 to 1 can come from
    // nothing else.
    noCount.chunk(1, Bytes().u16(3).u8(0).u8(0).u8(0xFF).u8(0).u8(0).u8(0).u8(kTrackLoopChunk));
    noCount.chunk(1, Bytes().u16(4).u8(0).u8(0).u8(0xFF).u8(0).u8(0).u8(0).u8(0));
    noCount.u8(0xFF);
    ASSERT_EQ(Load(noCount), 0);
    EXPECT_EQ(gSong.tracks[3].loop, 9999);
    EXPECT_EQ(gSong.tracks[4].loop, 1);
}

TEST_F(WorkFileTest, TempoInHundredthsIsStoredTwiceAndReadBackExactly) {
    // 12345 hundredths are 123.45 beats per minute. Kind 4 drops the fraction and holds 123, while
    // kind 15 keeps all of it.
    ASSERT_TRUE(SetTempoAt(gTempoMap, 0, 12345, false));
    std::vector<uint8_t> f = Save();
    Bytes whole = Bytes().raw({4}).u32(20).u16(1).add(TempoRecord(0, 123));
    Bytes hundredths = Bytes().raw({15}).u32(20).u16(1).add(TempoRecord(0, 12345));
    EXPECT_EQ(FindChunk(f, 4), whole.b);
    EXPECT_EQ(FindChunk(f, 15), hundredths.b);

    // The tempo is changed before loading, so that the value checked afterwards must come from the
    // file. Had kind 4 won over kind 15, the result would be 12300.
    ASSERT_TRUE(SetTempoAt(gTempoMap, 0, 10000, false));
    ASSERT_EQ(Load(f), 0);
    EXPECT_EQ(TempoAt(gTempoMap, 0), 12345);

    // A reader of kind 4 alone gets whole beats per minute.
    Bytes old = WorkHeader();
    old.chunk(4, Bytes().u16(2).add(TempoRecord(0, 123)).add(TempoRecord(480, 90)));
    old.u8(0xFF);
    ASSERT_EQ(Load(old), 0);
    ASSERT_EQ(gTempoMap.count, 2);
    EXPECT_EQ(TempoAt(gTempoMap, 0), 12300);
    EXPECT_EQ(TempoAt(gTempoMap, 480), 9000);
}

TEST_F(WorkFileTest, UnknownKindsAreSkippedByTheirLength) {
    Bytes f = WorkHeader();
    // Each of the three unknown chunks tries the skipping in its own way: 13 has an odd length, 0
    // carries 0xFF bytes that must not be taken for the end chunk, and 200 has no payload at all.
    // The known chunks after them load correctly only if every skip lands on the next kind byte.
    f.chunk(13, Bytes().raw({1, 2, 3, 4, 5}));
    f.chunk(0, Bytes().raw({0xFF, 0xFF}));
    f.chunk(200, Bytes());
    f.chunk(10, Bytes().u16(96));
    f.chunk(1, Bytes().u16(0).str("Bass").u8(0).u8(2).u8(0).u8(0).u8(1).u8(0));
    f.u8(0xFF);
    ASSERT_EQ(Load(f), 0);
    EXPECT_EQ(gTimebase, 96);
    ASSERT_NE(gSong.tracks[0].name, nullptr);
    EXPECT_STREQ(gSong.tracks[0].name, "Bass");
    EXPECT_EQ(gSong.tracks[0].channel, 2);
    EXPECT_EQ(gSong.tracks[0].port, 1);
}

// A song with something in it, to show that a failed load drops it all.
void FillSomething() {
    // Track events, a name, the comments and a region name are all filled, because they are stored
    // in different places and a load that cleared only some of them would otherwise go unnoticed.
    SetTrackString(&gSongStore.tracks[5].name, "Lead");
    InsertEvent(gSongStore.tracks[5].events, 0, MakeEvent(10, 0x90, 60, 100, 10));
    SetCommentsText("hello\n", 6);
    SetTrackString(&gRegions[2].name, "verse");
}

TEST_F(WorkFileTest, AbortCodesLeaveANewSongAndNameTheirCause) {
    ReportCapture cap;
    // Taken before anything is filled in, as the state that every failed load has to return to.
    std::string fresh = SongSnapshot();
    Bytes named = Bytes().u16(5).str("Lead").u8(0).u8(0xFF).u8(0).u8(0).u8(0).u8(0);
    Bytes events = Bytes().u16(5).u16(1).ev(10, 0x90, 60, 100, 0);
    struct Case {
        const char* what;
        Bytes file;
        int code;
        const char* report;
    };
    Bytes noEnd = WorkHeader();
    noEnd.chunk(1, named).chunk(2, events);
    Bytes cutInChunk = WorkHeader();
    cutInChunk.chunk(1, named);
    // The length 12 is right for one event, 2 + 2 + 8 bytes, but the file stops after 4 of them.
    // The missing bytes are missing from the file itself, so this is end of file and not damage.
    cutInChunk.raw({2, 12, 0, 0, 0, 5, 0, 1, 0});  // the events chunk stops early
    Bytes shortLength = WorkHeader();
    // The opposite case: all 12 bytes are in the file, but the length admits only 4, the track and
    // the count. Reading the event would cross the chunk's end, which is damage although the bytes
    // are there.
    shortLength.chunk(1, named).raw({2, 4, 0, 0, 0}).add(events).u8(0xFF);  // length says 4
    Bytes badStatus = WorkHeader();
    badStatus.chunk(2, Bytes().u16(5).u16(1).ev(10, 0x30, 60, 100, 0)).u8(0xFF);
    Bytes badData = WorkHeader();
    badData.chunk(2, Bytes().u16(5).u16(1).ev(10, 0xB0, 7, 0x80, 0)).u8(0xFF);
    Bytes overrun = WorkHeader();
    // The region chunk holds only an index and an empty name, and still needs 4 + 4 + 32 bytes.
    // The chunk after it is long enough to supply them, so the file does not run out and only the
    // check against the chunk's length can catch the overrun.
    overrun.chunk(7, Bytes().u8(1).u8(0)).chunk(13, Bytes().zeros(60)).u8(0xFF);  // region reads past its chunk
    Case cases[] = {
        {"no end chunk", noEnd, kAbortEof, "ERROR|Cannot load|Unexpected end-of-file"},
        {"cut inside a chunk", cutInChunk, kAbortEof, "ERROR|Cannot load|Unexpected end-of-file"},
        {"length shorter than the events", shortLength, kAbortDamaged, "ERROR|Cannot load|Damaged work file"},
        {"unknown status byte", badStatus, kAbortDamaged, "ERROR|Cannot load|Damaged work file"},
        {"data byte with bit 7", badData, kAbortDamaged, "ERROR|Cannot load|Damaged work file"},
        {"chunk read past its end", overrun, kAbortDamaged, "ERROR|Cannot load|Damaged work file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled again for every case, since the load before has just emptied the song. Without
        // this the later cases would compare a new song with itself.
        FillSomething();
        cap.clear();
        int r = Load(c.file);
        EXPECT_EQ(r, c.code);
        // The second argument is the system's error number, which counts for kAbortIo. These
        // failures come from the file's contents, so it is 0.
        ReportLoadFailure(r, 0);
        EXPECT_EQ(cap.reports(), std::vector<std::string>{c.report});
        // A new song has a timebase of 120, so the comparison is made at that value.
        SetTimebase(120, false);
        EXPECT_EQ(SongSnapshot(), fresh);
    }
}

// One whole, valid payload of each kind the reader reads.
struct KindPayload {
    int kind;
    Bytes payload;
};
// No payload may have bytes to spare: the next test cuts each one at every length and expects all
// of them to fail, so even the trailing zeros of kinds 16 and 17 must be bytes the reader asks
// for. Kind 13 is absent because the reader skips it, and a shorter chunk of that kind would load
// without complaint.
std::vector<KindPayload> EveryKindsPayload() {
    return {
        {1, Bytes().u16(5).str("Lead").str("Synth").u8(0).u8(0).u8(0).u8(0).u8(0)},
        {2, Bytes().u16(5).u16(1).ev(10, 0x90, 60, 100, 5)},
        {3, NewSongSettings()},
        {4, Bytes().u16(1).add(TempoRecord(0, 90))},
        {5, Bytes().u16(1).u32(0).u16(1).u8(3).u8(2).u16(120).u16(360)},
        {6, Bytes().u8(3).u16(2).u8(1).str("Bank").raw({0xF0, 0xF7})},
        {7, Bytes().u8(1).str("verse").u32(0).u32(480).zeros(32)},
        {8, Bytes().u16(4).raw({'h', 'i', 0x0A, 0x00})},
        {9, Bytes().u16(5).u16(10)},
        {10, Bytes().u16(96)},
        {11, Bytes().u16(25).u32(100)},
        {12, Bytes().u16(5).u16(7)},
        {14, Bytes().u16(5).u16(3)},
        {15, Bytes().u16(1).add(TempoRecord(0, 12345))},
        {16, Bytes().u16(1).u8(2).u8(0xFF).u8(0).u8(0).u16(0xFFFF).u32(0)},
        {17, Bytes().u16(0).u16(9).u16(42).u16(110).u16(1).u32(0)},
    };
}

TEST_F(WorkFileTest, ShortChunkLengthIsDamageAndACutFileIsEndOfFileForEveryKind) {
    // A chunk that is all in the file but whose length is shorter than its
    // contents is damage, whatever its kind and however the reader meets
    // the shortage; a file that stops inside a chunk its length covers is
    // cut short.
    for (const KindPayload& k : EveryKindsPayload()) {
        // The uncut payload has to load first. Otherwise a mistake in the payload itself could
        // produce the expected failures for every cut.
        Bytes whole = WorkHeader();
        whole.chunk(k.kind, k.payload).u8(0xFF);
        ASSERT_EQ(Load(whole), 0) << "kind " << k.kind;
        // Take kind 10, whose payload is 2 bytes, at n = 1. The first file says length 1 and holds
        // 1 byte, so the contents need more than the length allows: damage. The second says length
        // 2, holds 1 byte and stops, so the file is what ran out: end of file.
        for (size_t n = 0; n < k.payload.size(); ++n) {
            SCOPED_TRACE("kind " + std::to_string(k.kind) + ", " + std::to_string(n) + " bytes");
            Bytes cut(k.payload);
            cut.b.resize(n);
            Bytes shortLength = WorkHeader();
            shortLength.chunk(k.kind, cut).u8(0xFF);
            EXPECT_EQ(Load(shortLength), kAbortDamaged);
            Bytes cutFile = WorkHeader();
            cutFile.u8(unsigned(k.kind)).u32(uint32_t(k.payload.size())).add(cut);
            EXPECT_EQ(Load(cutFile), kAbortEof);
        }
    }
    // The same from a file on disk, with the user's messages.
    ReportCapture cap;
    TempDir dir;
    Bytes shortName = WorkHeader();
    // The name claims 40 letters and only 4 follow, so the string itself crosses the end of the
    // chunk. In cut.wrk the length is 47, which covers the 2 + 1 + 40 bytes up to the end of the
    // name, and so the same 7 bytes count as a file cut short.
    shortName.chunk(1, Bytes().u16(5).u8(40).text("Lead")).u8(0xFF);
    WriteAll(dir / "short.wrk", shortName.b);
    Bytes cutName = WorkHeader();
    cutName.u8(1).u32(47).u16(5).u8(40).text("Lead");
    WriteAll(dir / "cut.wrk", cutName.b);
    EXPECT_FALSE(LoadSongFile((dir / "short.wrk").c_str()));
    EXPECT_FALSE(LoadSongFile((dir / "cut.wrk").c_str()));
    EXPECT_EQ(cap.reports(), (std::vector<std::string>{"ERROR|Cannot load|Damaged work file",
                                                        "ERROR|Cannot load|Unexpected end-of-file"}));
}

TEST_F(WorkFileTest, ReadErrorAndMemoryShortageAreTheirOwnCodes) {
    ReportCapture cap;
    // A directory opens but cannot be read.
    int fd = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    InFile in;
    // The descriptor is opened and closed by the test. The error number is taken from the InFile
    // afterwards and not from errno, which close() is free to change.
    in.OpenFd(fd);
    int r = LoadSong(in, "");
    ::close(fd);
    EXPECT_EQ(r, kAbortIo);
    ReportLoadFailure(r, in.sysErr);
    EXPECT_EQ(cap.reports(), std::vector<std::string>{std::string("ERROR|Cannot load|") + std::strerror(EISDIR)});

    // 65,535 events do not fit a small heap.
    FreshSong(1u << 14, false);
    cap.clear();
    Bytes big = WorkHeader();
    // 65,535 is the largest count a 16-bit field can hold, and at 8 bytes an event the payload is
    // 524,280 bytes. The length is correct and the bytes are all present, so neither damage nor
    // end of file can be the cause.
    big.chunk(2, Bytes().u16(0).u16(65535).zeros(65535 * 8)).u8(0xFF);
    r = Load(big);
    EXPECT_EQ(r, kAbortMemory);
    ReportLoadFailure(r, 0);
    EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Not enough memory|"});
    EXPECT_EQ(gSong.tracks[0].events.count, 0);
}

TEST_F(WorkFileTest, TrackChunksApplyTheirFieldsAndSkipBadIndexes) {
    Bytes f = WorkHeader();
    // 0xFE is read as a signed byte, so the key shift is -2. The flags are 0xFF to show which bits
    // are taken: bit 2 only announces the loop count.
    f.chunk(1, Bytes().u16(1).str("Piano").str("Grand").u8(3).u8(0xFE).u8(5).u8(2).u8(0xFF));
    f.chunk(2, Bytes().u16(1).u16(2).ev(0, 0x93, 60, 90, 240).ev(480, 0xC3, 5, 0, 1));
    f.chunk(9, Bytes().u16(1).u16(uint16_t(-30)));
    f.chunk(12, Bytes().u16(1).u16(4));
    f.chunk(14, Bytes().u16(1).u16(0x1234));  // the low byte is the patch
    // Indexes past the table are skipped whole, and the chunk after is read.
    f.chunk(1, Bytes().u16(256).str("Nobody").u8(0).u8(0).u8(0).u8(0).u8(0));
    f.chunk(2, Bytes().u16(300).u16(1).ev(0, 0x90, 1, 1, 1));
    f.chunk(9, Bytes().u16(256).u16(7));
    f.chunk(12, Bytes().u16(999).u16(7));
    f.chunk(14, Bytes().u16(1000).u16(7));
    // This chunk stands behind five refused ones. The timebase becomes 240 only if each of them
    // was skipped to its exact end.
    f.chunk(10, Bytes().u16(240));
    f.u8(0xFF);
    ASSERT_EQ(Load(f), 0);
    const Track& t = gSong.tracks[1];
    EXPECT_STREQ(t.name, "Piano");
    EXPECT_STREQ(t.name2, "Grand");
    EXPECT_EQ(t.channel, 3);
    EXPECT_EQ(t.keyPlus, -2);
    EXPECT_EQ(t.velPlus, 5);
    EXPECT_EQ(t.port, 2);
    // Bits 0, 1, 3, 4 from the file (all set there); bit 2 means the loop.
    EXPECT_EQ(t.flags & 0x1B, 0x1B);
    EXPECT_EQ(t.offset, -30);
    EXPECT_EQ(t.loop, 4);
    EXPECT_EQ(t.patch, 0x34);
    ASSERT_EQ(t.events.count, 2);
    EXPECT_EQ(StreamEvents(t.events)[1].Time(), 480u);
    EXPECT_EQ(StreamEvents(t.events)[0].dur, 240);
    EXPECT_EQ(gTimebase, 240);
    // Also catches an index that was shortened instead of refused: 300 cut to its low byte would
    // put the event on track 44.
    for (int i = 2; i < kTracks; ++i) EXPECT_EQ(gSong.tracks[i].events.count, 0);
}

TEST_F(WorkFileTest, LongStringsAreCutButTheChunkStaysInStep) {
    // 200 still fits the one-byte length in front of a string. The reader keeps only
    // kWorkStringMax letters but must move past all 200, or the second name and the channel would
    // be read from the middle of the first.
    std::string longName(200, 'x');
    Bytes f = WorkHeader();
    f.chunk(1, Bytes().u16(0).str(longName).str("b").u8(4).u8(0).u8(0).u8(0).u8(0));
    f.chunk(7, Bytes().u8(0).str(std::string(120, 'r')).u32(5).u32(6).zeros(32));
    f.u8(0xFF);
    ASSERT_EQ(Load(f), 0);
    EXPECT_EQ(std::string(gSong.tracks[0].name), std::string(kWorkStringMax, 'x'));
    EXPECT_STREQ(gSong.tracks[0].name2, "b");
    EXPECT_EQ(gSong.tracks[0].channel, 4);
    EXPECT_EQ(std::string(gRegions[0].name), std::string(kWorkStringMax, 'r'));
    EXPECT_EQ(gRegions[0].from, 5u);
}

TEST_F(WorkFileTest, SettingsChunkIsAppliedAsItsTableSays) {
    // Set before the load, with values unlike those in the file, so that the checks at the end can
    // tell the configuration's Thru settings from the chunk's.
    gConfig.thru.mode = kThruModeManual;
    gConfig.thru.port = 3;
    gConfig.thru.localOnPort = 7;
    Bytes s;
    s.u32(100).u32(900).u32(200);   // From after Thru is kept as stored
    s.u8(7).u8(3).u8(15).u16(250);
    s.u8(1).u8(0).u8(0).u8(1);
    s.u8(1).u32(5000);
    s.u8(1).u32(50);
    s.u8(1).u8(0).u8(0).u8(4);
    s.u16(0x00F0);
    s.u8(0);                       // Thru flag: ignored
    s.u16(0xFF41);                 // only the low byte counts
    s.u8(1);
    for (int c = 0; c < 16; ++c) s.u8(unsigned(200 + c));
    s.u8(1);
    s.u8(2).u8(10).u8(20).u8(30);
    s.zeros(2);
    s.u8(1).u32(480).u32(960);
    s.u32(777);
    s.zeros(12);
    // Checks the fixture itself. A field of the wrong width above would shift all that follow, and
    // the failures would then point at the reader.
    ASSERT_EQ(s.size(), size_t(kSettingsChunkSize));
    Bytes f = WorkHeader();
    f.chunk(3, s).u8(0xFF);
    ASSERT_EQ(Load(f), 0);
    EXPECT_EQ(gSong.now, 100u);
    EXPECT_EQ(gSong.from, 900u);
    EXPECT_EQ(gSong.thru, 200u);
    EXPECT_EQ(gKeySignature, 7);
    const RealtimeSettings& g = gSettings;
    EXPECT_EQ(g.clockSource, kClockSmpte);
    EXPECT_EQ(g.autoSaveMinutes, 15);
    EXPECT_EQ(g.locateDelay, 250);
    EXPECT_TRUE(g.zeroControllers);
    EXPECT_FALSE(g.sendSpp);
    EXPECT_FALSE(g.useContinue);
    EXPECT_TRUE(g.chase);
    // The mask 0x0E picks out the three shuttle flags, so the song's other flags do not enter the
    // comparison.
    EXPECT_EQ(gSong.flags & 0x0E, kShuttleStops | kShuttleRewinds | kShuttleRestarts);
    EXPECT_EQ(gSong.shuttleStop, 5000u);
    EXPECT_EQ(gSong.shuttleRewind, 50u);
    EXPECT_TRUE(g.metro.onPlay);
    EXPECT_FALSE(g.metro.onRecord);
    EXPECT_FALSE(g.metro.accent);
    EXPECT_EQ(g.metro.countIn, 4);
    EXPECT_EQ(g.recChannelMask, 0x00F0);
    EXPECT_EQ(g.recordFilter, 0x41);
    EXPECT_TRUE(g.useChannelTable);
    EXPECT_EQ(g.channelTable[15], 215);
    EXPECT_EQ(gSong.tempoRatioSel, 2);
    EXPECT_EQ(gSong.tempoRatios[0], 10);
    EXPECT_EQ(gSong.tempoRatios[2], 30);
    EXPECT_TRUE(gPunch.enabled);
    EXPECT_EQ(gPunch.in, 480u);
    EXPECT_EQ(gPunch.out, 960u);
    EXPECT_EQ(gSong.endTime, 777u);
    // The Thru values come from the configuration when no Thru chunk follows.
    EXPECT_EQ(g.thru.mode, kThruModeManual);
    EXPECT_EQ(g.thru.port, 3);
    EXPECT_EQ(g.thru.localOnPort, 7);
}

TEST_F(WorkFileTest, ThruAndMetronomeChunksReplaceTheirValues) {
    gOutputPorts = 4;
    Bytes f = WorkHeader();
    // The settings chunk comes first, because loading it takes the Thru values from the
    // configuration. The Thru chunk has to follow for its own values to stand.
    f.chunk(3, NewSongSettings());
    // The fields are mode, port, channel, key, velocity and Local-On port. 0xF4 is the signed byte
    // -12, and 0xFF and 0xFFFF are -1 in their widths.
    f.chunk(16, Bytes().u16(1).u8(6).u8(0xFF).u8(0xF4).u8(3).u16(0xFFFF).zeros(4));
    f.chunk(17, Bytes().u16(1).u16(15).u16(37).u16(90).u16(4).u32(0));
    f.u8(0xFF);
    ASSERT_EQ(Load(f), 0);
    const ThruSettings& t = gSettings.thru;
    EXPECT_EQ(t.mode, kThruModeManual);
    EXPECT_EQ(t.port, 6);  // as the file holds it, though the interface has 4 ports
    EXPECT_EQ(t.channel, -1);
    EXPECT_EQ(t.keyPlus, -12);
    EXPECT_EQ(t.velPlus, 3);
    EXPECT_EQ(t.localOnPort, -1);
    const MetronomeSettings& m = gSettings.metro;
    EXPECT_EQ(m.port, 1);
    EXPECT_EQ(m.channel, 15);
    EXPECT_EQ(m.key, 37);
    EXPECT_EQ(m.velocity, 90);
    EXPECT_EQ(m.duration, 4);
}

// The song keeps both ports as the file holds them, whatever the interface
// offers; only a Local-On port that no u16 port number can mean is refused.
TEST_F(WorkFileTest, ThruChunkPortsAreKeptAsTheFileHoldsThem) {
    struct Case {
        unsigned port, local;
        int wantPort, wantLocal;
    } const cases[] = {
        {6, 5, 6, 5},           // both beyond the 4 ports
        {255, 0x7FFF, 255, 0x7FFF},
        {0, 0xFFFF, 0, -1},     // local off
        {3, 0x8000, 3, 2},      // refused: the configured Local-On port stays
    };
    gOutputPorts = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        // The value 2 appears in no row as a stored Local-On port. Finding it after 0x8000
        // therefore shows that the configured port was left alone, while 0xFFFF gives -1 and the
        // others come through unchanged.
        gConfig.thru.localOnPort = 2;
        Bytes f = WorkHeader();
        f.chunk(3, NewSongSettings());
        f.chunk(16, Bytes().u16(1).u8(c.port).u8(0xFF).u8(0).u8(0).u16(c.local).zeros(4));
        f.u8(0xFF);
        ASSERT_EQ(Load(f), 0);
        EXPECT_EQ(gSettings.thru.port, c.wantPort);
        EXPECT_EQ(gSettings.thru.localOnPort, c.wantLocal);
    }
}

TEST_F(WorkFileTest, ValuesTheSettersRefuseKeepTheirNewSongValues) {
    // Starts from valid settings and spoils single bytes at the offsets counted in
    // NewSongSettings(). The load must still return 0: a value out of range is passed over by
    // itself, unlike a bad length or a bad event, which ends the load.
    Bytes s = NewSongSettings();
    s.b[13] = 9;      // clock source
    s.b[34] = 40;     // count-in
    // The low byte goes first, so this and the next line together store 0x11FF, which is 4607.
    s.b[15] = 0xFF;   // locate delay 0x00FF... then 0x11FF below
    s.b[16] = 0x11;
    s.b[58] = 5;      // ratio selector
    Bytes f = WorkHeader();
    f.chunk(3, s);
    f.chunk(10, Bytes().u16(100));                           // not a multiple of 24
    // The two fields are judged separately. The frame rate 27 is refused and 30 stays, yet the
    // offset 12 from the same chunk is taken.
    f.chunk(11, Bytes().u16(27).u32(12));                    // no such frame rate
    f.chunk(16, Bytes().u16(7).u8(0).u8(40).u8(0x80).u8(0).u16(3).zeros(4));
    f.chunk(17, Bytes().u16(99).u16(16).u16(200).u16(128).u16(0).u32(0));
    // Channel 16 is one past the last, 0x80 is the signed byte -128, and port 16 is refused as
    // well. Each field keeps its new-song value of -1, 0 and 0.
    f.chunk(1, Bytes().u16(0).u8(0).u8(0).u8(16).u8(0x80).u8(0).u8(16).u8(0));
    f.chunk(9, Bytes().u16(0).u16(0x8000));
    f.chunk(12, Bytes().u16(0).u16(10000));
    // The patch is the low byte, here 0x90 or 144. That is above the 127 a MIDI program number can
    // reach, so the track stays without a patch.
    f.chunk(14, Bytes().u16(0).u16(0x0090));
    f.u8(0xFF);
    ASSERT_EQ(Load(f), 0);
    EXPECT_EQ(gSettings.clockSource, kClockInternal);
    EXPECT_EQ(gSettings.metro.countIn, 1);
    EXPECT_EQ(gSettings.locateDelay, 0);
    EXPECT_EQ(gSong.tempoRatioSel, 1);
    EXPECT_EQ(gTimebase, 120);
    EXPECT_EQ(FrameRate(), 30);
    EXPECT_EQ(SmpteOffset(), 12u);
    EXPECT_EQ(gSettings.thru.mode, kThruModeAuto);
    EXPECT_EQ(gSettings.thru.channel, -1);
    EXPECT_EQ(gSettings.metro.key, 42);
    EXPECT_EQ(gSettings.metro.duration, 1);
    const Track& t = gSong.tracks[0];
    EXPECT_EQ(t.channel, -1);
    EXPECT_EQ(t.keyPlus, 0);
    EXPECT_EQ(t.port, 0);
    EXPECT_EQ(t.offset, 0);
    EXPECT_EQ(t.loop, 1);
    EXPECT_EQ(t.patch, -1);
}

TEST_F(WorkFileTest, AllZeroTempoRatiosAreNotTaken) {
    Bytes s = NewSongSettings();
    // Bytes 58 to 61 are the selector and its three ratios. Selector 0 alone is no reason to
    // refuse them, as FillEverything() saves it with nonzero ratios.
    for (int i = 58; i < 62; ++i) s.b[size_t(i)] = 0;
    // Makes the old song differ from a new one, so that 32 after the load shows the ratios were
    // reset and not merely left as they were.
    gSongStore.tempoRatios[0] = 1;
    Bytes f = WorkHeader();
    f.chunk(3, s).u8(0xFF);
    ASSERT_EQ(Load(f), 0);
    EXPECT_EQ(gSong.tempoRatioSel, 1);
    EXPECT_EQ(gSong.tempoRatios[0], 32);
    EXPECT_EQ(gSong.tempoRatios[1], 64);
}

TEST_F(WorkFileTest, BanksRegionsAndCommentsAreRead) {
    Bytes f = WorkHeader();
    // The order is index, data length, flags, name, data, with the length standing ahead of the
    // name and away from the bytes it counts. Of the flags 0xFF only kBankAuto is kept.
    f.chunk(6, Bytes().u8(3).u16(4).u8(0xFF).str("DX7 voices").raw({0xF0, 0x43, 0x10, 0xF7}));
    // Banks run from 0 to 63, so this one is skipped together with its name and data.
    f.chunk(6, Bytes().u8(64).u16(1).u8(1).str("none").raw({0xF0}));
    f.chunk(6, Bytes().u8(9).u16(0).u8(0).str("named only"));
    // Track t is bit t % 8 of byte t / 8. Bit 1 of byte 0 is track 1, and bit 7 of byte 3 is 3 * 8
    // + 7 = 31. The parts add up to 2 + 1 + 1 + 28 = 32 bytes.
    Bytes tracks = Bytes().raw({0x02, 0x00}).zeros(1).raw({0x80}).zeros(28);  // tracks 1 and 31 (0-based)
    f.chunk(7, Bytes().u8(4).str("chorus").u32(480).u32(1919).add(tracks));
    f.chunk(7, Bytes().u8(10).str("none").u32(1).u32(2).zeros(32));
    f.chunk(8, Bytes().u16(12).text("line1\nline2\n").raw({}));
    f.u8(0xFF);
    ASSERT_EQ(Load(f), 0);
    EXPECT_EQ(gBanks[3].length, 4);
    EXPECT_EQ(gBanks[3].flags, kBankAuto);
    EXPECT_STREQ(gBanks[3].name, "DX7 voices");
    EXPECT_EQ(std::memcmp(BankBytes(3), "\xF0\x43\x10\xF7", 4), 0);
    EXPECT_EQ(gBanks[9].length, 0);
    EXPECT_STREQ(gBanks[9].name, "named only");
    EXPECT_STREQ(gRegions[4].name, "chorus");
    EXPECT_EQ(gRegions[4].from, 480u);
    EXPECT_EQ(gRegions[4].thru, 1919u);
    for (int t = 0; t < kTracks; ++t) EXPECT_EQ(RegionHasTrack(gRegions[4], t), t == 1 || t == 31) << t;
    // A text without its zero byte gets one.
    EXPECT_EQ(CommentsLength(), 13);
    EXPECT_STREQ(CommentsText(), "line1\nline2\n");
}

TEST_F(WorkFileTest, EventsOutOfOrderArePutInOrderKeepingEqualTimes) {
    Bytes ev;
    // The note at 480 comes first in the file and must end last. The two events at time 0 keep
    // their file order, so the program change stays ahead of the note it applies to.
    ev.ev(480, 0x90, 60, 1, 1);
    ev.ev(0, 0xC0, 5, 0, 1);
    ev.ev(0, 0x90, 61, 2, 1);
    Bytes f = WorkHeader();
    f.chunk(2, Bytes().u16(0).u16(3).add(ev)).u8(0xFF);
    ASSERT_EQ(Load(f), 0);
    const Event* e = StreamEvents(gSong.tracks[0].events);
    EXPECT_EQ(e[0].status, 0xC0);
    EXPECT_EQ(e[1].data1, 61);
    EXPECT_EQ(e[2].Time(), 480u);
}

// A song that uses every field the work file carries.
void FillEverything() {
    SetTimebase(96, false);
    // A meter entry holds its beat and measure lengths in ticks, so the map is worked out again
    // after the timebase changes and before any meter is added.
    RecalcMeterMap(gMeterMap, 0);
    for (int i : {0, 7, 255}) {
        Track& t = gSongStore.tracks[i];
        // Times rise by 37 ticks, so each event can be inserted at the end. The status runs over
        // all channel messages: k = 5 gives 0x90 + 0x50 + 5 = 0xE5. The last of the 50 is at 49 *
        // 37 + 255 = 2068 at most, so the 0xF0 event at 5000 still comes after it and makes 51.
        for (int k = 0; k < 50; ++k)
            InsertEvent(t.events, t.events.count,
                        MakeEvent(uint32_t(k * 37 + i), uint8_t(0x90 + (k % 6) * 16 + (k % 16)), uint8_t(k),
                                  uint8_t(127 - k), uint16_t(k * 3 + 1)));
        InsertEvent(t.events, t.events.count, MakeEvent(5000, 0xF0, 3, 0, 1));
        SetTrackString(&t.name, i == 0 ? "Drums" : "Keys");
        t.channel = int8_t(i % 16);
        t.keyPlus = -5;
        t.velPlus = 9;
        t.port = 3;
        t.flags = kTrackSelected | kTrackBit3 | kTrackArchived;
        t.offset = -1000;
        t.loop = 3;
        t.patch = 17;
    }
    // Track 9 has a second name and no events, and track 100 has only a loop count. Both must be
    // saved all the same, so having no events is not enough reason to leave a track out.
    SetTrackString(&gSongStore.tracks[9].name2, "only a second name");
    gSongStore.tracks[100].loop = 9999;
    InsertTempo(gTempoMap, 960, 12345, false);
    InsertTempo(gTempoMap, 1920, 800, false);
    // The positions are in ticks of the new timebase: 96 * 4 * 2 = 768 is where the third measure
    // of 4/4 starts. The meter there is 7/8, its 3 being the power of two.
    SetMeter(gMeterMap, 96 * 4 * 2, 7, 3, false);
    SetMeter(gMeterMap, 96 * 4 * 5, 3, 1, false);
    gSongStore.now = 1234;
    gSongStore.from = 96;
    gSongStore.thru = 4000;
    gSongStore.flags |= kShuttleRewinds | kShuttleRestarts;
    gSongStore.shuttleRewind = 10;
    gSongStore.shuttleStop = 9000;
    gSongStore.tempoRatioSel = 0;
    gSongStore.tempoRatios[0] = 200;
    SetKeySignature(10);
    RealtimeSettings& s = gSettings;
    s.clockSource = kClockMidi;
    s.autoSaveMinutes = 5;
    s.locateDelay = 999;
    s.zeroControllers = true;
    s.sendSpp = false;
    s.useContinue = false;
    s.chase = true;
    s.metro = MetronomeSettings{false, true, false, 16, 2, 3, 77, 88, 24, true};
    s.recChannelMask = 0x1234;
    s.thru = ThruSettings{kThruModeNone, 9, 12, -127, 127, 13};  // ports beyond the one output port
    s.recordFilter = 0x7F;
    s.useChannelTable = true;
    for (int c = 0; c < 16; ++c) s.channelTable[c] = uint16_t(255 - c);
    gPunch = PunchSettings{true, 100, 200};
    SetFrameRate(29);
    SetSmpteOffset(108000);
    RecalcTempoMap(gTempoMap, 0);
    // The length must match the text without its zero byte: 11 + 21 + 5 = 37. Quotes and a tab are
    // included because the work file has to return them unchanged.
    SetCommentsText("first line\nsecond \"quoted\" line\n\ttab\n", 37);
    // The first and the last bank. The pointer from derefHandle is used at once and not kept, so
    // nothing depends on the block staying in place during the later allocations.
    for (int b : {0, 63}) {
        gBanks[b].data = allocHandle(6);
        gBanks[b].length = 6;
        std::memcpy(derefHandle(gBanks[b].data), "\xF0\x41\x10\x42\x12\xF7", 6);
        gBanks[b].flags = kBankAuto;
        SetTrackString(&gBanks[b].name, "JV-1080 patches");
    }
    SetTrackString(&gBanks[20].name, "empty but named");
    // Names go to every third region only, so both named and unnamed ones are saved. The two
    // tracks never coincide: region 9 gets 225 and 246.
    for (int r = 0; r < kRegions; ++r) {
        if (r % 3 == 0) SetTrackString(&gRegions[r].name, "region");
        gRegions[r].from = uint32_t(r * 10);
        gRegions[r].thru = uint32_t(r * 100);
        RegionSetTrack(gRegions[r], r * 25, true);
        RegionSetTrack(gRegions[r], 255 - r, true);
    }
    // The selection count and the end time are derived from the tracks, so they are computed last,
    // once all events and flags are in place.
    RecountSelected();
    ComputeEndTime();
}

TEST_F(WorkFileTest, SongToWorkFileToSongKeepsEveryField) {
    FillEverything();
    std::string before = SongSnapshot();
    std::vector<uint8_t> f = Save();
    ClearSongData();
    SetTimebase(120, false);
    // Without this check the test could pass with a snapshot that misses the changes, or with a
    // load that does nothing.
    ASSERT_NE(SongSnapshot(), before);
    ASSERT_EQ(Load(f), 0);
    // Derived values are brought up to date as FillEverything() left them, so that the snapshots
    // compare like with like.
    RecalcMeterMap(gMeterMap, 0);
    RecountSelected();
    EXPECT_EQ(SongSnapshot(), before);
    // Saving again gives the same bytes.
    EXPECT_EQ(Save(), f);
}

TEST_F(WorkFileTest, ClipboardIsSavedAsASongAndReadBack) {
    FillEverything();
    Stream clip[kTracks] = {};
    InsertEvent(clip[7], 0, MakeEvent(0, 0x95, 64, 80, 48));
    InsertEvent(clip[40], 0, MakeEvent(12, 0xB0, 7, 100, 1));
    std::vector<uint8_t> f;
    OutFile out;
    out.OpenMemory(&f);
    ASSERT_EQ(SaveClipboardAsSong(out, clip), 0);
    // Only the clipboard's tracks, each with the song's header for its index.
    EXPECT_FALSE(FindChunk(f, 1, 7).empty());
    EXPECT_FALSE(FindChunk(f, 1, 40).empty());
    EXPECT_TRUE(FindChunk(f, 1, 0).empty());
    // Five bytes of kind and length, four of track and count, and one event of 8. The song's own
    // track 7 has 51 events, so this size shows that the events came from the clipboard.
    EXPECT_EQ(FindChunk(f, 2, 7).size(), 5u + 4 + 8);

    Stream back[kTracks] = {};
    InsertEvent(back[3], 0, MakeEvent(0, 0x90, 1, 1, 1));  // replaced only where the file has events
    InFile in;
    in.OpenMemory(f.data(), f.size());
    ASSERT_EQ(ReadClipboardFromWorkFile(in, back), 0);
    ASSERT_EQ(back[7].count, 1);
    EXPECT_EQ(std::memcmp(StreamEvents(back[7]), StreamEvents(clip[7]), 8), 0);
    ASSERT_EQ(back[40].count, 1);
    EXPECT_EQ(back[0].count, 0);
    // The song itself was not touched by the read.
    EXPECT_EQ(gSong.tracks[0].events.count, 51);

    // A timebase other than the song's leaves the clipboard empty.
    SetTimebase(120, false);
    // Opened again to start from the first byte, since the read before has used up the file. The
    // file still says 96 while the song is now at 120.
    in.OpenMemory(f.data(), f.size());
    EXPECT_EQ(ReadClipboardFromWorkFile(in, back), kMergeTimebase);
    // Streams 7 and 40 were filled by the successful read and 3 by hand. All of them must be
    // emptied by the refusal, so no old clipboard is left to be pasted.
    for (const Stream& s : back) EXPECT_EQ(s.count, 0);
    ReportCapture cap;
    ReportLoadFailure(kMergeTimebase, 0);
    EXPECT_TRUE(cap.saw("ERROR|Timebase of merge file doesn't match.|Cannot merge."));

    uint8_t midi[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
    in.OpenMemory(midi, sizeof midi);
    EXPECT_EQ(ReadClipboardFromWorkFile(in, back), kMergeNotWork);
    // Both arrays belong to the test, and their events were allocated by the inserts and the read,
    // so they are released here.
    for (Stream& s : clip) FreeStream(s);
    for (Stream& s : back) FreeStream(s);
}

TEST_F(WorkFileTest, CommentPreviewIsTheFirstLineCutAtThirty) {
    struct Case {
        const char* what;
        Bytes file;
        PreviewResult result;
        const char* text;
    };
    Bytes longLine = WorkHeader();
    longLine.chunk(10, Bytes().u16(120));
    // 45 counts the 37 bytes of the first line, 2 of the second and 6 zeros. This file has no end
    // chunk, and the preview still succeeds because it needs nothing beyond the comments.
    longLine.chunk(8, Bytes().u16(45).text("A rather long first line of comments\nx\n").zeros(6));
    Bytes twoLines = WorkHeader();
    twoLines.chunk(8, Bytes().u16(9).text("short\nyy").u8(0));
    Bytes none = WorkHeader();
    none.chunk(10, Bytes().u16(120)).u8(0xFF);
    // Differs from the file above only in lacking the end chunk. Reaching the end chunk means
    // there are no comments, while running out of bytes before it means this is no work file.
    Bytes cut = WorkHeader();
    cut.chunk(10, Bytes().u16(120));
    Case cases[] = {
        {"long line", longLine, kPreviewText, "A rather long first line of co"},
        {"two lines", twoLines, kPreviewText, "short"},
        {"no comments chunk", none, kPreviewNoComments, ""},
        {"ends before the end chunk", cut, kPreviewNotWork, ""},
        {"not a work file", Bytes().text("MThd"), kPreviewNotWork, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InFile in;
        in.OpenMemory(c.file.b.data(), c.file.size());
        // Room for 30 characters and the zero byte. The array is not initialised, and the
        // comparison below reads it for every result, so the preview must write a terminated text
        // even when it refuses the file.
        char text[31];
        EXPECT_EQ(ReadCommentPreview(in, text), c.result);
        EXPECT_STREQ(text, c.text);
    }
}

// ------------------------------------------------------------ release 1

struct OldTrack {
    int channel, keyPlus, velPlus, play, selected;
    std::string name;
};

struct OldEvent {
    uint32_t time;
    int track, status, d1, d2, dur;
};

// Builds the fixed header, writes fields into it at their offsets, and then appends the events.
// The track table starts at 86 with 26 bytes a track, so 256 tracks end at 86 + 6656 = 6742, where
// the event count stands.
Bytes Release1File(int marker, const std::vector<OldTrack>& tracks, const std::vector<OldEvent>& events) {
    Bytes h;
    h.zeros(kRelease1HeaderSize);
    // Overwrites bytes already in the header, low byte first, whereas the u16 and u32 calls of
    // Bytes would append after it.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h.b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](size_t at, unsigned v) {
        h.b[at] = uint8_t(v);
        h.b[at + 1] = uint8_t(v >> 8);
    };
    h.b[0] = uint8_t(marker);
    put32(2, 960);    // Now
    put32(6, 480);    // From
    put32(10, 240);   // Thru, before From: the setters move From
    put32(14, 5000);  // end
    h.b[18] = 90;     // tempo
    h.b[19] = 3;      // 3/8
    // The denominator is stored as the plain number 8, unlike the work file's power of two. The
    // reader has to turn it into 3, as 2 to the power of 3 is 8.
    h.b[20] = 8;
    h.b[25] = 3;      // E flat
    // The release 1.1 block; a release 1.0 reader must leave it alone.
    put32(26, 0x01000000);
    put32(30, 77);
    put16(34, 0x00FF);
    put16(36, 300);
    // Together with the numbers above, these bytes give settings unlike a new song's: rewinding
    // and zeroing controllers on, song position and Continue off. A reader that wrongly applied
    // the block to a release 1.0 file would therefore show it.
    h.b[38] = 1;
    h.b[39] = 1;
    h.b[40] = 0;
    h.b[41] = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        size_t at = 86 + 26 * i;
        const OldTrack& t = tracks[i];
        h.b[at] = uint8_t(t.channel);
        h.b[at + 1] = uint8_t(t.keyPlus);
        h.b[at + 2] = uint8_t(t.velPlus);
        h.b[at + 3] = uint8_t(t.play);
        h.b[at + 4] = uint8_t(t.selected);
        // At most 16 bytes are copied, and a shorter name is followed by the zeros already in the
        // header.
        std::memcpy(&h.b[at + 10], t.name.data(), std::min<size_t>(t.name.size(), 16));
    }
    put16(6742, unsigned(events.size()));
    // A record is 10 bytes. The time has 24 bits, split into a low 16-bit part and a high byte:
    // 0x012345 is stored as 0x2345 and 0x01.
    for (const OldEvent& e : events)
        h.u16(e.time & 0xFFFF).u8(e.time >> 16).u8(0).u8(unsigned(e.track)).u8(unsigned(e.status)).u8(unsigned(e.d1))
            .u8(unsigned(e.d2)).u16(unsigned(e.dur));
    return h;
}

// The rows are tracks 0 to 3. Fifteen dashes or fifteen blanks stand for a track without a name,
// and the last row is a real name of that same length.
const std::vector<OldTrack> kOldTracks = {
    {1, 2, -3, 1, 1, "Piano"},
    {0, 0, 0, 0, 0, "---------------"},
    {5, 0, 0, 1, 0, "               "},
    {-1, 0, 0, 1, 0, "Exactly15chars!"},
};
// Status 0x10 carries a tempo in whole beats per minute in its first data byte, and it goes to the
// tempo map and not to the track. The 0x25 event is dropped without failing the load, unlike the
// 0x30 in the refusal test.
const std::vector<OldEvent> kOldEvents = {
    {0x012345, 0, 0x91, 60, 100, 240},
    {480, 0, 0x10, 120, 0, 0},   // tempo on a playing track
    {600, 1, 0x10, 60, 0, 0},    // tempo on a silent track: dropped
    {700, 2, 0x25, 1, 2, 3},     // dropped
    {800, 2, 0xB5, 7, 99, 0},
};

TEST_F(WorkFileTest, Release10FileIsTranslatedWithoutTheRelease11Settings) {
    ReportCapture cap;
    std::vector<std::string> status;
    // The hook's lambda captures nothing, and a static local can be used without a capture, so
    // this pointer carries the messages to the vector. The former hook is put back while the
    // vector still exists.
    static std::vector<std::string>* sink;
    sink = &status;
    FileStatusHook old = SetFileStatusHook([](const char* t) { sink->push_back(t); });
    ASSERT_EQ(Load(Release1File(0x10, kOldTracks, kOldEvents)), 0);
    SetFileStatusHook(old);
    EXPECT_TRUE(cap.reports().empty());
    EXPECT_EQ(status.front(), "Not a Wrenfold 2.0+ file...");
    EXPECT_EQ(status[1], "File is a Release 1.0/1.1 file. . .translating. . .");
    EXPECT_EQ(status.back(), "Release 1.1 file loaded OK.");
    EXPECT_EQ(gSong.now, 960u);
    EXPECT_EQ(gSong.from, 240u);
    EXPECT_EQ(gSong.thru, 240u);
    EXPECT_EQ(gSong.endTime, 5000u);
    // One entry is the header's 90 at tick 0, the other the tempo event at 480. The tempo event at
    // 600 lies on a track whose play flag is 0 and adds nothing.
    ASSERT_EQ(gTempoMap.count, 2);
    EXPECT_EQ(TempoAt(gTempoMap, 0), 9000);
    EXPECT_EQ(TempoAt(gTempoMap, 480), 12000);
    EXPECT_EQ(NumeratorAt(gMeterMap, 0), 3);
    EXPECT_EQ(DenominatorAt(gMeterMap, 0), 3);
    EXPECT_EQ(gKeySignature, 3);
    // Release 1.1 values are not read from a release 1.0 file.
    EXPECT_EQ(gSong.shuttleStop, 0x00FFFFFFu);
    EXPECT_EQ(gSong.shuttleRewind, 0u);
    EXPECT_EQ(gSettings.recChannelMask, 0xFFFF);
    EXPECT_EQ(gSettings.locateDelay, 0);
    EXPECT_TRUE(gSettings.sendSpp);
    const Track& piano = gSong.tracks[0];
    EXPECT_STREQ(piano.name, "Piano");
    EXPECT_EQ(piano.channel, 1);
    EXPECT_EQ(piano.keyPlus, 2);
    EXPECT_EQ(piano.velPlus, -3);
    EXPECT_FALSE(piano.flags & kTrackMuted);
    EXPECT_TRUE(piano.flags & kTrackSelected);
    ASSERT_EQ(piano.events.count, 1);
    const Event& n = StreamEvents(piano.events)[0];
    EXPECT_EQ(n.Time(), 0x012345u);
    EXPECT_EQ(n.status, 0x91);
    EXPECT_EQ(n.dur, 240);
    EXPECT_EQ(gSong.tracks[1].name, nullptr);  // fifteen dashes
    EXPECT_TRUE(gSong.tracks[1].flags & kTrackMuted);
    EXPECT_EQ(gSong.tracks[2].name, nullptr);  // fifteen blanks
    EXPECT_STREQ(gSong.tracks[3].name, "Exactly15chars!");
    ASSERT_EQ(gSong.tracks[2].events.count, 1);
    EXPECT_EQ(StreamEvents(gSong.tracks[2].events)[0].status, 0xB5);
    // Track 4 is not in the fixture's list, so its table entry is all zeros.
    EXPECT_EQ(gSong.tracks[4].flags & kTrackMuted, kTrackMuted);  // a zero play flag mutes
}

TEST_F(WorkFileTest, Release11FileAlsoTranslatesItsSettings) {
    ASSERT_EQ(Load(Release1File(0x11, kOldTracks, kOldEvents)), 0);
    // The file holds 0x01000000, one more than 24 bits can express. A new song has this same limit
    // as its value, so it is the 77 on the next line that shows the block was read.
    EXPECT_EQ(gSong.shuttleStop, 0x00FFFFFFu);  // limited to 24 bits
    EXPECT_EQ(gSong.shuttleRewind, 77u);
    EXPECT_EQ(gSettings.recChannelMask, 0x00FF);
    EXPECT_EQ(gSettings.locateDelay, 300);
    EXPECT_EQ(gSong.flags & (kShuttleRewinds | kShuttleStops), kShuttleRewinds);
    EXPECT_TRUE(gSettings.zeroControllers);
    EXPECT_FALSE(gSettings.sendSpp);
    EXPECT_FALSE(gSettings.useContinue);
    EXPECT_EQ(gTempoMap.count, 2);
}

TEST_F(WorkFileTest, Release1FilesThatCannotBeAreRefused) {
    ReportCapture cap;
    // 101 bytes, far too few for the header. The others have the full size and fail on one value
    // each: an unknown marker, a denominator that is no power of two, and an unknown event status.
    Bytes shortFile = Bytes().raw({0x10}).zeros(100);
    Bytes wrongMarker = Release1File(0x12, kOldTracks, {});
    Bytes badMeter = Release1File(0x10, kOldTracks, {});
    badMeter.b[20] = 3;
    Bytes badEvent = Release1File(0x10, kOldTracks, {{0, 0, 0x30, 1, 1, 1}});
    Bytes cutEvents = Release1File(0x10, kOldTracks, kOldEvents);
    // Takes 4 of the last record's 10 bytes, so the count of 5 promises more than the file holds.
    // The header is valid by then, which is why this is an end of file and not a refused format.
    cutEvents.b.resize(cutEvents.size() - 4);
    for (const Bytes* f : {&shortFile, &wrongMarker, &badMeter, &badEvent}) {
        FillSomething();
        cap.clear();
        int r = Load(*f);
        // This code says that the loader has already told the user, so the test does not call
        // ReportLoadFailure. The list below must hold exactly one message.
        EXPECT_EQ(r, kLoadReported);
        EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Not a Wrenfold work file|Nothing loaded"});
        EXPECT_EQ(gSong.tracks[5].events.count, 0);
        EXPECT_EQ(gSong.tracks[5].name, nullptr);
    }
    EXPECT_EQ(Load(cutEvents), kAbortEof);
    // Events read before the cut are dropped as well, so no half-loaded song remains.
    EXPECT_EQ(gSong.tracks[0].events.count, 0);
    EXPECT_EQ(gSong.tracks[0].name, nullptr);
}

TEST_F(WorkFileTest, Release1SongTakesItsCommentsFromTheNotFile) {
    TempDir dir;
    WriteAll(dir / "OLDSONG.WRK", Release1File(0x11, kOldTracks, kOldEvents).b);
    // The extension is in lower case while the song's is in upper case, so the search must not
    // depend on case, even where the file system does. The tab becomes one blank, and each
    // carriage return and line feed pair becomes a line feed.
    WriteAll(dir / "OLDSONG.not", Bytes().text("Take 3\tfinal\r\nmix\r\n").b);
    ASSERT_TRUE(LoadSongFile((dir / "OLDSONG.WRK").c_str()));
    EXPECT_STREQ(CommentsText(), "Take 3 final\nmix\n");
    // Without the file the comments stay empty.
    WriteAll(dir / "NOCOMM.WRK", Release1File(0x10, kOldTracks, kOldEvents).b);
    ASSERT_TRUE(LoadSongFile((dir / "NOCOMM.WRK").c_str()));
    // Empty comments are a single line feed, the same text a new song saves in its comments chunk.
    EXPECT_STREQ(CommentsText(), "\n");
    // A new-format song never reads one.
    WriteAll(dir / "NEW.WRK", EmptySongFile().b);
    WriteAll(dir / "NEW.NOT", Bytes().text("ignored\n").b);
    ASSERT_TRUE(LoadSongFile((dir / "NEW.WRK").c_str()));
    EXPECT_STREQ(CommentsText(), "\n");
}

TEST_F(WorkFileTest, Release1CommentsAreReadOnceAndThenTravelInTheWorkFile) {
    TempDir dir;
    WriteAll(dir / "OLD.WRK", Release1File(0x11, kOldTracks, kOldEvents).b);
    WriteAll(dir / "OLD.NOT", Bytes().text("from the old file\n").b);
    ASSERT_TRUE(LoadSongFile((dir / "OLD.WRK").c_str()));
    EXPECT_STREQ(CommentsText(), "from the old file\n");
    // Saved, the song is a work file of today: its comments come from it.
    ASSERT_TRUE(SaveSongFile((dir / "OLD.WRK").c_str()));
    WriteAll(dir / "OLD.NOT", Bytes().text("changed later\n").b);
    // Clears the text in memory, so that what is compared next can come only from a file. The .NOT
    // file now says something else, which would show if it were read.
    ResetComments();
    ASSERT_TRUE(LoadSongFile((dir / "OLD.WRK").c_str()));
    EXPECT_STREQ(CommentsText(), "from the old file\n");
    // 18 characters with the line feed, and the zero byte, which the length counts.
    EXPECT_EQ(CommentsLength(), 19);
}

}  // namespace
