// The JACK drivers against a private JACK server on the dummy back end
// (48 kHz, 256-frame periods), started by each test and stopped by its
// process id: a clean refusal without a server, a service thread that
// sleeps while nothing is due, playback whose every
// message lands on the frame the tempo map gives it, input that reaches the
// kernel at its frame, a take recorded through the program whose ticks are
// those of its frames, a server that dies while playing, and the built-in
// synth playing its sound through the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <memory>
#include <mutex>
#include <thread>

#include "core/cmdline.h"
#include "core/mapstore.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "drivers/jackcore.h"
#include "drivers/jackdrv.h"
#include "drivers/loopdrv.h"
#include "drivers/synthdrv.h"
#include "realtime/drvload.h"
#include "realtime/kernel.h"
#include "realtime/liverec.h"
#include "realtime/play.h"
#include "realtime/record.h"
#include "realtime/settings.h"
#include "realtime/transport.h"
#include "screen/keys.h"
#include "kernelrig.h"
#include "support/jackpeer.h"
#include "support/screenfix.h"
#include "support/songfix.h"
#include "ui/startup.h"

namespace fs = std::filesystem;

namespace {

int ThreadCount() {
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

void NoInput() {}

// As the program's detection does, a few tries: a server that several
// tests start at once may refuse a client for a moment.
bool Install(PlayRoutine play, RecordRoutineFn record, LocateRoutine locate) {
    for (int i = 0; i < 10; i++) {
        if (InstallKernel(play, record, locate) && KernelReady()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

template <class F>
bool WaitFor(F done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(Jack, WithoutAServerBothDriversRefuseCleanly) {
    std::string none = "wren-none-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", none.c_str(), 1);
    int threads = ThreadCount();
    testing::internal::CaptureStderr();
    uint8_t work[384];
    EXPECT_EQ(JackDriverImage()->entries.install(NoInput, work, 128), 0);
    JackDriverImage()->entries.remove();
    EXPECT_EQ(JackTimerImage()->entries.install([](unsigned) {}, work, 384), 0);
    JackTimerImage()->entries.remove();
    UseDriverImages(JackDriverImage(), JackTimerImage());
    bool found = DetectInterface();
    UnloadDrivers();
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("JACK_DEFAULT_SERVER");
    EXPECT_FALSE(found);
    EXPECT_FALSE(KernelInstalled());
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(err, "");
}

// The kernel reads the clock, changes it (a start, a new tempo) and wakes
// the timer.  The service thread may walk on meanwhile (a busy machine
// holds the foreground up); the wake still runs the routine at the frame
// of the latest reading, so what the change starts is sent from there on,
// and never before the routine's own last run: the kernel's clock stands
// at the later of the two, and nothing may run before it.
std::atomic<int> gDeadlineCalls{0};
std::atomic<int64_t> gDeadlineNow{-1};
std::atomic<int64_t> gDeadlineAfter{kNoDeadline};   // the next wish, from the call's clock

int64_t RecordDeadline(int64_t now) {
    gDeadlineNow.store(now);
    gDeadlineCalls.fetch_add(1);
    int64_t after = gDeadlineAfter.exchange(kNoDeadline);
    return after == kNoDeadline ? kNoDeadline : now + after;
}

TEST(JackPlayClock, AWakeRunsTheDeadlineRoutineAtTheFrameTheClockWasRead) {
    JackServer server;
    ASSERT_TRUE(server.ok()) << "jackd -d dummy did not start";
    bool open = false;
    for (int i = 0; i < 10 && !(open = JackCoreOpen()); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(open);
    JackCoreSetDeadline(RecordDeadline, 8);
    JackCoreStartTimer(true);
    ASSERT_TRUE(WaitFor([] { return gDeadlineCalls.load() >= 1; }));
    // A reading, then four periods of walking before the wake.
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        int64_t read = JackCoreNowNs();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        int calls = gDeadlineCalls.load();
        JackCoreWake();
        ASSERT_TRUE(WaitFor([&] { return gDeadlineCalls.load() > calls; }));
        EXPECT_EQ(gDeadlineNow.load(), read);   // the frame the clock was read at
    }
    // Two readings before the wake: the kernel's clock stands at the later.
    {
        int64_t first = JackCoreNowNs();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        int64_t later = JackCoreNowNs();
        ASSERT_GT(later, first);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        int calls = gDeadlineCalls.load();
        JackCoreWake();
        ASSERT_TRUE(WaitFor([&] { return gDeadlineCalls.load() > calls; }));
        EXPECT_EQ(gDeadlineNow.load(), later);
    }
    // The routine asks for a call 50 ms on; a reading made before that
    // call takes the walk back only as far as the call.
    int calls = gDeadlineCalls.load();
    gDeadlineAfter.store(50000000);
    int64_t woke = JackCoreNowNs();
    JackCoreWake();
    ASSERT_TRUE(WaitFor([&] { return gDeadlineCalls.load() > calls; }));
    EXPECT_EQ(gDeadlineNow.load(), woke);
    int64_t asked = woke + 50000000;
    int64_t read = JackCoreNowNs();
    ASSERT_LT(read, asked - 10000000) << "the reading came too late to be before the call";
    ASSERT_TRUE(WaitFor([&] { return gDeadlineCalls.load() > calls + 1; }));
    int64_t ran = gDeadlineNow.load();
    EXPECT_GE(ran, asked);
    EXPECT_LT(ran, asked + 1000000000 / 48000);   // in the frame it falls in
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    JackCoreWake();
    ASSERT_TRUE(WaitFor([&] { return gDeadlineCalls.load() > calls + 2; }));
    EXPECT_EQ(gDeadlineNow.load(), ran);
    JackCoreStartTimer(false);
    JackCoreSetDeadline(nullptr, 8);
    JackCoreClose();
}

// With nothing due the service thread sleeps through the server's cycles
// (187.5 a second here) while the clock goes on; a wake, and a call the
// routine asks for, still run it, after which it sleeps again.
TEST(JackIdle, TheServiceThreadSleepsWhileNothingIsDueAndTheClockRunsOn) {
    JackServer server;
    ASSERT_TRUE(server.ok()) << "jackd -d dummy did not start";
    bool open = false;
    for (int i = 0; i < 10 && !(open = JackCoreOpen()); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(open);
    JackCoreSetDeadline(RecordDeadline, 8);
    JackCoreStartTimer(true);
    ASSERT_TRUE(WaitFor([] { return gDeadlineCalls.load() >= 1; }));
    auto idleSecond = [](const char* what) {
        SCOPED_TRACE(what);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        long before = VoluntarySwitches("wren-jack");
        ASSERT_GE(before, 0) << "no service thread";
        int64_t clock = JackCoreNowNs();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_LE(VoluntarySwitches("wren-jack") - before, 5);
        EXPECT_GT(JackCoreNowNs() - clock, 500000000) << "the clock stood still";
    };
    idleSecond("after the start");
    int calls = gDeadlineCalls.load();
    gDeadlineAfter.store(20000000);
    int64_t woke = JackCoreNowNs();
    JackCoreWake();
    ASSERT_TRUE(WaitFor([&] { return gDeadlineCalls.load() > calls + 1; }));
    int64_t late = gDeadlineNow.load() - (woke + 20000000);
    EXPECT_GE(late, 0);
    EXPECT_LT(late, 1000000000 / 48000) << "not called in the frame it asked for";
    idleSecond("after a call it asked for");
    JackCoreStartTimer(false);
    JackCoreSetDeadline(nullptr, 8);
    JackCoreClose();
}

Event Note(uint32_t t, int key) { return MakeEvent(t, 0x90, uint8_t(key), 100, 7); }

// The program's own routines on the JACK pair, with a peer connected to
// the first ports both ways.
class JackPlay : public ::testing::Test {
protected:
    void SetUp() override {
        // The longest output latency: a service thread held up by a loaded
        // machine (without real-time rights) still writes every message
        // before its frame comes.
        setenv("WREN_JACK_LATENCY", "8", 1);
        FreshSong();
        OpenHeadlessScreen();
        server = std::make_unique<JackServer>();
        ASSERT_TRUE(server->ok()) << "jackd -d dummy did not start";
        UseDriverImages(JackDriverImage(), JackTimerImage());
        ASSERT_TRUE(Install(PlayTick, RecordRoutine, LocateFrames));
        EXPECT_EQ(KernelTimerPeriod(), 8);
        KernelSetTimebase(gTimebase);
        KernelSetSyncOut(false);
        gStartup.interfacePresent = true;
        gSettings.sendSpp = false;
        peer = std::make_unique<JackPeer>();
        ASSERT_TRUE(peer->ok());
        ASSERT_TRUE(peer->ConnectTo(JackCoreClientName()));
    }
    void TearDown() override {
        if (Playing()) StopPlay(false);
        RemoveKernel();
        UnloadDrivers();
        peer.reset();
        server.reset();
        gStartup.interfacePresent = false;
        CloseHeadlessScreen();
        DropSong();
        unsetenv("WREN_JACK_LATENCY");
    }
    void Put(const std::vector<Event>& events) {
        Stream& s = gSongStore.tracks[0].events;
        Event* p = AllocStream(s, uint32_t(events.size()));
        ASSERT_NE(p, nullptr);
        for (size_t i = 0; i < events.size(); ++i) p[i] = events[i];
        gSongStore.tracks[0].flags &= uint8_t(~kTrackMuted);
        ComputeEndTime();
    }
    // Recording on track 3 at 120 BPM and Timebase 480 (a tick is 50
    // frames at 48 kHz), without count-in or metronome.
    void StartTake() {
        ASSERT_TRUE(SetTimebase(480, false));
        ASSERT_TRUE(InsertTempo(gTempoMapStore, 0, 12000, false));
        KernelSetTimebase(480);
        gSettings.metro.countIn = 0;
        gSettings.metro.onRecord = false;
        gCurrentTrack = 2;
        gSongStore.now = 0;
        ASSERT_TRUE(RecordToggle(false));
        ASSERT_TRUE(Recording());
    }
    std::unique_ptr<JackServer> server;
    std::unique_ptr<JackPeer> peer;
};

// Every note-on and note-off of a song with four tempos: its frame, counted
// from the first note's, against the tempo map's time of its tick.  Each
// lands on the first frame at or after its moment, exactly: the deadline
// clock runs the kernel to the start of every frame that has work, so
// there is no tick quantum coarser than a frame.
TEST_F(JackPlay, EveryMessageLandsWithinAFrameOfTheTempoMap) {
    ASSERT_TRUE(InsertTempo(gTempoMapStore, 120, 15000, false));
    ASSERT_TRUE(InsertTempo(gTempoMapStore, 300, 7300, false));
    ASSERT_TRUE(InsertTempo(gTempoMapStore, 420, 21100, false));
    std::vector<Event> notes;
    for (int i = 0; i < 40; i++) notes.push_back(Note(uint32_t(i * 13), 30 + i));
    Put(notes);
    uint32_t end = gSong.endTime;
    gSongStore.now = 0;
    ASSERT_TRUE(StartPlay(false));
    ASSERT_TRUE(WaitFor([] { PlaybackIdle(); return !Playing(); }, 20000));
    // The stop's controller 123 on every channel follows the notes.
    ASSERT_TRUE(WaitFor([&] { return peer->Received().size() >= 96; }, 2000));
    std::vector<PeerMessage> got;
    for (const PeerMessage& m : peer->Received())
        if ((m.bytes[0] & 0xE0) == 0x80) got.push_back(m);
    ASSERT_EQ(got.size(), 80u);
    EXPECT_EQ(JackCoreLateMessages(), 0u);
    double rate = peer->rate();
    auto usAt = [](uint32_t tick) { return double(ElapsedAtTick(gTempoMap, tick)) / gTimebase; };
    uint64_t first = 0;
    int seen = 0;
    for (const PeerMessage& m : got) {
        ASSERT_GE(m.bytes.size(), 3u);
        int key = m.bytes[2] == 0 || (m.bytes[0] & 0xF0) == 0x80 ? -m.bytes[1] : m.bytes[1];
        int i = std::abs(key) - 30;
        ASSERT_TRUE(i >= 0 && i < 40) << int(m.bytes[1]);
        uint32_t tick = uint32_t(i * 13) + (key < 0 ? 7 : 0);
        if (seen++ == 0) {
            ASSERT_EQ(tick, 0u) << "the first message is the first note";
            first = m.frame;
        }
        // The first frame at or after the moment (to two nanoseconds,
        // the resolution of the clock the kernel counts).
        double ideal = double(first) + std::ceil(usAt(tick) * rate / 1e6 - 1e-4);
        EXPECT_EQ(double(m.frame), ideal) << "tick " << tick;
    }
    EXPECT_LE(end, 40u * 13);
}

// Notes played into the input port at chosen frames reach the record
// routine with the ticks their frames give: at 120 BPM and Timebase 480 a
// tick is exactly 50 frames, and each note lies within one tick of its
// frame's time, counted from the first note (the tick is the kernel's
// quantum for recording, larger than a frame).
std::mutex gRecordMutex;
std::vector<std::pair<uint32_t, uint8_t>> gRecorded;   // total ticks, key
uint32_t gTicks = 0;

size_t RecordedCount() {
    std::lock_guard<std::mutex> g(gRecordMutex);
    return gRecorded.size();
}

void CaptureRecord(uint8_t delta, uint8_t, uint8_t status, uint8_t, uint8_t data1) {
    std::lock_guard<std::mutex> g(gRecordMutex);
    gTicks += status == 0 && delta == kRecordHeartbeat ? 240 : delta;
    if ((status & 0xF0) == 0x90) gRecorded.push_back({gTicks, data1});
}

TEST_F(JackPlay, InputReachesTheKernelAtItsFrame) {
    RemoveKernel();
    ASSERT_TRUE(Install([](uint16_t, bool) -> uint16_t { return 1; }, CaptureRecord, nullptr));
    ASSERT_TRUE(peer->ConnectTo(JackCoreClientName()));
    KernelSetTimebase(480);
    KernelSetTempo(12000);
    KernelSetSyncOut(false);
    gRecorded.clear();
    gTicks = 0;
    KernelSetStartValue(0);
    StartClock(false);
    StartRecording(false);
    uint64_t base = peer->FrameNow() + 4800;
    std::vector<PeerMessage> notes;
    for (int k = 0; k < 12; k++) notes.push_back({base + uint64_t(k) * 2437 + uint64_t(k * k * 11), {0x90, uint8_t(50 + k), 90}});
    peer->SendAt(notes);
    ASSERT_TRUE(WaitFor([] { return RecordedCount() >= 12; }));
    StopRecording();
    StopClock();
    ASSERT_EQ(gRecorded.size(), 12u);
    for (int k = 0; k < 12; k++) {
        EXPECT_EQ(gRecorded[k].second, 50 + k);
        double ticks = double(notes[k].frame - notes[0].frame) / 50.0;
        EXPECT_LT(std::fabs(double(gRecorded[k].first - gRecorded[0].first) - ticks), 1.0) << "note " << k;
    }
}

// The whole recording path on JACK: notes with their note-offs played into
// the input port at chosen frames while the program records, the take kept.
// At 120 BPM and Timebase 480 a tick is 50 frames, the quantum of a
// recorded time (finer ticks would not show a note moved within its
// 256-frame period): every note's tick (from the first note's) and its
// length lie within one tick of what its frames give.
TEST_F(JackPlay, ARecordedTakeHasTheTicksOfItsFrames) {
    StartTake();
    if (HasFatalFailure()) return;
    uint64_t base = peer->FrameNow() + 4800;
    std::vector<PeerMessage> played;
    for (int k = 0; k < 10; k++) {
        uint64_t on = base + uint64_t(k) * 3011 + uint64_t(k * k * 37);
        played.push_back({on, {0x90, uint8_t(50 + k), 90}});
        played.push_back({on + 500 + uint64_t(k) * 233, {0x80, uint8_t(50 + k), 0}});
    }
    peer->SendAt(played);
    // The last note-off is in once all ten notes are and the service
    // thread is well past its frame (on a loaded machine the thread may
    // run some way behind the server's frames).
    uint64_t last = played.back().frame;
    ASSERT_TRUE(WaitFor([&] { return RecordCount() >= 10 && peer->FrameNow() > last + 4800; }, 5000));
    TypeKeys({kKeyEnter});   // "Keep take?" yes
    ASSERT_TRUE(RecordToggle(false));
    EXPECT_FALSE(Recording());
    const Track& t = gSong.tracks[2];
    ASSERT_EQ(t.events.count, 10u);
    const Event* e = StreamEvents(t.events);
    double framesPerTick = peer->rate() * 60.0 / (120.0 * 480.0);
    for (int k = 0; k < 10; k++) {
        const PeerMessage& on = played[2 * k];
        const PeerMessage& off = played[2 * k + 1];
        EXPECT_EQ(e[k].data1, 50 + k);
        double ticks = double(on.frame - played[0].frame) / framesPerTick;
        EXPECT_LT(std::fabs(double(e[k].Time() - e[0].Time()) - ticks), 1.0) << "note " << k;
        double length = double(off.frame - on.frame) / framesPerTick;
        EXPECT_LT(std::fabs(double(e[k].dur) - length), 1.0) << "note " << k;
    }
}

// Notes exactly ten ticks long (500 frames at 120 BPM and Timebase 480),
// started one frame later each time, so that over fifty notes every frame
// of a tick is met, the first frame of a tick among them three times over:
// a note-on and its note-off lie at the same place in their ticks, so
// every stored length is exactly ten, however the frames fall on the
// ticks.
TEST_F(JackPlay, WholeTickNotesKeepTheirLengthAtEveryFrameOfATick) {
    StartTake();
    if (HasFatalFailure()) return;
    const double framesPerTick = peer->rate() * 60.0 / (120.0 * 480.0);
    ASSERT_EQ(framesPerTick, 50.0);
    constexpr int kNotes = 150;
    uint64_t base = peer->FrameNow() + 4800;
    std::vector<PeerMessage> played;
    for (int k = 0; k < kNotes; k++) {
        uint64_t on = base + uint64_t(k) * 51;
        uint8_t key = uint8_t(30 + k % 60);
        played.push_back({on, {0x90, key, 90}});
        played.push_back({on + 500, {0x80, key, 0}});
    }
    std::sort(played.begin(), played.end(), [](const PeerMessage& a, const PeerMessage& b) { return a.frame < b.frame; });
    peer->SendAt(played);
    uint64_t last = played.back().frame;
    ASSERT_TRUE(WaitFor([&] { return peer->FrameNow() > last + 4800; }, 10000));
    TypeKeys({kKeyEnter});   // "Keep take?" yes
    ASSERT_TRUE(RecordToggle(false));
    const Track& t = gSong.tracks[2];
    ASSERT_EQ(t.events.count, uint32_t(kNotes));
    const Event* e = StreamEvents(t.events);
    std::vector<int> wrong;
    for (int k = 0; k < kNotes; k++)
        if (e[k].dur != 10) wrong.push_back(k);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " notes of " << kNotes << " not 10 ticks long, the first note "
                               << wrong[0] << " (" << e[wrong[0]].dur << " ticks)";
}

// The server dies while a song plays: the driver says so through its
// header, the idle check stops the transport, says the note and goes on
// without play and record; the song is untouched.
TEST_F(JackPlay, AServerThatDiesWhilePlayingStopsTheTransport) {
    std::vector<Event> notes;
    for (int i = 0; i < 200; i++) notes.push_back(Note(uint32_t(i * 30), 40 + i % 40));
    Put(notes);
    bool modified = gSongModified;
    gSongStore.now = 0;
    ASSERT_TRUE(StartPlay(false));
    ASSERT_TRUE(WaitFor([&] { return !peer->Received().empty(); }));
    EXPECT_FALSE(CheckInterfaceLost());
    peer.reset();
    server->Kill();
    ASSERT_TRUE(WaitFor([] { return DriverInterfaceLost(); }));
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(CheckInterfaceLost());
    EXPECT_FALSE(Playing());
    EXPECT_FALSE(InterfacePresent());
    EXPECT_FALSE(KernelInstalled());
    EXPECT_STREQ(DriverNote(), "The JACK server has gone away: play and record are off");
    EXPECT_EQ(gSong.tracks[0].events.count, 200u);
    EXPECT_EQ(gSongModified, modified);
    EXPECT_FALSE(CheckInterfaceLost()) << "said once";
}

// A peer client that ends while the song plays: the driver says which of
// its ports went (both were connected to ours), once, and play goes on.
TEST_F(JackPlay, APeerThatEndsWhilePlayingIsSaidOnceAndPlayGoesOn) {
    std::vector<Event> notes;
    for (int i = 0; i < 200; i++) notes.push_back(Note(uint32_t(i * 30), 40 + i % 40));
    Put(notes);
    gSongStore.now = 0;
    ASSERT_TRUE(StartPlay(false));
    ASSERT_TRUE(WaitFor([&] { return !peer->Received().empty(); }));
    EXPECT_FALSE(TakeDriverPeerNews());
    EXPECT_STREQ(DriverNote(), "");
    peer.reset();
    ASSERT_TRUE(WaitFor([] { return TakeDriverPeerNews(); }));
    std::string note = DriverNote();
    EXPECT_TRUE(note == "MIDI port peer:in has gone away" || note == "MIDI port peer:out has gone away") << note;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TakeDriverPeerNews();   // the second port, when it went after the first was taken
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(TakeDriverPeerNews()) << "said once";
    EXPECT_FALSE(DriverInterfaceLost());
    EXPECT_TRUE(Playing());
}

// The JACK timer under another MIDI driver (the loop driver, which logs
// what it sends): the server dies while notes sound.  The timer says so
// through its header as the JACK MIDI driver does, and the idle check
// stops the transport the same way: every sounding note is ended on the
// driver that still sends, the note is said, and the program goes on
// without play and record.
TEST(JackPlayTimerLoss, AServerThatDiesUnderTheTimerStopsTheTransportAndEndsTheNotes) {
    char tmpl[] = "/tmp/wren-jacktimer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string log = std::string(tmpl) + "/loop.log";
    setenv("WREN_LOOP_LOG", log.c_str(), 1);
    FreshSong();
    OpenHeadlessScreen();
    auto server = std::make_unique<JackServer>();
    ASSERT_TRUE(server->ok()) << "jackd -d dummy did not start";
    UseDriverImages(LoopDriverImage(), JackTimerImage());
    ASSERT_TRUE(Install(PlayTick, RecordRoutine, LocateFrames));
    KernelSetTimebase(gTimebase);
    KernelSetSyncOut(false);
    gStartup.interfacePresent = true;
    gSettings.sendSpp = false;
    // Long notes, so that several sound at any moment.
    Stream& st = gSongStore.tracks[0].events;
    Event* p = AllocStream(st, 100);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; i++) p[i] = MakeEvent(uint32_t(i * 30), 0x90, uint8_t(40 + i % 40), 100, 200);
    gSongStore.tracks[0].flags &= uint8_t(~kTrackMuted);
    ComputeEndTime();
    gSongStore.now = 0;
    ASSERT_TRUE(StartPlay(false));
    ASSERT_TRUE(WaitFor([] { PlaybackIdle(); return KernelNoteSounding(0, 0, 42); }));
    server->Kill();
    ASSERT_TRUE(WaitFor([] { return DriverInterfaceLost(); })) << "the timer's loss is not noticed";
    EXPECT_TRUE(CheckInterfaceLost());
    EXPECT_FALSE(Playing());
    EXPECT_FALSE(InterfacePresent());
    EXPECT_FALSE(KernelInstalled());
    EXPECT_STREQ(DriverLostNote(), "The JACK server has gone away: play and record are off");
    EXPECT_EQ(gSong.tracks[0].events.count, 100u);
    EXPECT_FALSE(CheckInterfaceLost()) << "said once";
    UnloadDrivers();
    // What the loop driver sent: every note-on was ended.
    std::ifstream in(log);
    std::set<int> sounding;
    int ons = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        unsigned long long usec;
        int port;
        unsigned status = 0, key = 0, vel = 0;
        words >> usec >> port >> std::hex >> status >> key >> vel;
        if ((status & 0xF0) == 0x90 && vel > 0) {
            sounding.insert(int(key));
            ons++;
        } else if ((status & 0xF0) == 0x80 || (status & 0xF0) == 0x90) {
            sounding.erase(int(key));
        }
    }
    EXPECT_GT(ons, 0);
    EXPECT_TRUE(sounding.empty()) << sounding.size() << " notes left sounding";
    server.reset();
    gStartup.interfacePresent = false;
    CloseHeadlessScreen();
    DropSong();
    unsetenv("WREN_LOOP_LOG");
    fs::remove_all(tmpl);
}

}  // namespace

namespace {

// A client of the test's own with two audio inputs: the loudest sample it
// has heard since the last reset.
class AudioEar {
public:
    AudioEar() {
        jack_status_t status;
        client_ = jack_client_open("wren-ear", JackNoStartServer, &status);
        if (!client_) return;
        for (int i = 0; i < 2; i++)
            ports_[i] = jack_port_register(client_, i ? "in R" : "in L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, Process, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~AudioEar() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ != nullptr; }
    jack_client_t* client() const { return client_; }
    bool Listen(const char* left, const char* right) {
        return jack_connect(client_, left, jack_port_name(ports_[0])) == 0 &&
               jack_connect(client_, right, jack_port_name(ports_[1])) == 0;
    }
    float Loudest() const { return loudest_.load(); }
    void Reset() { loudest_.store(0); }

private:
    static int Process(jack_nframes_t n, void* self) {
        auto* ear = static_cast<AudioEar*>(self);
        float top = ear->loudest_.load(std::memory_order_relaxed);
        for (jack_port_t* p : ear->ports_) {
            auto* buf = static_cast<const float*>(jack_port_get_buffer(p, n));
            for (jack_nframes_t i = 0; i < n; i++) top = std::max(top, std::fabs(buf[i]));
        }
        ear->loudest_.store(top, std::memory_order_relaxed);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[2] = {};
    std::atomic<float> loudest_{0};
};

bool ConnectedTo(jack_client_t* c, const char* port, const char* other) {
    jack_port_t* p = jack_port_by_name(c, port);
    return p && jack_port_connected_to(p, other);
}

// With a JACK server running, the built-in synth plays through it as a
// client of its own, at the server's rate, connected to the playback
// ports, and writes no file; when the server quits, its header says the
// interface is lost and its note says why.
TEST(JackPlaySynth, TheSynthPlaysThroughARunningServerAndNoticesItsEnd) {
    char tmpl[] = "/tmp/wren-synthjack-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    setenv("TMPDIR", dir.c_str(), 1);
    unsetenv("WREN_SYNTH_WAV");
    auto server = std::make_unique<JackServer>(44100, 256);
    ASSERT_TRUE(server->ok()) << "jackd -d dummy did not start";
    uint8_t work[128];
    ASSERT_EQ(SynthDriverImage()->entries.install(NoInput, work, sizeof work), 1);
    const char* name = nullptr;
    SynthDriverImage()->entries.name(&name);
    EXPECT_STREQ(name, "Built-in synth (FluidSynth)");
    EXPECT_TRUE(fs::is_empty(dir)) << "the synth wrote a file under JACK";
    {
        AudioEar ear;
        ASSERT_TRUE(ear.ok());
        EXPECT_EQ(jack_get_sample_rate(ear.client()), 44100u);
        EXPECT_TRUE(ConnectedTo(ear.client(), "wrenpro-synth:left", "system:playback_1"));
        EXPECT_TRUE(ConnectedTo(ear.client(), "wrenpro-synth:right", "system:playback_2"));
        ASSERT_TRUE(ear.Listen("wrenpro-synth:left", "wrenpro-synth:right"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_LT(ear.Loudest(), 1e-4f) << "silent before the first note";
        SynthDriverImage()->entries.send(0, 0x90, 60, 120);
        EXPECT_TRUE(WaitFor([&] { return ear.Loudest() > 0.01f; }, 3000)) << "loudest " << ear.Loudest();
        SynthDriverImage()->entries.send(0, 0x80, 60, 0);
    }
    EXPECT_FALSE(__atomic_load_n(&SynthDriverImage()->header.flags, __ATOMIC_ACQUIRE) & kInterfaceLost);
    server->Kill();
    EXPECT_TRUE(WaitFor([] { return (__atomic_load_n(&SynthDriverImage()->header.flags, __ATOMIC_ACQUIRE) & kInterfaceLost) != 0; }));
    SynthDriverImage()->entries.name(&name);
    EXPECT_STREQ(name, "Built-in synth (FluidSynth)\nThe JACK server has gone away: play and record are off");
    SynthDriverImage()->entries.remove();
    EXPECT_FALSE(SynthDriverImage()->header.flags & kInterfaceLost);
    server.reset();
    unsetenv("TMPDIR");
    fs::remove_all(dir);
}

}  // namespace
