// Standard MIDI File import and export (see midifile.h).
#include "files/midifile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/meter.h"
#include "core/report.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "files/filemsg.h"
#include "platform/readfile.h"
#include "platform/safefile.h"

namespace {

constexpr const char* kModule = "midifile";

// The meta events the file reads and writes: FF, the type, a length, data.
constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kMetaText = 0x01;
constexpr uint8_t kMetaTrackName = 0x03;       // the track's name
constexpr uint8_t kMetaInstrumentName = 0x04;  // its second name
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;           // microseconds a quarter, 3 bytes
constexpr uint8_t kMetaTimeSignature = 0x58;   // nn dd cc bb
constexpr uint8_t kMetaKeySignature = 0x59;    // sf mi

// sf of the key signature for each tonic C, Db, D, Eb, E, F, Gb, G, Ab, A, Bb, B.
constexpr int kSharps[12] = {0, -5, 2, -3, 4, -1, -6, 1, -4, 3, -2, 5};

// Channel messages with two data bytes: all but patch (Cn) and channel
// aftertouch (Dn).
inline bool TwoDataBytes(uint8_t status) {
    uint8_t hi = status & 0xF0;
    return hi != 0xC0 && hi != 0xD0;
}

Stream& DestStream(const MidiTracks& d, int i) { return d.tracks ? d.tracks[i].events : d.streams[i]; }

// ---------------------------------------------------------------- writing

struct NoteOff {
    uint32_t time;
    uint32_t seq;  // insertion order, so that equal times come out as queued
    uint8_t key;
    uint8_t status;
};

inline bool Earlier(const NoteOff& a, const NoteOff& b) {
    return a.time != b.time ? a.time < b.time : a.seq < b.seq;
}

// A binary min-heap of pending note-offs.  It grows as needed: a note-off
// is never dropped, however many notes of a track sound at once.
struct NoteOffQueue {
    std::vector<NoteOff> heap;
    uint32_t seq = 0;

    void Push(uint32_t time, uint8_t key, uint8_t status) {
        heap.push_back(NoteOff{time, seq++, key, status});
        size_t i = heap.size() - 1;
        while (i > 0) {
            size_t parent = (i - 1) / 2;
            if (!Earlier(heap[i], heap[parent])) break;
            std::swap(heap[i], heap[parent]);
            i = parent;
        }
    }
    bool Empty() const { return heap.empty(); }
    const NoteOff& Top() const { return heap.front(); }
    NoteOff Pop() {
        if (heap.empty()) {
            InternalError("Queue underflow", kModule, __LINE__);
            return NoteOff{0, 0, 0, 0x90};
        }
        NoteOff top = heap.front();
        heap.front() = heap.back();
        heap.pop_back();
        size_t i = 0, n = heap.size();
        for (;;) {
            size_t l = 2 * i + 1, r = l + 1, m = i;
            if (l < n && Earlier(heap[l], heap[m])) m = l;
            if (r < n && Earlier(heap[r], heap[m])) m = r;
            if (m == i) break;
            std::swap(heap[i], heap[m]);
            i = m;
        }
        return top;
    }
};

struct ChunkWriter {
    OutFile& out;
    uint64_t lengthAt = 0;
    uint32_t last = 0;        // time of the previous message
    uint8_t running = 0;      // last status byte written

