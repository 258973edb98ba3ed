// The striper program: its report bytes, counters, texts and menu, and its
// keys against a fake driver entry on the headless screen.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "screen/keys.h"
#include "striper/capi.h"
#include "striper/stripstate.h"
#include "striper/stripui.h"
#include "support/screenfix.h"

namespace {

// --- the state without the screen ---------------------------------------

TEST(StriperReport, FormatBytesSetTheReaderAndTheRate) {
    // The rate is in quarter frames a second, four times the frame rate: 25 frames give 100 and 24
    // give 96. Drop frame counts at 120 like 30.
    struct {
        int byte;
        uint8_t format;
        uint16_t rate;
        const char* text;
    } cases[] = {
        {0x80, kFormat30, 120, "30 frames/sec"},
        {0x88, kFormatDF, 120, "Drop frame   "},
        {0x81, kFormat25, 100, "25 frames/sec"},
        {0x82, kFormat24, 96, "24 frames/sec"},
    };
    for (auto& c : cases) {
        StriperState s;
        // A rate that no format uses, so that the check below can only pass if the report byte set
        // it.
        s.qfRate = 1;
        StriperReport(s, c.byte);
        EXPECT_EQ(s.readFormat, c.format) << c.byte;
        EXPECT_EQ(s.qfRate, c.rate) << c.byte;
        EXPECT_EQ(s.status, kStatusReading) << c.byte;
        EXPECT_EQ(s.expected, 4) << c.byte;
        EXPECT_STREQ(ReaderFormatText(s.readFormat), c.text);
    }
}

TEST(StriperReport, DataBytesComeFramesFirstAndOnlyWhileExpected) {
    StriperState s;
    StriperReport(s, 7);  // not expected: ignored
    // After the format byte the slots are filled from the last to the first: 24 goes to
    // readTime[3] as frames, then seconds, minutes and, last, 23 to readTime[0] as hours.
    for (int b : {0x81, 24, 59, 10, 23}) StriperReport(s, b);
    EXPECT_EQ(s.expected, 0);
    uint8_t want[4] = {23, 10, 59, 24};
    EXPECT_EQ(std::memcmp(s.readTime, want, 4), 0);
    char line[96];
    ReaderLine(s, line, sizeof line);
    EXPECT_STREQ(line, "READER TIME: 23:10:59:24  FORMAT: 25 frames/sec");
    // A byte above 59 is no data byte; a fifth data byte is not taken.
    for (int b : {0x80, 60, 1, 2, 3, 4, 5}) StriperReport(s, b);
    // The rejected 60 uses up no slot, so 1 to 4 still fill the frame, and 5 comes when nothing
    // more is expected.
    uint8_t want2[4] = {4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(s.readTime, want2, 4), 0);
}

// The counter wraps after a whole number of minutes that still fits 16 bits: 64800 at 120 a second
// is 9 minutes, 60000 at 100 is 10 and 63360 at 96 is 11. The minute count can therefore go on
// across the wrap.
TEST(StriperReport, QuarterFramesCountMinutesAndWrap) {
    struct {
        uint16_t rate;
        uint16_t wrap;
    } cases[] = {{120, 64800}, {100, 60000}, {96, 63360}};
    for (auto& c : cases) {
        EXPECT_EQ(CounterWrap(c.rate), c.wrap);
        StriperState s;
        s.qfRate = c.rate;
        // Stops one quarter frame short of a minute, 7199 at rate 120, to show that the minute
        // changes exactly on the next one.
        for (unsigned i = 0; i < unsigned(c.rate) * 60 - 1; ++i) StriperReport(s, 0x90);
        EXPECT_EQ(s.minutes, 0);
        StriperReport(s, 0x90);
        EXPECT_EQ(s.minutes, 1);
        for (unsigned i = unsigned(c.rate) * 60; i < c.wrap - 1u; ++i) StriperReport(s, 0x90);
        EXPECT_EQ(s.counter, c.wrap - 1);
        StriperReport(s, 0x90);  // the wrap is a minute too
        EXPECT_EQ(s.counter, 0);
        // At rate 120 the counter passes eight minute marks before the wrap, and the wrap adds the
        // ninth. Without that step the time would fall a minute behind on every round.
        EXPECT_EQ(s.minutes, c.wrap / (c.rate * 60));
        // This is 61 and a half seconds more: one minute, one second and a half second that the
        // display drops. At rate 120 the line must read 10:01.
        for (unsigned i = 0; i < unsigned(c.rate) * 61 + c.rate / 2; ++i) StriperReport(s, 0x90);
        char line[96];
        StriperLine(s, line, sizeof line);
        char want[32];
        std::snprintf(want, sizeof want, "STRIPER TIME: %3d:01", c.wrap / (c.rate * 60) + 1);
        // The first 20 characters are the label and the time; the offset, format and status after
        // them are not compared here.
        EXPECT_EQ(std::string(line).substr(0, 20), want) << c.rate;
    }
}

TEST(StriperReport, ReadErrorAndOverflow) {
    StriperState s;
    // Two of the four data bytes have arrived, so two are still expected when the error comes. The
    // counter and minutes are set by hand so that their reset can be seen.
    for (int b : {0x88, 1, 2}) StriperReport(s, b);
    s.counter = 500;
    s.minutes = 3;
    StriperReport(s, 0xA0);
    EXPECT_EQ(s.status, kStatusReadError);
    EXPECT_EQ(s.readFormat, kFormatNone);
    EXPECT_EQ(s.counter, 0);
    EXPECT_EQ(s.minutes, 0);
    // The broken frame's remaining data bytes are not taken.
    StriperReport(s, 9);
    EXPECT_EQ(s.readTime[1], 0);
    StriperReport(s, 0xB0);
    EXPECT_EQ(s.status, kStatusOverflow);
}

TEST(StriperTexts, StatusAndFormats) {
    // Each text is padded to ten characters, so a short one covers a longer one when drawn in the
    // same place. Index 5 has no status of its own and reads as "Okay".
    const char* status[] = {"Okay      ", "Reading   ", "Read error", "Overflow  ", "Striping  ", "Okay      "};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(StatusText(i), status[i]);
    EXPECT_STREQ(StriperFormatText(kFormat30), "30");
    EXPECT_STREQ(StriperFormatText(kFormatDF), "DF");
    EXPECT_STREQ(StriperFormatText(kFormat25), "25");
    EXPECT_STREQ(StriperFormatText(kFormat24), "24");
    EXPECT_STREQ(StriperFormatText(5), "??");
    EXPECT_STREQ(ReaderFormatText(kFormatNone), "<None>       ");
    StriperState s;
    s.format = kFormatDF;
    s.offset[0] = 1, s.offset[1] = 59, s.offset[2] = 58, s.offset[3] = 7;
    s.status = kStatusStriping;
    char line[96];
    StriperLine(s, line, sizeof line);
    EXPECT_STREQ(line, "STRIPER TIME:   0:00  OFFSET: 01:59:58:07  FORMAT: DF   STATUS:Striping  ");
    uint8_t block[5];
    ParameterBlock(s, block);
    // The first byte is 0x10 plus the format's bits, the same low bits as in the reader's reports:
    // drop frame is 0x18 here and 0x88 there. The offset follows in its stored order, hours first.
    uint8_t want[5] = {0x18, 1, 59, 58, 7};
    EXPECT_EQ(std::memcmp(block, want, 5), 0);
}

TEST(StriperMenu, EntriesThatApplyInEachState) {
    auto entries = [](bool striping, bool reading) {
        StriperState s;
        s.striping = striping;
        s.reading = reading;
        const char* e[5];
        // MenuEntries fills the array from the front and returns how many it set. The slots after
        // that are not initialised and must not be read.
        int n = MenuEntries(s, e);
        return std::vector<std::string>(e, e + n);
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(entries(false, false), (V{"(F) Set striper format", "(O) Set striper offset", "(S) Turn STRIPER on",
                                        "(R) Turn READER on", "(Q) Quit"}));
    EXPECT_EQ(entries(true, false), (V{"(S) Turn STRIPER off"}));
    EXPECT_EQ(entries(false, true), (V{"(R) Turn READER off"}));
}

// --- the keys against a fake driver ---------------------------------------

struct FakeDriver {
    // The function number of each call, in order, including calls the fake then refuses.
    std::vector<int> calls;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<int> flags;
    std::deque<int> reports;
    bool refuseStart = false;
    bool refuseFormats = false;  // refuses every format but 30
    bool refuseOffsets = false;  // refuses every offset but 0
    // How many of the coming service calls fail before they succeed again.
    int serviceFails = 0;
    CapiHandler reportHandler = nullptr;
    bool signatureGood = true;
};
// The driver entry is a plain function without a place for context, so it finds the current test's
// fake through this pointer, which must be set before any driver call.
FakeDriver* gFake = nullptr;

int32_t FakeEntry(CapiRegs* r) {
    FakeDriver& d = *gFake;
    int fn = r->bx & 0xFF;
    d.calls.push_back(fn);
    switch (fn) {
    // The wrong signature differs only in the case of its last letter, so a comparison that stops
    // early would still accept it.
    case kCapiPresence: r->ptr = const_cast<char*>(d.signatureGood ? "YAMAHA C1 DRIVER" : "YAMAHA C1 DRIVEr"); return 0;
    case kCapiInstall:
        // The handler for reports is kept so that the service call can run it later; installs for
        // other slots just succeed.
        if (r->arg[1] == kCapiReportSlot) d.reportHandler = reinterpret_cast<CapiHandler>(r->ptr);
        return 0;
    case kCapiSetStriper: {
        auto* b = static_cast<uint8_t*>(r->ptr);
        // The block is copied before the decision, so refused settings are recorded too. Any
        // result but 0 means refused.
        d.blocks.emplace_back(b, b + 5);
        bool zero = b[1] == 0 && b[2] == 0 && b[3] == 0 && b[4] == 0;
        return (d.refuseFormats && b[0] != 0x10) || (d.refuseOffsets && !zero) ? 1 : 0;
    }
    case kCapiStartStriper:
    case kCapiStartReader: return d.refuseStart ? -1 : 0;
    case kCapiReadReport:
        // -1 says that no report is waiting. Report bytes are 0 or more, so the two can't be
        // confused.
        if (d.reports.empty()) return -1;
        {
            int b = d.reports.front();
            d.reports.pop_front();
            return b;
        }
    case kCapiService:
        // The flag is noted before a failure is played out, so failed calls show up in flags as
        // well.
        d.flags.push_back(r->arg[0]);
        if (d.serviceFails > 0) {
            --d.serviceFails;
            return 1;
        }
        // The handler runs once per successful service call, however many bytes are queued. It
        // gets them back through kCapiReadReport, and the tests expect a single StriperPass to
        // take them all.
        if (!d.reports.empty() && d.reportHandler) d.reportHandler(0, 0);
        return 0;
    default: return 0;
    }
}

class StriperKeys : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The order matters: the fake must be known before the entry is set, and both before the
        // handlers are installed, because installing already calls the driver.
        gFake = &fake;
        CapiUseEntry(FakeEntry);
        StriperReset();
        StriperInstallHandlers();
        ASSERT_TRUE(StriperOpenWindows());
    }
    void TearDown() override {
        // The reset comes while the fake can still answer driver calls, and the entry is removed
        // before gFake is cleared, as FakeEntry would otherwise follow a null pointer.
        StriperReset();
        CapiUseEntry(nullptr);
        gFake = nullptr;
        ScreenTest::TearDown();
    }
    FakeDriver fake;
};

