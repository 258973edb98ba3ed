// Standard MIDI Files: the export byte for byte, import of formats 0 and 1
// from hand-made files, timebase conversion, the messages, and the round
// trip checked with a small decoder of the test's own.
#include "files/midifile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>

#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "files/filemsg.h"
#include "files/songfile.h"
#include "support/capture.h"
#include "support/songfix.h"

namespace {

// Checks MIDI export and import against exact bytes and exact song contents. Export writes the
// song or a clipboard through WriteMidi into a memory buffer; Import feeds hand-made bytes, put
// together by Smf from track chunk bodies, through ReadMidi into the song or into clipboard
// streams. The tests share the global song, tempo map, meter map, key signature and timebase, so a
// test that needs an empty song a second time calls FreshSong first. Decode reads a file without
// the code under test, which lets the round trip compare two files independently. Two tests go
// through real files in a temporary directory.
class MidiFileTest : public NewSongTest {};

// Of the two pointers, a set first one selects the song's tracks. Clipboard tests pass null there
// and give an array of streams as the second.
const MidiTracks kSong = {gSongStore.tracks, nullptr};

// With maps false both map pointers are null, which is how a clipboard export asks for a conductor
// track without key, tempo or meter.
std::vector<uint8_t> Export(MidiTracks src = kSong, bool maps = true) {
    std::vector<uint8_t> v;
    OutFile out;
    out.OpenMemory(&v);
    WriteMidi(out, src, maps ? &gTempoMap : nullptr, maps ? &gMeterMap : nullptr, gTimebase);
    EXPECT_FALSE(out.failed());
    return v;
}

// With load false ReadMidi gets null for the maps and the timebase, so it has nowhere to put them:
// that is a merge. In a load the timebase also comes back in tb, but the tests look at gTimebase
// instead.
bool Import(const std::vector<uint8_t>& f, MidiTracks dest = kSong, bool load = true) {
    InFile in;
    in.OpenMemory(f.data(), f.size());
    int tb = 0;
    return load ? ReadMidi(in, dest, &gTempoMap, &gMeterMap, &tb) : ReadMidi(in, dest, nullptr, nullptr, nullptr);
}

// A MIDI file from track chunk bodies.
Bytes Smf(int format, int division, const std::vector<Bytes>& tracks) {
    // Both the track count and the chunk lengths are derived from the data, so a file starts out
    // consistent. Tests that need a wrong count overwrite bytes 10 and 11 afterwards, its high and
    // low byte.
    Bytes f;
    f.text("MThd").be32(6).be16(unsigned(format)).be16(unsigned(tracks.size())).be16(unsigned(division));
    for (const Bytes& t : tracks) f.text("MTrk").be32(uint32_t(t.size())).add(t);
    return f;
}

// End of Track with its delta time of 0. It closes a chunk body and also serves alone as the body
// of an empty track.
const Bytes kEot = {0x00, 0xFF, 0x2F, 0x00};

Bytes ConductorBytes(std::initializer_list<int> body) { return Bytes(body).add(kEot); }

// Appends at the end of the stream without sorting, so calls for one track must come in time
// order. The status carries the channel and may be any message, not only a note. Muted tracks are
// not exported, hence the cleared flag. A failed ASSERT_TRUE leaves only this helper, not the test
// that called it.
void Note(int track, uint32_t t, int status, int key, int vel, int dur) {
    Stream& s = gSongStore.tracks[track].events;
    ASSERT_TRUE(InsertEvent(s, s.count, MakeEvent(t, uint8_t(status), uint8_t(key), uint8_t(vel), uint16_t(dur))));
    gSongStore.tracks[track].flags &= uint8_t(~kTrackMuted);
}

// The expected conductor shows a fresh song's settings: no sharps or flats, 0x0927C0 = 600000
// microseconds per quarter (100 BPM) and 4/4. In the note track the note-off comes 0x78 = 120
// ticks later under running status: no status byte, just key 0x3C and velocity 0.
TEST_F(MidiFileTest, OneNoteSongExportsByteForByte) {
    Note(0, 0, 0x90, 60, 100, 120);
    Bytes want = Smf(1, 120,
                     {ConductorBytes({0x00, 0xFF, 0x59, 0x02, 0x00, 0x00, 0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,
                                      0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}),
                      Bytes({0x00, 0x90, 0x3C, 0x64, 0x78, 0x3C, 0x00}).add(kEot)});
    std::vector<uint8_t> got = Export();
    EXPECT_EQ(got, want.b) << FirstDifference(got, want.b);
}

TEST_F(MidiFileTest, NoteOffOfANoteEndingAsTheNextOfItsKeyStartsComesFirst) {
    // Written the other way round, a player would silence the second note at
    // once, and reading the file back would pair that note-off with it.
    Note(0, 0, 0x90, 60, 100, 120);
    Note(0, 120, 0x90, 60, 90, 120);
    std::vector<uint8_t> got = Export();
    Bytes track = Bytes({0x00, 0x90, 0x3C, 0x64, 0x78, 0x3C, 0x00, 0x00, 0x3C, 0x5A, 0x78, 0x3C, 0x00}).add(kEot);
    // The last track chunk ends the file, so its body can be compared from the back without
    // working out where it starts.
    std::vector<uint8_t> tail(got.end() - long(track.size()), got.end());
    EXPECT_EQ(tail, track.b) << FirstDifference(tail, track.b);

    // Without a new song the notes put in above would still be there, and the count of 2 would say
    // nothing about the import.
    FreshSong();
    ASSERT_TRUE(Import(got));
    const Stream& s = gSong.tracks[0].events;
    ASSERT_EQ(s.count, 2);
    EXPECT_EQ(StreamEvents(s)[0].dur, 120);
    EXPECT_EQ(StreamEvents(s)[1].dur, 120);
}

// Track 0 has a note but is muted, track 1 is unmuted and named but has no events, so only track 2
// gets a chunk. Its channel 4 replaces the channel of each event: 0x91 becomes 0x94, 0xB1 becomes
// 0xB4, 0xC1 becomes 0xC4. The key and velocity offsets touch the note alone; controller 7 and
// patch 12 go out unchanged.
TEST_F(MidiFileTest, MutedAndEmptyTracksStayOutAndTrackParametersApply) {
    Note(0, 0, 0x90, 10, 10, 10);
    gSongStore.tracks[0].flags |= kTrackMuted;
    SetTrackString(&gSongStore.tracks[1].name, "Empty");
    gSongStore.tracks[1].flags &= uint8_t(~kTrackMuted);
    Track& t = gSongStore.tracks[2];
    SetTrackString(&t.name, "Bass");
    SetTrackString(&t.name2, "Fretless");
    t.channel = 4;
    t.keyPlus = 2;
    t.velPlus = 30;
    Note(2, 0, 0x91, 60, 100, 0);    // a zero duration lasts one tick
    Note(2, 0, 0xF0, 1, 0, 1);       // system exclusive is not exported
    Note(2, 5, 0xB1, 7, 99, 1);
    Note(2, 6, 0xC1, 12, 0, 1);
    std::vector<uint8_t> got = Export();
    // The track count is read from bytes 10 and 11 of the 14-byte header, so the size is checked
    // first.
    ASSERT_GE(got.size(), 14u);
    EXPECT_EQ(got[10] << 8 | got[11], 2);  // conductor + one track
    // Meta event 3 carries name and meta event 4 carries name2, both at time 0 ahead of the
    // events.
    Bytes track = Bytes({0x00, 0xFF, 0x03, 0x04}).text("Bass").raw({0x00, 0xFF, 0x04, 0x08}).text("Fretless");
    // Deltas follow from the absolute times: the note lasts from 0 to 1, the controller at 5 comes
    // 4 ticks after the note-off and the patch at 6 one tick later. Key 60 + 2 gives 62, velocity
    // 100 + 30 is held at 127.
    track.raw({0x00, 0x94, 62, 127, 0x01, 62, 0x00, 0x04, 0xB4, 7, 99, 0x01, 0xC4, 12}).add(kEot);
    std::vector<uint8_t> tail(got.end() - long(track.size()), got.end());
    EXPECT_EQ(tail, track.b) << FirstDifference(tail, track.b);
}

TEST_F(MidiFileTest, TranspositionAndVelocityRules) {
    struct Case {
        int key, keyPlus, vel, velPlus, wantKey, wantVel;
    };
    const Case cases[] = {
        {60, 2, 100, 30, 62, 127},   // velocity held at 127
        {5, -10, 10, -50, 5, 1},     // below 0: the untransposed key mod 12; velocity at least 1
        {120, 10, 64, 0, 118, 64},   // above 127: result mod 12 + 108
        {127, 0, 0, 0, 127, 1},
        {17, -17, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // Names the case by key and offset in one number: key 60 with offset 2 shows as 60002, key
        // 17 with offset -17 as 16983.
        SCOPED_TRACE(c.key * 1000 + c.keyPlus);
        FreshSong();
        Note(0, 0, 0x90, c.key, c.vel, 1);
        gSongStore.tracks[0].keyPlus = int8_t(c.keyPlus);
        gSongStore.tracks[0].velPlus = int8_t(c.velPlus);
        std::vector<uint8_t> got = Export();
        // ... 00 90 key vel 01 key 00 00 FF 2F 00
        ASSERT_GE(got.size(), 11u);
        // Seven bytes of note-on and note-off plus four of End of Track make 11, so p points at
        // the delta before the note-on.
        const uint8_t* p = got.data() + got.size() - 11;
        EXPECT_EQ(p[1], 0x90);
        EXPECT_EQ(p[2], c.wantKey);
        EXPECT_EQ(p[3], c.wantVel);
        // The note-off must carry the transposed key as well, or it would not end the note that
        // was started.
        EXPECT_EQ(p[5], c.wantKey);
    }
}

// Tempi are held in hundredths of a BPM. 120.5 BPM is 60000000 / 120.5 = 497925 microseconds, or
// 0x079905, with the fraction dropped; 60 BPM is 1000000, or 0x0F4240. Tick 480 is written as 0x83
// 0x60 (3 * 128 + 96), and where both maps change there the meter follows with delta 0. The
// denominator is a power of two, so 6 and 3 mean 6/8.
TEST_F(MidiFileTest, ConductorMergesTempoAndMeterTempoFirst) {
    // Keys are numbered in semitones above C, as the values in these tests show: D flat is 1, D is
    // 2, E flat is 3. In the file the same key is a signed count of sharps, so three flats become
    // 0xFD, or -3.
    SetKeySignature(3);  // E flat: three flats
    ASSERT_TRUE(SetTempoAt(gTempoMap, 0, 12055, false));   // 120.55 is written as 120.5
    ASSERT_TRUE(InsertTempo(gTempoMap, 480, 6000, false));
    ASSERT_TRUE(SetMeter(gMeterMap, 480, 6, 3, false));
    Bytes want = ConductorBytes({0x00, 0xFF, 0x59, 0x02, 0xFD, 0x00,
                                 0x00, 0xFF, 0x51, 0x03, 0x07, 0x99, 0x05,
                                 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
                                 0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,
                                 0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x0C, 0x08});
    std::vector<uint8_t> got = Export();
    // Skips the 14 bytes of the file header and the 8 of the chunk header. No track has events, so
    // the conductor's body is the rest of the file.
    std::vector<uint8_t> body(got.begin() + 22, got.end());
    EXPECT_EQ(body, want.b) << FirstDifference(body, want.b);
}

// Stream 9 is the only one with an event and so yields the only track chunk after the conductor.
// Its channel stays as stored, status 0x92, and no name is written. The division still comes from
// the song's timebase.
TEST_F(MidiFileTest, ClipboardExportHasAnEmptyConductor) {
    Stream clip[kTracks] = {};
    InsertEvent(clip[9], 0, MakeEvent(0, 0x92, 40, 50, 10));
    std::vector<uint8_t> got = Export(MidiTracks{nullptr, clip}, false);
    Bytes want = Smf(1, 120, {kEot, Bytes({0x00, 0x92, 40, 50, 0x0A, 40, 0x00}).add(kEot)});
    EXPECT_EQ(got, want.b) << FirstDifference(got, want.b);
    // The clipboard is a local array whose streams own memory, so the test has to free what it
    // inserted.
    FreeStream(clip[9]);
}

// The one chunk supplies both the conductor data and the events, which land in track 0. The first
// note runs from 0 to 64 (0x10 + 0x30) and the second from 16 to 80, one closed by a note-off
// message and one by a note-on of velocity 0. Neither ending leaves an event of its own.
TEST_F(MidiFileTest, Format0GoesToTrackOneWithTheFilesTempoAndMeter) {
    Bytes t;
    t.raw({0x00, 0xFF, 0x01, 0x04}).text("Text");              // chunk 0: never a name
    t.raw({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});        // 120 BPM
    t.raw({0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08});  // 3/4
    t.raw({0x00, 0xFF, 0x59, 0x02, 0x02, 0x00});              // D major
    t.raw({0x00, 0xC1, 0x05});                                 // patch
    t.raw({0x00, 0x91, 0x3C, 0x64});                           // note on
    t.raw({0x10, 0x40, 0x50});                                 // running status: another note
    t.raw({0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7});               // sysex, skipped
    t.raw({0x30, 0x81, 0x3C, 0x00});                           // note off 0x81
    t.raw({0x10, 0x91, 0x40, 0x00});                           // note on velocity 0
    t.raw({0x00, 0xB1, 0x07, 0x64, 0x00, 0x0A, 0x40});          // controllers, running status
    t.raw({0x05, 0xE1, 0x00, 0x40});                           // wheel centre
    t.raw({0x05, 0xD1, 0x33});                                 // channel pressure
    t.raw({0x05, 0xA1, 0x3C, 0x22});                           // key pressure
    t.add(kEot);
    ASSERT_TRUE(Import(Smf(0, 120, {t}).b));
    const Track& tr = gSong.tracks[0];
    EXPECT_EQ(tr.name, nullptr);
    // A track that receives events is unmuted; one that receives none stays muted.
    EXPECT_FALSE(tr.flags & kTrackMuted);
    EXPECT_TRUE(gSong.tracks[1].flags & kTrackMuted);
    EXPECT_EQ(TempoAt(gTempoMap, 0), 12000);
    EXPECT_EQ(NumeratorAt(gMeterMap, 0), 3);
    EXPECT_EQ(gKeySignature, 2);
    struct E {
        uint32_t t;
        int status, d1, d2, dur;
    };
    // Events other than notes get a duration of 1. Messages with one data byte, such as the patch
    // and the channel pressure, have 0 as data2.
    const E want[] = {{0, 0xC1, 5, 0, 1},     {0, 0x91, 60, 100, 64}, {16, 0x91, 64, 80, 64},
                      {80, 0xB1, 7, 100, 1},   {80, 0xB1, 10, 64, 1},  {85, 0xE1, 0, 64, 1},
                      {90, 0xD1, 0x33, 0, 1},  {95, 0xA1, 60, 0x22, 1}};
    ASSERT_EQ(tr.events.count, std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const Event& e = StreamEvents(tr.events)[i];
        EXPECT_EQ(e.Time(), want[i].t);
        EXPECT_EQ(e.status, want[i].status);
        EXPECT_EQ(e.data1, want[i].d1);
        EXPECT_EQ(e.data2, want[i].d2);
        EXPECT_EQ(e.dur, want[i].dur);
    }
    // The end time is 95, where the last event starts; the duration of 1 is not added to it.
    EXPECT_EQ(gSong.endTime, 95u);
}

// Chunk 1 goes to track 0 and chunk 2 to track 1, because chunk 0 is the conductor and shares
// track 0 with chunk 1. Both ways of ending a note appear: bass by velocity 0 after 0x60 = 96
// ticks, drums by 0x89 after 8.
TEST_F(MidiFileTest, Format1ConductorChunkAndNamedTracks) {
    Bytes conductor = ConductorBytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x58, 0x04, 0x06, 0x03,
                                      0x0C, 0x08});
    Bytes bass;
    bass.raw({0x00, 0xFF, 0x03, 0x04}).text("Bass").raw({0x00, 0x90, 40, 90, 0x60, 40, 0});
    bass.raw({0x00, 0xFF, 0x03, 0x04}).text("Late");  // not at time 0: no name
    bass.add(kEot);
    Bytes drums;
    drums.raw({0x00, 0xFF, 0x03, 0x05}).text("Drums").raw({0x00, 0xFF, 0x04, 0x03}).text("Kit");
    drums.raw({0x00, 0x99, 36, 127, 0x08, 0x89, 36, 0}).add(kEot);
    Bytes junk = Bytes().text("XFIH").be32(3).raw({1, 2, 3});  // skipped, not counted
    Bytes f = Smf(1, 96, {conductor, bass});
    f.add(junk).text("MTrk").be32(uint32_t(drums.size())).add(drums);
    // Smf counted two chunks; the drums were added by hand afterwards, so the low byte of the
    // count has to be set to match.
    f.b[11] = 3;  // three track chunks
    ASSERT_TRUE(Import(f.b));
    EXPECT_EQ(gTimebase, 96);
    EXPECT_EQ(TempoAt(gTempoMap, 0), 6000);
    EXPECT_EQ(NumeratorAt(gMeterMap, 0), 6);
    EXPECT_EQ(DenominatorAt(gMeterMap, 0), 3);
    EXPECT_STREQ(gSong.tracks[0].name, "Bass");
    EXPECT_EQ(gSong.tracks[0].name2, nullptr);
    ASSERT_EQ(gSong.tracks[0].events.count, 1);
    EXPECT_EQ(StreamEvents(gSong.tracks[0].events)[0].dur, 96);
    EXPECT_STREQ(gSong.tracks[1].name, "Drums");
    EXPECT_STREQ(gSong.tracks[1].name2, "Kit");
    ASSERT_EQ(gSong.tracks[1].events.count, 1);
    EXPECT_EQ(StreamEvents(gSong.tracks[1].events)[0].dur, 8);
    EXPECT_TRUE(gSong.tracks[2].flags & kTrackMuted);
}

