// The Settings menu's window and dialogs on the headless screen: what each
// stores, what reaches the kernel, and when the song counts as changed.
#include "ui/setmenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/stream.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "edit/clipboard.h"
#include "edit/region.h"
#include "realtime/markers.h"
#include "realtime/rtlink.h"
#include "realtime/settings.h"
#include "screen/keys.h"
#include "support/capture.h"
#include "support/timefix.h"
#include "support/uifix.h"

namespace {

// Key codes as TypeKeys takes them; the "\r" typed through TypeText in the auto-save test is the
// same code as kEnter.
constexpr int kEnter = 13, kEsc = 27, kTab = 9;

// Every call made through kLink, written as one line of text in the order it arrived. The tests
// read order from it too, through front(), back() and whole-list comparisons, so a new fake must
// log exactly once per call.
std::vector<std::string> gSent;
// Makes LinkClock answer false. The call is still logged, so a refused request shows in gSent as
// well.
bool gRefuseClock = false;

void Note(const std::string& s) { gSent.push_back(s); }
// The numbers follow the order mode, port, channel, key, velocity, Local On port. They are logged
// as received, so a port already reduced for the interface can be told apart from the one stored
// in gSettings.
bool LinkThru(const ThruSettings& t) {
    Note("thru " + std::to_string(t.mode) + " " + std::to_string(t.port) + " " + std::to_string(t.channel) + " " +
         std::to_string(t.keyPlus) + " " + std::to_string(t.velPlus) + " " + std::to_string(t.localOnPort));
    return true;
}
void LinkRatio(int r) { Note("ratio " + std::to_string(r)); }
bool LinkClock(int k) {
    Note("clock " + std::to_string(k));
    return !gRefuseClock;
}
bool LinkMetroNote(int port, int channel, int note, int velocity, int length, bool speaker) {
    Note("metronote " + std::to_string(port) + " " + std::to_string(channel) + " " + std::to_string(note) + " " +
         std::to_string(velocity) + " " + std::to_string(length) + " " + std::to_string(speaker));
    return true;
}
bool LinkMetro(int mode, int clock) {
    Note("metro " + std::to_string(mode) + " " + std::to_string(clock));
    return true;
}
void LinkMask(uint16_t m) {
    char b[16];
    std::snprintf(b, sizeof b, "mask %04x", m);
    Note(b);
}
void LinkFilter(uint8_t f) {
    char b[16];
    std::snprintf(b, sizeof b, "filter %02x", f);
    Note(b);
}
void LinkSync(bool on) { Note(on ? "sync 1" : "sync 0"); }
// Entries are matched to the members of RealtimeLink by position, so a member added there must get
// its entry here at the same place. The third is null and therefore never appears in gSent.
const RealtimeLink kLink = {LinkThru, LinkRatio, nullptr,    LinkClock, LinkMetroNote,
                            LinkMetro, LinkMask, LinkFilter, LinkSync};

// Gives each test default realtime settings, known tempo ratios and a recording link in place of a
// kernel. Most tests queue AtIdle blocks first and then call the command; the blocks run in order
// while its window is open, each checking what the previous block's keys did.
class SetMenu : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ResetRealtimeSettings();
        // The selection counts from zero, so 1 means Offset 2. Ratios are in 64ths: 32, 64 and 128
        // appear as 0.50, 1.00 and 2.00.
        gSongStore.tempoRatioSel = 1;
        gSongStore.tempoRatios[0] = 32;
        gSongStore.tempoRatios[1] = 64;
        gSongStore.tempoRatios[2] = 128;
        gOutputPorts = 1;
        gRefuseClock = false;
        SetRealtimeLink(&kLink);
        // Cleared last, so that nothing logged during the set-up counts in a test.
        gSent.clear();
    }
    // The rescale hook is removed here although only the timebase test installs it; that way it
    // also goes when an ASSERT leaves that test early.
    void TearDown() override {
        SetRealtimeLink(nullptr);
        SetRescaleHook(nullptr);
        UiTest::TearDown();
    }
};

// Looks for an exact line anywhere in the log, for calls whose neighbours do not matter to the
// test.
bool Sent(const std::string& s) {
    for (const std::string& x : gSent)
        if (x == s) return true;
    return false;
}

