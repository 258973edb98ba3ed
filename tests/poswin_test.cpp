// The position window, the marker and GoTo commands, the punch-in and
// auto-shuttle dialogs and the mouse in the position window, on the
// headless screen.
#include "ui/poswin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/stream.h"
#include "core/tempo.h"
#include "platform/mousedrv.h"
#include "realtime/markers.h"
#include "realtime/transport.h"
#include "screen/event.h"
#include "screen/screen.h"
#include "support/capture.h"
#include "support/timefix.h"
#include "support/uifix.h"
#include "ui/procmd.h"
#include "ui/status.h"

namespace {

constexpr int kEnter = 13, kEsc = 27, kTab = 9;

using PosWin = UiTest;

std::string Field(int col, size_t n) { return PosRow(0).substr(size_t(col), n); }

void PutEvent(int track, uint32_t time) {
    Event* e = AllocStream(gSongStore.tracks[track].events, 1);
    ASSERT_NE(e, nullptr);
    *e = MakeEvent(time, 0x90, 60, 64, 10);
}

TEST_F(PosWin, FieldsAndLabelsAtTheirColumns) {
    gSongStore.from = 480;
    gSongStore.now = 120;
    gSongStore.thru = 960;
    PosWinRedraw();
    EXPECT_EQ(Field(5, 12), "    2:01:000");
    EXPECT_EQ(Field(17, 5), "\x11" "From");
    EXPECT_EQ(Field(25, 12), "    1:02:000");
    EXPECT_EQ(Field(37, 5), "\x11Now\x10");
    EXPECT_EQ(Field(42, 11), "00:00:00:18");  // one beat at 100 BPM: 0.6 s
    EXPECT_EQ(Field(56, 12), "    3:01:000");
    EXPECT_EQ(Field(68, 5), "\x11Thru");
    const ColorSet& c = gColorSets[kPosWin];
    EXPECT_EQ(PosCell(0, 18).attr, MapAttr(c.hot, c.bg));
    EXPECT_EQ(PosCell(0, 5 + 4).attr, MapAttr(c.normal, c.bg));
    // In the SMPTE format From and Thru follow it (with the leading blank);
    // Now shows both formats whatever the format is.
    SetTimeFormat(kFormatSmpte);
    PosWinInvalidate();
    PosWinRedraw();
    EXPECT_EQ(Field(5, 12), " 00:00:02:12");
    EXPECT_EQ(Field(25, 12), "    1:02:000");
    EXPECT_EQ(Field(42, 11), "00:00:00:18");
    EXPECT_EQ(Field(56, 12), " 00:00:04:24");
    EXPECT_EQ(Field(17, 5), "\x11" "From");
}

TEST_F(PosWin, OnlyChangedFieldsAreWritten) {
    PosWinRedraw();
    // Marks in the window's cells show which fields a redraw writes.
    for (int col : {5, 25, 42, 56}) PosWindow()->rows[0][col].ch = '#';
    PosWinRedraw();
    for (int col : {5, 25, 42, 56}) EXPECT_EQ(PosWindow()->rows[0][col].ch, '#') << col;
    gSongStore.thru = 480;
    PosWinRedraw();
    EXPECT_EQ(PosWindow()->rows[0][5].ch, '#');
    EXPECT_EQ(PosWindow()->rows[0][25].ch, '#');
    EXPECT_EQ(Field(56, 12), "    2:01:000");
    // The same tick under another meter is another text, and is written.
    ASSERT_TRUE(SetMeterAt(gMeterMap, 0, 3, 2, false));
    PosWinRedraw();
    EXPECT_EQ(Field(56, 12), "    2:02:000");
    EXPECT_EQ(PosWindow()->rows[0][5].ch, '#');  // tick 0 is 1:01:000 in every meter
}

TEST_F(PosWin, SliderShowsNowBetweenZeroAndTheSongEnd) {
    std::string row = PosRow(1);
    EXPECT_EQ(row[1], '\x11');
    EXPECT_EQ(row[77], '\x10');
    EXPECT_EQ(row[78], ' ');
    struct Case {
        uint32_t end, now;
        int thumbCol;
    };
    // The track is columns 2..76: 75 cells, the last at index 74.
    const Case cases[] = {
        {1000, 0, 2}, {1000, 500, 2 + 37}, {1000, 999, 2 + 73}, {1000, 1000, 76}, {1000, 5000, 76},
        {0, 1, 2 + 37},  // an empty song counts as 2 ticks long
        {0, 0, 2},
    };
    for (const Case& k : cases) {
        gSongStore.endTime = k.end;
        gSongStore.now = k.now;
        PosWinRedraw();
        row = PosRow(1);
        EXPECT_EQ(row[size_t(k.thumbCol)], '\xdb') << k.end << " " << k.now;
        EXPECT_EQ(std::count(row.begin() + 2, row.begin() + 77, '\xdb'), 1);
        EXPECT_EQ(std::count(row.begin() + 2, row.begin() + 77, '\xb0'), 74);
    }
}

TEST_F(PosWin, SetNowSendsOnlyWhatTheKernelLacks) {
    ASSERT_TRUE(InsertTempo(gTempoMap, 480, 12000, false));
    ASSERT_TRUE(SetMeter(gMeterMap, 960, 3, 2, false));
    SetNow(10);
    EXPECT_EQ(gKernelCalls, (std::vector<std::string>{"meter 4 24", "tempo 10000"}));
    EXPECT_TRUE(gPositionChanged);
    gKernelCalls.clear();
    SetNow(100);
    EXPECT_TRUE(gKernelCalls.empty());
    SetNow(480);
    EXPECT_EQ(gKernelCalls, (std::vector<std::string>{"tempo 12000"}));
    gKernelCalls.clear();
    SetNow(960);
    EXPECT_EQ(gKernelCalls, (std::vector<std::string>{"meter 3 24"}));
    EXPECT_EQ(Field(25, 12), "    3:01:000");
    // SetNow alone does not redraw the view.
    EXPECT_EQ(gViewRedraws, 0);
}

TEST_F(PosWin, GotoMovesTheViewAndTheStatus) {
    ASSERT_TRUE(InsertTempo(gTempoMap, 480, 12000, false));
    Goto(480);
    EXPECT_EQ(gSong.now, 480u);
    EXPECT_EQ(gViewRedraws, 1);
    EXPECT_EQ(StatusRow(0).substr(7, 6), "120.00");
    // A time past the largest event time is held there.
    Goto(0xFFFFFFFFu);
    EXPECT_EQ(gSong.now, kTimeMask);
}

TEST_F(PosWin, MarkerCommandsKeepFromBeforeThru) {
    struct Case {
        const char* name;
        void (*cmd)();
        uint32_t now, from, thru;  // before
        uint32_t wantFrom, wantThru;
    };
    const Case cases[] = {
        {"Thru = Now before From", CmdThruNow, 480, 960, 1920, 480, 480},
        {"Thru = Now after From", CmdThruNow, 1200, 960, 1920, 960, 1200},
        {"From = Now after Thru", CmdFromNow, 2400, 960, 1920, 2400, 2400},
        {"From = Now before Thru", CmdFromNow, 100, 960, 1920, 100, 1920},
        {"From = start", CmdFromStart, 100, 960, 1920, 0, 1920},
        {"Thru = end", CmdThruEnd, 100, 960, 1920, 960, 3000},
        {"Thru = end before From", CmdThruEnd, 100, 4000, 5000, 3000, 3000},
    };
    PutEvent(3, 3000);
    PutEvent(9, 1000);
    for (const Case& k : cases) {
        gSongStore.now = k.now;
        gSongStore.from = k.from;
        gSongStore.thru = k.thru;
        gSongStore.endTime = 0;  // stale: Thru = end recomputes it
        k.cmd();
        EXPECT_EQ(gSong.from, k.wantFrom) << k.name;
        EXPECT_EQ(gSong.thru, k.wantThru) << k.name;
        EXPECT_EQ(Field(5, 12), FormatTime(gTempoMap, gMeterMap, k.wantFrom)) << k.name;
        EXPECT_EQ(Field(56, 12), FormatTime(gTempoMap, gMeterMap, k.wantThru)) << k.name;
        EXPECT_EQ(gSong.now, k.now) << k.name;
    }
    EXPECT_FALSE(gSongModified);
}

TEST_F(PosWin, MeasureSteps) {
    // 4/4 at Timebase 120: 480 ticks a measure.
    struct Case {
        uint32_t now;
        void (*cmd)();
        uint32_t want;
    };
    const Case cases[] = {
        {0, CmdNextMeasure, 479},   {479, CmdNextMeasure, 959}, {100, CmdNextMeasure, 479},
        {480, CmdNextMeasure, 959}, {959, CmdPrevMeasure, 480}, {480, CmdPrevMeasure, 0},
        {481, CmdPrevMeasure, 480}, {0, CmdPrevMeasure, 0},
    };
    for (const Case& k : cases) {
        gSongStore.now = k.now;
        k.cmd();
        EXPECT_EQ(gSong.now, k.want) << k.now;
    }
    // Pressed twice from the start, as the user does.
    gSongStore.now = 0;
    CmdNextMeasure();
    CmdNextMeasure();
    EXPECT_EQ(gSong.now, 959u);
    // Across a meter change at measure 3: 3/4 there, 360 ticks a measure.
    ASSERT_TRUE(SetMeter(gMeterMap, 960, 3, 2, false));
    EXPECT_EQ(NextMeasureTarget(959), 960u + 359u);
    EXPECT_EQ(NextMeasureTarget(960), 960u + 359u);
}

TEST_F(PosWin, GotoCommands) {
    PutEvent(0, 1234);
    gSongStore.from = 480;
    gSongStore.thru = 960;
    gSongStore.now = 100;
    CmdGotoFrom();
    EXPECT_EQ(gSong.now, 480u);
    CmdGotoThru();
    EXPECT_EQ(gSong.now, 960u);
    CmdGotoEnd();
    EXPECT_EQ(gSong.now, 1234u);
    EXPECT_EQ(gSong.endTime, 1234u);
    CmdGotoBeginning();
    EXPECT_EQ(gSong.now, 0u);
    EXPECT_EQ(gViewRedraws, 4);
}

TEST_F(PosWin, TimeQuestions) {
    gSongStore.now = 100;
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Goto time:"));
        TypeText("3\r");
    });
    CmdGotoTime();
    EXPECT_EQ(gSong.now, 960u);
    TypeKeys({kEsc});
    CmdGotoTime();
    EXPECT_EQ(gSong.now, 960u);

    gSongStore.from = 0;
    gSongStore.thru = 480;
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Enter value for From marker:"));
        TypeText("5\r");
    });
    CmdFromValue();
    EXPECT_EQ(gSong.from, 1920u);
    EXPECT_EQ(gSong.thru, 1920u);  // Thru follows
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Enter value for Thru marker:"));
        TypeText("2\r");
    });
    CmdThruValue();
    EXPECT_EQ(gSong.thru, 480u);
    EXPECT_EQ(gSong.from, 480u);  // From follows
    EXPECT_EQ(Field(5, 12), "    2:01:000");
    TypeKeys({kEsc});
    CmdThruValue();
    EXPECT_EQ(gSong.thru, 480u);
}