Bytes Division96File() {
    // The second delta, 0x83 0x00, is 3 * 128 = 384 ticks. The note in the other chunk starts at
    // 0x60 = 96, one quarter at this division, and lasts 0x30 = 48.
    Bytes conductor = ConductorBytes({0x00, 0xFF, 0x59, 0x02, 0xFB, 0x00,        // five flats
                                      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 120 BPM
                                      0x83, 0x00, 0xFF, 0x58, 0x04, 0x02, 0x02, 0x18, 0x08});  // 2/4 at 384
    Bytes t;
    t.raw({0x00, 0xFF, 0x03, 0x03}).text("Pad").raw({0x60, 0x90, 60, 100, 0x30, 60, 0}).add(kEot);
    return Smf(1, 96, {conductor, t});
}

// A load can take over the file's timebase and leave times as they are. A merge must fit the
// timebase the song already has, so times are scaled by 120 / 96: the start goes from 96 to 120
// and the duration from 48 to 60.
TEST_F(MidiFileTest, Division96LoadsAsTimebase96AndMergesScaledTo120) {
    ASSERT_TRUE(Import(Division96File().b));
    EXPECT_EQ(gTimebase, 96);
    const Event& e = StreamEvents(gSong.tracks[0].events)[0];
    EXPECT_EQ(e.Time(), 96u);
    EXPECT_EQ(e.dur, 48);
    // Tick 384 is measure 2 of 4/4 at timebase 96 (it would be inside
    // measure 1 at timebase 120).
    ASSERT_EQ(gMeterMap.count, 2);
    EXPECT_EQ(MeterEntries(gMeterMap)[1].measure, 2);
    EXPECT_EQ(MeterEntries(gMeterMap)[1].numerator, 2);
    EXPECT_EQ(gKeySignature, 1);

    FreshSong();
    // A key that differs from both the fresh song's and the file's, so that the check below would
    // notice either a reset or a takeover.
    SetKeySignature(4);
    Stream clip[kTracks] = {};
    ASSERT_TRUE(Import(Division96File().b, MidiTracks{nullptr, clip}, false));
    EXPECT_EQ(gTimebase, 120);
    ASSERT_EQ(clip[0].count, 1);
    EXPECT_EQ(StreamEvents(clip[0])[0].Time(), 120u);
    EXPECT_EQ(StreamEvents(clip[0])[0].dur, 60);
    // Merge reads into the clipboard only: names, maps and key stay the song's.
    EXPECT_EQ(gSong.tracks[0].name, nullptr);
    // One entry each is what the fresh song's maps hold at the start; a second would have come
    // from the file.
    EXPECT_EQ(gTempoMap.count, 1);
    EXPECT_EQ(gMeterMap.count, 1);
    EXPECT_EQ(gKeySignature, 4);
    FreeStream(clip[0]);
}

