// The status window on the headless screen: every item at its place, the
// counts and their cap, the marks, the request bits, and the keys and
// buttons.
#include "ui/status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <type_traits>

#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/stream.h"
#include "core/tempo.h"
#include "edit/clipboard.h"
#include "files/filename.h"
#include "core/cmdline.h"
#include "realtime/markers.h"
#include "realtime/transport.h"
#include "platform/headless.h"
#include "screen/screen.h"
#include "ui/poswin.h"
#include "support/uifix.h"
#include "ui/procmd.h"

namespace {

using Status = UiTest;

const std::string kTri = "\x10";

std::string At(int row, int col, size_t n) { return StatusRow(row).substr(size_t(col), n); }

uint8_t Attr(int fg, int bg) { return MapAttr(fg, bg); }

TEST_F(Status, EveryItemAtItsPlaceAfterCreate) {
    const ColorSet& c = gColorSets[kStatLine];
    EXPECT_EQ(At(0, 1, 18), "Tempo" + kTri + "100.00 x1.00");
    EXPECT_EQ(At(1, 1, 12), "Meter" + kTri + "4/4   ");
    EXPECT_EQ(At(2, 3, 6), "Key" + kTri + "C ");
    EXPECT_EQ(At(2, 47, 1), " ");
    EXPECT_EQ(At(2, 49, 9), " <NoName>");
    EXPECT_EQ(At(0, 49, 4), "    ");
    EXPECT_EQ(At(1, 49, 5), "     ");
    EXPECT_EQ(At(0, 66, 11), " Main" + kTri + "    0");
    EXPECT_EQ(At(1, 66, 11), "Scrap" + kTri + "    0");
    EXPECT_EQ(At(2, 66, 6), " Free" + kTri);
    // Labels in the highlighted colour, values in the normal one.
    EXPECT_EQ(StatusCell(0, 1).attr, Attr(c.hot, c.bg));
    EXPECT_EQ(StatusCell(0, 7).attr, Attr(c.normal, c.bg));
    EXPECT_EQ(StatusCell(2, 66 + 6).attr, Attr(c.normal, c.bg));
    // The three buttons: single frames at 19, 27 and 37, hot letters P, R, w.
    EXPECT_EQ(At(0, 19, 1), "\xda");
    EXPECT_EQ(At(1, 19, 8), "\xb3 Play \xb3");
    EXPECT_EQ(At(1, 27, 10), "\xb3 Record \xb3");
    EXPECT_EQ(At(1, 37, 10), "\xb3 Rewind \xb3");
    EXPECT_EQ(StatusCell(1, 21).attr, Attr(c.hot, c.bg));      // P
    EXPECT_EQ(StatusCell(1, 29).attr, Attr(c.hot, c.bg));      // R
    EXPECT_EQ(StatusCell(1, 39 + 2).attr, Attr(c.hot, c.bg));  // w
    EXPECT_EQ(StatusCell(1, 39).attr, Attr(c.normal, c.bg));   // R of Rewind is not hot
}

TEST_F(Status, NameShowsTheChangedMarkAndTheBaseName) {
    MarkSongModified();
    StatusPoll();
    EXPECT_EQ(At(2, 49, 9), "*<NoName>");
    EXPECT_EQ(gStatusDirty, StatusItems::None);
    gSongModified = false;
    ASSERT_TRUE(SetSongFileName("/home/user/songs/demo.wrk"));
    StatusPoll();
    EXPECT_EQ(At(2, 49, 17), " DEMO.WRK        ");
    EXPECT_STREQ(SongFileBaseName(), "demo.wrk");
    EXPECT_EQ(std::string(gSongFileName), "/home/user/songs/demo.wrk");  // the file's own case is kept
    // A long name stops before the Free item; a shorter one clears it again.
    SetSongFileName("a-very-long-song-name.wrk");
    StatusPoll();
    EXPECT_EQ(At(2, 49, 17), " A-VERY-LONG-SONG");
    EXPECT_EQ(At(2, 66, 6), " Free" + kTri);
    SetSongFileName("x.wrk");
    StatusPoll();
    EXPECT_EQ(At(2, 49, 17), " X.WRK           ");
    // A control character in a file name is shown, not obeyed.
    int bells = ScreenBells();
    SetSongFileName("a\ab.wrk");
    StatusPoll();
    EXPECT_EQ(ScreenBells(), bells);
    EXPECT_EQ(At(2, 50, 3), "A\aB");
}

TEST_F(Status, TempoAndRatioText) {
    struct Case {
        uint16_t tempo;
        uint8_t sel;
        const char* text;
    };
    const Case cases[] = {
        {12000, 1, "120.00 x1.00"},
        {12000, 0, "120.00 x0.50"},
        {12000, 2, "120.00 x2.00"},
        {800, 1, "  8.00 x1.00"},
        {25000, 1, "250.00 x1.00"},
        {9999, 1, " 99.99 x1.00"},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(SetTempoAt(gTempoMap, 0, k.tempo, false));
        gSongStore.tempoRatioSel = k.sel;
        StatusRedraw(StatusItems::Tempo);
        EXPECT_EQ(At(0, 7, 12), k.text) << k.tempo << " " << int(k.sel);
    }
    // A ratio that is not a preset value.
    gSongStore.tempoRatios[1] = 96;
    gSongStore.tempoRatioSel = 1;
    StatusRedraw(StatusItems::Tempo);
    EXPECT_EQ(At(0, 7, 12), " 99.99 x1.50");
}

TEST_F(Status, TempoAndMeterAreThoseInForceAtNow) {
    ASSERT_TRUE(InsertTempo(gTempoMap, 960, 12000, false));
    ASSERT_TRUE(SetMeter(gMeterMap, 960, 6, 3, false));  // 6/8 from measure 3
    gSongStore.now = 959;
    StatusRedraw(StatusItems::All);
    EXPECT_EQ(At(0, 7, 6), "100.00");
    EXPECT_EQ(At(1, 7, 6), "4/4   ");
    gSongStore.now = 960;
    StatusRedraw(StatusItems::Tempo | StatusItems::Meter);
    EXPECT_EQ(At(0, 7, 6), "120.00");
    EXPECT_EQ(At(1, 7, 6), "6/8   ");
    // A wider meter, then a narrower one: nothing of the old text stays.
    ASSERT_TRUE(SetMeterAt(gMeterMap, 960, 12, 4, false));
    StatusRedraw(StatusItems::Meter);
    EXPECT_EQ(At(1, 7, 6), "12/16 ");
    ASSERT_TRUE(SetMeterAt(gMeterMap, 960, 3, 1, false));
    StatusRedraw(StatusItems::Meter);
    EXPECT_EQ(At(1, 7, 6), "3/2   ");
}

TEST_F(Status, RequestBitsRedrawTheirItems) {
    // Each request bit of the song redraws its own item and no other.
    ASSERT_TRUE(SetTempoAt(gTempoMap, 0, 12000, false));
    ASSERT_TRUE(SetMeterAt(gMeterMap, 0, 6, 3, false));
    SetKeySignature(3);  // asks for the key item itself
    gSongModified = true;
    gStatusDirty = StatusItems::Key;
    StatusPoll();
    EXPECT_EQ(At(2, 7, 2), "Eb");
    EXPECT_EQ(At(0, 7, 6), "100.00");
    EXPECT_EQ(At(1, 7, 3), "4/4");
    EXPECT_EQ(At(2, 49, 1), " ");
    gStatusDirty = StatusItems::Tempo;
    StatusPoll();
    EXPECT_EQ(At(0, 7, 6), "120.00");
    EXPECT_EQ(At(1, 7, 3), "4/4");
    gStatusDirty = StatusItems::Meter;
    StatusPoll();
    EXPECT_EQ(At(1, 7, 3), "6/8");
    EXPECT_EQ(At(2, 49, 1), " ");
    gStatusDirty = StatusItems::Changed;
    StatusPoll();
    EXPECT_EQ(At(2, 49, 1), "*");
    EXPECT_EQ(gStatusDirty, StatusItems::None);
}

// The item set is a type of its own: neither a plain number nor a track or
// song flag passes for it, and it passes for no number.
template <class T>
concept MixesWithItems = requires(StatusItems s, T t) { s | t; };
static_assert(!std::is_invocable_v<decltype(StatusRedraw), unsigned>);
static_assert(!std::is_invocable_v<decltype(StatusRedraw), decltype(kTrackMuted)>);
static_assert(!std::is_assignable_v<decltype((gStatusDirty)), unsigned>);
static_assert(!std::is_convertible_v<StatusItems, unsigned>);
static_assert(!MixesWithItems<unsigned> && !MixesWithItems<uint8_t>);
static_assert(std::is_same_v<decltype(StatusItems::Tempo | StatusItems::Meter), StatusItems>);

TEST_F(Status, RequestsFromBelowReachEveryItem) {
    // The requests and the redraw share one set, so that the marks drawn
    // only on request (solo, punch, auto-shuttle) can be asked for too.
    gSongStore.soloTrack = 2;
    gPunch.enabled = true;
    gSongStore.flags = kShuttleStops;
    gStatusDirty |= StatusItems::Solo;
    StatusPoll();
    EXPECT_EQ(At(0, 49, 4), "SOLO");
    EXPECT_EQ(At(1, 52, 2), "  ");  // not asked for
    gStatusDirty = StatusItems::Punch | StatusItems::Shuttle;
    StatusPoll();
    EXPECT_EQ(At(1, 52, 2), "\x19\x18");
    EXPECT_EQ(At(1, 49, 2), " |");
    EXPECT_EQ(gStatusDirty, StatusItems::None);
    gSongStore.soloTrack = -1;
}

TEST_F(Status, KeyItemFollowsTheTonicAndItsSpelling) {
    const char* want[13] = {"C ", "Db", "D ", "Eb", "E ", "F ", "Gb", "G ", "Ab", "A ", "Bb", "B ", "C "};
    for (int k = 0; k <= 12; ++k) {
        SetKeySignature(k);
        StatusPoll();
        EXPECT_EQ(At(2, 7, 2), want[k]) << k;
    }
}

TEST_F(Status, CountsOfSongClipboardAndHeap) {
    Stream& a = gSongStore.tracks[0].events;
    Stream& b = gSongStore.tracks[200].events;
    ASSERT_NE(AllocStream(a, 40000), nullptr);
    ASSERT_NE(AllocStream(b, 12345), nullptr);
    ASSERT_NE(AllocStream(gClipboard[7], 7), nullptr);
    StatusRedraw(StatusItems::Counts);
    EXPECT_EQ(At(0, 72, 5), "52345");
    EXPECT_EQ(At(1, 72, 5), "    7");
    uint32_t room = FreeEventRoom();
    ASSERT_LT(room, kStatCountMax);  // the heap of the test is small enough
    char want[8];
    std::snprintf(want, sizeof want, "%5u", unsigned(room));
    EXPECT_EQ(At(2, 72, 5), want);
    // Freed again: the heap has more room than the field shows.
    FreeStream(a);
    FreeStream(b);
    ASSERT_GT(FreeEventRoom(), kStatCountMax);
    StatusRedraw(StatusItems::Counts);
    EXPECT_EQ(At(0, 72, 5), "    0");
    EXPECT_EQ(At(2, 66, 12), " Free" + kTri + "99999 ");
}

TEST_F(Status, MainCountAboveTheFieldIsHeld) {
    // Two full tracks pass 99999 events; the field is held and the layout kept.
    FreeTrack(gSongStore.tracks[0]);
    gSongStore.tracks[0].events.count = 65535;  // counts only: the window reads no events
    gSongStore.tracks[1].events.count = 65535;
    StatusRedraw(StatusItems::Counts);
    EXPECT_EQ(At(0, 66, 12), " Main" + kTri + "99999 ");
    gSongStore.tracks[0].events.count = 0;
    gSongStore.tracks[1].events.count = 0;
}

TEST_F(Status, SoloTransportPunchAndShuttleMarks) {
    const ColorSet& c = gColorSets[kStatLine];
    gSongStore.soloTrack = 4;
    SetTransport(TransportState::Playing);
    gPunch.enabled = true;
    StatusRedraw(StatusItems::Solo | StatusItems::Transport | StatusItems::Punch);
    EXPECT_EQ(At(0, 49, 4), "SOLO");
    EXPECT_EQ(StatusCell(0, 49).attr, Attr(c.bg, c.normal));  // reversed
    EXPECT_EQ(At(2, 47, 1), "P");
    EXPECT_EQ(StatusCell(2, 47).attr, Attr(c.bg, c.normal));
    EXPECT_EQ(At(1, 52, 2), "\x19\x18");
    SetTransport(TransportState::Stopped);
    SetTransport(TransportState::Recording);
    StatusRedraw(StatusItems::Transport);
    EXPECT_EQ(At(2, 47, 1), "R");
    SetTransport(TransportState::Stopped);
    gSongStore.soloTrack = -1;
    gPunch.enabled = false;
    StatusRedraw(StatusItems::Solo | StatusItems::Transport | StatusItems::Punch);
    EXPECT_EQ(At(0, 49, 4), "    ");
    EXPECT_EQ(StatusCell(0, 49).attr, Attr(c.normal, c.bg));
    EXPECT_EQ(At(2, 47, 1), " ");
    EXPECT_EQ(At(1, 52, 2), "  ");

    struct Case {
        uint8_t flags;
        const char* marks;
    };
    const Case cases[] = {
        {0, "  "},
        {kShuttleRewinds, "\x1b "},
        {kShuttleRestarts, "\x1a "},
        {kShuttleRewinds | kShuttleRestarts, "\x1d "},
        {kShuttleStops, " |"},
        {kShuttleRewinds | kShuttleStops | kShuttleRestarts, "\x1d|"},
    };
    for (const Case& k : cases) {
        gSongStore.flags = uint8_t(0x10 | k.flags);  // an upper bit does not count
        StatusRedraw(StatusItems::Shuttle);
        EXPECT_EQ(At(1, 49, 2), k.marks) << int(k.flags);
    }
}

TEST_F(Status, PlayAndRecordAreRefusedWithABeep) {
    struct Case {
        bool iface, playing, recording;
        int key;
    };
    // Every case would start or stop something if it were let through.
    const Case cases[] = {
        {false, false, false, 'p'}, {false, false, false, 'R'}, {true, false, true, 'P'},
        {true, true, false, 'r'},
    };
    for (const Case& k : cases) {
        gStartup.interfacePresent = k.iface;
        SetTransport(TransportState::Stopped);
        SetTransport(k.playing ? TransportState::Playing : k.recording ? TransportState::Recording : TransportState::Stopped);
        int bells = ScreenBells();
        EXPECT_TRUE(StatusKey(k.key)) << char(k.key);
        EXPECT_EQ(ScreenBells(), bells + 1) << char(k.key);
        EXPECT_EQ(Playing(), k.playing);
        EXPECT_EQ(Recording(), k.recording);
    }
}

TEST_F(Status, RewindKeyAndOtherKeys) {
    gSongStore.now = 5000;
    gSongStore.shuttleRewind = 480;
    EXPECT_TRUE(StatusKey('w'));
    EXPECT_EQ(gSong.now, 0u);  // auto-rewind off: to the start
    EXPECT_EQ(PosRow(0).substr(25, 12), "    1:01:000");
    EXPECT_GE(gViewRedraws, 1);
    gSongStore.flags = kShuttleRewinds;
    gSongStore.now = 5000;
    EXPECT_TRUE(StatusKey('W'));
    EXPECT_EQ(gSong.now, 480u);
    EXPECT_EQ(PosRow(0).substr(25, 12), "    2:01:000");
    int bells = ScreenBells();
    for (int key : {int('x'), int('q'), 0, 315 /* F1 */, 281 /* Alt-P */}) EXPECT_FALSE(StatusKey(key)) << key;
    EXPECT_EQ(ScreenBells(), bells);
}

TEST_F(Status, RewindButtonByMouse) {
    gSongStore.now = 5000;
    // The middle of the Rewind button, window (1, 41).
    EXPECT_TRUE(MouseAt(ScreenRows - 6 + 1, 1 + 41, 0, 1, [] { return StatusKey(-1); }));
    EXPECT_EQ(gSong.now, 0u);
    // Off the buttons, and a right click on one: not handled.
    gSongStore.now = 5000;
    EXPECT_FALSE(MouseAt(ScreenRows - 6 + 1, 1 + 60, 0, 1, [] { return StatusKey(-1); }));
    EXPECT_FALSE(MouseAt(ScreenRows - 6 + 1, 1 + 41, 1, 1, [] { return StatusKey(-1); }));
    EXPECT_EQ(gSong.now, 5000u);
    // The Play button with no interface: handled, refused with a beep.
    int bells = ScreenBells();
    EXPECT_TRUE(MouseAt(ScreenRows - 6 + 1, 1 + 22, 0, 1, [] { return StatusKey(-1); }));
    EXPECT_EQ(ScreenBells(), bells + 1);
}

TEST_F(Status, RedrawsLeaveTheCursorWithTheView) {
    ASSERT_TRUE(ScreenSetCursor(5, 10));
    StatusRedraw(StatusItems::All);
    gSongStore.now = 480;
    PosWinRedraw();
    int row = -1, col = -1;
    bool visible = false;
    HeadlessCursor(&row, &col, &visible);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(col, 10);
}

using StatusDeath = UiTest;

TEST_F(StatusDeath, CreateWithoutTheWindowIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Window* saved = StatusWindow();
    SetStatusWindow(nullptr);
    EXPECT_EXIT(StatusCreate(), ::testing::ExitedWithCode(1), "Not enough memory");
    SetStatusWindow(saved);
}

}  // namespace