TEST_F(PosWin, PunchDialog) {
    ReportCapture cap;
    // Enabled off: In not below Out is accepted.
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Punch-In settings"));
        EXPECT_TRUE(ScreenShows("Enabled"));
        EXPECT_TRUE(ScreenShows("In time:"));
        EXPECT_TRUE(ScreenShows("Out time:"));
        // The two time fields' boxes are whole: neither is drawn over the other.
        // GCC 12 at -O3 takes "text" + std::string for an overlapping copy (its bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        const std::string bottom = "\xc0" + std::string(12, '\xc4') + "\xd9";
#pragma GCC diagnostic pop
        int boxes = 0;
        for (int r = 0; r < ScreenRows; ++r) boxes += ScreenRow(r).find(bottom) != std::string::npos;
        EXPECT_EQ(boxes, 2);
        TypeKeys({kTab});
        TypeText("2");
        TypeKeys({kTab});
        TypeText("1");
        TypeKeys({kEnter});
    });
    CmdPunchValues();
    EXPECT_TRUE(cap.reports().empty());
    EXPECT_FALSE(gPunch.enabled);
    EXPECT_EQ(gPunch.in, 480u);
    EXPECT_EQ(gPunch.out, 0u);
    EXPECT_TRUE(gSongModified);
    EXPECT_EQ(StatusRow(2)[49], '*');

    // Enabled on with In = Out: refused, and the dialog comes again with
    // what was typed; then a good pair is taken.
    gSongModified = false;
    TypeKeys({' ', kTab});
    TypeText("2");
    TypeKeys({kTab});
    TypeText("2");
    TypeKeys({kEnter});
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Punch-In settings"));
        TypeKeys({kTab});
        TypeText("1");
        TypeKeys({kTab});
        TypeText("3");
        TypeKeys({kEnter});
    });
    CmdPunchValues();
    EXPECT_EQ(cap.reports(), (std::vector<std::string>{"ERROR|Punch-in time must be less than Punch-out time|"}));
    EXPECT_TRUE(gPunch.enabled);
    EXPECT_EQ(gPunch.in, 0u);
    EXPECT_EQ(gPunch.out, 960u);
    EXPECT_TRUE(gSongModified);
    EXPECT_EQ(StatusRow(1).substr(52, 2), "\x19\x18");

    // Escape changes nothing, even after a field was changed.
    gSongModified = false;
    TypeKeys({' ', kTab});
    TypeText("9");
    TypeKeys({kEsc});
    CmdPunchValues();
    EXPECT_TRUE(gPunch.enabled);
    EXPECT_EQ(gPunch.in, 0u);
    EXPECT_FALSE(gSongModified);
}