// 0x87 0x68 is 7 * 128 + 104 = 1000 ticks, one quarter at this division, and so becomes 1000 * 120
// / 1000 = 120. Unlike 96 above, 1000 is not taken over as the timebase even in a load.
TEST_F(MidiFileTest, DivisionThatIsNoTimebaseIsConvertedTo120) {
    Bytes t = Bytes({0x00, 0x90, 60, 100, 0x87, 0x68, 60, 0}).add(kEot);  // 1000 ticks at 1000 per quarter
    ASSERT_TRUE(Import(Smf(0, 1000, {t}).b));
    EXPECT_EQ(gTimebase, 120);
    EXPECT_EQ(StreamEvents(gSong.tracks[0].events)[0].dur, 120);
}

// A note-off ends the most recently started open note of its key and channel, like a stack: B
// lasts from 10 to 20 and A from 0 to 30. The duration 65535 marks a note that was not closed, and
// a note-off that matches nothing leaves no event behind.
TEST_F(MidiFileTest, NotePairingIsNewestFirstAndOpenNotesKeep65535) {
    Bytes t;
    t.raw({0x00, 0x90, 60, 10});   // A at 0
    t.raw({0x0A, 0x90, 60, 20});   // B at 10
    t.raw({0x0A, 0x80, 60, 0});    // closes B at 20
    t.raw({0x0A, 0x80, 60, 0});    // closes A at 30
    t.raw({0x00, 0x91, 60, 30});   // other channel, never closed
    t.raw({0x00, 0x80, 61, 0});    // closes nothing
    t.add(kEot);
    ASSERT_TRUE(Import(Smf(0, 120, {t}).b));
    const Stream& s = gSong.tracks[0].events;
    ASSERT_EQ(s.count, 3);
    EXPECT_EQ(StreamEvents(s)[0].dur, 30);
    EXPECT_EQ(StreamEvents(s)[1].dur, 10);
    EXPECT_EQ(StreamEvents(s)[2].dur, 65535);
}