    explicit ChunkWriter(OutFile& o) : out(o) {
        out.Write("MTrk", 4);
        lengthAt = out.Pos();
        out.U32be(0);
    }
    void Delta(uint32_t t, const char* what) {
        if (t < last) {
            InternalError(what, kModule, __LINE__);
            t = last;
        }
        out.Vlq(t - last);
        last = t;
    }
    void Meta(uint32_t t, uint8_t type, const void* data, uint32_t n) {
        Delta(t, "What???");
        out.U8(kMetaEvent);
        out.U8(type);
        out.Vlq(n);
        out.Write(data, n);
    }
    void Status(uint8_t s) {
        if (s != running) out.U8(s);
        running = s;
    }
    void End() {
        out.U8(0);  // delta 0
        out.U8(kMetaEvent);
        out.U8(kMetaEndOfTrack);
        out.U8(0);
        out.Patch32be(lengthAt, uint32_t(out.Pos() - lengthAt - 4));
    }
};

void WriteConductor(OutFile& out, const TempoMap* tempo, const MeterMap* meter) {
    ChunkWriter w(out);
    if (tempo || meter) {
        int k = gKeySignature >= 0 && gKeySignature < 12 ? gKeySignature : 0;
        uint8_t ks[2] = {uint8_t(int8_t(kSharps[k])), 0};
        w.Meta(0, kMetaKeySignature, ks, 2);
        uint32_t tn = tempo ? tempo->count : 0, mn = meter ? meter->count : 0;
        uint32_t i = 0, j = 0;
        while (i < tn || j < mn) {
            // Entries are read afresh each time: nothing here moves blocks,
            // but the rule costs nothing.
            const TempoEntry* te = i < tn ? TempoEntries(*tempo) + i : nullptr;
            const MeterEntry* me = j < mn ? MeterEntries(*meter) + j : nullptr;
            if (te && (!me || te->tick <= me->tick)) {
                uint32_t usec = 600000000u / std::max<uint32_t>(1, (uint32_t(te->tempo) * 10) / 100);
                uint8_t b[3] = {uint8_t(usec >> 16), uint8_t(usec >> 8), uint8_t(usec)};
                w.Meta(te->tick, kMetaTempo, b, 3);
                ++i;
            } else {
                uint8_t b[4] = {me->numerator, me->denominator, uint8_t(96u >> std::min<int>(me->denominator, 7)), 8};
                w.Meta(me->tick, kMetaTimeSignature, b, 4);
                ++j;
            }
        }
    }
    w.End();
}

void WriteTrack(OutFile& out, const Stream& s, const Track* t) {
    ChunkWriter w(out);
    if (t && t->name) w.Meta(0, kMetaTrackName, t->name, uint32_t(std::strlen(t->name)));
    if (t && t->name2) w.Meta(0, kMetaInstrumentName, t->name2, uint32_t(std::strlen(t->name2)));
    int channel = t ? t->channel : -1;
    int keyPlus = t ? t->keyPlus : 0;
    int velPlus = t ? t->velPlus : 0;
    NoteOffQueue q;
    q.heap.reserve(64);
    auto writeOff = [&](const NoteOff& off) {
        w.Delta(off.time, "Huh???");
        w.Status(off.status);
        out.U8(off.key);
        out.U8(0);
    };
    for (uint32_t i = 0; i < s.count; ++i) {
        const Event e = StreamEvents(s)[i];
        uint8_t st = e.status;
        if (st < 0x80 || st >= 0xF0) continue;  // system exclusive stays in the song
        if (channel >= 0) st = uint8_t((st & 0xF0) | (channel & 0x0F));
        uint32_t time = e.Time();
        // Note-offs due by now go first: one written after a note-on of its
        // key at the same time would silence that note at once.
        while (!q.Empty() && q.Top().time <= time) writeOff(q.Pop());
        w.Delta(time, "Huh???");
        w.Status(st);
        if ((st & 0xF0) == 0x90) {
            int key = (e.data1 & 0x7F) + keyPlus;
            if (key < 0)
                key = (e.data1 & 0x7F) % 12;
            else if (key > 127)
                key = key % 12 + 108;
            int vel = std::clamp((e.data2 & 0x7F) + velPlus, 1, 127);
            out.U8(uint8_t(key));
            out.U8(uint8_t(vel));
            q.Push(time + (e.dur ? e.dur : 1), uint8_t(key), st);
        } else {
            out.U8(e.data1 & 0x7F);
            if (TwoDataBytes(st)) out.U8(e.data2 & 0x7F);
        }
    }
    while (!q.Empty()) writeOff(q.Pop());
    w.End();
}

bool Exported(const MidiTracks& src, int i) {
    if (src.tracks) return src.tracks[i].events.count > 0 && !(src.tracks[i].flags & kTrackMuted);
    return src.streams[i].count > 0;
}

// ---------------------------------------------------------------- reading

// Appends events to a stream, growing its block in steps rather than one
// event at a time.  While it runs the block may be larger than the count,
// which the stream rules allow; Finish trims it.
struct Appender {
    Stream* s = nullptr;
    uint32_t cap = 0;
    Event* base = nullptr;  // the block; Refresh after anything that can move it