TEST_F(StriperKeys, PresenceComparesTheWholeSignature) {
    EXPECT_TRUE(CapiPresent());
    fake.signatureGood = false;
    EXPECT_FALSE(CapiPresent());
    // Without an entry the answer must be false, with no attempt to call it.
    CapiUseEntry(nullptr);
    EXPECT_FALSE(CapiPresent());
}

TEST_F(StriperKeys, StriperOnHidesTheOtherEntriesAndRefusesTheirKeys) {
    EXPECT_TRUE(ScreenShows("(Q) Quit"));
    StriperKey('s');
    EXPECT_TRUE(Striper().striping);
    EXPECT_EQ(Striper().status, kStatusStriping);
    EXPECT_TRUE(ScreenShows("(S) Turn STRIPER off"));
    for (const char* gone : {"(F) Set", "(O) Set", "(R) Turn", "(Q) Quit"}) EXPECT_FALSE(ScreenShows(gone)) << gone;
    int bells = ScreenBells();
    // While striping, keys of hidden entries are refused just like 'x', which is no entry at all,
    // with one bell each. Either case of a letter works, as 's' and 'S' show.
    for (int k : {'r', 'Q', 'f', 'o', 'x'}) StriperKey(k);
    EXPECT_EQ(ScreenBells(), bells + 5);
    EXPECT_FALSE(Striper().quit);
    StriperKey('S');
    EXPECT_FALSE(Striper().striping);
    EXPECT_EQ(Striper().status, kStatusOkay);
    EXPECT_TRUE(ScreenShows("(Q) Quit"));
}