// An exception to newest first: when the newest open note starts at the very tick of the note-off
// and an older one of its key is open, the older one is ended. A then lasts 120 and B stays open
// until 240. For C there is no older note, so the note-off ends C itself with duration 0.
TEST_F(MidiFileTest, NoteOffAtTheStartOfTheNextNoteOfItsKeyEndsTheNoteBefore) {
    // Files written with the note-on of a repeated note before the note-off
    // of the one it follows, as older exports did.
    Bytes t;
    t.raw({0x00, 0x90, 60, 100});  // A at 0
    t.raw({0x78, 0x90, 60, 90});   // B at 120
    t.raw({0x00, 0x80, 60, 0});    // closes A, not B
    t.raw({0x78, 0x80, 60, 0});    // closes B at 240
    t.raw({0x00, 0x90, 62, 80});   // C at 240 with no older note open
    t.raw({0x00, 0x80, 62, 0});    // a note of no length stays one
    t.add(kEot);
    ASSERT_TRUE(Import(Smf(0, 120, {t}).b));
    const Stream& s = gSong.tracks[0].events;
    ASSERT_EQ(s.count, 3);
    EXPECT_EQ(StreamEvents(s)[0].dur, 120);
    EXPECT_EQ(StreamEvents(s)[1].dur, 120);
    EXPECT_EQ(StreamEvents(s)[2].dur, 0);
}