    void Start(Stream& st) {
        s = &st;
        cap = st.handle == kNoHandle ? 0 : std::min<uint32_t>(heapBlockBytes(st.handle) / sizeof(Event),
                                                              kMaxStreamEvents);
        Refresh();
    }
    void Refresh() { base = StreamEvents(*s); }
    // 0 = stored, else the reason it was not.  The event comes as its eight
    // bytes in a little-endian word (time, status, data1, data2, duration).
    int Add(uint64_t packed) {
        if (s->count == cap) {
            if (cap >= kMaxStreamEvents) return 1;
            uint32_t want = std::min<uint32_t>(kMaxStreamEvents, std::max<uint32_t>(256, cap * 2));
            if (s->handle == kNoHandle) {
                Handle h = allocHandle(want * sizeof(Event));
                if (h == kNoHandle) return 2;
                s->handle = h;
            } else if (!resizeHandle(s->handle, want * sizeof(Event))) {
                return 2;
            }
            cap = want;
            Refresh();
        }
        std::memcpy(base + s->count++, &packed, sizeof packed);
        return 0;
    }
    void Finish() {
        if (!s) return;
        if (s->count == 0 && s->handle != kNoHandle) {
            freeHandle(s->handle);
            s->handle = kNoHandle;
        } else if (s->count < cap) {
            resizeHandle(s->handle, uint32_t(s->count) * sizeof(Event));
        }
        s = nullptr;
        cap = 0;
    }
};

struct Reader {
    InFile& in;
    MidiTracks dest;
    bool maps;  // tempo and meter changes go into the song's maps
    uint32_t division = 0;
    uint32_t target = 0;
    bool failed = false;
    // Open notes of the chunk being read, by channel and key: the newest
    // open note's index + 1, and through open[index].prev the ones before
    // it, with each note's start time.  open grows with the notes stored,
    // so that a small file costs little (the fuzz targets read thousands);
    // its entries are written before they are linked, so they need no
    // clearing.
    struct OpenNote {
        uint32_t prev;
        uint32_t start;
    };
    uint32_t openHead[16 * 128];
    std::vector<OpenNote> open;

    Reader(InFile& i, MidiTracks d, bool m) : in(i), dest(d), maps(m) {}

    bool Fail(const char* t1, const char* t2) {
        if (!failed) ReportError(t1, t2);
        failed = true;
        return false;
    }
    // The reason the input stopped, as the user reads it.
    bool FailInput() {
        switch (in.abort) {
        case kAbortEof:
            return Fail("Unexpected end-of-file", "");
        case kAbortIo:
            return Fail("File error", std::strerror(in.sysErr));
        default:
            return Fail("Damaged MIDI File", "Malformed number or length");
        }
    }
    uint64_t Convert(uint64_t t) const { return target == division ? t : t * target / division; }

    void TakeName(int track, bool second, uint32_t len) {
        char text[16];
        uint32_t keep = std::min<uint32_t>(len, 15);
        in.Read(text, keep);
        in.Skip(len - keep);
        text[keep] = 0;
        if (in.failed()) return;
        Track& t = dest.tracks[track];
        SetTrackString(second ? &t.name2 : &t.name, text);
    }

    void TakeTempo(uint64_t at, uint32_t len) {
        uint32_t usec = in.U24be();
        in.Skip(len - 3);
        if (in.failed()) return;
        // Whole BPM, as the song keeps imported tempi, but taken from the
        // tempo rounded to hundredths first: most programs write 90 BPM as
        // 666,667 microseconds, which truncated at once would read as 89.
        uint64_t hundredths = usec ? (6000000000ull + usec / 2) / usec : 0;
        uint32_t value = uint32_t(hundredths / 100) * 100;
        if (value < kMinTempo || value > kMaxTempo || at > kTimeMask ||
            !InsertTempo(uint32_t(at), uint16_t(value), false))
            ReportError("Invalid tempo in MIDI File or Out of memory", "Skipping tempo change");
    }

