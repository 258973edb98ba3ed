// The librarian's banks: reading and writing sysx files, the hexadecimal
// edit text, the verdict on a received dump, and sending a bank through
// the kernel (from the librarian and from a Sysx event during playback).
#include "sysx/sysx.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/report.h"
#include "core/song.h"
#include "core/songstore.h"
#include "kernelrig.h"
#include "realtime/kernel.h"
#include "realtime/play.h"
#include "realtime/settings.h"
#include "realtime/transport.h"
#include "support/capture.h"
#include "support/scratch.h"
#include "support/screenfix.h"
#include "support/songfix.h"

namespace {

using Bytes8 = std::vector<uint8_t>;

std::string Str(const Bytes8& b) { return std::string(b.begin(), b.end()); }

// Copies the bytes out, so the result stays valid when the heap later moves the block. A bank
// without a block gives an empty vector.
Bytes8 BankOf(int bank) {
    const uint8_t* p = BankBytes(bank);
    return p ? Bytes8(p, p + gBanks[bank].length) : Bytes8{};
}

class Banks : public NewSongTest {};

}  // namespace

TEST(SysxFile, FormsAcceptedAndRefused) {
    struct Case {
        const char* what;
        Bytes8 file;
        SysxFileResult result;
        Bytes8 bytes;
    };
    // Two repairs are allowed: one FF directly before the first F0 is dropped, and zeros after the
    // last F7 are cut, which turns the seven bytes of the fourth case into four. What remains must
    // start with F0 and end with F7, otherwise the file is refused.
    const Case cases[] = {
        {"plain", {0xF0, 0x43, 0x10, 0xF7}, SysxFileResult::Ok, {0xF0, 0x43, 0x10, 0xF7}},
        {"two messages", {0xF0, 1, 0xF7, 0xF0, 2, 0xF7}, SysxFileResult::Ok, {0xF0, 1, 0xF7, 0xF0, 2, 0xF7}},
        {"MIDIEX leading FF is dropped", {0xFF, 0xF0, 0x41, 0xF7}, SysxFileResult::Ok, {0xF0, 0x41, 0xF7}},
        {"trailing zeros thrown away", {0xF0, 0x43, 0x10, 0xF7, 0, 0, 0}, SysxFileResult::TrimmedZeros,
         {0xF0, 0x43, 0x10, 0xF7}},
        {"a zero inside stays", {0xF0, 0x00, 0xF7}, SysxFileResult::Ok, {0xF0, 0x00, 0xF7}},
        {"does not start with F0", {0x41, 0xF0, 0xF7}, SysxFileResult::BadFormat, {}},
        {"FF not followed by F0", {0xFF, 0x41, 0xF7}, SysxFileResult::BadFormat, {}},
        {"no F7 at the end", {0xF0, 0x43, 0x10}, SysxFileResult::BadFormat, {}},
        {"zeros but no F7 before them", {0xF0, 0x43, 0, 0}, SysxFileResult::BadFormat, {}},
        {"F0 alone", {0xF0}, SysxFileResult::BadFormat, {}},
        {"FF alone", {0xFF}, SysxFileResult::BadFormat, {}},
        {"empty", {}, SysxFileResult::BadFormat, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with unrelated bytes, so a refused file passes only if the parser empties the
        // output.
        Bytes8 out{1, 2, 3};
        EXPECT_EQ(ParseSysxFile(c.file.data(), c.file.size(), &out), c.result);
        EXPECT_EQ(out, c.bytes);
    }
    // Well formed but one byte over the limit, so size is the only ground for refusal. Dropping
    // the last byte removes the F7 as well, which is why it is written again before the file of
    // exactly kBankFileMax bytes is tried.
    Bytes8 big(kBankFileMax + 1, 0x10);
    big.front() = 0xF0;
    big.back() = 0xF7;
    Bytes8 out;
    EXPECT_EQ(ParseSysxFile(big.data(), big.size(), &out), SysxFileResult::TooLarge);
    big.pop_back();
    big.back() = 0xF7;
    EXPECT_EQ(ParseSysxFile(big.data(), big.size(), &out), SysxFileResult::Ok);
    EXPECT_EQ(out.size(), size_t(kBankFileMax));
}

TEST_F(Banks, LoadingKeepsTheBankWholeOrSaysWhy) {
    ScratchDir dir;
    ReportCapture reports;
    dir.write("a.syx", Str({0xF0, 0x43, 0x10, 0xF7, 0, 0, 0}));
    // Cut zeros are reported as an error, yet the load succeeds and the bank holds the four bytes
    // before them.
    ASSERT_TRUE(LoadBankFile(3, dir.file("a.syx").c_str()));
    EXPECT_EQ(BankOf(3), (Bytes8{0xF0, 0x43, 0x10, 0xF7}));
    EXPECT_TRUE(reports.saw("ERROR|Not valid MIDIEX file format|Threw away trailing 0's and kept the rest."));

    // A bad file erases the bank; a file that cannot be opened leaves it.
    reports.clear();
    dir.write("bad.syx", Str({0x41, 0x10, 0xF7}));
    EXPECT_FALSE(LoadBankFile(3, dir.file("nothere.syx").c_str()));
    EXPECT_TRUE(reports.saw("ERROR|Cannot open file|" + FileErrorLine(dir.file("nothere.syx").c_str(), ENOENT, false)));
    // Still the four bytes loaded from a.syx: the open failed before the bank was touched.
    EXPECT_EQ(BankOf(3).size(), 4u);
    EXPECT_FALSE(LoadBankFile(3, dir.file("bad.syx").c_str()));
    EXPECT_TRUE(reports.saw("ERROR|Not valid MIDIEX file format|"));
    // Erased means both a zero length and no block behind it.
    EXPECT_EQ(gBanks[3].length, 0);
    EXPECT_EQ(gBanks[3].data, kNoHandle);

    // Too large: refused, the bank stays as it was.
    reports.clear();
    // Bank 4 gets contents of its own first, so that the comparison at the end can tell an
    // untouched bank from an erased one.
    ASSERT_TRUE(SetBankBytes(4, Bytes8{0xF0, 1, 0xF7}.data(), 3));
    std::string big(kBankFileMax + 1, '\x10');
    big[0] = char(0xF0);
    big.back() = char(0xF7);
    dir.write("big.syx", big);
    EXPECT_FALSE(LoadBankFile(4, dir.file("big.syx").c_str()));
    EXPECT_TRUE(reports.saw("ERROR|File is larger than 64K|"));
    EXPECT_EQ(BankOf(4), (Bytes8{0xF0, 1, 0xF7}));
}

TEST_F(Banks, SaveWritesTheBytesExactlyAndKeepsTheOldFileOnFailure) {
    ScratchDir dir;
    ReportCapture reports;
    Bytes8 dump;
    for (int m = 0; m < 3; ++m) {
        dump.push_back(0xF0);
        // The mask keeps the data bytes below 0x80, so no F0 or F7 turns up inside a message.
        // Adding m makes the three messages differ; with 302 bytes each the dump has 906.
        for (int i = 0; i < 300; ++i) dump.push_back(uint8_t((i * 7 + m) & 0x7F));
        dump.push_back(0xF7);
    }
    ASSERT_TRUE(SetBankBytes(0, dump.data(), dump.size()));
    ASSERT_TRUE(SaveBankFile(0, dir.file("out.syx").c_str()));
    EXPECT_EQ(dir.read("out.syx"), Str(dump));
    ASSERT_TRUE(LoadBankFile(1, dir.file("out.syx").c_str()));
    EXPECT_EQ(BankOf(1), dump);
    EXPECT_TRUE(reports.reports().empty());

    EXPECT_FALSE(SaveBankFile(0, (dir.path() + "/no/such/folder/x.syx").c_str()));
    ASSERT_FALSE(reports.reports().empty());
    // Only the start of the report is compared, because the rest is not fixed by this test.
    EXPECT_EQ(reports.reports()[0].rfind("ERROR|Cannot open file|", 0), 0u);
    EXPECT_FALSE(SaveBankFile(2, dir.file("empty.syx").c_str()));   // an empty bank writes nothing
    // names() lists hidden files too, so this also shows that neither refused save, nor the good
    // one, left another file behind.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.syx"}));
}

TEST(SysxHexText, LayoutAndParsing) {
    // An empty bank is shown as the shortest message there is.
    EXPECT_EQ(BankHexText(nullptr, 0), "f0 f7");
    Bytes8 two{0xF0, 0x43, 0xF7, 0xF0, 0x01, 0xF7};
    EXPECT_EQ(BankHexText(two.data(), two.size()), "f0 43 f7 \n\nf0 01 f7 \n\n");
    // 19 bytes in all: F0, the values 0 to 16 and F7. The text puts 16 bytes on a line, so the
    // first ends at 0e and the other three follow on the second. Each byte is followed by a space,
    // and a blank line comes after the F7.
    Bytes8 long1{0xF0};
    for (int i = 0; i < 17; ++i) long1.push_back(uint8_t(i));
    long1.push_back(0xF7);
    EXPECT_EQ(BankHexText(long1.data(), long1.size()),
              "f0 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e \n0f 10 f7 \n\n");
    // The text parses back to the bytes.
    Bytes8 out;
    std::string text = BankHexText(long1.data(), long1.size());
    EXPECT_EQ(ParseHexText(text.c_str(), kBankReceiveMax, &out), HexTextResult::Ok);
    EXPECT_EQ(out, long1);

    struct Case {
        const char* text;
        HexTextResult result;
        Bytes8 bytes;
    };
    // These are parsed with a limit of 4 bytes. The second case fills it exactly and is accepted,
    // with 7 read as 07 and 1ff cut to FF; the last case has five bytes and is too long. Empty
    // text fails on the missing F0, before the F7 is asked for.
    const Case cases[] = {
        {"f0 f7", HexTextResult::Ok, {0xF0, 0xF7}},
        {"  F0\t7\n 1ff\r\nf7  ", HexTextResult::Ok, {0xF0, 0x07, 0xFF, 0xF7}},   // low eight bits
        {"f0 7f", HexTextResult::NoF7, {}},
        {"43 f7", HexTextResult::NoF0, {}},
        {"", HexTextResult::NoF0, {}},
        {"f0 4g f7", HexTextResult::BadNumber, {}},
        {"f0 0x10 f7", HexTextResult::BadNumber, {}},
        {"f0 01 02 03 f7", HexTextResult::TooLong, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HexTextResult r = ParseHexText(c.text, 4, &out);
        EXPECT_EQ(r, c.result);
        // The output is compared only on success; what a refused text leaves in it is not fixed
        // here.
        if (r == HexTextResult::Ok) {
            EXPECT_EQ(out, c.bytes);
        }
    }
}

TEST(SysxReceive, WhatIsKept) {
    // The third argument is the number of bytes received and the fourth the size of the buffer.
    // Four bytes end on the F7 at index 3, while six end on 0x01. In the last check four bytes
    // fill a buffer of four, which counts as an overflow even though they end with F7, since a
    // full buffer cannot show whether more followed.
    uint8_t buf[8] = {0xF0, 0x43, 0x10, 0xF7, 0xF0, 0x01};
    EXPECT_EQ(JudgeReceived(true, buf, 4, 8), ReceiveVerdict::Keep);
    EXPECT_EQ(JudgeReceived(true, buf, 0, 8), ReceiveVerdict::Nothing);
    EXPECT_EQ(JudgeReceived(true, buf, 6, 8), ReceiveVerdict::Incomplete);   // ends without F7
    EXPECT_EQ(JudgeReceived(false, buf, 4, 8), ReceiveVerdict::Incomplete);  // a data error
    EXPECT_EQ(JudgeReceived(true, buf, 4, 4), ReceiveVerdict::Overflow);     // the buffer filled
}

namespace {

// Sends real banks through an installed kernel and reads them back from the loop driver's log. The
// song and its heap come first, then the screen, then the rig, and TearDown undoes them in the
// opposite order, so the kernel is gone before the heap it may read from.
class SysxSend : public NewSongTest {
protected:
    void SetUp() override {
        NewSongTest::SetUp();
        OpenHeadlessScreen();
        rig = std::make_unique<KernelRig>(2, 2, 5000);
        ASSERT_TRUE(rig->installed());
        // Sync output is off so that it does not mix with the bytes under test, and the Take below
        // discards whatever the installation itself logged.
        KernelSetSyncOut(false);
        rig->Take();
    }
    void TearDown() override {
        rig.reset();
        CloseHeadlessScreen();
        NewSongTest::TearDown();
    }
    // The byte lines of port 1 joined (sysx goes to every port alike).
    std::string Sent(bool clocks = false) {
        std::string out;
        // Taking sysx from port 1 alone avoids counting it twice. Notes of the test's track go to
        // port 0, so lines from there count when they begin with 9, the note-on status.
        for (const LogLine& l : rig->Take(clocks))
            if (l.port == 1 || (l.port == 0 && l.bytes.rfind("9", 0) == 0)) out += (out.empty() ? "" : " ") + l.bytes;
        return out;
    }
    std::unique_ptr<KernelRig> rig;
};

}  // namespace

TEST_F(SysxSend, ABankGoesOutMessageByMessageWithOneClosingF7) {
    Bytes8 b{0xF0, 0x43, 0x10, 0xF7, 0xF0, 0x41, 0xF7};
    ASSERT_TRUE(SetBankBytes(5, b.data(), b.size()));
    SendBank(5, false, false);
    // The last F7 is not in the bank; one is added after the whole bank and not after each
    // message.
    EXPECT_EQ(Sent(), "F0 43 10 F7 F0 41 F7 F7");
    SendBank(6, false, false);   // empty: nothing at all
    EXPECT_EQ(Sent(), "");
    // Bytes after a message that do not begin another are not sent.
    Bytes8 odd{0xF0, 0x01, 0xF7, 0x22, 0xF0, 0x02, 0xF7};
    ASSERT_TRUE(SetBankBytes(7, odd.data(), odd.size()));
    SendBank(7, false, false);
    // Sending ends at the stray 0x22, so the complete message behind it is dropped as well. The
    // closing F7 still goes out.
    EXPECT_EQ(Sent(), "F0 01 F7 F7");
}

TEST_F(SysxSend, AutoBanksGoOutInBankOrder) {
    Bytes8 a{0xF0, 0x0A, 0xF7}, b{0xF0, 0x0B, 0xF7}, c{0xF0, 0x0C, 0xF7};
    // The banks are filled in the order 9, 2, 4 so that the expected order, 2 before 9, can come
    // only from the bank numbers. Bank 4 has data but no flag and stays silent.
    ASSERT_TRUE(SetBankBytes(9, a.data(), 3));
    ASSERT_TRUE(SetBankBytes(2, b.data(), 3));
    ASSERT_TRUE(SetBankBytes(4, c.data(), 3));
    gBanks[9].flags |= kBankAuto;
    gBanks[2].flags |= kBankAuto;
    gBanks[5].flags |= kBankAuto;   // empty: skipped
    SendAutoBanks();
    // Each bank sent gets a closing F7 of its own.
    EXPECT_EQ(Sent(), "F0 0B F7 F7 F0 0A F7 F7");
}

TEST_F(SysxSend, ASysxEventSendsItsBankDuringPlayback) {
    const PlaySysxLink link = {PlayBank, LockBanks};
    SetPlaySysxLink(&link);
    // RigPlay calls this hook before it reads playAnswer, so the value PlayTick returns is the
    // answer to the same kernel call.
    rig->onPlay = [this](uint16_t elapsed, bool playing) { rig->playAnswer = PlayTick(elapsed, playing); };
    gStartup.interfacePresent = true;
    gSettings.sendSpp = false;
    Bytes8 b{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    ASSERT_TRUE(SetBankBytes(1, b.data(), b.size()));
    Stream& s = gSongStore.tracks[0].events;
    Event* p = AllocStream(s, 4);
    ASSERT_NE(p, nullptr);
    // For a Sysx event the first data byte is the bank number. The two events that have nothing to
    // send stand between the good one and the note, so the note also proves that playback carries
    // on past them.
    p[0] = MakeEvent(2, 0xF0, 1, 0, 0);    // bank 1
    p[1] = MakeEvent(3, 0xF0, 64, 0, 0);   // no such bank
    p[2] = MakeEvent(4, 0xF0, 7, 0, 0);    // empty bank
    p[3] = MakeEvent(6, 0x90, 60, 100, 0);
    gSongStore.tracks[0].flags &= uint8_t(~kTrackMuted);
    // The events were written straight into the stream, so the song's end has to be worked out
    // before play starts.
    ComputeEndTime();
    gSongStore.now = 0;
    ASSERT_TRUE(StartPlay(false));
    // The bank block is locked for the play routine while the song plays.
    EXPECT_GT(heapLockCount(gBanks[1].data), 0);
    // Discards what starting playback sent; the check below covers the eight periods alone.
    rig->Take();
    rig->Advance(8);
    // Bank 1 with its closing F7, then note 60 at velocity 100 as 90 3C 64 and its end as a
    // note-on with velocity 0. The events for banks 64 and 7 leave no bytes at all.
    EXPECT_EQ(Sent(), "F0 43 10 4C 00 00 7E 00 F7 F7 90 3C 64 90 3C 00");
    StopPlay(false);
    EXPECT_EQ(heapLockCount(gBanks[1].data), 0);
    // The link is a local variable of this test, so it must be withdrawn before the function
    // returns.
    SetPlaySysxLink(nullptr);
    gStartup.interfacePresent = false;
}