// Neither truncating nor rounding to nearest would meet the whole table. 666667 microseconds is
// 89.99996 BPM, which truncation would turn into 89, and 497925 is 120.50007, which rounding would
// turn into 121. A value a hair below a whole BPM goes up to it, any larger fraction is dropped.
TEST_F(MidiFileTest, TempiReadAsWholeBpm) {
    struct {
        uint32_t usec;
        uint16_t tempo;
    } cases[] = {
        {497925, 12000},  // 120.5 BPM
        {666667, 9000},   // 90 BPM as most programs round it (89.99996)
        {666666, 9000},   // and as our own export writes it
        {500000, 12000},
        {600000, 10000},
        {857143, 7000},   // 70 BPM rounded up
        {521739, 11500},  // 115.00002
    };
    for (auto c : cases) {
        // The tempo event holds microseconds per quarter in three bytes, highest first.
        Bytes conductor = ConductorBytes(
            {0x00, 0xFF, 0x51, 0x03, uint8_t(c.usec >> 16), uint8_t(c.usec >> 8), uint8_t(c.usec)});
        ASSERT_TRUE(Import(Smf(1, 120, {conductor}).b));
        EXPECT_EQ(TempoAt(gTempoMap, 0), c.tempo) << c.usec;
    }
}

// Each damaged file differs from a readable one in one respect, and must make the import return
// false with exactly one report. A report is compared as severity, message and second line joined
// by bars.
TEST_F(MidiFileTest, FailuresAreReportedWithTheirMessages) {
    ReportCapture cap;
    Bytes note = Bytes({0x00, 0x90, 60, 100, 0x10, 60, 0}).add(kEot);
    Bytes truncated = Smf(0, 120, {note});
    // The chunk length still counts the three bytes removed, so the reader runs out of file inside
    // the track.
    truncated.b.resize(truncated.size() - 3);
    Bytes noStatus = Smf(0, 120, {Bytes({0x00, 60, 100}).add(kEot)});
    // The meta event claims 0x20 = 32 bytes while the chunk has only five left.
    Bytes overrun = Smf(0, 120, {Bytes({0x00, 0xFF, 0x01, 0x20, 'a'}).add(kEot)});
    Bytes badData = Smf(0, 120, {Bytes({0x00, 0x90, 60, 0x90, 1}).add(kEot)});
    Bytes system = Smf(0, 120, {Bytes({0x00, 0xF8}).add(kEot)});
    // Four bytes in a row ask for another one, but a number in a MIDI file has at most four.
    Bytes badVlq = Smf(0, 120, {Bytes({0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100}).add(kEot)});
    Bytes format2 = Smf(2, 120, {note});
    // A set top bit in the division means SMPTE timing instead of ticks per quarter.
    Bytes smpte = Smf(0, 0xE728, {note});
    // The delta 0x8F 0xFF 0xFF 0x7F is a valid four-byte number, 33554431, but above 16777215, the
    // last tick an event can have.
    Bytes far = Smf(0, 120, {Bytes({0x8F, 0xFF, 0xFF, 0x7F, 0x90, 60, 100}).add(kEot)});
    struct Case {
        const char* what;
        Bytes file;
        const char* report;
    };
    const Case cases[] = {
        {"not a MIDI file", Bytes().text("RIFF....WAVE"), "ERROR|Not a Standard MIDI File|"},
        {"header only", Bytes().text("MThd").be32(6).be16(0), "ERROR|Unexpected end-of-file|"},
        {"truncated track", truncated, "ERROR|Unexpected end-of-file|"},
        {"format 2", format2, "ERROR|Can only read Format 0 and 1 MIDI Files|Sorry!"},
        {"SMPTE division", smpte, "ERROR|Cannot read SMPTE-timed MIDI Files|Sorry!"},
        {"data without status", noStatus, "ERROR|Damaged MIDI File|Data byte without a status byte"},
        {"meta past the chunk", overrun, "ERROR|Damaged MIDI File|Event runs past the end of its track"},
        {"status in data", badData, "ERROR|Damaged MIDI File|Status byte where data was expected"},
        {"system message", system, "ERROR|Damaged MIDI File|Unknown status byte"},
        {"five-byte number", badVlq, "ERROR|Damaged MIDI File|Malformed number or length"},
        {"past 24 bits", far, "ERROR|MIDI File is too long|Events past tick 16777215"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshSong();
        // Reports pile up in the capture, so they are cleared for the comparison to see only those
        // of this case.
        cap.clear();
        EXPECT_FALSE(Import(c.file.b));
        EXPECT_EQ(cap.reports(), std::vector<std::string>{c.report});
    }
}

// Load and Merge of a file with what the reader warns about.
struct Read {
    bool ok;
    // Empty when the reader had nothing to warn about.
    std::string warning;
};
Read ImportWarning(const Bytes& f, MidiTracks dest = kSong) {
    InFile in;
    in.OpenMemory(f.b.data(), f.size());
    int tb = 0;
    std::string warning;
    // The destination itself tells load from merge: without song tracks the maps and timebase are
    // null too.
    bool ok = dest.tracks ? ReadMidi(in, dest, &gTempoMap, &gMeterMap, &tb, &warning)
                          : ReadMidi(in, dest, nullptr, nullptr, nullptr, &warning);
    return {ok, warning};
}

// n track chunks after a conductor, chunk k with one note of key k % 128.
Bytes ManyTracks(int n) {
    // The conductor is an empty chunk 0, so the header counts n + 1 tracks. Keys identify the
    // chunks, and the modulus keeps them valid data bytes for n above 127.
    std::vector<Bytes> tracks = {kEot};
    for (int k = 1; k <= n; ++k) tracks.push_back(Bytes({0x00, 0x90, k % 128, 100, 0x10, k % 128, 0}).add(kEot));
    return Smf(1, 120, tracks);
}

// Tracks past the 256th are left out, but the import still succeeds. The conductor does not use up
// a place: 256 chunks after it all fit, and 257 lose one. In the last case both warnings are
// joined, and there the conductor is counted: 260 + 1 = 261 chunks held.
TEST_F(MidiFileTest, TracksBeyondTheSongsAreDroppedWithAWarning) {
    ReportCapture cap;
    struct Case {
        int tracks;  // after the conductor
        int counted;  // by the header, 0 = all there
        const char* warning;
    };
    const Case cases[] = {
        {255, 0, ""},
        {256, 0, ""},
        {257, 0, "1 track dropped: a song holds 256"},
        {260, 0, "4 tracks dropped: a song holds 256"},
        {260, 300, "4 tracks dropped: a song holds 256 (file holds 261 of the 300 tracks its header counts)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        Bytes f = ManyTracks(c.tracks);
        if (c.counted) {
            // 300 is split into 1 and 44, as the count is stored high byte first.
            f.b[10] = uint8_t(c.counted >> 8);
            f.b[11] = uint8_t(c.counted);
        }
        for (bool load : {true, false}) {
            FreshSong();
            Stream clip[kTracks] = {};
            Read r = ImportWarning(f, load ? kSong : MidiTracks{nullptr, clip});
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.warning, c.warning);
            // Chunk k went to track k - 1: the first 256 are all there.
            for (int t = 0; t < std::min(c.tracks, kTracks); ++t) {
                const Stream& s = load ? gSong.tracks[t].events : clip[t];
                ASSERT_EQ(s.count, 1) << "track " << t;
                // Track t came from chunk t + 1, so its key is (t + 1) % 128; a shift by one track
                // would show at once.
                EXPECT_EQ(StreamEvents(s)[0].data1, (t + 1) % 128);
            }
            // Needed for the merge round; in the load round these streams were left empty.
            for (Stream& s : clip) FreeStream(s);
        }
    }
    // Dropped tracks are told through the warning string only and must not raise an error report.
    EXPECT_EQ(cap.reports(), std::vector<std::string>{});
}

// Here the file ends at a chunk boundary, which is accepted with a warning even when no track
// follows the header. The end of the file inside a chunk remains an error, as the last part
// checks.
TEST_F(MidiFileTest, HeaderCountingMoreTracksThanTheFileHoldsReadsThoseThereWithAWarning) {
    ReportCapture cap;
    struct Case {
        int held, counted;
        const char* warning;
    };
    const Case cases[] = {{3, 3, ""}, {3, 5, "File holds 3 of the 5 tracks its header counts"},
                          {0, 1, "File holds 0 of the 1 tracks its header counts"},
                          {1, 65535, "File holds 1 of the 65535 tracks its header counts"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.held) + " of " + std::to_string(c.counted));
        std::vector<Bytes> chunks;
        for (int k = 0; k < c.held; ++k) chunks.push_back(Bytes({0x00, 0x90, 60 + k, 100, 0x10, 60 + k, 0}).add(kEot));
        Bytes f = Smf(1, 120, chunks);
        // Set in every case, including the one where the count was right already.
        f.b[10] = uint8_t(c.counted >> 8);
        f.b[11] = uint8_t(c.counted);
        FreshSong();
        Read r = ImportWarning(f);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.warning, c.warning);
        // Chunks 0 and 1 both go to track 0, chunk 2 to track 1.
        EXPECT_EQ(gSong.tracks[0].events.count, std::min(c.held, 2));
        EXPECT_EQ(gSong.tracks[1].events.count, c.held > 2 ? 1 : 0);
    }
    EXPECT_EQ(cap.reports(), std::vector<std::string>{});
    // A file cut inside a track is still cut short, not a file of fewer tracks.
    Bytes cut = Smf(1, 120, {kEot, Bytes({0x00, 0x90, 60, 100, 0x10, 60, 0}).add(kEot)});
    // Takes two bytes off the End of Track of chunk 1, so that its length reaches past the end of
    // the file.
    cut.b.resize(cut.size() - 2);
    FreshSong();
    Read r = ImportWarning(cut);
    EXPECT_FALSE(r.ok);
    // A failed read reports its error and leaves the warning empty.
    EXPECT_EQ(r.warning, "");
    EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Unexpected end-of-file|"});
}

