// Test support for the editing commands: a new song on a heap that moves
// its blocks on every allocation, events written as small literals, the
// tracks and the clipboard read back as lists, and the yes/no questions
// answered for the user and recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/stream.h"

// An event as a literal: time, status, data bytes, duration.
struct E {
    uint32_t t;
    int status, d1, d2, dur;
    bool operator==(const E&) const = default;
    bool operator<(const E& o) const;
    Event ev() const { return MakeEvent(t, uint8_t(status), uint8_t(d1), uint8_t(d2), uint16_t(dur)); }
};
std::ostream& operator<<(std::ostream& os, const E& e);
E FromEvent(const Event& e);

// A note on channel 1 (key, duration, velocity) and a controller.
inline E N(uint32_t t, int key = 60, int dur = 10, int vel = 64) { return {t, 0x90, key, vel, dur}; }
inline E C(uint32_t t, int number, int value) { return {t, 0xB0, number, value, 1}; }

void SetTrack(int track, const std::vector<E>& events);
std::vector<E> TrackEvs(int track);
std::vector<E> ClipEvs(int track);
std::vector<E> Events(const Stream& s);
bool Sorted(const Stream& s);

struct TransformRange;
TransformRange Range(uint32_t from, uint32_t thru);

// The answer every question gets from now on, and the questions asked.
void Answer(int answer);
const std::vector<std::string>& Asked();

// A new song at Timebase 120 in 4/4, current track 0, nothing selected, an
// empty clipboard and undo store, every question answered Yes.
class EditTest : public ::testing::Test {
protected:
    void SetUp() override { SetUpWith(1u << 18, true); }
    void TearDown() override;
    void SetUpWith(uint32_t paras, bool debugMove);
};
