// Test support: linear time code in WAV files through libltc directly,
// apart from the striper's driver, so that the tests can check what the
// driver writes and feed it what another encoder wrote.  The label
// arithmetic here is the tests' own (drop-frame numbering included), not
// libltc's.
#pragma once

#include <string>
#include <vector>

struct LtcLabel {
    int h = 0, m = 0, s = 0, f = 0;
    bool operator==(const LtcLabel&) const = default;
};
std::string LabelText(const LtcLabel& t);

struct DecodedFrame {
    LtcLabel t;
    bool df = false;
    long long start = 0;  // sample of the frame's first transition
    long long end = 0;
};

// The label of the frame n frames after start.  Drop-frame labels (30 per
// second nominal) skip frames 0 and 1 of every minute but each tenth.
LtcLabel LabelAfter(const LtcLabel& start, long n, int nominalFps, bool df);

// `seconds` of time code from start, mono 16-bit at rate, with libltc's
// encoder; fps 29.97 (30000/1001) with df for drop frame.
bool WriteLtcWav(const std::string& path, double fps, bool df, const LtcLabel& start, double seconds,
                 int rate = 48000);
// White noise.
bool WriteNoiseWav(const std::string& path, double seconds, int rate = 48000, unsigned seed = 1);
// Every frame libltc's decoder finds in the file's first channel, with the
// file's length in samples and its rate.
bool DecodeLtcWav(const std::string& path, std::vector<DecodedFrame>* frames, long long* samples, int* rate);
