// The event view on the headless screen: the merged order of the displayed
// tracks and the row text, the movement keys, the in-place edits of every
// field, moving events between tracks, insert, delete and re-insert,
// audition with Key+ and Vel+, and the cursor following Now while playing.
#include "ui/eventview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/stream.h"
#include "core/tempo.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "realtime/transport.h"
#include "screen/dialog.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "support/capture.h"
#include "support/screenfix.h"
#include "support/uifix.h"
#include "ui/fieldlink.h"
#include "ui/procmd.h"
#include "ui/viewkit.h"

namespace {

constexpr int kF10 = kKeyF1 + 9;

using Sent = SentMessage;
std::vector<Sent>& gSent = gViewSent;

class EventViewTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        SetMessageWindow(WinCreate(1, 80, ScreenRows - 1, 0));
        ASSERT_NE(MessageWindow(), nullptr);
        StatusLineSet(MessageWindow());
        gSongStore.from = 0;
        gSongStore.thru = 0;
    }
    void TearDown() override {
        if (open_) EventViewClose();
        StatusLineSet(nullptr);
        WinDelete(MessageWindow());
        SetMessageWindow(nullptr);
        ViewTest::TearDown();
    }

    void Open() {
        ComputeEndTime();
        ASSERT_TRUE(EventViewOpen());
        open_ = true;
    }

    int V() const { return ScreenRows - 9; }

    void Keys(std::initializer_list<int> keys) {
        TypeKeys(keys);
        TypeKeys({kF10});
        EXPECT_EQ(EventViewRun(), kF10);
    }

    void Add(int track, std::initializer_list<Event> events) {
        Stream& s = gSongStore.tracks[track].events;
        for (const Event& e : events) ASSERT_TRUE(InsertEvent(s, FindAfterTime(s, e.Time()), e));
    }

    const Event& Ev(int track, uint32_t i) { return StreamEvents(gSong.tracks[track].events)[i]; }
    uint32_t Count(int track) { return gSong.tracks[track].events.count; }

    // A row of the view window, view columns 0..69.
    std::string Row(int r) { return ScreenRow(2 + r).substr(1, 70); }
    int RowTrack(int r) { return std::stoi(Row(r).substr(8, 3)); }
    std::string RowTime(int r) { return Row(r).substr(34, 12); }
    std::string RowKind(int r) { return Row(r).substr(47, 6); }

    // The cursor: (track 1.., event index) or (0, 0) on the closing row.
    std::pair<int, uint32_t> Cur() {
        EventCursor c = EventViewCursor();
        return {c.track + 1, c.index};
    }

    void PositionHome() { Keys({kKeyHome}); }

    bool open_ = false;
};

Event Note(uint32_t t, int ch, int key, int vel, int dur) { return MakeEvent(t, uint8_t(0x90 + ch), uint8_t(key), uint8_t(vel), uint16_t(dur)); }

// ---- the list and its rows ----

TEST_F(EventViewTest, RowsShowEveryKindInItsColumns) {
    SetTrackString(&gSongStore.tracks[0].name, "A name longer than eighteen");
    Event wheel = MakeEvent(0, 0xE3, 0, 0, 0);
    wheel.SetWheelVal(-8192);
    Add(0, {Note(0, 0, 60, 100, 119), MakeEvent(10, 0xA1, 61, 33, 0), MakeEvent(20, 0xB2, 7, 99, 0),
            MakeEvent(30, 0xC4, 12, 0, 0), MakeEvent(40, 0xD5, 77, 0, 0), MakeEvent(50, 0xF0, 5, 0, 0)});
    wheel.SetTime(45);
    Add(0, {wheel});
    gSongStore.from = 10;
    gSongStore.thru = 30;
    Open();
    struct Want {
        const char* text;
    } rows[] = {
        {"          1 A name longer than  1     1:01:000 Note   C 5 100   119      "},
        {"      \x10   1 A name longer than  2     1:01:010 KeyAft C#5  33        \x11"},
        {"      \x10   1 A name longer than  3     1:01:020 Contrl   7  99        \x11"},
        {"      \x10   1 A name longer than  5     1:01:030 Patch   12            \x11"},
        {"          1 A name longer than  6     1:01:040 ChnAft  77                "},
        {"          1 A name longer than  4     1:01:045 Wheel  -8192              "},
        {"          1 A name longer than --     1:01:050 Sysx     5                "},
        {"                                      1:01:050 EndAll                    "},
    };
    for (int r = 0; r < 8; ++r) EXPECT_EQ(Row(r), std::string(rows[r].text).substr(0, 70)) << r;
    EXPECT_EQ(Row(8), std::string(70, ' '));
    // The header names the first four columns above them.
    EXPECT_EQ(ScreenRow(1).substr(9, 3), "Trk");
    EXPECT_EQ(ScreenRow(1).substr(32, 2), "Ch");
    EXPECT_EQ(ScreenRow(1).substr(35, 4), "Time");
    EXPECT_EQ(ScreenRow(1).substr(48, 5), "Event");
    // Kind names in their colours; the cursor row bright, its cell reversed.
    const ColorSet& cs = gColorSets[kViewBody];
    EXPECT_EQ(HeadlessCell(2 + 2, 48).attr, MapAttr(2, cs.bg));
    EXPECT_EQ(HeadlessCell(2 + 3, 48).attr, MapAttr(14, cs.bg));
    EXPECT_EQ(HeadlessCell(2, 10).attr, MapAttr(cs.bg, cs.hot));  // Trk cell
    EXPECT_EQ(HeadlessCell(2, 13).attr, MapAttr(cs.hot, cs.bg));
    EXPECT_EQ(HeadlessCell(3, 13).attr, MapAttr(cs.normal, cs.bg));
}

