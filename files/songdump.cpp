// The song as readable text (see songdump.h).
#include "files/songdump.h"

#include <string>

#include "core/meter.h"
#include "core/song.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "edit/region.h"
#include "files/comments.h"
#include "realtime/markers.h"
#include "realtime/settings.h"
#include "sysx/sysx.h"

namespace {

// Prints the song that is in memory as lines of text, reading the global song structures and
// changing none of them. DumpSong sets the order and calls one helper for each larger part. Small
// formatters turn times, names, switches and channel masks into strings, and the helpers build
// their lines from these. Numbers that a user counts from 1, such as tracks, channels and ports,
// are stored from 0 and raised by one when printed; banks and regions print as stored.
const char* const kTonics[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
// Indexed by the value of Event::Kind(), so the order must follow the kind constants. DumpEvent
// looks up the four from KeyAft to ChnAft here and spells the other names in its own formats.
const char* const kKinds[8] = {"Note", "KeyAft", "Contrl", "Patch", "ChnAft", "Wheel", "Sysx", "Unknown"};

// "m:bb:ttt@tick" of the song's meter map.
std::string Time(uint32_t tick) {
    // Measure 12, beat 3, tick 7 at song tick 5000 prints as 12:03:007@5000. The widths are
    // minimums, so larger numbers grow instead of being cut; four 32-bit numbers with their
    // separators take at most 43 characters, which fits the buffer.
    Mbt m = TicksToMbt(gMeterMap, tick);
    char b[64];
    std::snprintf(b, sizeof b, "%u:%02u:%03u@%u", m.measure, m.beat, m.tick, tick);
    return b;
}

std::string Quote(const char* s, size_t n) {
    // A missing text prints as a bare dash, which differs both from an empty text, printed as two
    // quotes, and from a name that is itself a dash, printed in quotes.
    if (!s) return "-";
    std::string q = "\"";
    for (size_t i = 0; i < n; ++i) {
        // Where char is signed, a byte such as 0xE9 would be negative and print as FFFFFFE9; as an
        // unsigned char it gives \xE9.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            q += '\\';
            q += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            q += b;
        } else {
            q += char(c);
        }
    }
    return q + "\"";
}

// The null test comes first because char_traits length must not be given a null pointer.
std::string Quote(const char* s) { return Quote(s, s ? std::char_traits<char>::length(s) : 0); }

const char* OnOff(bool v) { return v ? "on" : "off"; }

// 1-based channels of a 16-bit mask, "none" when empty.
std::string Channels(uint16_t mask) {
    // Mask 0x8001 has bits 0 and 15 set and gives "1,16".
    std::string s;
    // GCC 12 at -O3 takes "text" + std::string for an overlapping copy (its bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int c = 0; c < 16; ++c)
        if (mask & (1u << c)) s += (s.empty() ? "" : ",") + std::to_string(c + 1);
#pragma GCC diagnostic pop
    return s.empty() ? "none" : s;
}

// Lookups into the name tables are bounded, so a value outside a table prints a substitute and
// does not read past its end.
void DumpSettings(FILE* out) {
    const RealtimeSettings& s = gSettings;
    static const char* const kClocks[4] = {"internal", "midi", "fsk", "smpte"};
    static const char* const kThru[3] = {"none", "manual", "auto"};
    std::fprintf(out, "setting now %s\n", Time(gSong.now).c_str());
    std::fprintf(out, "setting from %s\n", Time(gSong.from).c_str());
    std::fprintf(out, "setting thru %s\n", Time(gSong.thru).c_str());
    std::fprintf(out, "setting end %s\n", Time(gSong.endTime).c_str());
    // Tonics 0 to 11 index the table; anything from 12 up prints as C.
    std::fprintf(out, "setting key-signature %s\n", gKeySignature < 12 ? kTonics[gKeySignature] : "C");
    std::fprintf(out, "setting clock-source %s\n", s.clockSource < 4 ? kClocks[s.clockSource] : "?");
    std::fprintf(out, "setting auto-save-minutes %u\n", s.autoSaveMinutes);
    std::fprintf(out, "setting locate-delay %u\n", s.locateDelay);
    std::fprintf(out, "setting zero-controllers %s\n", OnOff(s.zeroControllers));
    std::fprintf(out, "setting send-spp %s\n", OnOff(s.sendSpp));
    std::fprintf(out, "setting use-continue %s\n", OnOff(s.useContinue));
    std::fprintf(out, "setting chase %s\n", OnOff(s.chase));
    // The switch and the time are separate values, so the time is printed even while the switch is
    // off. The same goes for shuttle-stop and the punch window.
    std::fprintf(out, "setting shuttle-rewind %s %s\n", OnOff(gSong.flags & kShuttleRewinds),
                 Time(gSong.shuttleRewind).c_str());
    std::fprintf(out, "setting shuttle-stop %s %s\n", OnOff(gSong.flags & kShuttleStops),
                 Time(gSong.shuttleStop).c_str());
    std::fprintf(out, "setting shuttle-restart %s\n", OnOff(gSong.flags & kShuttleRestarts));
    std::fprintf(out, "setting punch %s in %s out %s\n", OnOff(gPunch.enabled), Time(gPunch.in).c_str(),
                 Time(gPunch.out).c_str());
    // The selector counts from 0, so 0 prints as "current 1", matching the first of the three
    // ratios.
    std::fprintf(out, "setting tempo-ratios %u %u %u current %u\n", gSong.tempoRatios[0], gSong.tempoRatios[1],
                 gSong.tempoRatios[2], gSong.tempoRatioSel + 1);
    std::fprintf(out, "setting record-channels %s\n", Channels(s.recChannelMask).c_str());
    std::fprintf(out, "setting record-filter 0x%02X\n", s.recordFilter);
    // Sixteen entries in channel order; a stored 0 prints as 1.
    std::string table;
    // GCC 12 at -O3 takes "text" + std::string for an overlapping copy (its bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int c = 0; c < 16; ++c) table += (c ? "," : "") + std::to_string(s.channelTable[c] + 1);
#pragma GCC diagnostic pop
    std::fprintf(out, "setting channel-table %s %s\n", OnOff(s.useChannelTable), table.c_str());
    const MetronomeSettings& m = s.metro;
    std::fprintf(out, "setting metronome record %s play %s accent %s count-in %u\n", OnOff(m.onRecord),
                 OnOff(m.onPlay), OnOff(m.accent), m.countIn);
    std::fprintf(out, "setting metronome-sound port %u channel %u key %u velocity %u duration %u\n", m.port + 1,
                 m.channel + 1, m.key, m.velocity, m.duration);
    const ThruSettings& t = s.thru;
    // A negative channel means none is set and prints as a dash. In the same way a negative
    // local-on port prints as "off", while port 0 prints as 1.
    std::string channel = t.channel < 0 ? "-" : std::to_string(t.channel + 1);
    std::string local = t.localOnPort < 0 ? "off" : std::to_string(t.localOnPort + 1);
    std::fprintf(out, "setting thru mode %s port %d channel %s key+ %d vel+ %d local-on %s\n",
                 t.mode < 3 ? kThru[t.mode] : "?", t.port + 1, channel.c_str(), t.keyPlus, t.velPlus,
                 local.c_str());
    std::fprintf(out, "setting smpte rate %d offset %u\n", FrameRate(), SmpteOffset());
}

// The track number arrives already counted from 1.
void DumpEvent(FILE* out, int track, const Event& e) {
    std::string t = Time(e.Time());
    uint8_t kind = e.Kind();
    int ch = e.Chan() + 1;
    switch (kind) {
    case kNote:
        std::fprintf(out, "event %d %s Note ch %d key %u vel %u dur %u\n", track, t.c_str(), ch, e.data1, e.data2,
                     e.dur);
        break;
    case kKeyAft:
    case kControl:
        std::fprintf(out, "event %d %s %s ch %d %u %u\n", track, t.c_str(), kKinds[kind], ch, e.data1, e.data2);
        break;
    case kPatch:
    case kChanAft:
        std::fprintf(out, "event %d %s %s ch %d %u\n", track, t.c_str(), kKinds[kind], ch, e.data1);
        break;
    case kWheel:
        std::fprintf(out, "event %d %s Wheel ch %d %d\n", track, t.c_str(), ch, e.WheelVal());
        break;
    case kSysx:
        std::fprintf(out, "event %d %s Sysx bank %u\n", track, t.c_str(), e.data1);
        break;
    // A kind without a format of its own prints its whole status byte and raw data, so that two
    // different events still give different lines.
    default:
        std::fprintf(out, "event %d %s status 0x%02X %u %u dur %u\n", track, t.c_str(), e.status, e.data1,
                     e.data2, e.dur);
        break;
    }
}

void DumpTracks(FILE* out) {
    for (int i = 0; i < kTracks; ++i) {
        const Track& t = gSong.tracks[i];
        // An empty track without either name is left out together with its settings. WriteSong in
        // the work file code picks the tracks of a song by the same test.
        if (t.events.count == 0 && !t.name && !t.name2) continue;
        // Both are formatted even when the value is negative; the print below then puts a dash in
        // their place.
        char ch[8], patch[8];
        std::snprintf(ch, sizeof ch, "%d", t.channel + 1);
        // The patch as the track view shows it, which is how Patch events are
        // printed too: one numbering for both.
        std::snprintf(patch, sizeof patch, "%d", int(t.patch));
        std::fprintf(out,
                     "track %d name %s name2 %s channel %s key+ %d vel+ %d port %u offset %d loop %d patch %s "
                     "muted %s selected %s archived %s flag3 %s events %u\n",
                     i + 1, Quote(t.name).c_str(), Quote(t.name2).c_str(), t.channel < 0 ? "-" : ch, t.keyPlus,
                     t.velPlus, t.port + 1u, t.offset, t.loop, t.patch < 0 ? "-" : patch,
                     OnOff(t.flags & kTrackMuted), OnOff(t.flags & kTrackSelected), OnOff(t.flags & kTrackArchived),
                     OnOff(t.flags & kTrackBit3), t.events.count);
        for (uint32_t k = 0; k < t.events.count; ++k) DumpEvent(out, i + 1, StreamEvents(t.events)[k]);
    }
}

void DumpComments(FILE* out) {
    const char* text = CommentsText();
    // The last byte counted by CommentsLength is not part of the lines. The test for 0 keeps the
    // subtraction from wrapping round.
    size_t n = CommentsLength() ? CommentsLength() - 1u : 0;
    if (n == 1 && text[0] == '\n') n = 0;  // the empty text
    // Lines end with a line feed; the last line feed ends the text.
    size_t start = 0;
    int lines = 0;
    // Gathered first, because the count of lines is printed ahead of them.
    std::string body;
    // The text "a", line feed, line feed, "b" gives three lines: "a", an empty one and "b". A line
    // feed at the very end adds no further line, since start then equals n.
    while (start < n) {
        size_t end = start;
        while (end < n && text[end] != '\n') ++end;
        if (end == n && start == end) break;
        body += "comment " + Quote(text + start, end - start) + "\n";
        ++lines;
        start = end + 1;
    }
    std::fprintf(out, "comments %d lines\n%s", lines, body.c_str());
}

}  // namespace