TEST_F(StriperKeys, ARefusedStartBeepsAndChangesNothing) {
    // Both start calls now return -1. Neither mode may be marked as on, or the menu would hide
    // "(Q) Quit" with nothing running.
    fake.refuseStart = true;
    int bells = ScreenBells();
    StriperKey('S');
    StriperKey('R');
    EXPECT_EQ(ScreenBells(), bells + 2);
    EXPECT_FALSE(Striper().striping);
    EXPECT_FALSE(Striper().reading);
    EXPECT_TRUE(ScreenShows("(Q) Quit"));
}

TEST_F(StriperKeys, ReaderShowsWhatIsReadAndStoppingForgetsTheFormat) {
    StriperKey('R');
    EXPECT_TRUE(ScreenShows("(R) Turn READER off"));
    EXPECT_FALSE(ScreenShows("(S) Turn"));
    // Frames come first, so 12, 34, 56, 7 is shown as 07:56:34:12.
    for (int b : {0x82, 12, 34, 56, 7}) fake.reports.push_back(b);
    StriperPass();
    EXPECT_TRUE(ScreenShows("READER TIME: 07:56:34:12  FORMAT: 24 frames/sec"));
    EXPECT_TRUE(ScreenShows("STATUS:Reading   "));
    StriperKey('r');
    StriperPass();
    EXPECT_TRUE(ScreenShows("FORMAT: <None>       "));
    EXPECT_TRUE(ScreenShows("STATUS:Okay      "));
}