TEST_F(EventViewTest, DisplayedTracksMergeByTimeLowerTrackFirst) {
    Add(0, {Note(0, 0, 60, 1, 1), Note(480, 0, 61, 1, 1)});
    Add(2, {Note(240, 0, 62, 1, 1), Note(480, 0, 63, 1, 1), Note(480, 0, 64, 1, 1)});
    Add(5, {Note(100, 0, 65, 1, 1)});
    // Nothing selected: the current track alone.
    gCurrentTrack = 2;
    Open();
    EXPECT_EQ(RowTrack(0), 3);
    EXPECT_EQ(RowKind(3), "EndAll");
    EventViewClose();
    open_ = false;
    // Tracks 1 and 3 selected, current 6: all three, in time order; at 480
    // track 1 before track 3.
    SetSelected(0, true);
    SetSelected(2, true);
    gCurrentTrack = 5;
    Open();
    const int wantTracks[] = {1, 6, 3, 1, 3, 3};
    const char* wantKeys[] = {"C 5", "F 5", "D 5", "C#5", "D#5", "E 5"};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(RowTrack(r), wantTracks[r]) << r;
        EXPECT_EQ(Row(r).substr(54, 3), wantKeys[r]) << r;
    }
    EXPECT_EQ(RowKind(6), "EndAll");
    // Walking down and back up visits the same order in reverse.
    std::vector<std::pair<int, uint32_t>> down, up;
    for (int i = 0; i < 6; ++i) {
        down.push_back(Cur());
        Keys({kKeyDown});
    }
    EXPECT_EQ(Cur(), std::make_pair(0, 0u));
    Keys({kKeyDown});  // the closing row is the last
    EXPECT_EQ(Cur(), std::make_pair(0, 0u));
    for (int i = 0; i < 6; ++i) {
        Keys({kKeyUp});
        up.insert(up.begin(), Cur());
    }
    EXPECT_EQ(down, up);
    Keys({kKeyUp});
    EXPECT_EQ(Cur(), std::make_pair(1, 0u));
}

TEST_F(EventViewTest, OpensAtNowAndMovesByPagesAndEnds) {
    for (int i = 0; i < 60; ++i) Add(0, {Note(uint32_t(i * 10), 0, 60, 64, 5)});
    gSongStore.now = 200;  // event 20
    Open();
    EXPECT_EQ(Cur().second, 20u);
    EXPECT_EQ(EventViewCursor().row, 0);
    struct Case {
        int key;
        uint32_t wantIndex;
        int wantRow;
    } cases[] = {
        {kKeyDown, 21, 1}, {kKeyPgDn, 21 + 16, 1}, {kKeyPgUp, 21, 1}, {kKeyEnd, 60, 15},
        {kKeyHome, 0, 0},  {kKeyCtrlZ, 1, 0},      {kKeyAltZ, 0, 0},  {kKeyAltZ, 0, 0},
    };
    ASSERT_EQ(V(), 16);
    for (const Case& c : cases) {
        Keys({c.key});
        EXPECT_EQ(Cur().second, c.wantIndex == 60 ? 0u : c.wantIndex) << c.key;
        EXPECT_EQ(EventViewCursor().row, c.wantRow) << c.key;
        // The cursor row shows the cursor event's time.
        if (c.wantIndex < 60)
            EXPECT_EQ(RowTime(c.wantRow), FormatTime(gTempoMap, gMeterMap, c.wantIndex * 10)) << c.key;
        else
            EXPECT_EQ(RowKind(c.wantRow), "EndAll");
    }
    // Down at the bottom row scrolls: the cursor stays on the last row.
    Keys({kKeyHome});
    for (int i = 0; i < 20; ++i) Keys({kKeyDown});
    EXPECT_EQ(EventViewCursor().row, 15);
    EXPECT_EQ(Cur().second, 20u);
    EXPECT_EQ(RowTime(0), FormatTime(gTempoMap, gMeterMap, 50));
}