TEST_F(PosWin, AutoShuttleDialog) {
    ReportCapture cap;
    // X 0 and Y 0 with every box off: refused; then Escape.
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Auto-shuttle settings"));
        for (const char* s : {"Rewind", "X:Time", "Stop", "Y:Time", "Z:Restart"}) EXPECT_TRUE(ScreenShows(s)) << s;
        TypeKeys({kTab, kTab, kTab});  // to Y
        TypeText("1");
        TypeKeys({kEnter});
    });
    AtIdle([] { TypeKeys({kEsc}); });
    CmdAutoShuttle();
    EXPECT_EQ(cap.reports(), (std::vector<std::string>{"ERROR|Rewind time must be less than Stop time|"}));
    EXPECT_EQ(gSong.shuttleRewind, 0u);
    EXPECT_EQ(gSong.shuttleStop, kTimeMask);
    EXPECT_EQ(gSong.flags, 0);
    EXPECT_FALSE(gSongModified);

    // Rewind on at 2:1:0, Restart on, Stop at 5:1:0.
    cap.clear();
    gSongStore.flags = 0x40;  // bits outside the shuttle's are kept
    TypeKeys({' ', kTab});
    TypeText("2");
    TypeKeys({kTab, kTab});
    TypeText("5");
    TypeKeys({kTab, ' ', kEnter});
    CmdAutoShuttle();
    EXPECT_TRUE(cap.reports().empty());
    EXPECT_EQ(gSong.flags, 0x40 | kShuttleRewinds | kShuttleRestarts);
    EXPECT_EQ(gSong.shuttleRewind, 480u);
    EXPECT_EQ(gSong.shuttleStop, 1920u);
    EXPECT_TRUE(gSongModified);
    EXPECT_EQ(StatusRow(1).substr(49, 2), "\x1d ");
}

