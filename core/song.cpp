// The song and its track table (see song.h).
#include "core/song.h"

#include "core/songstore.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Holds the one song object and the operations that change it, along with pitch-name and text
// helpers. Readers see the object through the const gSong, while the functions here write to
// gSongStore. The selection functions change a track's selected bit and selectedCount together, so
// the count can be used without a scan. Setters don't call MarkSongModified; that is left to their
// callers. Redraw requests collect in gStatusDirty, and the key signature decides whether
// PitchName spells with sharps or flats.
Song gSongStore;
const Song& gSong = gSongStore;
int gCurrentTrack = 0;
bool gSongModified = false;
StatusItems gStatusDirty = StatusItems::None;
int gKeySignature = 0;

namespace {
// Pitch names are spelt with flats in the keys that have flats.
bool gFlatSpelling = false;
}  // namespace

void MarkSongModified() {
    gSongModified = true;
    gStatusDirty |= StatusItems::Changed;
}

// Overwrites the stream and both name pointers without releasing them, so a track that owns memory
// must go through FreeTrack instead. The flags are set to muted alone, which also drops the
// selected bit.
bool ResetTrack(Track& t) {
    InitStream(t.events);
    static_cast<TrackParams&>(t) = kEmptyTrackParams;
    t.name = nullptr;
    t.name2 = nullptr;
    t.flags = kTrackMuted;
    return true;
}

bool FreeTrack(Track& t) {
    SetTrackString(&t.name2, nullptr);
    SetTrackString(&t.name, nullptr);
    FreeStream(t.events);
    // Runs last because it overwrites the pointers and the stream that the lines above have to
    // free.
    return ResetTrack(t);
}

bool ResetAllTracks(Song& s) {
    for (Track& t : s.tracks) ResetTrack(t);
    ResetSongState(s);
    return true;
}

bool FreeAllTracks(Song& s) {
    for (Track& t : s.tracks) FreeTrack(t);
    ResetSongState(s);
    return true;
}

// Resets song-wide values only. It sets selectedCount to 0 without touching the tracks, so both
// callers clear the selected bits first. From and Thru stay as they are; ResetSongSettings handles
// those.
void ResetSongState(Song& s) {
    s.soloTrack = -1;
    s.now = 0;
    s.endTime = 0;
    s.tempoRatioSel = 1;
    s.tempoRatios[0] = 32;
    s.tempoRatios[1] = 64;
    s.tempoRatios[2] = 128;
    s.shuttleRewind = 0;
    // The largest 24-bit time, so no event lies after the stop point.
    s.shuttleStop = kTimeMask;
    s.selectedCount = 0;
    s.flags &= 0xF0;
}

// The old string is freed before the new one is copied, so text must not point into the string
// that field holds. Null or empty text just clears the field and counts as success.
bool SetTrackString(char** field, const char* text) {
    std::free(*field);
    *field = nullptr;
    if (!text || !*text) return true;
    size_t n = std::strlen(text);
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (!p) return false;
    std::memcpy(p, text, n + 1);
    *field = p;
    return true;
}

uint16_t SelectedCount() { return gSong.selectedCount; }

void RecountSelected() {
    uint16_t n = 0;
    for (const Track& t : gSong.tracks)
        if (t.flags & kTrackSelected) ++n;
    gSongStore.selectedCount = n;
}

// The count moves only when the bit really changes, so selecting a track twice counts it once.
// Returns the state before the call.
bool SetSelected(int track, bool on) {
    Track& t = gSongStore.tracks[track];
    bool was = t.flags & kTrackSelected;
    if (was != on) {
        if (on) {
            t.flags |= kTrackSelected;
            ++gSongStore.selectedCount;
        } else {
            t.flags &= uint8_t(~kTrackSelected);
            --gSongStore.selectedCount;
        }
    }
    return was;
}

bool ToggleSelected(int track) { return SetSelected(track, !(gSong.tracks[track].flags & kTrackSelected)); }

uint16_t SelectAll(bool on) {
    for (Track& t : gSongStore.tracks)
        t.flags = on ? (t.flags | kTrackSelected) : (t.flags & uint8_t(~kTrackSelected));
    gSongStore.selectedCount = on ? kTracks : 0;
    return gSongStore.selectedCount;
}

// Flipping every bit turns a count of n into 256 - n, so 3 selected tracks become 253. This relies
// on the count being right beforehand, whereas SelectAll sets it afresh.
uint16_t InvertSelection() {
    for (Track& t : gSongStore.tracks) t.flags ^= kTrackSelected;
    gSongStore.selectedCount = uint16_t(kTracks - gSongStore.selectedCount);
    return gSongStore.selectedCount;
}

// Gives -1 when several tracks are selected, or when the one selected is not the current track,
// since TrackIsTarget then accepts more than one.
int SingleTrack() {
    if (gSong.selectedCount == 0) return gCurrentTrack;
    if (gSong.selectedCount == 1 && (gSong.tracks[gCurrentTrack].flags & kTrackSelected)) return gCurrentTrack;
    return -1;
}

bool TrackIsTarget(int track) { return track == gCurrentTrack || (gSong.tracks[track].flags & kTrackSelected); }

uint32_t ComputeEndTime() {
    uint32_t end = 0;
    for (const Track& t : gSong.tracks) {
        if (t.events.count == 0) continue;
        // Streams are in time order, so the last event has the latest start. Its note duration is
        // not added.
        uint32_t last = StreamEvents(t.events)[t.events.count - 1].Time();
        if (last > end) end = last;
    }
    gSongStore.endTime = end;
    return end;
}