// ---- edits ----

TEST_F(EventViewTest, KindStepsRoundAndSysxKeepsTheChannel) {
    Add(0, {Note(0, 4, 60, 100, 50)});
    Open();
    EventViewSetColumn(3);
    Keys({'-'});
    EXPECT_EQ(Ev(0, 0).status, 0xF0);
    EXPECT_EQ(Row(0).substr(31, 2), "--");
    EXPECT_EQ(RowKind(0), "Sysx  ");
    EXPECT_TRUE(gSongModified);
    Keys({'+'});
    EXPECT_EQ(Ev(0, 0).status, 0x94);
    EXPECT_EQ(Row(0).substr(31, 2), " 5");
    // Round the whole circle forwards; the data bytes stay.
    const char* names[] = {"KeyAft", "Contrl", "Patch ", "ChnAft", "Wheel ", "Sysx  ", "Note  "};
    for (const char* n : names) {
        Keys({kKeyEnter});
        EXPECT_EQ(RowKind(0), n);
    }
    EXPECT_EQ(Ev(0, 0).status, 0x94);
    EXPECT_EQ(Ev(0, 0).data1, 60);
    EXPECT_EQ(Ev(0, 0).data2, 100);
}

TEST_F(EventViewTest, FieldsStepAndClampByTheirRanges) {
    Event wheel = MakeEvent(10, 0xE0, 0, 64, 0);
    Add(0, {Note(0, 0, 60, 127, 65535), wheel, MakeEvent(20, 0xF0, 63, 0, 0), MakeEvent(30, 0xB0, 0, 0, 0)});
    Open();
    struct Case {
        uint32_t index;
        int column;
        std::initializer_list<int> keys;
        int status, data1, data2, dur;
    } cases[] = {
        {0, 1, {'+', '+'}, 0x92, 60, 127, 65535},          // channel 1 -> 3
        {0, 1, {']', ']'}, 0x9F, 60, 127, 65535},          // held at 16
        {0, 4, {'+', ']'}, 0x9F, 73, 127, 65535},          // pitch: +1, an octave
        {0, 4, {']', ']', ']', ']', ']'}, 0x9F, 127, 127, 65535},  // held at 127
        {0, 5, {'+', '-', '-'}, 0x9F, 127, 125, 65535},    // velocity held at 127 then down
        {0, 6, {'+', '-'}, 0x9F, 127, 125, 65534},         // duration held at 65535
        {2, 4, {'+', '[', '['}, 0xF0, 43, 0, 0},           // bank 0..63
        {3, 4, {'-', ']'}, 0xB0, 10, 0, 0},                // controller 0..127
        {3, 5, {'[', '+'}, 0xB0, 10, 1, 0},
    };
    for (const Case& c : cases) {
        PositionHome();
        for (uint32_t i = 0; i < c.index; ++i) Keys({kKeyDown});
        EventViewSetColumn(c.column);
        TypeKeys(c.keys);
        Keys({});
        const Event& e = Ev(0, c.index);
        EXPECT_EQ(e.status, c.status) << c.index << " " << c.column;
        EXPECT_EQ(e.data1, c.data1) << c.index << " " << c.column;
        EXPECT_EQ(e.data2, c.data2) << c.index << " " << c.column;
        EXPECT_EQ(e.dur, c.dur) << c.index << " " << c.column;
    }
    // The wheel steps by hundreds and is stored as two 7-bit bytes.
    PositionHome();
    Keys({kKeyDown});
    EventViewSetColumn(4);
    Keys({']', ']', '+'});
    EXPECT_EQ(Ev(0, 1).WheelVal(), 201);
    EXPECT_EQ(Row(1).substr(54, 5), "  201");
    for (int i = 0; i < 90; ++i) TypeKeys({']'});
    Keys({});
    EXPECT_EQ(Ev(0, 1).WheelVal(), 8191);
    EXPECT_EQ(Ev(0, 1).data1, 127);
    EXPECT_EQ(Ev(0, 1).data2, 127);
}