// Mouse -------------------------------------------------------------------

bool Offer() { return PosWinMouse(); }

TEST_F(PosWin, MouseOnTheMarkerFields) {
    const int r = PosScreenRow(0);
    PutEvent(2, 2000);
    gSongStore.now = 700;
    gSongStore.from = 100;
    gSongStore.thru = 1500;
    EXPECT_TRUE(MouseAt(r, 10, 0, 1, Offer));  // From field: click
    EXPECT_EQ(gSong.from, 700u);
    EXPECT_EQ(Field(5, 12), "    2:02:100");
    EXPECT_TRUE(MouseAt(r, 16, 0, 2, Offer));  // double click
    EXPECT_EQ(gSong.from, 0u);
    EXPECT_TRUE(MouseAt(r, 56, 0, 1, Offer));  // Thru field: click
    EXPECT_EQ(gSong.thru, 700u);
    EXPECT_TRUE(MouseAt(r, 67, 0, 2, Offer));  // double click: the song end
    EXPECT_EQ(gSong.thru, 2000u);
    // The markers can be set while the transport runs.
    SetTransport(TransportState::Playing);
    EXPECT_TRUE(MouseAt(r, 5, 1, 1, Offer));
    EXPECT_EQ(gSong.from, 700u);
    EXPECT_EQ(gSong.now, 700u);
    // Labels and gaps are not taken.
    SetTransport(TransportState::Stopped);
    for (int col : {0, 4, 17, 20, 54, 55, 68, 79}) EXPECT_FALSE(MouseAt(r, col, 0, 1, Offer)) << col;
    EXPECT_EQ(gSong.from, 700u);
    EXPECT_EQ(gSong.thru, 2000u);
}