TEST_F(StriperKeys, FormatWindowTakesOnlyOneToFour) {
    // The keys are queued beforehand because StriperKey does not return until the window closes.
    // 'x' and Esc each ring the bell and leave it open; once the queue is empty the idle step
    // checks the texts and types the '3' that ends it.
    TypeKeys({'x', kKeyEsc});
    int bells = ScreenBells();
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("What format?"));
        EXPECT_TRUE(ScreenShows("  3 - 25"));
        TypeKeys({'3'});
    });
    StriperKey('f');
    EXPECT_EQ(ScreenBells(), bells + 2);
    EXPECT_EQ(Striper().format, kFormat25);
    EXPECT_EQ(Striper().qfRate, 100);
    ASSERT_EQ(fake.blocks.size(), 1u);
    EXPECT_EQ(fake.blocks[0][0], 0x11);
    EXPECT_FALSE(ScreenShows("What format?"));
    EXPECT_TRUE(ScreenShows("FORMAT: 25   STATUS:"));
}

TEST_F(StriperKeys, ARefusedFormatBeepsAndFallsBackToThirty) {
    Striper().offset[3] = 5;
    // The first block carries the chosen format and is refused; the second carries 30, which the
    // fake still accepts.
    fake.refuseFormats = true;
    TypeKeys({'2'});
    int bells = ScreenBells();
    StriperKey('F');
    EXPECT_EQ(ScreenBells(), bells + 1);
    EXPECT_EQ(Striper().format, kFormat30);
    // The driver is told the format the program now shows.
    ASSERT_EQ(fake.blocks.size(), 2u);
    EXPECT_EQ(fake.blocks[1][0], 0x10);
    EXPECT_TRUE(ScreenShows("FORMAT: 30   STATUS:"));
}