TEST_F(EventViewTest, EntriesTypeValuesInPlace) {
    Add(0, {Note(0, 0, 60, 100, 10), MakeEvent(5, 0xE0, 0, 64, 0)});
    Open();
    EventViewSetColumn(4);
    TypeKeys({kKeyEnter});
    TypeText("G#3");
    Keys({kKeyEnter});
    EXPECT_EQ(Ev(0, 0).data1, 44);
    EXPECT_EQ(Row(0).substr(54, 3), "G#3");
    EventViewSetColumn(6);
    TypeKeys({kKeyEnter});
    TypeText("40000");
    Keys({kKeyEnter});
    EXPECT_EQ(Ev(0, 0).dur, 40000);
    Keys({kKeyDown});
    EventViewSetColumn(4);
    TypeKeys({kKeyEnter});
    TypeText("-300");
    Keys({kKeyEnter});
    EXPECT_EQ(Ev(0, 1).WheelVal(), -300);
    // Esc leaves the value.
    TypeKeys({kKeyEnter});
    TypeText("12");
    Keys({27});
    EXPECT_EQ(Ev(0, 1).WheelVal(), -300);
}

// A MIDI keyboard for the pitch cell: the notes it has "played", handed
// over one a look, with the song's pitch names.
std::vector<int> gPlayed;
int gNoteOpens = 0, gNoteCloses = 0;
int PlayedOpen() {
    ++gNoteOpens;
    return 1;
}
int PlayedTake() {
    if (gPlayed.empty()) return -1;
    const int k = gPlayed.front();
    gPlayed.erase(gPlayed.begin());
    return k;
}
void PlayedClose() { ++gNoteCloses; }
const DialogFieldLink kKeyboard = {nullptr,   nullptr,    nullptr,    nullptr,    nullptr,    nullptr,
                                   nullptr,   PitchName,  ParsePitch, PlayedOpen, PlayedTake, PlayedClose};

// Enter on the pitch of a Note or KeyAft takes the last note played on the
// MIDI keyboard; Escape after a note leaves the pitch; a key before any
// note types the name as before.
TEST_F(EventViewTest, PitchCellTakesANotePlayedOnTheKeyboard) {
    Add(0, {Note(0, 0, 60, 100, 10), MakeEvent(5, 0xA0, 50, 20, 0)});
    SetDialogFieldLink(&kKeyboard);
    gNoteOpens = gNoteCloses = 0;
    Open();
    EventViewSetColumn(4);
    gPlayed = {64, 67};
    TypeKeys({kKeyEnter});
    AtIdle([] { TypeKeys({kKeyEnter, kF10}); });
    EXPECT_EQ(EventViewRun(), kF10);
    EXPECT_EQ(Ev(0, 0).data1, 67);
    EXPECT_EQ(Row(0).substr(54, 3), "G 5");
    EXPECT_TRUE(gSongModified);
    // The key aftertouch below: a note, then Escape.
    gPlayed = {72};
    TypeKeys({kKeyDown, kKeyEnter});
    AtIdle([] { TypeKeys({27, kF10}); });
    EXPECT_EQ(EventViewRun(), kF10);
    EXPECT_EQ(Ev(0, 1).data1, 50);
    // No note played: the name is typed.
    gPlayed = {};
    TypeKeys({kKeyEnter});
    TypeText("D 3");
    Keys({kKeyEnter});
    EXPECT_EQ(Ev(0, 1).data1, 38);
    EXPECT_EQ(gNoteOpens, 3);
    EXPECT_EQ(gNoteCloses, 3);
    SetDialogFieldLink(&kSongFieldLink);
}