    void TakeMeter(uint64_t at, uint32_t len) {
        int nn = in.U8();
        int dd = in.U8();
        in.Skip(len - 2);
        if (in.failed()) return;
        if (nn < 1 || nn > kMaxNumerator || dd > kMaxDenominator || at > kTimeMask ||
            !SetMeter(uint32_t(at), nn, dd, false))
            ReportError("Invalid meter in MIDI File or Out of memory", "Skipping meter change");
    }

    bool Chunk(int k, int track, uint64_t end);
    bool File(int* timebaseOut, std::string* warning);
};

bool Reader::Chunk(int k, int track, uint64_t end) {
    Appender app;
    Stream& s = DestStream(dest, track);
    app.Start(s);
    std::fill(std::begin(openHead), std::end(openHead), 0u);
    uint64_t raw = 0;
    uint8_t running = 0;
    bool ok = true;
    while (ok && in.Pos() < end) {
        raw += in.Vlq();
        uint8_t b = in.U8();
        if (in.failed()) break;
        uint8_t status, d1;
        if (b < 0x80) {
            if (!running) {
                ok = Fail("Damaged MIDI File", "Data byte without a status byte");
                break;
            }
            status = running;
            d1 = b;
        } else if (b < 0xF0) {
            status = running = b;
            d1 = in.U8();
        } else if (b == 0xF0 || b == 0xF7) {
            in.Skip(in.Vlq());  // system exclusive is not imported
            continue;
        } else if (b == kMetaEvent) {
            uint8_t type = in.U8();
            uint32_t len = in.Vlq();
            if (in.failed()) break;
            if (in.Pos() + len > end) {
                ok = Fail("Damaged MIDI File", "Event runs past the end of its track");
                break;
            }
            if (type == kMetaEndOfTrack) {
                in.Skip(len);
                break;
            }
            if (type == kMetaKeySignature && k == 0 && len >= 2) {
                int sf = int8_t(in.U8());
                in.Skip(len - 1);  // the mode: the tonic is taken as major
                // Merge leaves the song alone, its key signature included.
                if (!in.failed() && dest.tracks) SetKeySignature(TonicFromSharps(sf));
            } else if ((type == kMetaText || type == kMetaTrackName || type == kMetaInstrumentName) && dest.tracks && k != 0 && raw == 0) {
                TakeName(track, type == kMetaInstrumentName, len);
            } else if (type == kMetaTempo && k == 0 && maps && len >= 3) {
                TakeTempo(Convert(raw), len);
                app.Refresh();  // the tempo map's block may have moved ours
            } else if (type == kMetaTimeSignature && k == 0 && maps && len >= 2) {
                TakeMeter(Convert(raw), len);
                app.Refresh();
            } else {
                in.Skip(len);
            }
            continue;
        } else {
            ok = Fail("Damaged MIDI File", "Unknown status byte");
            break;
        }
        uint8_t d2 = TwoDataBytes(status) ? in.U8() : 0;
        if (in.failed()) break;
        if ((d1 | d2) & 0x80) {
            ok = Fail("Damaged MIDI File", "Status byte where data was expected");
            break;
        }
        uint64_t t = Convert(raw);
        uint8_t hi = status & 0xF0;
        uint8_t chan = status & 0x0F;
        if (hi == 0x80 || (hi == 0x90 && d2 == 0)) {
            uint32_t& head = openHead[chan * 128 + d1];
            if (head) {
                uint32_t idx = head - 1;
                uint32_t* link = &head;
                // A note-off at the very tick its newest note began ends the
                // note before, when there is one: the repeated note was
                // written ahead of the note-off of the one it follows.
                if (open[idx].start == t && open[idx].prev) {
                    link = &open[idx].prev;
                    idx = open[idx].prev - 1;
                }
                *link = open[idx].prev;
                uint64_t dur = t > open[idx].start ? t - open[idx].start : 0;
                // 0xFFFF marks an open note: longer notes keep the longest
                // duration there is rather than wrapping to a short one.
                app.base[idx].dur = uint16_t(std::min<uint64_t>(dur, 0xFFFE));
            }
            continue;  // note-offs are never stored
        }
        if (t > kTimeMask) {
            ok = Fail("MIDI File is too long", "Events past tick 16777215");
            break;
        }
        uint64_t dur = hi == 0x90 ? 0xFFFF : 1;
        int r = app.Add(t | uint64_t(status) << 24 | uint64_t(d1) << 32 | uint64_t(d2) << 40 | dur << 48);
        if (r == 1) {
            ok = Fail("Track is too long", "At most 65535 events in one track");
            break;
        }
        if (r == 2) {
            ok = Fail("Not enough memory", "");
            break;
        }
        if (hi == 0x90) {
            uint32_t idx = s.count - 1;
            if (idx >= open.size()) open.resize(std::max<size_t>(idx + 1, 2 * open.size()));
            uint32_t& head = openHead[chan * 128 + d1];
            open[idx] = OpenNote{head, uint32_t(t)};
            head = idx + 1;
        }
    }
    app.Finish();
    if (ok && in.failed()) ok = FailInput();
    if (ok && in.Pos() > end) ok = Fail("Damaged MIDI File", "Event runs past the end of its track");
    if (!ok) return false;
    // A track that stops without its end-of-track event ends with its chunk.
    if (dest.tracks) dest.tracks[track].flags &= uint8_t(~kTrackMuted);
    in.Seek(end);
    return true;
}

// The warning of a read that could not take the file as it is: track
// chunks with no track left for them, and a file of fewer track chunks
// than its header counts.
std::string ReadWarning(int dropped, int held, int counted) {
    char text[128] = "";
    const char* s = dropped == 1 ? "" : "s";
    if (dropped > 0 && held < counted)
        std::snprintf(text, sizeof text,
                      "%d track%s dropped: a song holds %d (file holds %d of the %d tracks its header counts)", dropped,
                      s, kTracks, held, counted);
    else if (dropped > 0)
        std::snprintf(text, sizeof text, "%d track%s dropped: a song holds %d", dropped, s, kTracks);
    else if (held < counted)
        std::snprintf(text, sizeof text, "File holds %d of the %d tracks its header counts", held, counted);
    return text;
}

bool Reader::File(int* timebaseOut, std::string* warning) {
    uint8_t id[4];
    in.Read(id, 4);
    uint32_t len = in.U32be();
    if (in.failed() || std::memcmp(id, "MThd", 4) != 0 || len < 6) {
        if (in.abort == kAbortIo) return FailInput();
        return Fail("Not a Standard MIDI File", "");
    }
    uint16_t format = in.U16be();
    uint16_t ntracks = in.U16be();
    division = in.U16be();
    in.Skip(len - 6);
    if (in.failed()) return FailInput();
    if (format > 1) return Fail("Can only read Format 0 and 1 MIDI Files", "Sorry!");
    if (division == 0 || (division & 0x8000)) return Fail("Cannot read SMPTE-timed MIDI Files", "Sorry!");
    int fileBase = TimebaseAllowed(int(division)) ? int(division) : kDefaultTimebase;
    if (timebaseOut) {
        *timebaseOut = fileBase;
        // The meter map measures in the song's Timebase: give the song the
        // file's now, so that time signatures land on their measures.
        SetTimebase(fileBase, false);
        if (maps) RecalcMeterMap(0);
        target = uint32_t(fileBase);
    } else {
        target = uint32_t(gTimebase);
    }

    uint32_t firstCount[kTracks];
    for (int i = 0; i < kTracks; ++i) firstCount[i] = DestStream(dest, i).count;
    int k = 0, dropped = 0, n = 0;
    while (n < ntracks) {
        // A file may end after its last track even though its header
        // counts more: the tracks there are kept.
        if (in.AtEnd()) {
            if (in.failed()) return FailInput();
            break;
        }
        in.Read(id, 4);
        uint32_t clen = in.U32be();
        if (in.failed()) return FailInput();
        uint64_t end = in.Pos() + clen;
        if (std::memcmp(id, "MTrk", 4) != 0) {
            in.Seek(end);
            continue;
        }
        ++n;
        int track = k <= 1 ? 0 : k - 1;
        if (track >= kTracks) {
            in.Seek(end);  // no track left for it
            ++dropped;
        } else if (!Chunk(k, track, end)) {
            return false;
        }
        ++k;
    }
    // Chunks 0 and 1 were appended one after the other to track 0; put the
    // events in time order again, keeping the order of equal times (a patch
    // change before its note).
    for (int i = 0; i < kTracks; ++i) {
        Stream& s = DestStream(dest, i);
        if (s.count < 2) continue;
        Event* e = StreamEvents(s);
        bool sorted = true;
        for (uint32_t j = std::max<uint32_t>(firstCount[i], 1); j < s.count && sorted; ++j)
            sorted = e[j - 1].Time() <= e[j].Time();
        if (!sorted)
            std::stable_sort(e, e + s.count, [](const Event& a, const Event& b) { return a.Time() < b.Time(); });
    }
    if (dest.tracks) ComputeEndTime();
    if (warning) *warning = ReadWarning(dropped, n, ntracks);
    return true;
}

}  // namespace

