// The song data the files carry: comments, sysx banks, regions, real-time
// settings and markers; and the byte layer under both file formats.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/song.h"
#include "edit/region.h"
#include "files/binfile.h"
#include "files/comments.h"
#include "realtime/markers.h"
#include "realtime/settings.h"
#include "support/capture.h"
#include "support/songfix.h"
#include "sysx/sysx.h"

namespace {

class SongDataTest : public NewSongTest {};

TEST_F(SongDataTest, CommentsAreAlwaysAZeroTerminatedText) {
    // Empty comments are a newline and the final zero, and the length counts both.
    EXPECT_EQ(CommentsLength(), 2);
    EXPECT_EQ(std::memcmp(CommentsText(), "\n", 2), 0);
    struct Case {
        std::string in;
        // The strings are built with a length, since a plain literal would stop at its first zero.
        // The text ends at the first zero of the input, an empty result becomes a newline, and
        // "ab" without a newline gets none.
        std::string want;  // the final zero included
    };
    const Case cases[] = {
        {"abc\n", std::string("abc\n\0", 5)},
        {std::string("ab\0cd", 5), std::string("ab\0", 3)},
        {std::string("\0x", 2), std::string("\n\0", 2)},
        {"", std::string("\n\0", 2)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetCommentsText(c.in.data(), c.in.size()));
        EXPECT_EQ(std::string(CommentsText(), CommentsLength()), c.want);
    }
    ResetComments();
    EXPECT_EQ(CommentsLength(), 2);
}

TEST_F(SongDataTest, NotFileTooBigIsTruncatedWithAMessage) {
    ReportCapture cap;
    TempDir dir;
    WriteAll(dir / "BIG.NOT", std::vector<uint8_t>(70000, 'a'));
    // The song's name is passed, and the text is read from the .NOT file of the same stem beside
    // it.
    LoadNotFile((dir / "BIG.WRK").c_str());
    EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Notepad file was too big.|It was truncated."});
    // At most kCommentsMax - 3 bytes of the file are kept. The newline and the zero put after them
    // make up the + 2.
    EXPECT_EQ(CommentsLength(), kCommentsMax - 3 + 2);
    EXPECT_EQ(CommentsText()[CommentsLength() - 2], '\n');
}

TEST_F(SongDataTest, ClearBanksFreesDataAndNamesOfTheRange) {
    // Banks 5 and 6 are the range to clear. Banks 0 and 63 lie outside it and must keep their data
    // and names.
    for (int b : {0, 5, 6, 63}) {
        gBanks[b].data = allocHandle(4);
        gBanks[b].length = 4;
        gBanks[b].flags = kBankAuto;
        SetTrackString(&gBanks[b].name, "bank");
    }
    ClearBanks(5, 6);
    for (int b : {5, 6}) {
        EXPECT_EQ(gBanks[b].data, kNoHandle);
        EXPECT_EQ(gBanks[b].length, 0);
        EXPECT_EQ(gBanks[b].flags, 0);
        EXPECT_EQ(gBanks[b].name, nullptr);
        EXPECT_EQ(BankBytes(b), nullptr);
    }
    EXPECT_NE(BankBytes(0), nullptr);
    EXPECT_STREQ(gBanks[63].name, "bank");
    // The range includes its last bank, so the whole table ends at kSysxBanks - 1, not kSysxBanks.
    ClearBanks(0, kSysxBanks - 1);
    for (const SysxBank& b : gBanks) EXPECT_EQ(b.length, 0);
}

TEST_F(SongDataTest, RegionsHoldTracksAsSixteenBitWords) {
    Region& r = gRegions[3];
    // Track t is bit t % 16 of word t / 16. Track 17 lands in word 1 as bit 1 (0x0002), and track
    // 255 in word 15 as bit 15 (0x8000).
    RegionSetTrack(r, 1, true);
    RegionSetTrack(r, 17, true);
    RegionSetTrack(r, 255, true);
    EXPECT_EQ(r.tracks[0], 0x0002);
    EXPECT_EQ(r.tracks[1], 0x0002);
    EXPECT_EQ(r.tracks[15], 0x8000);
    // Tracks 1 and 17 share a bit number in different words, so clearing one must leave the other
    // set.
    RegionSetTrack(r, 17, false);
    EXPECT_FALSE(RegionHasTrack(r, 17));
    EXPECT_TRUE(RegionHasTrack(r, 1));
    SetTrackString(&r.name, "verse");
    r.from = 5;
    ClearRegions();
    EXPECT_EQ(r.name, nullptr);
    EXPECT_EQ(r.from, 0u);
    EXPECT_FALSE(RegionHasTrack(r, 1));
}

TEST_F(SongDataTest, NewSongSettingsAreTheTableDefaults) {
    // The thru settings are taken from gConfig on a reset, so values set here must turn up in
    // gSettings.thru below.
    gConfig.thru.mode = kThruModeManual;
    gConfig.thru.localOnPort = 6;
    gConfig.metroBeep = false;
    gSettings.transmitClock = false;
    ResetRealtimeSettings();
    const RealtimeSettings& s = gSettings;
    EXPECT_EQ(s.clockSource, kClockInternal);
    EXPECT_TRUE(s.metro.onRecord);
    EXPECT_FALSE(s.metro.onPlay);
    EXPECT_TRUE(s.metro.accent);
    EXPECT_EQ(s.metro.countIn, 1);
    EXPECT_EQ(s.metro.channel, 9);
    EXPECT_EQ(s.metro.key, 42);
    EXPECT_EQ(s.metro.velocity, 110);
    EXPECT_EQ(s.metro.duration, 1);
    EXPECT_FALSE(s.metro.speakerClick);
    EXPECT_EQ(s.recChannelMask, 0xFFFF);
    EXPECT_FALSE(s.transmitClock);  // not a song value: kept
    EXPECT_TRUE(s.useContinue);
    EXPECT_TRUE(s.sendSpp);
    EXPECT_EQ(s.locateDelay, 0);
    EXPECT_FALSE(s.zeroControllers);
    EXPECT_FALSE(s.chase);
    EXPECT_EQ(s.thru.mode, kThruModeManual);
    EXPECT_EQ(s.thru.localOnPort, 6);
    EXPECT_EQ(s.recordFilter, 0xDB);
    EXPECT_FALSE(s.useChannelTable);
}

TEST_F(SongDataTest, MarkerSettersKeepFromBeforeThru) {
    // The marker being set wins and pulls the other along when they would cross: from 100 raises
    // thru to 100, then thru 50 lowers from to 50. Setting thru to 70 crosses nothing, so from
    // stays.
    SetFrom(100);
    EXPECT_EQ(gSong.thru, 100u);
    SetThru(50);
    EXPECT_EQ(gSong.from, 50u);
    SetThru(70);
    EXPECT_EQ(gSong.from, 50u);
    EXPECT_EQ(gSong.thru, 70u);
}

TEST(BinFile, VariableLengthQuantitiesRoundTrip) {
    const uint32_t values[] = {0, 0x40, 0x7F, 0x80, 0x2000, 0x3FFF, 0x4000, 0x100000, 0x1FFFFF, 0x200000, 0x0FFFFFFF};
    // A byte carries seven bits, so the length grows at 0x80, 0x4000 and 0x200000. The values sit
    // on both sides of those steps.
    const size_t lengths[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
    std::vector<uint8_t> v;
    OutFile out;
    out.OpenMemory(&v);
    size_t total = 0;
    for (size_t i = 0; i < std::size(values); ++i) {
        out.Vlq(values[i]);
        total += lengths[i];
    }
    out.Flush();
    ASSERT_EQ(v.size(), total);
    // The first three values take one byte each, so 0x80 starts at offset 3: 0x81 is the 1 with
    // the continuation bit, then 0x00.
    EXPECT_EQ(std::vector<uint8_t>(v.begin() + 3, v.begin() + 5), (std::vector<uint8_t>{0x81, 0x00}));
    InFile in;
    in.OpenMemory(v.data(), v.size());
    for (uint32_t x : values) EXPECT_EQ(in.Vlq(), x);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_FALSE(in.failed());
    // Reaching the end is no failure in itself. The end-of-file abort is set by the read that goes
    // past it.
    in.U8();
    EXPECT_EQ(in.abort, kAbortEof);
}

TEST(BinFile, PatchesReachBytesAlreadyFlushedAndReadsCrossBuffers) {
    TempDir dir;
    std::string path = dir / "f";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    OutFile out;
    out.OpenFd(fd);
    out.U32le(0);
    for (uint32_t i = 0; i < 50000; ++i) out.U32be(i);  // past the buffer
    out.Patch32le(0, 0xA1B2C3D4);
    // This replaces the last number, 49999, which is why the read loop below stops one short and
    // checks the final word apart.
    out.Patch32be(out.Pos() - 4, 0x01020304);          // still in the buffer
    ASSERT_TRUE(out.Flush());
    // Reader and writer share one descriptor, and writing has left its offset at the end, so it is
    // set back to 0 before the reader takes it.
    InFile in;
    ::lseek(fd, 0, SEEK_SET);
    in.OpenFd(fd);
    EXPECT_EQ(in.U32le(), 0xA1B2C3D4u);
    for (uint32_t i = 0; i + 1 < 50000; ++i) ASSERT_EQ(in.U32be(), i);
    EXPECT_EQ(in.U32be(), 0x01020304u);
    // Number i lies at 4 + 4 * i, after the leading little-endian word. Offset 8 below is
    // therefore number 1, a seek backwards.
    in.Seek(4 + 4 * 30000);
    EXPECT_EQ(in.U32be(), 30000u);
    in.Seek(8);
    EXPECT_EQ(in.U32be(), 1u);
    std::vector<uint8_t> big(150000);
    in.Seek(0);
    EXPECT_TRUE(in.Read(big.data(), big.size()));
    EXPECT_EQ(big[0], 0xD4);
    // The file has 4 + 4 * 50000 = 200004 bytes. After 150000 only 50004 are left, so a read of
    // 100000 fails instead of returning a part.
    EXPECT_FALSE(in.Read(big.data(), 100000));
    EXPECT_EQ(in.abort, kAbortEof);
    ::close(fd);
}

}  // namespace