TEST_F(EventViewTest, TimeEditResortsAndNowFollows) {
    Add(0, {Note(0, 0, 60, 1, 1), Note(100, 0, 62, 1, 1), Note(200, 0, 64, 1, 1)});
    Open();
    EventViewSetColumn(2);
    TypeKeys({kKeyEnter});
    TypeText("1:2:50");  // measure 1, beat 2, tick 50 = 170
    Keys({kKeyEnter});
    EXPECT_EQ(Ev(0, 0).data1, 62);
    EXPECT_EQ(Ev(0, 1).data1, 60);
    EXPECT_EQ(Ev(0, 1).Time(), 170u);
    EXPECT_EQ(gSong.now, 170u);
    EXPECT_EQ(Cur(), std::make_pair(1, 1u));  // the cursor followed the event
    EXPECT_EQ(EventViewCursor().row, 1);
    // "]" goes to the next measure start, which is the new end of the song.
    Keys({']'});
    EXPECT_EQ(Ev(0, 2).Time(), 480u);
    EXPECT_EQ(gSong.endTime, 480u);
    EXPECT_EQ(gSong.now, 480u);
    EXPECT_EQ(RowTime(3), "    2:01:000");  // the closing row
    // "[" from a measure start goes to the one before; "-" not before 0.
    Keys({'[', '-'});
    EXPECT_EQ(Ev(0, 0).data1, 60);
    EXPECT_EQ(Ev(0, 0).Time(), 0u);
    EXPECT_EQ(gSong.now, 0u);
    EXPECT_EQ(Cur(), std::make_pair(1, 0u));
    Keys({'+'});
    EXPECT_EQ(Ev(0, 0).Time(), 1u);
}

TEST_F(EventViewTest, EventsMoveOnlyToDisplayedTracks) {
    Add(0, {Note(0, 0, 60, 1, 1), Note(10, 0, 61, 1, 1)});
    Add(3, {Note(10, 0, 62, 1, 1)});
    SetSelected(3, true);
    Open();
    EventViewSetColumn(0);
    // "+" moves the event to the next displayed track, before the event
    // already at its time there.
    Keys({kKeyDown, '+'});
    EXPECT_EQ(Count(0), 1u);
    ASSERT_EQ(Count(3), 2u);
    EXPECT_EQ(Ev(3, 0).data1, 61);
    EXPECT_EQ(Cur(), std::make_pair(4, 0u));
    EXPECT_TRUE(gSongModified);
    // A track that is not displayed: the two-line error, nothing moved.
    {
        ReportCapture reports;
        TypeKeys({kKeyEnter});
        TypeText("7");
        Keys({kKeyEnter});
        EXPECT_TRUE(reports.saw(
            "ERROR|You can only move events to displayed tracks.|Only currently selected tracks are displayed."));
    }
    EXPECT_EQ(Count(3), 2u);
    EXPECT_EQ(Count(6), 0u);
    // "-" from track 4 goes back to track 1; "-" from the first beeps.
    Keys({'-'});
    EXPECT_EQ(Count(0), 2u);
    EXPECT_EQ(Cur(), std::make_pair(1, 1u));
    int bells = ScreenBells();
    Keys({'-'});
    EXPECT_EQ(ScreenBells(), bells + 1);
}

TEST_F(EventViewTest, InsertDeleteAndPutBack) {
    gSongStore.now = 240;
    Open();
    // "." before any Del beeps.
    int bells = ScreenBells();
    Keys({'.'});
    EXPECT_EQ(ScreenBells(), bells + 1);
    // Ins on the closing row of an empty song: C 5, velocity 64, one beat.
    Keys({kKeyIns});
    ASSERT_EQ(Count(0), 1u);
    EXPECT_EQ(Ev(0, 0).Time(), 240u);
    EXPECT_EQ(Ev(0, 0).status, 0x90);
    EXPECT_EQ(Ev(0, 0).data1, 60);
    EXPECT_EQ(Ev(0, 0).data2, 64);
    EXPECT_EQ(Ev(0, 0).dur, 119);
    EXPECT_EQ(Row(0).substr(47, 18), "Note   C 5  64   1");
    EXPECT_EQ(gSong.endTime, 240u);
    // Ins on an event copies it.
    Keys({kKeyIns});
    EXPECT_EQ(Count(0), 2u);
    EXPECT_EQ(std::memcmp(&Ev(0, 0), &Ev(0, 1), 8), 0);
    // Del buffers the event; "." puts it back at Now, keeping its status.
    EventViewSetColumn(1);
    Keys({'+'});  // channel 2
    Keys({kKeyDel});
    EXPECT_EQ(Count(0), 1u);
    EXPECT_EQ(Ev(0, 0).status, 0x90);
    gSongStore.now = 10;
    Keys({'.'});
    ASSERT_EQ(Count(0), 2u);
    EXPECT_EQ(Ev(0, 0).Time(), 10u);
    EXPECT_EQ(Ev(0, 0).status, 0x91);
    EXPECT_EQ(Cur(), std::make_pair(1, 0u));
    // Del on the closing row beeps.
    bells = ScreenBells();
    Keys({kKeyEnd, kKeyDel});
    EXPECT_EQ(ScreenBells(), bells + 1);
    EXPECT_EQ(Count(0), 2u);
}