// The hooks below are lambdas without captures, so they find the list to append to through this
// pointer. It has to be set before a hook can be called.
std::vector<std::string>* gMessages = nullptr;

// 258 chunks after the conductor are two more than fit. The merge and the load each warn once,
// which makes two equal messages in the list.
TEST_F(MidiFileTest, LoadAndMergePassTheWarningOnAsAFileMessage) {
    ReportCapture cap;
    TempDir dir;
    std::string path = dir / "many.mid";
    WriteAll(path, ManyTracks(258).b);
    std::vector<std::string> warnings, status;
    gMessages = &warnings;
    FileStatusHook oldWarning = SetFileWarningHook([](const char* t) { gMessages->push_back(t); });
    Stream clip[kTracks] = {};
    ASSERT_TRUE(MergeFileIntoClipboard(path.c_str(), clip));
    EXPECT_EQ(clip[255].count, 1);
    for (Stream& st : clip) FreeStream(st);
    ASSERT_TRUE(LoadSongFile(path.c_str()));
    EXPECT_EQ(gSong.tracks[255].events.count, 1);
    EXPECT_EQ(warnings, (std::vector<std::string>(2, "2 tracks dropped: a song holds 256")));
    // Without a hook of their own, warnings go to the status line.
    SetFileWarningHook(nullptr);
    // From here on the messages go to the second list, so a warning that still reached the old
    // hook could not be taken for a status message.
    gMessages = &status;
    FileStatusHook oldStatus = SetFileStatusHook([](const char* t) { gMessages->push_back(t); });
    ASSERT_TRUE(LoadSongFile(path.c_str()));
    EXPECT_EQ(status, std::vector<std::string>{"2 tracks dropped: a song holds 256"});
    // The hooks are put back before the pointer is cleared: a message in between would otherwise
    // go through null. Later tests also rely on the hooks they started with.
    SetFileStatusHook(oldStatus);
    SetFileWarningHook(oldWarning);
    gMessages = nullptr;
    EXPECT_EQ(cap.reports(), std::vector<std::string>{});
}