void DumpSong(FILE* out, const char* header) {
    std::fprintf(out, "%s\n", header);
    std::fprintf(out, "timebase %d\n", gTimebase);
    DumpSettings(out);
    for (uint32_t i = 0; i < gTempoMap.count; ++i) {
        const TempoEntry& e = TempoEntries(gTempoMap)[i];
        // Tempo is held in hundredths: 12050 prints as 120.50 and 9805 as 98.05, where the padding
        // keeps the zero.
        std::fprintf(out, "tempo %s %u.%02u\n", Time(e.tick).c_str(), e.tempo / 100u, e.tempo % 100u);
    }
    for (uint32_t i = 0; i < gMeterMap.count; ++i) {
        const MeterEntry& e = MeterEntries(gMeterMap)[i];
        // The denominator is stored as a power of two, so 3 prints as 8.
        std::fprintf(out, "meter %u %u/%u\n", e.measure, e.numerator, 1u << e.denominator);
    }
    DumpTracks(out);
    for (int i = 0; i < kSysxBanks; ++i) {
        const SysxBank& b = gBanks[i];
        // A bank with a name but no bytes is still printed.
        if (!b.length && !b.name) continue;
        std::fprintf(out, "bank %d name %s bytes %u auto %s\n", i, Quote(b.name).c_str(), b.length,
                     OnOff(b.flags & kBankAuto));
    }
    // Unlike banks and tracks, regions are printed even when blank, so their number of lines is
    // fixed.
    for (int i = 0; i < kRegions; ++i) {
        const Region& r = gRegions[i];
        std::string tracks;
        // GCC 12 at -O3 takes "text" + std::string for an overlapping copy (its bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        for (int t = 0; t < kTracks; ++t)
            if (RegionHasTrack(r, t)) tracks += (tracks.empty() ? "" : ",") + std::to_string(t + 1);
#pragma GCC diagnostic pop
        std::fprintf(out, "region %d name %s from %s thru %s tracks %s\n", i, Quote(r.name).c_str(),
                     Time(r.from).c_str(), Time(r.thru).c_str(), tracks.empty() ? "none" : tracks.c_str());
    }
    DumpComments(out);
}