TEST_F(SetMenu, TempoWindowEscapeRestoresTempoAndAllThreePresets) {
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Tempo / Offset Ratios"));
        EXPECT_TRUE(ScreenShows("Tempo: 100.00"));
        EXPECT_TRUE(ScreenShows("Offset 1: 0.50"));
        EXPECT_TRUE(ScreenShows("Offset 3: 2.00"));
        TypeKeys({'+', ']', ')', '}'});  // 100 + 1 + 10 + 0.1 + 0.01
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Tempo: 111.11"));
        // Tempos are kept in hundredths, so 111.11 is 11111. The map already holds it while the
        // window is open, which is why Escape has something to undo.
        EXPECT_EQ(TempoAt(gTempoMap, 0), 11111);
        TypeKeys({kTab, ']'});  // Offset 2: 64 + 8
    });
    AtIdle([] {
        // 72/64 is 1.125 and is shown as 1.12: the display cuts off further digits and does not
        // round. In the same way 120/64, or 1.875, shows as 1.87 below.
        EXPECT_TRUE(ScreenShows("Offset 2: 1.12"));
        TypeKeys({kKeyDown, '['});  // Offset 3 becomes current: 128 - 8
    });
    AtIdle([] {
        // Moving to an offset selects it at once, without Enter, so Escape has to restore the
        // selection as well as the three values.
        EXPECT_EQ(gSong.tempoRatioSel, 2);
        EXPECT_TRUE(ScreenShows("Offset 3: 1.87"));
        TypeKeys({kKeyUp, kKeyUp, '-', kEsc});  // Offset 1: 32 - 1, then Escape
    });
    CmdTempoWindow();
    EXPECT_EQ(TempoAt(gTempoMap, 0), 10000);
    EXPECT_EQ(gSong.tempoRatios[0], 32);
    EXPECT_EQ(gSong.tempoRatios[1], 64);
    EXPECT_EQ(gSong.tempoRatios[2], 128);
    EXPECT_EQ(gSong.tempoRatioSel, 1);
    EXPECT_FALSE(gSongModified);
    // The audition metronome ran while the window was open, and the clock
    // got its ratio back.
    ASSERT_GE(gSent.size(), 2u);
    // The size check above must be an ASSERT: with fewer than two entries, size() - 2 would wrap
    // around and index outside the vector.
    EXPECT_EQ(gSent.front(), "metro 2 0");
    EXPECT_EQ(gSent.back(), "metro 0 0");
    EXPECT_EQ(gSent[gSent.size() - 2], "ratio 64");
    EXPECT_EQ(gKernelCalls.back(), "tempo 10000");
}

// Both ends of the range, 8.00 and 25.00: 805 - 100 would be 705 and is held at 800, and 24990 +
// 1000 would be 25990 and is held at 25000.
TEST_F(SetMenu, TempoKeysClampAndEnterKeeps) {
    ASSERT_TRUE(SetTempoAt(gTempoMap, 0, 805, false));
    TypeKeys({'-', kEnter});
    CmdTempoWindow();
    EXPECT_EQ(TempoAt(gTempoMap, 0), 800) << "8.05 - 1.00 is held at 8.00";
    EXPECT_TRUE(gSongModified);

    ASSERT_TRUE(SetTempoAt(gTempoMap, 0, 24990, false));
    TypeKeys({']', kEnter});
    CmdTempoWindow();
    EXPECT_EQ(TempoAt(gTempoMap, 0), 25000);
}

TEST_F(SetMenu, RatioSaturatesAndZeroIsShownButNotSent) {
    // Near the top of a byte: 250 + 8 would be 258, which must stop at 255 and not wrap to 2.
    // 255/64 is shown as 3.98.
    gSongStore.tempoRatios[1] = 250;
    AtIdle([] {
        TypeKeys({kTab, ']'});
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Offset 2: 3.98"));
        EXPECT_EQ(gSong.tempoRatios[1], 255);
        // Down from Offset 3 wraps round to Offset 1. The value then goes 32, 24, 23, 15, 7, and
        // the last step of 8 stops at 0.
        TypeKeys({kKeyDown, kKeyDown, '[', '-', '[', '[', '['});  // Offset 1: 32 -> 0
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Offset 1: 0.00"));
        EXPECT_EQ(gSong.tempoRatios[0], 0);
        TypeKeys({kEnter});
    });
    gSent.clear();
    CmdTempoWindow();
    EXPECT_TRUE(gSongModified);
    EXPECT_EQ(gSong.tempoRatioSel, 0);
    // A ratio of 0 may be stored and displayed, but must not reach the clock.
    for (const std::string& s : gSent) EXPECT_NE(s, "ratio 0");
    EXPECT_TRUE(Sent("ratio 255"));
}