void InitSong() { ResetAllTracks(gSongStore); }
void SetSongNow(uint32_t tick) { gSongStore.now = tick; }

void SetFromThru(uint32_t from, uint32_t thru) {
    gSongStore.from = from;
    gSongStore.thru = thru;
}

void SetShuttle(uint8_t flag, bool on) {
    gSongStore.flags = on ? uint8_t(gSongStore.flags | flag) : uint8_t(gSongStore.flags & ~flag);
}

void SetShuttleTimes(uint32_t rewind, uint32_t stop) {
    gSongStore.shuttleRewind = rewind;
    gSongStore.shuttleStop = stop;
}

void SetTempoRatio(int index, uint8_t ratio) { gSongStore.tempoRatios[index] = ratio; }
void SetCurrentRatio(int index) { gSongStore.tempoRatioSel = uint8_t(index); }
void SetEndTime(uint32_t t) { gSongStore.endTime = t; }

void ExtendEndTime(uint32_t t) {
    if (gSongStore.endTime < t) gSongStore.endTime = t;
}

void SetMuted(int track, bool on) {
    uint8_t& f = gSongStore.tracks[track].flags;
    f = on ? uint8_t(f | kTrackMuted) : uint8_t(f & ~kTrackMuted);
}

bool SetTrackName(int track, bool secondary, const char* text) {
    Track& t = gSongStore.tracks[track];
    return SetTrackString(secondary ? &t.name2 : &t.name, text);
}

// The cast limits the copy to the TrackParams part, leaving events, names and flags alone.
void SetTrackParams(int track, const TrackParams& p) { static_cast<TrackParams&>(gSongStore.tracks[track]) = p; }
Stream& TrackEvents(int track) { return gSongStore.tracks[track].events; }
Track* TrackTable() { return gSongStore.tracks; }

// The result is the half-open index range from first up to, but not including, end. The pointer is
// null for an empty stream, and must be fetched again after a heap call that can move blocks.
bool TrackRange(int track, uint32_t t1, uint32_t t2, uint32_t* first, uint32_t* end, Event** firstEvent) {
    const Stream& s = gSong.tracks[track].events;
    *first = FindTime(s, t1);
    *end = FindAfterTime(s, t2);
    Event* p = StreamEvents(s);
    *firstEvent = p ? p + *first : nullptr;
    return *first < *end;
}

void ResetSongSettings() {
    gSongStore.from = 0;
    gSongStore.thru = 0;
    gSongStore.tempoRatios[1] = 64;  // "Offset 2", the current one
    gSongStore.tempoRatioSel = 1;
}

void SetKeySignature(int k) {
    if (k < 0 || k > 12) return;
    gKeySignature = k;
    // Numbers outside this list, 0 and 12 included, spell with sharps.
    gFlatSpelling = (k == 1 || k == 3 || k == 5 || k == 6 || k == 8 || k == 10);
    gStatusDirty |= StatusItems::Key;
}

// Each call overwrites the same buffer, so copy the result before asking for a second name.
const char* PitchName(int n) {
    static const char* const kSharp[12] = {"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "};
    static const char* const kFlat[12] = {"C ", "Db", "D ", "Eb", "E ", "F ", "Gb", "G ", "Ab", "A ", "Bb", "B "};
    static char buf[4];
    const unsigned key = unsigned(n) & 0x7Fu;
    const char* const* table = gFlatSpelling ? kFlat : kSharp;
    const char* name = table[key % 12u];
    buf[0] = name[0];
    buf[1] = name[1];
    // 60 gives "C 5". Octave 10 shows as ':', the character after '9', so 127 gives "G :". Bit 7
    // marks a pitch in any octave, shown as '?'.
    buf[2] = (n & 0x80) ? '?' : char('0' + key / 12u);
    buf[3] = 0;
    return buf;
}

// Reads back what PitchName writes, in either spelling and either letter case, whatever the key
// signature. Returns -1 for anything it cannot read; text after the octave character is not looked
// at.
int ParsePitch(const char* text, bool anyOctave) {
    static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    int c = std::toupper(static_cast<unsigned char>(*p));
    if (c < 'A' || c > 'G') return -1;
    int semi = kSemitone[c - 'A'];
    ++p;
    if (*p == 'b' || *p == 'B') {
        --semi;
        ++p;
    } else if (*p == '#') {
        ++semi;
        // Skips the blank that PitchName puts after a natural; a second blank makes the parse
        // fail.
        ++p;
    } else if (*p == ' ') {
        ++p;
    }
    if (*p >= '0' && *p <= ':') {
        // "Db5" gives 2 - 1 + 60 = 61. An accidental can push the key out of range: "Cb0" gives -1
        // and "G#:" gives 128, and both are refused.
        int key = semi + 12 * (*p - '0');
        return key >= 0 && key < 128 ? key : -1;
    }
    // Adding 12 before the remainder keeps a flattened C positive: "Cb?" gives 11 + 128 = 139.
    if (*p == '?' && anyOctave) return ((semi + 12) % 12) + 128;
    return -1;
}

void TrimBlanks(char* text) {
    char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    size_t n = std::strlen(p);
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
    // The two ranges overlap when leading blanks are removed, hence memmove. Text of blanks alone
    // ends up empty.
    std::memmove(text, p, n);
    text[n] = 0;
}

// Checks characters only, so a number too large for an int still passes. Blanks fail, including
// those around the number.
bool IsWholeNumber(const char* text) {
    if (!text || !*text) return false;
    if (!std::isdigit(static_cast<unsigned char>(*text)) && *text != '-' && *text != '+') return false;
    for (const char* p = text + 1; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}