int KeySignatureSharps(int tonic) { return tonic >= 0 && tonic < 12 ? kSharps[tonic] : 0; }

int TonicFromSharps(int sf) {
    for (int k = 0; k < 12; ++k)
        if (kSharps[k] == sf) return k;
    // Six sharps is F# (= Gb), seven sharps C# (= Db), seven flats Cb (= B).
    if (sf == 6) return 6;
    if (sf == 7) return 1;
    if (sf == -7) return 11;
    return 0;
}

void WriteMidi(OutFile& out, MidiTracks source, const TempoMap* tempo, const MeterMap* meter, int timebase) {
    int n = 0;
    for (int i = 0; i < kTracks; ++i)
        if (Exported(source, i)) ++n;
    out.Write("MThd", 4);
    out.U32be(6);
    out.U16be(1);
    out.U16be(uint16_t(n + 1));
    out.U16be(uint16_t(timebase));
    WriteConductor(out, tempo, meter);
    for (int i = 0; i < kTracks && !out.failed(); ++i)
        if (Exported(source, i))
            WriteTrack(out, source.tracks ? source.tracks[i].events : source.streams[i],
                       source.tracks ? &source.tracks[i] : nullptr);
    out.Flush();
}

bool ReadMidi(InFile& in, MidiTracks dest, bool maps, int* timebaseOut, std::string* warning) {
    if (warning) warning->clear();
    Reader r(in, dest, maps);
    return r.File(timebaseOut, warning);
}