TEST_F(SetMenu, MeterSixEightGivesTwelveClockBeats) {
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Numerator (BPM):"));
        EXPECT_TRUE(ScreenShows("D: 8"));
        TypeText("6");
        TypeKeys({kTab, kKeyDown, kEnter});  // C: 4 -> D: 8
    });
    CmdMeter();
    EXPECT_EQ(NumeratorAt(gMeterMap, 0), 6);
    // The denominator is stored as a power of two: 3 stands for 8. The kernel instead gets the
    // clocks per beat, 12 for an eighth note at 24 MIDI clocks to the quarter.
    EXPECT_EQ(DenominatorAt(gMeterMap, 0), 3);
    EXPECT_EQ(gKernelCalls.back(), "meter 6 12");
    EXPECT_TRUE(gSongModified);
    // Bar 2 starts after six eighths of 60 ticks each, at 120 ticks to the quarter.
    EXPECT_EQ(MbtToTicks(gMeterMap, 2, 1, 0), 360u);
}

TEST_F(SetMenu, ClockSourceChoices) {
    ReportCapture cap;
    TypeKeys({kKeyDown, kKeyDown, kEnter});
    CmdClock();
    EXPECT_EQ(gSettings.clockSource, kClockSmpte) << "SMPTE/MTC is source 3";
    EXPECT_TRUE(Sent("clock 3"));
    EXPECT_TRUE(gSongModified);

    // A stored obsolete source is reported and shown as Internal.
    gSettings.clockSource = kClockFsk;
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("(\x07) Internal") || ScreenShows("Internal"));
        TypeKeys({kEnter});
    });
    CmdClock();
    ASSERT_EQ(cap.reports().size(), 1u);
    EXPECT_NE(cap.reports()[0].find("obsolete FSK clock source; setting to internal"), std::string::npos);
    EXPECT_EQ(gSettings.clockSource, kClockInternal);

    // A source the kernel refuses changes nothing.
    cap.clear();
    // The flag is still set from the choices above, so it is cleared to show that a refusal leaves
    // it alone.
    gRefuseClock = true;
    gSongModified = false;
    TypeKeys({kKeyDown, kEnter});
    CmdClock();
    EXPECT_EQ(cap.reports(), (std::vector<std::string>{"ERROR|Not a valid clock source.|Nothing changed."}));
    EXPECT_EQ(gSettings.clockSource, kClockInternal);
    EXPECT_FALSE(gSongModified);
}

TEST_F(SetMenu, MetronomeSoundGoesToTheKernel) {
    AtIdle([] {
        for (const char* s : {"Recording", "Playback", "Accent first beat", "Count-in:", "Port:", "Channel:", "Key:",
                              "Velocity:", "Duration:"})
            EXPECT_TRUE(ScreenShows(s)) << s;
        // From the defaults this turns Recording off, Playback on and the accent off.
        TypeKeys({' ', kTab, ' ', kTab, ' ', kTab});  // the three boxes turned over
        TypeText("4");
        TypeKeys({kTab});
        TypeText("3");
        TypeKeys({kTab});
        TypeText("11");
        // The double Tab passes over Key, which keeps its 42. Port and channel are typed counting
        // from one and stored from zero, so 3 becomes 2 and 11 becomes 10.
        TypeKeys({kTab, kTab});
        TypeText("90");
        TypeKeys({kTab});
        TypeText("2");
        TypeKeys({kEnter});
    });
    CmdMetronome();
    const MetronomeSettings& m = gSettings.metro;
    EXPECT_FALSE(m.onRecord);
    EXPECT_TRUE(m.onPlay);
    EXPECT_FALSE(m.accent);
    EXPECT_EQ(m.countIn, 4);
    EXPECT_EQ(m.port, 2);
    EXPECT_EQ(m.channel, 10);
    EXPECT_EQ(m.key, 42);
    EXPECT_EQ(m.velocity, 90);
    EXPECT_EQ(m.duration, 2);
    EXPECT_EQ(gSent.back(), "metronote 2 10 42 90 2 " + std::to_string(int(m.speakerClick)));
    EXPECT_TRUE(gSongModified);

    // Cancel keeps everything.
    gSongModified = false;
    gSent.clear();
    TypeKeys({' ', kEsc});
    CmdMetronome();
    EXPECT_FALSE(m.onRecord);
    EXPECT_TRUE(gSent.empty());
    EXPECT_FALSE(gSongModified);
}

TEST_F(SetMenu, MidiInSetsTheChannelMask) {
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("A: Record channel 1"));
        EXPECT_TRUE(ScreenShows("P: Record channel 16"));
        // Alt with a box's letter both goes to the box and turns it over. Clearing channels 1 and
        // 16 takes bits 0 and 15 out of a full mask, 0xFFFF, and leaves 0x7FFE.
        TypeKeys({' ', AltOfLetter('P'), kEnter});
    });
    CmdMidiIn();
    EXPECT_EQ(gSettings.recChannelMask, 0x7FFE);
    EXPECT_EQ(gSent.back(), "filter db");
    EXPECT_TRUE(Sent("mask 7ffe"));
    EXPECT_TRUE(gSongModified);
}

