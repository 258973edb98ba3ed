// The C1 stand-in driver, loaded from its file as the striper loads it:
// what it stripes is read back by libltc's decoder directly, and what
// libltc's encoder wrote is read by the driver's reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "shell/findfile.h"
#include "striper/capi.h"
#include "support/ltcaudio.h"
#include "support/scratch.h"

namespace {

std::vector<int> gReports;
int32_t gValue[9];

void OnReports(int32_t, int32_t) {
    for (int32_t b = CapiReadReport(); b >= 0; b = CapiReadReport()) gReports.push_back(b);
}
void OnValue(int32_t kind, int32_t value) {
    if (kind >= 1 && kind <= 8) gValue[kind] = value;
}

class C1Driver : public ::testing::Test {
protected:
    void SetUp() override {
        ForgetFoundFile();
        EnvGuard wren("WREN", WREN_BINARY_DIR);
        ASSERT_TRUE(CapiLoad()) << CapiLoadDetail();
        ForgetFoundFile();
        ASSERT_TRUE(CapiPresent());
        CapiSetup();
        ASSERT_EQ(CapiInstallHandler(12, kCapiValueSlot, 1, OnValue), 0);
        ASSERT_EQ(CapiInstallHandler(14, kCapiReportSlot, 1, OnReports), 0);
        gReports.clear();
        for (int32_t& v : gValue) v = -1;
    }
    void TearDown() override {
        CapiShutdown();
        CapiUseEntry(nullptr);
    }
    // Services the driver until the value of kind arrives.
    void ServiceUntilValue(int kind) {
        for (int flag = 0; gValue[kind] < 0; flag ^= 1) {
            CapiService(flag);
            std::this_thread::yield();
        }
        CapiService(0);
    }
    void ServiceUntilReport(int report) {
        for (int flag = 0;; flag ^= 1) {
            for (int b : gReports)
                if (b == report) return;
            CapiService(flag);
            std::this_thread::yield();
        }
    }
    ScratchDir dir;
    EnvGuard pace{"WREN_C1_PACE", "0"};
};

struct StripeCase {
    uint8_t code;
    double fps;
    int nominal;
    bool df;
    LtcLabel start;
};

class C1Stripe : public C1Driver, public ::testing::WithParamInterface<StripeCase> {};

TEST_P(C1Stripe, TenSecondsDecodeFrameByFrameWithTheirLabels) {
    const StripeCase& c = GetParam();
    std::string wav = dir.file("stripe.wav");
    EnvGuard out("WREN_C1_OUT", wav.c_str());
    EnvGuard seconds("WREN_C1_SECONDS", "10");
    uint8_t block[5] = {uint8_t(c.code + 0x10), uint8_t(c.start.h), uint8_t(c.start.m), uint8_t(c.start.s),
                        uint8_t(c.start.f)};
    ASSERT_EQ(CapiSetStriper(block), 0);
    ASSERT_EQ(CapiStartStriper(), 0);
    ServiceUntilValue(kCapiValueFramesStriped);
    EXPECT_EQ(CapiStopStriper(), 0);

    long frames = long(std::ceil(10 * c.fps - 1e-9));
    EXPECT_EQ(gValue[kCapiValueFramesStriped], frames);
    // One quarter-frame report per quarter frame, and nothing else.
    EXPECT_EQ(long(gReports.size()), 4 * frames);
    for (int b : gReports) ASSERT_EQ(b, kReportQuarterFrame);

    std::vector<DecodedFrame> got;
    long long samples;
    int rate;
    ASSERT_TRUE(DecodeLtcWav(wav, &got, &samples, &rate));
    EXPECT_EQ(rate, 48000);
    EXPECT_NEAR(double(samples) / rate, 10.0, 1.0 / c.fps);
    ASSERT_EQ(long(got.size()), frames);
    double perFrame = rate / c.fps;
    for (long i = 0; i < frames; ++i) {
        const DecodedFrame& f = got[size_t(i)];
        LtcLabel want = LabelAfter(c.start, i, c.nominal, c.df);
        ASSERT_EQ(LabelText(f.t), LabelText(want)) << "frame " << i;
        ASSERT_EQ(f.df, c.df) << "frame " << i;
        // Each frame where the clock puts it: the rate is right.
        ASSERT_NEAR(double(f.start), i * perFrame, perFrame / 2) << "frame " << i;
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"stripe.wav"});
}

INSTANTIATE_TEST_SUITE_P(Formats, C1Stripe,
                         ::testing::Values(StripeCase{kFormat30, 30.0, 30, false, {1, 59, 58, 0}},
                                           StripeCase{kFormatDF, 30000.0 / 1001, 30, true, {1, 59, 58, 0}},
                                           StripeCase{kFormat25, 25.0, 25, false, {1, 59, 58, 0}},
                                           StripeCase{kFormat24, 24.0, 24, false, {1, 59, 58, 0}},
                                           // A minute that drops frames 0 and 1.
                                           StripeCase{kFormatDF, 30000.0 / 1001, 30, true, {0, 0, 55, 0}}));