TEST_F(PosWin, MouseOnTheNowFields) {
    const int r = PosScreenRow(0);
    gSongStore.from = 480;
    gSongStore.thru = 960;
    EXPECT_TRUE(MouseAt(r, 30, 0, 1, Offer));  // left: From
    EXPECT_EQ(gSong.now, 480u);
    EXPECT_TRUE(MouseAt(r, 45, 1, 1, Offer));  // right: Thru
    EXPECT_EQ(gSong.now, 960u);
    EXPECT_EQ(gViewRedraws, 2);
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Goto time:"));
        TypeText("4\r");
    });
    EXPECT_TRUE(MouseAt(r, 53, 0, 2, Offer));  // double click: ask
    EXPECT_EQ(gSong.now, 1440u);
    // Ignored while playing or recording.
    for (TransportState state : {TransportState::Playing, TransportState::Recording}) {
        SetTransport(TransportState::Stopped);
        SetTransport(state);
        EXPECT_FALSE(MouseAt(r, 30, 0, 1, Offer));
        EXPECT_FALSE(MouseAt(PosScreenRow(1), 1, 0, 1, Offer));
        EXPECT_EQ(gSong.now, 1440u);
    }
}

TEST_F(PosWin, MouseOnTheSlider) {
    const int r = PosScreenRow(1);
    PutEvent(0, 1000);
    ComputeEndTime();
    gSongStore.now = 500;  // 2:1:020
    PosWinRedraw();
    EXPECT_TRUE(MouseAt(r, 1, 0, 1, Offer));  // left arrow: previous beat
    EXPECT_EQ(gSong.now, 480u);
    EXPECT_TRUE(MouseAt(r, 77, 0, 1, Offer));  // right arrow: next beat
    EXPECT_EQ(gSong.now, 600u);
    EXPECT_TRUE(MouseAt(r, 70, 0, 1, Offer));  // track after the thumb: next measure
    EXPECT_EQ(gSong.now, 959u);
    EXPECT_TRUE(MouseAt(r, 3, 0, 1, Offer));  // track before it: previous measure
    EXPECT_EQ(gSong.now, 480u);
    // The thumb dragged to the middle of the track.
    gSongStore.now = 0;
    PosWinRedraw();
    MouseDrvEvent(MouseAction::Press, 0, r, 2, 0);
    MouseDrvEvent(MouseAction::Move, 0, r, 20, 0);
    MouseDrvEvent(MouseAction::Release, 0, r, 39, 0);
    EventMaskPush();
    EventMaskSet(kEventLeftDown);
    ASSERT_EQ(EventWait(), -1);
    EventMaskPop();
    EXPECT_TRUE(PosWinMouse());
    EXPECT_EQ(gSong.now, 37u * 1000u / 74u);
    EXPECT_EQ(PosRow(1)[39], '\xdb');
    // Dragged to the end.
    MouseDrvEvent(MouseAction::Press, 0, r, 39, 0);
    MouseDrvEvent(MouseAction::Release, 0, r, 76, 0);
    EventMaskPush();
    EventMaskSet(kEventLeftDown);
    ASSERT_EQ(EventWait(), -1);
    EventMaskPop();
    EXPECT_TRUE(PosWinMouse());
    EXPECT_EQ(gSong.now, 1000u);
}

}  // namespace