TEST_F(SetMenu, MidiOutMarksModifiedOnlyForSongValues) {
    // The clock switch alone goes to the kernel but is no change to the song.
    TypeKeys({' ', kEnter});
    CmdMidiOut();
    EXPECT_FALSE(gSettings.transmitClock);
    // Comparing the whole list also proves that nothing else was sent.
    EXPECT_EQ(gSent, (std::vector<std::string>{"sync 0"}));
    EXPECT_FALSE(gSongModified);

    AtIdle([] {
        // The second of the two Tabs passes over the song position box, so sendSpp is expected to
        // stay on.
        TypeKeys({kTab, ' ', kTab, kTab});  // Use Start, never Continue; to the delay
        TypeText("250");
        TypeKeys({kTab, ' ', kTab, ' ', kEnter});
    });
    CmdMidiOut();
    EXPECT_FALSE(gSettings.useContinue);
    EXPECT_TRUE(gSettings.sendSpp);
    EXPECT_EQ(gSettings.locateDelay, 250);
    EXPECT_TRUE(gSettings.zeroControllers);
    EXPECT_TRUE(gSettings.chase);
    EXPECT_TRUE(gSongModified);
}

TEST_F(SetMenu, MidiThruStoresAndSendsAllSix) {
    // In the stored form -1 means no channel map and Local Off; the dialog shows both as 0.
    gSettings.thru = ThruSettings{kThruModeAuto, 0, -1, 0, 0, -1};
    gOutputPorts = 2;
    // Confirming what is there changes nothing in the song.
    TypeKeys({kEnter});
    CmdMidiThru();
    EXPECT_FALSE(gSongModified);

    AtIdle([] {
        for (const char* s : {"Thru Mode", "Port:", "Chan:", "(0=No Map)", "Key+:", "Vel+:", "Local On port:",
                              "(0=Local Off)"})
            EXPECT_TRUE(ScreenShows(s)) << s;
        // Tab goes from Port to Key+ before Chan, so 12 is the key offset and 5 the channel. This
        // differs from the field order of ThruSettings used in the expected values.
        TypeKeys({kKeyUp, kTab});  // Auto -> Manual
        TypeText("3");
        TypeKeys({kTab});
        TypeText("12");
        TypeKeys({kTab});
        TypeText("5");
        TypeKeys({kTab});
        TypeText("-10");
        TypeKeys({kTab});
        TypeText("2");
        TypeKeys({kEnter});
    });
    gSent.clear();
    CmdMidiThru();
    // The setting keeps port 2 as typed; only the copy sent to the kernel becomes 0.
    EXPECT_EQ(gSettings.thru, (ThruSettings{kThruModeManual, 2, 4, 12, -10, 1}));
    // The kernel gets the port reduced to the interface's two ports.
    EXPECT_EQ(gSent, (std::vector<std::string>{"thru 1 0 4 12 -10 1"}));
    EXPECT_TRUE(gSongModified);
}

TEST_F(SetMenu, RecordFilterBoxesAndTheSystemBit) {
    // Bit 7 is set on purpose, so that the result shows the dialog clearing it.
    gSettings.recordFilter = uint8_t(kDefaultRecordFilter | 0x80);
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("[X] A: Allow Notes"));
        EXPECT_TRUE(ScreenShows("[ ] B: Allow Key After-touch"));
        EXPECT_TRUE(ScreenShows("[ ] E: Allow Channel After-touch"));
        TypeKeys({' ', AltOfLetter('E'), kEnter});
    });
    CmdRecordFilter();
    EXPECT_EQ(gSettings.recordFilter, 0x78) << "notes off, channel aftertouch on, bit 7 cleared";
    EXPECT_TRUE(Sent("filter 78"));
    EXPECT_TRUE(gSongModified);
}

TEST_F(SetMenu, ChannelTableTakesTracksShownFromOne) {
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Channel to Track Translation Table"));
        EXPECT_TRUE(ScreenShows("P: Channel 16"));
        // Space turns the table on, and the two Tabs pass Channel 1 to reach Channel 2. Track 256
        // is stored as 255; the untouched entries keep each channel on its own track.
        TypeKeys({' ', kTab, kTab});
        TypeText("256");
        TypeKeys({kEnter});
    });
    CmdChannelTable();
    EXPECT_TRUE(gSettings.useChannelTable);
    EXPECT_EQ(gSettings.channelTable[0], 0);
    EXPECT_EQ(gSettings.channelTable[1], 255);
    EXPECT_EQ(gSettings.channelTable[15], 15);
    EXPECT_TRUE(gSongModified);
}