bool WriteMidiFile(const char* path, MidiTracks source, const TempoMap* tempo, const MeterMap* meter,
                   int timebase) {
    SafeFile f;
    OutFile out;
    int err = 0;
    if (!BeginSafeOutput(&f, path, &out, &err)) {
        ReportOpenFailure(err, path);
        return false;
    }
    WriteMidi(out, source, tempo, meter, timebase);
    if (!CommitSafeOutput(&f, &out, &err)) {
        ReportFileError("Cannot save:", path, err ? err : EIO);
        return false;
    }
    return true;
}

int CountMidiStreams(InFile& in) {
    uint8_t id[4];
    in.Read(id, 4);
    uint32_t len = in.U32be();
    if (in.failed() || std::memcmp(id, "MThd", 4) != 0 || len < 6) return -1;
    in.Skip(2);
    uint16_t ntracks = in.U16be();
    in.Skip(len - 4);
    int n = 0;
    while (n < ntracks && !in.AtEnd()) {
        in.Read(id, 4);
        uint32_t clen = in.U32be();
        if (in.failed()) return -1;
        if (std::memcmp(id, "MTrk", 4) == 0) ++n;
        in.Skip(clen);
    }
    if (in.failed()) return -1;
    // Chunks 0 and 1 share track 0; chunk k goes to k - 1.
    return n <= 1 ? n : std::min(n - 1, kTracks);
}

bool ReadMidiFile(const char* path, MidiTracks dest, bool maps, int* timebaseOut, std::string* warning) {
    if (warning) warning->clear();
    int fd = OpenReadFile(path);
    if (fd < 0) {
        ReportOpenFailure(errno, path);
        return false;
    }
    InFile in;
    in.OpenFd(fd);
    bool ok = ReadMidi(in, dest, maps, timebaseOut, warning);
    ::close(fd);
    return ok;
}
