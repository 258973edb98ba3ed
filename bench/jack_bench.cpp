// The JACK pair on a private server (dummy back end, 48 kHz, 256-frame
// periods): a song of 400 notes at five tempos played through the
// program's play routine into a peer client.  Counters: the error of every
// note-on and note-off against the first frame at or after the moment the
// tempo map gives it (counted from the first note; p50, p99, max in frames), the process callback's
// longest run and that as a share of the period.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/cmdline.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "drivers/jackcore.h"
#include "drivers/jackdrv.h"
#include "realtime/drvload.h"
#include "realtime/kernel.h"
#include "realtime/liverec.h"
#include "realtime/play.h"
#include "realtime/settings.h"
#include "realtime/transport.h"
#include "support/jackpeer.h"
#include "support/screenfix.h"
#include "support/songfix.h"

namespace {

constexpr int kNotes = 400;
constexpr uint32_t kSpacing = 7, kLength = 5;

void BM_JackPlaybackFrames(benchmark::State& state) {
    JackServer server;
    if (!server.ok()) {
        state.SkipWithError("jackd -d dummy did not start");
        return;
    }
    FreshSong();
    OpenHeadlessScreen();
    UseDriverImages(JackDriverImage(), JackTimerImage());
    if (!InstallKernel(PlayTick, RecordRoutine, LocateFrames) || !KernelReady()) {
        state.SkipWithError("no JACK interface");
        return;
    }
    KernelSetTimebase(gTimebase);
    KernelSetSyncOut(false);
    gStartup.interfacePresent = true;
    gSettings.sendSpp = false;
    InsertTempo(gTempoMap, 300, 15000, false);
    InsertTempo(gTempoMap, 900, 7300, false);
    InsertTempo(gTempoMap, 1500, 21100, false);
    InsertTempo(gTempoMap, 2100, 12345, false);
    Stream& s = gSongStore.tracks[0].events;
    Event* p = AllocStream(s, kNotes);
    for (int i = 0; i < kNotes; i++) p[i] = MakeEvent(uint32_t(i) * kSpacing, 0x90, uint8_t(i % 128), 100, kLength);
    gSongStore.tracks[0].flags &= uint8_t(~kTrackMuted);
    ComputeEndTime();
    std::vector<double> errors;
    uint64_t worstNs = 0;
    for (auto _ : state) {
        JackPeer peer;
        peer.ConnectTo(JackCoreClientName());
        JackCoreWorstCallbackNs(true);
        gSongStore.now = 0;
        StartPlay(false);
        while (Playing()) {
            PlaybackIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        worstNs = JackCoreWorstCallbackNs(true);
        double rate = peer.rate();
        // Keys repeat every 128 notes: the n-th message of a key is its n-th
        // note-on or note-off, in time order.
        int seenOn[128] = {}, seenOff[128] = {};
        uint64_t first = 0;
        bool haveFirst = false;
        for (const PeerMessage& m : peer.Received()) {
            if ((m.bytes[0] & 0xE0) != 0x80 || m.bytes.size() < 3) continue;
            int key = m.bytes[1];
            bool off = (m.bytes[0] & 0xF0) == 0x80 || m.bytes[2] == 0;
            int n = off ? seenOff[key]++ : seenOn[key]++;
            uint32_t tick = uint32_t(key + 128 * n) * kSpacing + (off ? kLength : 0);
            double us = double(ElapsedAtTick(gTempoMap, tick)) / gTimebase;
            if (!haveFirst) {
                haveFirst = true;
                first = m.frame;
            }
            // The first frame at or after the moment.
            double ideal = double(first) + std::ceil(us * rate / 1e6 - 1e-4);
            errors.push_back(std::fabs(double(m.frame) - ideal));
        }
    }
    std::sort(errors.begin(), errors.end());
    auto at = [&](double q) { return errors.empty() ? -1.0 : errors[size_t(q * double(errors.size() - 1))]; };
    state.counters["messages"] = double(errors.size());
    state.counters["err_p50_frames"] = at(0.5);
    state.counters["err_p99_frames"] = at(0.99);
    state.counters["err_max_frames"] = errors.empty() ? -1.0 : errors.back();
    state.counters["exact_share"] =
        errors.empty() ? 0 : double(std::count(errors.begin(), errors.end(), 0.0)) / double(errors.size());
    state.counters["late"] = JackCoreLateMessages();
    state.counters["callback_worst_us"] = double(worstNs) / 1000.0;
    state.counters["callback_share_of_period"] =
        double(worstNs) / 1e9 / (double(JackCorePeriodFrames()) / double(JackCoreSampleRate()));
    RemoveKernel();
    UnloadDrivers();
    gStartup.interfacePresent = false;
    CloseHeadlessScreen();
    DropSong();
}
BENCHMARK(BM_JackPlaybackFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