// A tempo or meter that cannot be used costs only that event. The import still returns true, with
// one report for each in file order, and goes on to the valid tempo at tick 16. The meter map
// keeps just its first entry.
TEST_F(MidiFileTest, TempoAndMeterThatCannotBeAppliedAreSkippedOneByOne) {
    ReportCapture cap;
    Bytes c = ConductorBytes({0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF,        // 3 BPM
                              0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00,        // zero
                              0x00, 0xFF, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08,  // numerator 0
                              0x00, 0xFF, 0x58, 0x04, 0x04, 0x09, 0x18, 0x08,  // a 512th note
                              0x10, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    ASSERT_TRUE(Import(Smf(1, 120, {c}).b));
    EXPECT_EQ(cap.reports(), (std::vector<std::string>{
                                 "ERROR|Invalid tempo in MIDI File or Out of memory|Skipping tempo change",
                                 "ERROR|Invalid tempo in MIDI File or Out of memory|Skipping tempo change",
                                 "ERROR|Invalid meter in MIDI File or Out of memory|Skipping meter change",
                                 "ERROR|Invalid meter in MIDI File or Out of memory|Skipping meter change"}));
    EXPECT_EQ(TempoAt(gTempoMap, 16), 12000);
    EXPECT_EQ(gMeterMap.count, 1);
}

// Chunks 0 and 1 share track 0 and are merged by time. On a tie chunk 0 goes first, so a patch
// change there takes effect before the note it is meant for.
TEST_F(MidiFileTest, EqualTimesOfChunksZeroAndOneKeepChunkOrder) {
    Bytes c0 = Bytes({0x00, 0xC0, 0x05, 0x10, 0xB0, 0x07, 0x10}).add(kEot);  // patch at 0, volume at 16
    Bytes c1 = Bytes({0x00, 0x90, 60, 100, 0x10, 60, 0, 0x00, 0x90, 62, 100, 0x10, 62, 0}).add(kEot);
    ASSERT_TRUE(Import(Smf(1, 120, {c0, c1}).b));
    const Stream& s = gSong.tracks[0].events;
    ASSERT_EQ(s.count, 4);
    const Event* e = StreamEvents(s);
    EXPECT_EQ(e[0].status, 0xC0);  // before the note at the same tick
    EXPECT_EQ(e[1].data1, 60);
    EXPECT_EQ(e[2].status, 0xB0);  // chunk 0's event first at tick 16
    EXPECT_EQ(e[3].data1, 62);
}

// Note k starts at tick k with key k and lasts 1000, so all 100 are open from tick 99 to 1000 and
// the export has to remember every pending note-off. The long note's delta is 4 * 16384 + 34 * 128
// + 112 = 70000.
TEST_F(MidiFileTest, LongNotesAndManySoundingNotesKeepTheirNoteOffs) {
    // 100 notes sounding at once: every note-off is written.
    for (int k = 0; k < 100; ++k) Note(0, uint32_t(k), 0x90, k, 64, 1000);
    // A note of 70,000 ticks is held at the longest duration there is.
    Bytes longNote = Bytes({0x00, 0x90, 60, 100, 0x84, 0xA2, 0x70, 60, 0}).add(kEot);
    std::vector<uint8_t> f = Export();
    FreshSong();
    ASSERT_TRUE(Import(f));
    ASSERT_EQ(gSong.tracks[0].events.count, 100);
    for (int k = 0; k < 100; ++k) EXPECT_EQ(StreamEvents(gSong.tracks[0].events)[k].dur, 1000) << k;
    FreshSong();
    ASSERT_TRUE(Import(Smf(0, 120, {longNote}).b));
    // One less than 65535, which is kept for notes that were not closed.
    EXPECT_EQ(StreamEvents(gSong.tracks[0].events)[0].dur, 65534);
}

// ------------------------------------------------------------ round trip

// What a MIDI file says, as read by a decoder of the test's own: per track
// chunk the channel messages (note-ons with velocity 0 as note-offs) and
// the tempo and time-signature events, with absolute times.
using Msg = std::tuple<int, uint32_t, int, int, int>;  // chunk, time, status, d1, d2
// Takes only well-formed files of channel messages and meta events whose length fits one byte; it
// has no case for system exclusive.
std::vector<Msg> Decode(const std::vector<uint8_t>& f) {
    std::vector<Msg> out;
    // The first chunk follows the 14-byte header, whose track count is not used: chunks are read
    // until the file ends.
    size_t p = 14;
    int chunk = 0;
    while (p + 8 <= f.size()) {
        uint32_t len = uint32_t(f[p + 4]) << 24 | f[p + 5] << 16 | f[p + 6] << 8 | f[p + 7];
        size_t end = p + 8 + len;
        p += 8;
        uint32_t t = 0;
        // Running status does not carry over from one chunk to the next.
        int running = 0;
        while (p < end) {
            uint32_t d = 0;
            while (f[p] & 0x80) d = (d << 7) | (f[p++] & 0x7F);
            // The loop above took the bytes with the top bit set; this one is the last of the
            // number. 0x83 0x60 gives 3 * 128 + 96 = 480.
            t += (d << 7) | f[p++];
            int b = f[p];
            if (b == 0xFF) {
                int type = f[p + 1], n = f[p + 2];
                // The meta type stands in the status field. It is below 0x80, so it cannot be
                // mistaken for a channel message.
                if (type == 0x51) out.emplace_back(chunk, t, 0x51, f[p + 3] << 16 | f[p + 4] << 8 | f[p + 5], 0);
                if (type == 0x58) out.emplace_back(chunk, t, 0x58, f[p + 3], f[p + 4]);
                p += 3 + size_t(n);
                continue;
            }
            if (b & 0x80) {
                running = b;
                ++p;
            }
            int d1 = f[p++];
            // Patch and channel pressure have one data byte; reading a second would put everything
            // after it out of step.
            int d2 = ((running & 0xF0) == 0xC0 || (running & 0xF0) == 0xD0) ? 0 : f[p++];
            int st = running;
            // Brings the two ways of writing a note-off to one form, with velocity 0, so that
            // files differing only in this compare equal.
            if ((st & 0xF0) == 0x90 && d2 == 0) st = 0x80 | (st & 0x0F);
            if ((st & 0xF0) == 0x80) d2 = 0;
            out.emplace_back(chunk, t, st, d1, d2);
        }
        p = end;
        ++chunk;
    }
    // Messages at one tick may stand in a different order in two files that mean the same; sorting
    // by every field removes that difference.
    std::sort(out.begin(), out.end());
    return out;
}

// Compares the file with its export after one pass through the song, then the song with itself
// after a second import. The 3/8 measures from 480 are 180 ticks long, so the tempo change at 660
// also falls on a measure.
TEST_F(MidiFileTest, MidiToSongToMidiKeepsEveryNoteControllerTempoAndMeter) {
    // A format 1 file written by hand, in the way other programs write them:
    // note-offs as 0x80 messages, no running status, tempi of whole BPM,
    // meters on measure boundaries.
    Bytes c;
    c.raw({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});              // 120
    c.raw({0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});        // 4/4
    c.raw({0x83, 0x60, 0xFF, 0x58, 0x04, 0x03, 0x03, 0x0C, 0x08});  // 3/8 at 480
    c.raw({0x81, 0x34, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0});        // 100 at 660
    c.add(kEot);
    std::vector<Bytes> tracks = {c};
    for (int tr = 0; tr < 3; ++tr) {
        Bytes t;
        uint32_t last = 0;
        std::vector<std::tuple<uint32_t, int, int, int>> msgs;
        for (int k = 0; k < 40; ++k) {
            // A key comes back after 10 notes, or 300 ticks, while the longest note lasts 135, so
            // two notes of a key do not overlap and their pairing is not in doubt. Velocities run
            // from 1 to 118 and so avoid 0, which would mean a note-off.
            uint32_t on = uint32_t(k * 30 + tr * 7);
            msgs.emplace_back(on, 0x90 | tr, 40 + (k * 5) % 50, 1 + k * 3);
            msgs.emplace_back(on + 15 + uint32_t(k % 4) * 40, 0x80 | tr, 40 + (k * 5) % 50, 64);
            if (k % 5 == 0) msgs.emplace_back(on, 0xB0 | tr, 7, k * 3);
            if (k % 9 == 0) msgs.emplace_back(on + 1, 0xE0 | tr, k, 64);
        }
        // Note-offs were added along with their note-ons and lie out of order. The stable sort
        // keeps messages of equal time as they were added.
        std::stable_sort(msgs.begin(), msgs.end(), [](auto& a, auto& b) { return std::get<0>(a) < std::get<0>(b); });
        for (auto& [time, st, d1, d2] : msgs) {
            uint32_t d = time - last;
            last = time;
            // Two bytes cover deltas below 16384, far more than the gaps between these messages.
            if (d >= 128) t.u8(0x80 | (d >> 7));
            t.u8(d & 0x7F).u8(unsigned(st)).u8(unsigned(d1)).u8(unsigned(d2));
        }
        tracks.push_back(t.add(kEot));
    }
    Bytes original = Smf(1, 120, tracks);
    ASSERT_TRUE(Import(original.b));
    // Taken before the song is cleared, for the comparison with the second import.
    std::string song = SongSnapshot();
    std::vector<uint8_t> exported = Export();

    // The export writes note-offs as note-ons of velocity 0.
    auto noteOffVelocity = [](std::vector<Msg> v) {
        for (Msg& m : v)
            if ((std::get<2>(m) & 0xF0) == 0x80) std::get<4>(m) = 0;
        return v;
    };
    std::vector<Msg> want = noteOffVelocity(Decode(original.b));
    std::vector<Msg> got = noteOffVelocity(Decode(exported));
    // Guards against two equally incomplete lists: each of the 3 tracks has 40 note-ons and 40
    // note-offs, 8 controllers (k % 5 == 0) and 5 wheel messages (k % 9 == 0), and the conductor
    // adds 4 events.
    EXPECT_EQ(want.size(), 3u * (80 + 8 + 5) + 4);
    EXPECT_EQ(got, want);

    // And the exported file reads back as the same song.
    FreshSong();
    ASSERT_TRUE(Import(exported));
    EXPECT_EQ(SongSnapshot(), song);
}

// Saving to a .mid path must give the same bytes as the export to memory. A path that cannot be
// opened makes save and load return false, and the report names the path.
TEST_F(MidiFileTest, SaveThroughTheFileLeavesNoPartialFile) {
    ReportCapture cap;
    TempDir dir;
    Note(0, 0, 0x90, 60, 100, 120);
    std::string path = dir / "song.mid";
    ASSERT_TRUE(SaveSongFile(path.c_str()));
    std::vector<uint8_t> saved = ReadAll(path);
    EXPECT_EQ(saved, Export());
    ASSERT_TRUE(LoadSongFile(path.c_str()));
    EXPECT_EQ(gSong.tracks[0].events.count, 1);
    // The reason is the system's own text, fetched here because its wording depends on the
    // platform.
    std::string noSuchFile = std::string("Cannot open file: ") + std::strerror(ENOENT);
    EXPECT_FALSE(SaveSongFile((dir / "missing/x.mid").c_str()));
    EXPECT_TRUE(cap.saw("ERROR|" + noSuchFile + "|" + (dir / "missing/x.mid")));
    EXPECT_FALSE(LoadSongFile((dir / "none.MID").c_str()));
    EXPECT_TRUE(cap.saw("ERROR|" + noSuchFile + "|" + (dir / "none.MID")));
}

}  // namespace
