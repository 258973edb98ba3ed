// ltcwav: writes WAV files for the striper's end-to-end tests with libltc's
// own encoder, and prints what libltc's decoder reads from a file.
//
//   ltcwav encode FILE FPS HH:MM:SS:FF SECONDS   FPS 30, df, 25 or 24
//   ltcwav noise FILE SECONDS
//   ltcwav decode FILE                           one line per frame
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/ltcaudio.h"

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "encode") == 0) {
        LtcLabel t;
        if (std::sscanf(argv[4], "%d:%d:%d:%d", &t.h, &t.m, &t.s, &t.f) != 4) return 2;
        bool df = std::strcmp(argv[3], "df") == 0;
        double fps = df ? 30000.0 / 1001.0 : std::atof(argv[3]);
        return WriteLtcWav(argv[2], fps, df, t, std::atof(argv[5])) ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "noise") == 0) return WriteNoiseWav(argv[2], std::atof(argv[3])) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "decode") == 0) {
        std::vector<DecodedFrame> frames;
        long long samples;
        int rate;
        if (!DecodeLtcWav(argv[2], &frames, &samples, &rate)) return 1;
        std::printf("rate %d samples %lld\n", rate, samples);
        for (const DecodedFrame& f : frames)
            std::printf("%s%s %lld\n", LabelText(f.t).c_str(), f.df ? " df" : "", f.start);
        return 0;
    }
    std::fprintf(stderr, "usage: ltcwav encode FILE FPS HH:MM:SS:FF SECONDS | noise FILE SECONDS | decode FILE\n");
    return 2;
}
