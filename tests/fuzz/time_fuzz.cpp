// The time arithmetic against outside input: the tempo and meter maps as a
// work file delivers them (any ticks, tempi, measures and meters), and times
// typed in both formats.  After the maps are recomputed every invariant must
// hold and every conversion must come back.
//
// Input: byte 0 timebase choice, byte 1 frame rate, bytes 2-3 entry counts,
// then tempo records (4 tick, 2 tempo), meter records (2 measure, 1
// numerator, 1 denominator), and the rest as a typed time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/heapmem.h"
#include "core/meter.h"
#include "core/tempo.h"
#include "core/timebase.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

struct Reader {
    const uint8_t* p;
    size_t n;
    uint32_t Take(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v |= uint32_t(n ? *p : 0) << (8 * i);
            if (n) ++p, --n;
        }
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = initHeap(1, 1u << 16, 0);
    if (!ready) return 0;
    Reader in{data, size};
    gTimebase = kTimebaseChoices[in.Take(1) % kTimebaseChoiceCount];
    static const int kRates[4] = {24, 25, 29, 30};
    SetFrameRate(kRates[in.Take(1) % 4]);
    int tempos = 1 + int(in.Take(1) % 64), meters = 1 + int(in.Take(1) % 64);

    TempoMap tm;
    MeterMap mm;
    Check(ResizeTempoMap(tm, uint16_t(tempos)));
    for (int i = 0; i < tempos; ++i) {
        uint32_t tick = in.Take(4) & 0x00FFFFFF;
        uint16_t tempo = uint16_t(in.Take(2));
        TempoEntries(tm)[i].tick = tick;
        TempoEntries(tm)[i].tempo = tempo;
    }
    RecalcTempoMap(tm, 0);
    Check(ResizeMeterMap(mm, uint16_t(meters)));
    for (int i = 0; i < meters; ++i) {
        MeterEntry& e = MeterEntries(mm)[i];
        e.measure = uint16_t(in.Take(2) % 2000);
        e.numerator = uint8_t(in.Take(1));
        e.denominator = uint8_t(in.Take(1));
    }
    RecalcMeterMap(mm, 0);

    const TempoEntry* te = TempoEntries(tm);
    Check(te[0].tick == 0 && te[0].elapsed == 0);
    for (int i = 1; i < tm.count; ++i) Check(te[i - 1].tick < te[i].tick && te[i - 1].elapsed < te[i].elapsed);
    const MeterEntry* me = MeterEntries(mm);
    Check(me[0].tick == 0 && me[0].measure == 1);
    for (int i = 1; i < mm.count; ++i) Check(me[i - 1].measure < me[i].measure && me[i - 1].tick < me[i].tick);

    std::string text(reinterpret_cast<const char*>(in.p), in.n);
    uint32_t m, b, t;
    Check(ParseMbt(tm, mm, text.c_str(), &m, &b, &t));
    Check(m >= 1 && b >= 1);
    uint32_t tick = MbtToTicks(mm, m, b, t) & 0x00FFFFFF;
    Mbt p = TicksToMbt(mm, tick);
    Check(MbtToTicks(mm, p.measure, p.beat, p.tick) == tick);
    Check(PrevBeat(mm, tick) <= tick && NextBeat(mm, tick) > tick);
    Check(MeasureStart(mm, tick) <= tick && MeasureEnd(mm, tick) >= tick);
    Check(std::strlen(FormatMbt(tm, mm, tick)) >= 12);

    uint32_t f = TicksToFrames(tm, tick);
    uint32_t down = FramesToTicks(tm, f, kRoundDown), up = FramesToTicks(tm, f, kRoundUp);
    uint32_t near = FramesToTicks(tm, f, kRoundNearest);
    Check(down <= near && near <= up && up - down <= 1);
    Check(TicksToFrames(tm, down) <= f && TicksToFrames(tm, up) >= f);
    Check(ParseSmpte(tm, mm, text.c_str(), &m, &b, &t));
    Check(std::strlen(FormatSmpte(tm, mm, tick)) >= 12);

    FreeTempoMap(tm);
    FreeMeterMap(mm);
    gTimebase = kDefaultTimebase;
    return 0;
}