TEST_F(StriperKeys, OffsetTakesFourNumbers) {
    TypeText("1:59:58:0\r");
    StriperKey('o');
    uint8_t want[4] = {1, 59, 58, 0};
    EXPECT_EQ(std::memcmp(Striper().offset, want, 4), 0);
    ASSERT_EQ(fake.blocks.size(), 1u);
    EXPECT_EQ(fake.blocks[0], (std::vector<uint8_t>{0x10, 1, 59, 58, 0}));
    EXPECT_TRUE(ScreenShows("OFFSET: 01:59:58:00"));

    // Fewer than four numbers beep and keep the offset.
    int bells = ScreenBells();
    // With only three numbers the driver is not called at all, so the count of blocks stays at 1.
    TypeText("1:2:3\r");
    StriperKey('O');
    EXPECT_EQ(ScreenBells(), bells + 1);
    EXPECT_EQ(std::memcmp(Striper().offset, want, 4), 0);
    EXPECT_EQ(fake.blocks.size(), 1u);
}

TEST_F(StriperKeys, ARefusedOffsetBeepsAndBecomesZero) {
    fake.refuseOffsets = true;
    for (const char* typed : {"0:1:0:0\r", "300:0:0:1\r"}) {
        // A value that is neither typed nor zero shows that a refusal clears the offset and does
        // not bring back the old one.
        Striper().offset[0] = 9;
        int bells = ScreenBells();
        TypeText(typed);
        StriperKey('O');
        EXPECT_EQ(ScreenBells(), bells + 1) << typed;
        uint8_t zero[4] = {};
        EXPECT_EQ(std::memcmp(Striper().offset, zero, 4), 0) << typed;
        // The last block is all zero after the format byte, so the driver ends up with the same
        // offset as the program.
        EXPECT_EQ(fake.blocks.back(), (std::vector<uint8_t>{0x10, 0, 0, 0, 0})) << typed;
    }
}

TEST_F(StriperKeys, StripingTimeCountsAtTheStriperFormatsRate) {
    TypeKeys({'3'});
    StriperKey('F');
    StriperKey('S');
    // 61 seconds of quarter frames at 25 frames a second.
    for (int i = 0; i < 100 * 61; ++i) fake.reports.push_back(0x90);
    StriperPass();
    EXPECT_TRUE(ScreenShows("STRIPER TIME:   1:01"));
}

TEST_F(StriperKeys, ServiceFlagAlternatesWhileCallsSucceed) {
    fake.flags.clear();
    StriperPass();
    StriperPass();
    fake.serviceFails = 2;
    StriperPass();
    StriperPass();
    StriperPass();
    StriperPass();
    // The flag flips only after a call that succeeded. The third and fourth calls fail with 0, the
    // fifth repeats 0 and succeeds, and so the sixth sends 1.
    EXPECT_EQ(fake.flags, (std::vector<int>{0, 1, 0, 0, 0, 1}));
}

TEST_F(StriperKeys, QuitOnlyWhenIdleAndTheDriverCallsInOrder) {
    StriperKey('q');
    EXPECT_TRUE(Striper().quit);
    // The fixture has already called the driver while installing handlers, so the list is emptied
    // to leave just setup and shutdown. Comparing it whole catches a missing, extra or misplaced
    // call.
    fake.calls.clear();
    CapiSetup();
    CapiShutdown();
    EXPECT_EQ(fake.calls, (std::vector<int>{0x3C, 0x5C, 0x5E, 0x1A, 0x1E, 0x1B, 0x1F, 0x5D, 0x3D, 0x6F, 0x71}));
}

}  // namespace