TEST_F(EventViewTest, EditsAreRefusedWhilePlaying) {
    Add(0, {Note(0, 0, 60, 1, 1), Note(10, 0, 61, 1, 1)});
    Open();
    EventViewSetColumn(4);
    SetTransport(TransportState::Playing);
    gSongStore.now = 0;
    int bells = ScreenBells();
    Keys({'+', kKeyIns, kKeyDel});
    EXPECT_EQ(ScreenBells(), bells + 3);
    EXPECT_EQ(Ev(0, 0).data1, 60);
    EXPECT_EQ(Count(0), 2u);
    EXPECT_FALSE(gSongModified);
    // Columns still move.
    Keys({kKeyLeft});
    EXPECT_EQ(EventViewCursor().column, 3);
    SetTransport(TransportState::Stopped);
}

// ---- audition ----

TEST_F(EventViewTest, AuditionFoldsKeysAndStepsWithShiftSpace) {
    gSongStore.tracks[0].keyPlus = 12;
    gSongStore.tracks[0].velPlus = 100;
    gSongStore.tracks[0].port = 2;
    Add(0, {Note(0, 3, 120, 60, 10), MakeEvent(5, 0xB3, 7, 90, 0), Note(9, 3, 10, 0, 10)});
    Open();
    // No interface: a beep, nothing sent.
    BiosSetShiftState(kShiftLeftBit);
    int bells = ScreenBells();
    Keys({' '});
    EXPECT_EQ(ScreenBells(), bells + 1);
    EXPECT_TRUE(gSent.empty());
    gStartup.interfacePresent = true;
    // Shift-Space sounds the event, the next Shift-Space ends it and goes
    // on to the next; another key stops.
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Press SHIFT-SPACEBAR for next event, or any other key to stop"));
        TypeKeys({' '});
    });
    AtIdle([] { TypeKeys({' '}); });
    AtIdle([] { TypeKeys({'x', kF10}); });
    TypeKeys({' '});
    EXPECT_EQ(EventViewRun(), kF10);
    std::vector<Sent> want = {
        {2, 0x93, 108, 127},  // 120 + 12 folds to 120 mod 12 + 108
        {2, 0x93, 108, 0},   {2, 0xB3, 7, 90}, {2, 0x93, 22, 100}, {2, 0x93, 22, 0},
    };
    EXPECT_EQ(gSent, want);
    EXPECT_EQ(Cur(), std::make_pair(1, 2u));
    EXPECT_FALSE(ScreenShows("Press SHIFT-SPACEBAR"));
    // Space alone goes to the command loop, unless -B.
    BiosSetShiftState(0);
    TypeKeys({' '});
    EXPECT_EQ(EventViewRun(), ' ');
    EXPECT_EQ(AuditionKey(-13, 0), 11);
    EXPECT_EQ(AuditionVelocity(5, -10), 1);
}

// ---- following Now ----

TEST_F(EventViewTest, CursorFollowsNowWhilePlaying) {
    for (int i = 0; i < 40; ++i) Add(0, {Note(uint32_t(i * 100), 0, 60, 64, 5)});
    Open();
    SetTransport(TransportState::Playing);
    // Now a little past the cursor: the cursor steps down one event a pass.
    AtIdle([] { gSongStore.now = 250; });
    // One event a pass between the idle passes.
    AtIdle([this] { EXPECT_EQ(Cur().second, 1u); });
    AtIdle([this] { EXPECT_EQ(Cur().second, 2u); });
    AtIdle([this] {
        EXPECT_EQ(Cur().second, 3u);
        EXPECT_EQ(EventViewCursor().row, 3);
        EXPECT_EQ(RowTime(3), FormatTime(gTempoMap, gMeterMap, 300));
        // Far past it: the list is placed anew with the cursor mid-window.
        gSongStore.now = 3000;
    });
    AtIdle([this] {
        EXPECT_EQ(Cur().second, 30u);
        EXPECT_EQ(EventViewCursor().row, V() / 2);
        SetTransport(TransportState::Stopped);
        TypeKeys({kF10});
    });
    EXPECT_EQ(EventViewRun(), kF10);
}

}  // namespace