TEST_F(C1Driver, RefusesParametersOutsideTheFormat) {
    struct {
        uint8_t block[5];
        bool good;
    } cases[] = {
        {{0x10, 23, 59, 59, 29}, true},  {{0x11, 0, 0, 0, 25}, false}, {{0x12, 0, 0, 0, 23}, true},
        {{0x12, 0, 0, 0, 24}, false},    {{0x18, 0, 1, 0, 0}, false},  {{0x18, 0, 1, 0, 2}, true},
        {{0x18, 0, 10, 0, 0}, true},     {{0x13, 0, 0, 0, 0}, false},  {{0x10, 24, 0, 0, 0}, false},
        {{0x10, 0, 60, 0, 0}, false},    {{0x00, 0, 0, 0, 0}, false},
    };
    for (auto& c : cases) EXPECT_EQ(CapiSetStriper(c.block) == 0, c.good) << int(c.block[0]) << " " << int(c.block[2]);
}

TEST_F(C1Driver, ReadsWhatLibltcWroteThenReportsTheLostSignal) {
    std::string wav = dir.file("libltc.wav");
    LtcLabel start{0, 10, 20, 0};
    ASSERT_TRUE(WriteLtcWav(wav, 25.0, false, start, 2.0));
    EnvGuard in("WREN_C1_IN", wav.c_str());
    ASSERT_EQ(CapiStartReader(), 0);
    ServiceUntilReport(kReportReadError);
    EXPECT_EQ(CapiStopReader(), 0);
    ServiceUntilValue(kCapiValueFramesRead);

    // Frames of five bytes (format, frames, seconds, minutes, hours), then
    // the read error at the end of the sound.
    ASSERT_GE(gReports.size(), 6u);
    ASSERT_EQ(gReports.back(), kReportReadError);
    size_t n = (gReports.size() - 1) / 5;
    ASSERT_EQ(gReports.size(), n * 5 + 1);
    EXPECT_EQ(gValue[kCapiValueFramesRead], int32_t(n));
    // libltc's encoder leaves the last frame without its closing
    // transition, so it cannot be read; every other frame is, in order.
    EXPECT_EQ(n, 49u);
    for (size_t i = 0; i < n; ++i) {
        const int* r = &gReports[i * 5];
        ASSERT_EQ(r[0], kReportFormat25) << "frame " << i;
        LtcLabel want = LabelAfter(start, long(i), 25, false);
        LtcLabel read{r[4], r[3], r[2], r[1]};
        ASSERT_EQ(LabelText(read), LabelText(want)) << "frame " << i;
    }
}

TEST_F(C1Driver, NoiseIsAReadErrorAndNoFrame) {
    std::string wav = dir.file("noise.wav");
    ASSERT_TRUE(WriteNoiseWav(wav, 2.0));
    EnvGuard in("WREN_C1_IN", wav.c_str());
    ASSERT_EQ(CapiStartReader(), 0);
    ServiceUntilReport(kReportReadError);
    CapiStopReader();
    ASSERT_FALSE(gReports.empty());
    EXPECT_EQ(gReports.front(), kReportReadError);
}

TEST_F(C1Driver, AMissingFileRefusesTheReaderAndAnUnwritableOneTheStriper) {
    EnvGuard in("WREN_C1_IN", dir.file("none.wav").c_str());
    EXPECT_NE(CapiStartReader(), 0);
    EnvGuard out("WREN_C1_OUT", dir.file("no/such/folder.wav").c_str());
    EXPECT_NE(CapiStartStriper(), 0);
}

TEST_F(C1Driver, AStripeKeepsThePreviousFileUntilItIsComplete) {
    std::string wav = dir.file("keep.wav");
    dir.write("keep.wav", "the previous stripe");
    EnvGuard out("WREN_C1_OUT", wav.c_str());
    EnvGuard seconds("WREN_C1_SECONDS", "20");
    ASSERT_EQ(CapiStartStriper(), 0);
    // Unpaced, the stripe waits for its reports to be taken: 20 seconds
    // are more reports than the queue holds, so the stripe is still
    // running here, and the target is still the old file.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(dir.read("keep.wav"), "the previous stripe");
    ServiceUntilValue(kCapiValueFramesStriped);
    CapiStopStriper();
    std::vector<DecodedFrame> got;
    long long samples;
    int rate;
    ASSERT_TRUE(DecodeLtcWav(wav, &got, &samples, &rate));
    EXPECT_EQ(got.size(), 600u);
}

}  // namespace