TEST_F(SetMenu, KeySignatureNamesBlackKeys) {
    TypeKeys({kKeyDown, kKeyDown, kKeyDown, kEnter});  // Eb
    CmdKeySignature();
    EXPECT_EQ(gKeySignature, 3);
    EXPECT_EQ(std::string(PitchName(61)).substr(0, 2), "Db");
    EXPECT_GT(gViewRedraws, 0);
    // The list opens on the current key, so four steps down from 3 (Eb) reach 7 (G), where pitch
    // 61 is spelled as a sharp.
    TypeKeys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kEnter});  // G
    CmdKeySignature();
    EXPECT_EQ(std::string(PitchName(61)).substr(0, 2), "C#");
}

TEST_F(SetMenu, TimeFormatSetsFormatRateAndOffset) {
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("00:00:00:00"));
        EXPECT_TRUE(ScreenShows("D: SMPTE 30 Frame Non-Drop"));
        TypeKeys({' ', kTab, kKeyUp, kTab});  // SMPTE; 30 drop
        // Eleven backspaces remove the whole of "00:00:00:00" before the new offset is typed.
        for (int i = 0; i < 11; ++i) TypeKeys({kKeyBackspace});
        TypeText("1:0:0");  // frames missing: 0
        TypeKeys({kEnter});
    });
    CmdTimeFormat();
    EXPECT_EQ(TimeFormat(), kFormatSmpte);
    EXPECT_EQ(FrameRate(), 29);
    // An hour has 108000 labels at 30 frames. Drop-frame skips two in each minute except every
    // tenth, 54 x 2 = 108, which leaves 107892.
    EXPECT_EQ(SmpteOffset(), 107892u) << "one hour of drop-frame labels";
    EXPECT_TRUE(gSongModified);

    // The format alone is no change to the song.
    gSongModified = false;
    TypeKeys({' ', kEnter});
    CmdTimeFormat();
    EXPECT_EQ(TimeFormat(), kFormatMbt);
    EXPECT_EQ(SmpteOffset(), 107892u);
    EXPECT_FALSE(gSongModified);
}

TEST_F(SetMenu, AutoSaveMinutes) {
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Enter minutes between saves (zero disables):"));
        TypeText("15\r");
    });
    CmdAutoSave();
    EXPECT_EQ(gSettings.autoSaveMinutes, 15);
    EXPECT_TRUE(gSongModified);
    gSongModified = false;
    // Entering the value already stored must not mark the song as changed.
    TypeText("15\r");
    CmdAutoSave();
    EXPECT_FALSE(gSongModified);
}

TEST_F(SetMenu, TimebaseRescalesSongClipboardRegionsAndPunch) {
    // Clipboard, regions and punch times are expected to follow the timebase through this hook, so
    // it must be in place before CmdTimebase runs.
    SetRescaleHook(RescaleEditTimes);
    Event* e = AllocStream(gSongStore.tracks[0].events, 1);
    ASSERT_NE(e, nullptr);
    *e = MakeEvent(481, 0x90, 60, 64, 7);
    Event* c = AllocStream(gClipboard[3], 1);
    ASSERT_NE(c, nullptr);
    *c = MakeEvent(100, 0x90, 60, 64, 30);
    gRegions[2].from = 10;
    gRegions[2].thru = 1000;
    gPunch = PunchSettings{true, 120, 240};
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Timebase:"));
        EXPECT_TRUE(ScreenShows("L:480"));
        // End goes to the last choice, 480. From 120 that is a factor of 4, which every time below
        // is multiplied by, the clipboard note's length included.
        TypeKeys({kKeyEnd, kEnter});
    });
    CmdTimebase();
    EXPECT_EQ(gTimebase, 480);
    EXPECT_EQ(StreamEvents(gSong.tracks[0].events)[0].Time(), 1924u);
    EXPECT_EQ(StreamEvents(gClipboard[3])[0].Time(), 400u);
    EXPECT_EQ(StreamEvents(gClipboard[3])[0].dur, 120);
    EXPECT_EQ(gRegions[2].from, 40u);
    EXPECT_EQ(gRegions[2].thru, 4000u);
    EXPECT_EQ(gPunch.in, 480u);
    EXPECT_EQ(gPunch.out, 960u);
    EXPECT_TRUE(gSongModified);
    // Empties the region set above so that it does not carry over into later tests.
    ClearRegions();
}

}  // namespace
