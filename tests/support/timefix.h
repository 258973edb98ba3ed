// Test support for the time arithmetic: a fresh heap that moves blocks on
// every allocation, the song's maps at their start-up values (4/4, 100.00
// BPM, Timebase 120, 30 fps, offset 0) and a kernel link that records what
// it is sent.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/meter.h"
#include "core/tempo.h"
#include "core/timelink.h"

// Every call the fake kernel received, as "tempo 10000", "meter 4 24",
// "timebase 480 20", "rate 29", "offset 100".
extern std::vector<std::string> gKernelCalls;
// While true, the fake kernel refuses timebases.
extern bool gKernelRefusesTimebase;
extern const KernelTimeLink kFakeKernel;

class TimeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
