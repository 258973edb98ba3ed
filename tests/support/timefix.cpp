/*
 * Puts the global time state at known values for each test and supplies a kernel link whose
 * functions write their arguments as text to gKernelCalls. SetUp leaves the link off, so its own
 * resets are not recorded; a test that wants the recorder installs kFakeKernel itself.
 * FakeTimebase is the one that can be made to refuse.
 */
#include "support/timefix.h"

#include "core/song.h"
#include "core/songstore.h"
#include "core/timebase.h"
#include "support/capture.h"

std::vector<std::string> gKernelCalls;
bool gKernelRefusesTimebase = false;

namespace {

bool FakeTempo(uint16_t t) {
    gKernelCalls.push_back("tempo " + std::to_string(t));
    return true;
}
bool FakeMeter(int b, int c) {
    gKernelCalls.push_back("meter " + std::to_string(b) + " " + std::to_string(c));
    return true;
}
bool FakeTimebase(int tb, int tpc) {
    gKernelCalls.push_back("timebase " + std::to_string(tb) + " " + std::to_string(tpc));
    // The call is recorded above even when it is refused, so a test can see the attempt.
    return !gKernelRefusesTimebase;
}
bool FakeRate(int r) {
    gKernelCalls.push_back("rate " + std::to_string(r));
    return true;
}
void FakeOffset(uint32_t f) { gKernelCalls.push_back("offset " + std::to_string(f)); }

}  // namespace

const KernelTimeLink kFakeKernel = {FakeTempo, FakeMeter, FakeTimebase, FakeRate, FakeOffset};

void TimeTest::SetUp() {
    // Handles of an earlier test's heap mean nothing in the new one.
    gTempoMap = TempoMap{};
    gMeterMap = MeterMap{};
    for (Track& t : gSongStore.tracks) t.events = Stream{};
    FreshHeap(1u << 16, true);
    ResetAllTracks(gSongStore);
    SetKernelTimeLink(nullptr);
    gTimebase = kDefaultTimebase;
    SetFrameRate(30);
    SetSmpteOffset(0);
    SetTimeFormat(kFormatMbt);
    ASSERT_TRUE(ResetTempoMap(gTempoMap, false));
    ASSERT_TRUE(ResetMeterMap(gMeterMap, false));
    gKernelCalls.clear();
    gKernelRefusesTimebase = false;
    gStatusDirty = StatusItems::None;
    gSongModified = false;
    gSongStore.now = 0;
}

void TimeTest::TearDown() {
    // The link goes first, so the resets below do not reach a kernel the test had connected. The
    // tracks and maps are freed while their heap is still live.
    SetKernelTimeLink(nullptr);
    FreeAllTracks(gSongStore);
    FreeTempoMap(gTempoMap);
    FreeMeterMap(gMeterMap);
    SetSmpteOffset(0);
    SetFrameRate(30);
    gTimebase = kDefaultTimebase;
    heapSetDebugMove(false);
}
