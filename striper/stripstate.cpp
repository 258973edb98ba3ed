// The striper's state without the screen (see stripstate.h).
#include "striper/stripstate.h"

#include <cstdio>

// Keeps the striper's and reader's state and derives from it the texts, menu and driver
// parameters. StriperReport takes the driver's bytes one at a time: a format byte sets the rate
// and opens a time of four data bytes, and a quarter-frame byte advances the striping counters.
// The rate set here is also the divisor in CounterWrap, QuarterFrame and StriperLine, so it must
// never be 0; this function gives 96, 100 or 120.
uint16_t QuarterFrameRate(int code) {
    switch (code) {
    case kFormat25: return 100;
    case kFormat24: return 96;
    default: return 120;
    }
}

uint16_t CounterWrap(uint16_t rate) {
    unsigned minute = unsigned(rate) * 60;
    // The division drops the remainder: at rate 120 a minute is 7200, 65535 / 7200 is 9, and the
    // wrap is 64800. Being whole minutes, the wrap does not disturb the seconds.
    return uint16_t(65535 / minute * minute);
}

void ClearCounters(StriperState& s) {
    s.counter = 0;
    s.minutes = 0;
}

namespace {

void QuarterFrame(StriperState& s) {
    unsigned minute = unsigned(s.qfRate) * 60;
    unsigned next = unsigned(s.counter) + 1;
    if (next >= CounterWrap(s.qfRate)) next = 0;
    s.counter = uint16_t(next);
    // The wrap to 0 also passes this test, so the minute it completes is counted: at rate 120,
    // 64799 is followed by 0 and one more minute.
    if (next % minute == 0) ++s.minutes;
}

}  // namespace

void StriperReport(StriperState& s, int byte) {
    switch (byte) {
    case kReportFormat30:
    case kReportFormatDF:
    case kReportFormat25:
    case kReportFormat24:
        s.readFormat = uint8_t(byte & 0x0F);
        s.qfRate = QuarterFrameRate(s.readFormat);
        s.status = kStatusReading;
        // Starting again at 4 abandons a time that was only partly received.
        s.expected = 4;
        return;
    case kReportQuarterFrame:
        QuarterFrame(s);
        return;
    case kReportReadError:
        s.status = kStatusReadError;
        s.readFormat = kFormatNone;
        s.expected = 0;
        // The striping counters are cleared as well, but readTime keeps its last digits.
        ClearCounters(s);
        return;
    case kReportOverflow:
        s.status = kStatusOverflow;
        return;
    default:
        // Frames come first, the hours last.
        if (byte >= 0 && byte <= 59 && s.expected > 0) {
            // Counting down first makes the value the index: bytes 12, 34, 56, 1 land at 3, 2, 1,
            // 0 and read as 01:56:34:12. A fifth byte is ignored until the next format byte.
            --s.expected;
            s.readTime[s.expected] = uint8_t(byte);
        }
        return;
    }
}

void StriperValue(StriperState& s, int kind, int32_t value) {
    if (kind >= 1 && kind <= 8) s.values[kind - 1] = value;
}

// Each text is padded to 10 characters, so a shorter one fully covers a longer one on the screen.
const char* StatusText(int status) {
    switch (status) {
    case kStatusReading: return "Reading   ";
    case kStatusReadError: return "Read error";
    case kStatusOverflow: return "Overflow  ";
    case kStatusStriping: return "Striping  ";
    default: return "Okay      ";
    }
}

const char* StriperFormatText(int code) {
    switch (code) {
    case kFormat30: return "30";
    case kFormatDF: return "DF";
    case kFormat25: return "25";
    case kFormat24: return "24";
    default: return "??";
    }
}

const char* ReaderFormatText(int code) {
    switch (code) {
    case kFormat30: return "30 frames/sec";
    case kFormatDF: return "Drop frame   ";
    case kFormat25: return "25 frames/sec";
    case kFormat24: return "24 frames/sec";
    default: return "<None>       ";
    }
}

void StriperLine(const StriperState& s, char* out, size_t size) {
    unsigned minute = unsigned(s.qfRate) * 60;
    // Minutes are kept apart, so just the rest counts: 7325 at rate 120 leaves 125, which is 1
    // second.
    unsigned seconds = (s.counter % minute) / s.qfRate;
    std::snprintf(out, size, "STRIPER TIME: %3d:%02d  OFFSET: %02d:%02d:%02d:%02d  FORMAT: %s   STATUS:%s",
                  s.minutes, seconds, s.offset[0], s.offset[1], s.offset[2], s.offset[3],
                  StriperFormatText(s.format), StatusText(s.status));
}

void ReaderLine(const StriperState& s, char* out, size_t size) {
    std::snprintf(out, size, "READER TIME: %02d:%02d:%02d:%02d  FORMAT: %s", s.readTime[0], s.readTime[1],
                  s.readTime[2], s.readTime[3], ReaderFormatText(s.readFormat));
}

bool KeyApplies(const StriperState& s, int letter) {
    // A running striper or reader leaves just its own key active, to turn it off; format, offset
    // and quit wait until both are idle.
    bool idle = !s.striping && !s.reading;
    switch (letter) {
    case 'F':
    case 'O':
    case 'Q': return idle;
    case 'S': return !s.reading;
    case 'R': return !s.striping;
    default: return false;
    }
}

// Entries past the returned count are left unset.
int MenuEntries(const StriperState& s, const char* out[5]) {
    int n = 0;
    if (KeyApplies(s, 'F')) out[n++] = "(F) Set striper format";
    if (KeyApplies(s, 'O')) out[n++] = "(O) Set striper offset";
    if (KeyApplies(s, 'S')) out[n++] = s.striping ? "(S) Turn STRIPER off" : "(S) Turn STRIPER on";
    if (KeyApplies(s, 'R')) out[n++] = s.reading ? "(R) Turn READER off" : "(R) Turn READER on";
    if (KeyApplies(s, 'Q')) out[n++] = "(Q) Quit";
    return n;
}

void ParameterBlock(const StriperState& s, uint8_t block[5]) {
    // The format code goes out raised by 0x10, followed by hours, minutes, seconds and frames as
    // they stand.
    block[0] = uint8_t(s.format + 0x10);
    for (int i = 0; i < 4; ++i) block[i + 1] = s.offset[i];
}
