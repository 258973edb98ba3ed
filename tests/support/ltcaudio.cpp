// Linear time code in WAV files for the tests (see ltcaudio.h).
#include "support/ltcaudio.h"

#include <ltc.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

std::string LabelText(const LtcLabel& t) {
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d:%02d", t.h, t.m, t.s, t.f);
    return b;
}

// Turns the label into a count of frames, adds n and turns the sum back into a label. Hours wrap
// at 24.
LtcLabel LabelAfter(const LtcLabel& start, long n, int fps, bool df) {
    long count;
    if (df) {
        long minutes = 60L * start.h + start.m;
        // Takes off the two labels skipped in each minute except every tenth: 00:01:00:02 gives
        // 1802 - 2 = 1800, the number of real frames before it.
        count = ((3600L * start.h + 60L * start.m + start.s) * 30 + start.f) - 2 * (minutes - minutes / 10);
        count += n;
        // Ten minutes hold 18000 - 18 = 17982 frames, and a minute with skipped labels 1798. Count
        // 1800 gives (1800 - 2) / 1798 = 1, so 2 is added and 1802 reads 00:01:00:02; count 1799
        // gets nothing and reads 00:00:59:29. The 2 taken from rest allows for the first minute of
        // the ten, which has all 1800 labels.
        long tens = count / 17982, rest = count % 17982;
        count += 18 * tens + 2 * ((rest - 2) / 1798);
        fps = 30;
    } else {
        count = (3600L * start.h + 60L * start.m + start.s) * fps + start.f + n;
    }
    LtcLabel t;
    t.f = int(count % fps);
    t.s = int(count / fps % 60);
    t.m = int(count / (60L * fps) % 60);
    t.h = int(count / (3600L * fps) % 24);
    return t;
}

namespace {

SNDFILE* OpenOut(const std::string& path, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    return sf_open(path.c_str(), SFM_WRITE, &info);
}

}  // namespace

bool WriteLtcWav(const std::string& path, double fps, bool df, const LtcLabel& start, double seconds, int rate) {
    SNDFILE* f = OpenOut(path, rate);
    if (!f) return false;
    // The rate is rounded for the choice, so 23.976 counts as 24, and both 29.97 and 30 take the
    // 525-line standard.
    LTC_TV_STANDARD standard = std::lround(fps) == 25 ? LTC_TV_625_50 : std::lround(fps) == 24 ? LTC_TV_FILM_24
                                                                                                 : LTC_TV_525_60;
    LTCEncoder* e = ltc_encoder_create(rate, fps, standard, 0);
    SMPTETimecode t{};
    std::strcpy(t.timezone, "+0000");
    t.hours = (unsigned char)start.h;
    t.mins = (unsigned char)start.m;
    t.secs = (unsigned char)start.s;
    t.frame = (unsigned char)start.f;
    ltc_encoder_set_timecode(e, &t);
    LTCFrame frame;
    ltc_encoder_get_frame(e, &frame);
    // Set before the first frame is encoded, since ltc_encoder_inc_timecode looks at this bit to
    // decide whether to skip labels.
    frame.dfbit = df ? 1 : 0;
    ltc_encoder_set_frame(e, &frame);
    long frames = std::lround(seconds * fps);
    bool ok = true;
    for (long i = 0; i < frames && ok; ++i) {
        ltc_encoder_encode_frame(e);
        ltcsnd_sample_t* buf;
        // The last argument flushes the encoder's buffer, so each turn gets only the samples of
        // its own frame.
        int n = ltc_encoder_get_bufferptr(e, &buf, 1);
        std::vector<short> pcm(size_t(n > 0 ? n : 0));
        // The encoder's samples are unsigned 8-bit around 128: 128 becomes 0, 0 becomes -32768 and
        // 255 becomes 32512.
        for (int k = 0; k < n; ++k) pcm[size_t(k)] = short((int(buf[k]) - 128) * 256);
        ok = sf_write_short(f, pcm.data(), n) == n;
        ltc_encoder_inc_timecode(e);
    }
    ltc_encoder_free(e);
    // sf_close stands first so that the file is closed even when a write has failed.
    return sf_close(f) == 0 && ok;
}

bool WriteNoiseWav(const std::string& path, double seconds, int rate, unsigned seed) {
    SNDFILE* f = OpenOut(path, rate);
    if (!f) return false;
    // The fixed seed makes the noise repeat from run to run.
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-20000, 20000);
    std::vector<short> pcm(size_t(seconds * rate));
    for (short& s : pcm) s = short(d(gen));
    bool ok = sf_write_short(f, pcm.data(), sf_count_t(pcm.size())) == sf_count_t(pcm.size());
    return sf_close(f) == 0 && ok;
}

bool DecodeLtcWav(const std::string& path, std::vector<DecodedFrame>* out, long long* samples, int* rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    *rate = info.samplerate;
    *samples = info.frames;
    // The first value is the expected length of a frame in samples, 1920 at 48000 and 25 frames
    // per second; the decoder follows the real speed from there. The second is its queue of 64
    // frames, emptied after every block below.
    LTCDecoder* d = ltc_decoder_create(info.samplerate / 25, 64);
    std::vector<float> buf(size_t(1024 * info.channels)), mono(1024);
    long long pos = 0;
    out->clear();
    for (;;) {
        sf_count_t n = sf_readf_float(f, buf.data(), 1024);
        if (n <= 0) break;
        // Samples of all channels are interleaved, so a step of info.channels picks out the first
        // one.
        for (sf_count_t i = 0; i < n; ++i) mono[size_t(i)] = buf[size_t(i * info.channels)];
        // pos counts from the start of the file, which makes the start and end of each decoded
        // frame positions in the file and not in the block.
        ltc_decoder_write_float(d, mono.data(), size_t(n), pos);
        pos += n;
        LTCFrameExt fx;
        while (ltc_decoder_read(d, &fx)) {
            SMPTETimecode t;
            ltc_frame_to_time(&t, &fx.ltc, 0);
            out->push_back({{t.hours, t.mins, t.secs, t.frame}, fx.ltc.dfbit != 0, fx.off_start, fx.off_end});
        }
    }
    ltc_decoder_free(d);
    sf_close(f);
    return true;
}
