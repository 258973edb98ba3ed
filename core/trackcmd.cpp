/*
 * Carries out the track commands on the records in gSongStore: parameters, names, flags, cloning,
 * clearing, sorting, solo, and inserting or deleting a slot. The commands for several tracks walk
 * all slots, act on those TrackIsTarget accepts and mark the song modified once at the end.
 * Records move between slots as whole copies, so stream and names go with them, and a slot left
 * holding a duplicate must be reset, not freed. A solo lives in soloTrack, the mute flags and a
 * set of saved mute bits, which inserting and deleting shift together.
 */
#include "core/trackcmd.h"

#include <cstring>

#include "core/report.h"
#include "core/songstore.h"

// Ranges are in the form the user answers, not as stored: port and channel are one higher than the
// track's fields, so channel 0 here is the stored -1.
ParamRange TrackParamRange(TrackParam p) {
    switch (p) {
    case kParamLoop: return {1, 9999, 1};
    case kParamKeyPlus: return {-127, 127, 0};
    case kParamVelPlus: return {-127, 127, 0};
    case kParamOffset: return {-32767, 32767, 0};
    case kParamPort: return {1, 16, 1};
    case kParamChannel: return {0, 16, 0};
    case kParamPatch: return {-1, 127, -1};
    }
    return {0, 0, 0};
}

// The inverse of SetTrackParam; the shift by one for port and channel must stay the same in both.
int TrackParamAnswer(const Track& t, TrackParam p) {
    switch (p) {
    case kParamLoop: return t.loop;
    case kParamKeyPlus: return t.keyPlus;
    case kParamVelPlus: return t.velPlus;
    case kParamOffset: return t.offset;
    case kParamPort: return t.port + 1;
    case kParamChannel: return t.channel + 1;
    case kParamPatch: return t.patch;
    }
    return 0;
}

// Nothing is checked here and the casts narrow, so the answer must already lie within
// TrackParamRange; those limits fit the fields. Marking the song modified is left to the caller.
void SetTrackParam(int track, TrackParam p, int answer) {
    Track& t = gSongStore.tracks[track];
    switch (p) {
    case kParamLoop: t.loop = int16_t(answer); break;
    case kParamKeyPlus: t.keyPlus = int8_t(answer); break;
    case kParamVelPlus: t.velPlus = int8_t(answer); break;
    case kParamOffset: t.offset = int16_t(answer); break;
    case kParamPort: t.port = uint8_t(answer - 1); break;
    case kParamChannel: t.channel = int8_t(answer - 1); break;
    case kParamPatch: t.patch = int8_t(answer); break;
    }
}

void SetTargetsParam(TrackParam p, int answer) {
    for (int i = 0; i < kTracks; ++i)
        if (TrackIsTarget(i)) SetTrackParam(i, p, answer);
    MarkSongModified();
}

void SetTargetsName(bool secondary, const char* text) {
    char buf[16];
    // Keeps at most 15 characters, and a null text counts as empty. strncpy writes no terminator
    // when the text fills the space, hence the next line. The cut comes before the trim, so blanks
    // count towards the 15.
    std::strncpy(buf, text ? text : "", sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    TrimBlanks(buf);
    for (int i = 0; i < kTracks; ++i)
        if (TrackIsTarget(i)) {
            Track& t = gSongStore.tracks[i];
            SetTrackString(secondary ? &t.name2 : &t.name, buf);
        }
    MarkSongModified();
}

// Each target flips on its own, so a mixed group stays mixed with the roles exchanged.
void ToggleTargetsMuted() {
    for (int i = 0; i < kTracks; ++i)
        if (TrackIsTarget(i)) gSongStore.tracks[i].flags ^= kTrackMuted;
    MarkSongModified();
}

void ToggleTargetsArchived() {
    for (int i = 0; i < kTracks; ++i)
        if (TrackIsTarget(i)) gSongStore.tracks[i].flags ^= kTrackArchived;
    MarkSongModified();
}

// Looks only behind the source and judges by events alone, so a named track without events can be
// proposed. When there is none, the source itself comes back.
int ProposeCloneDest(int source) {
    for (int i = source + 1; i < kTracks; ++i)
        if (gSong.tracks[i].events.count == 0) return i;
    return source;
}

bool CloneTrack(int source, int dest, bool events, bool params) {
    Track& s = gSongStore.tracks[source];
    Track& d = gSongStore.tracks[dest];
    // Both refusals come before any parameter or name is copied, so a clone that fails over its
    // events does not change the destination's settings.
    if (events && d.events.count != 0) {
        ReportError("Cannot clone events to non-empty track", "(We're cloning, not gene-splicing!)");
        return false;
    }
    if (events && s.events.count != 0 && !CloneStream(s.events, d.events)) {
        ReportError("Insufficient memory", "Track not cloned");
        return false;
    }
    if (params && dest != source) {
        // Assigns just the TrackParams base; the event stream and the names are handled
        // separately, so the two tracks do not end up sharing them.
        static_cast<TrackParams&>(d) = s;
        constexpr uint8_t copied = kTrackMuted | kTrackBit3 | kTrackArchived;
        // The bits under the mask come from the source, the others from the destination's present
        // flags.
        d.flags = uint8_t((d.flags & ~copied) | (s.flags & copied));
        SetTrackString(&d.name, s.name);
        SetTrackString(&d.name2, s.name2);
    }
    if (events && s.events.count != 0) gStatusDirty |= StatusItems::Counts;
    MarkSongModified();
    return true;
}

void KillTargets() {
    for (int i = 0; i < kTracks; ++i) {
        if (!TrackIsTarget(i)) continue;
        Track& t = gSongStore.tracks[i];
        // The flag is read and the count lowered before FreeTrack gets the record.
        if (t.flags & kTrackSelected) --gSongStore.selectedCount;
        FreeTrack(t);
    }
    ComputeEndTime();
    gStatusDirty |= StatusItems::Counts;
    MarkSongModified();
}

// Unlike KillTargets this frees the events alone; names, parameters and selection stay.
void WipeTargets() {
    for (int i = 0; i < kTracks; ++i)
        if (TrackIsTarget(i)) FreeStream(gSongStore.tracks[i].events);
    ComputeEndTime();
    gStatusDirty |= StatusItems::Counts;
    MarkSongModified();
}

namespace {

// Text order: a text before no text; bytes as unsigned; a prefix first.
int CompareText(const char* a, const char* b) {
    // With one text missing the sum is -1 or 1, with both missing it is 0, so strcmp is not given
    // a null.
    if (!a || !b) return (a ? -1 : 0) + (b ? 1 : 0);
    return std::strcmp(a, b) < 0 ? -1 : std::strcmp(a, b) > 0 ? 1 : 0;
}

int Compare(const Track& a, const Track& b, SortKey key) {
    auto cmp = [](unsigned x, unsigned y) { return x < y ? -1 : x > y ? 1 : 0; };
    switch (key) {
    case kSortName: return CompareText(a.name, b.name);
    case kSortName2: return CompareText(a.name2, b.name2);
    case kSortEvents: return cmp(a.events.count, b.events.count);
    case kSortPort: return cmp(a.port, b.port);
    // Channel -1 turns into 65535 here and so sorts after 0..15.
    case kSortChannel: return cmp(uint16_t(int16_t(a.channel)), uint16_t(int16_t(b.channel)));
    // Negated, so that selected tracks compare lower and come first in ascending order.
    case kSortSelected: return cmp(!(a.flags & kTrackSelected), !(b.flags & kTrackSelected));
    }
    return 0;
}

}  // namespace

void SortTracks(SortKey key, bool descending) {
    // Selection sort, earliest of equals first, whole records moving.
    for (int i = 0; i < kTracks; ++i) {
        int best = i;
        for (int j = i + 1; j < kTracks; ++j) {
            int c = Compare(gSong.tracks[j], gSong.tracks[best], key);
            // The strict comparison keeps the earlier of two equals as best. The swap below can
            // still reorder equal tracks: B1, B2, A becomes A, B2, B1.
            if (descending ? c > 0 : c < 0) best = j;
        }
        if (best != i) {
            Track t = gSong.tracks[i];
            gSongStore.tracks[i] = gSongStore.tracks[best];
            gSongStore.tracks[best] = t;
        }
    }
    MarkSongModified();
}

// ---- solo ----

namespace {

constexpr int kLastTrack = kTracks - 1;

// Mute bits from before a solo, bit k of word w = track 16w+k; they mean
// something only while a solo is in force.
uint16_t gSoloSave[16];

// Track 37 is bit 5 of word 2.
bool SavedMute(int t) { return (gSoloSave[t >> 4] >> (t & 15)) & 1; }

void SetSavedMute(int t, bool on) {
    uint16_t bit = uint16_t(1u << (t & 15));
    gSoloSave[t >> 4] = uint16_t(on ? gSoloSave[t >> 4] | bit : gSoloSave[t >> 4] & ~bit);
}

}  // namespace

void SoloTrack(int t) {
    if (gSong.soloTrack >= 0) {
        // Moving a solo mutes just the former solo track. The saved bits are left alone, since the
        // present flags come from the solo and not from the user's own mutes.
        gSongStore.tracks[gSongStore.soloTrack].flags |= kTrackMuted;
    } else {
        for (int i = 0; i < kTracks; ++i) {
            // Saved before the next line overwrites the flag.
            SetSavedMute(i, gSong.tracks[i].flags & kTrackMuted);
            gSongStore.tracks[i].flags |= kTrackMuted;
        }
    }
    // Comes after the muting above, so soloing the track that is already solo leaves it sounding.
    gSongStore.tracks[t].flags &= uint8_t(~kTrackMuted);
    gSongStore.soloTrack = int16_t(t);
    MarkSongModified();
    gStatusDirty |= StatusItems::Solo;
}

void EndSolo() {
    if (gSong.soloTrack < 0) return;
    for (int i = 0; i < kTracks; ++i) {
        Track& tr = gSongStore.tracks[i];
        // Mute flags changed while the solo was on are replaced by the saved ones.
        tr.flags = uint8_t(SavedMute(i) ? tr.flags | kTrackMuted : tr.flags & ~kTrackMuted);
    }
    gSongStore.soloTrack = -1;
    MarkSongModified();
    gStatusDirty |= StatusItems::Solo;
}

// ---- insert and delete ----

bool TrackHasContents(const Track& t) { return t.events.count != 0 || t.name || t.name2; }

bool InsertTrack(int at) {
    // The last record is about to be overwritten, so an insert is refused while it holds events or
    // a name.
    if (TrackHasContents(gSong.tracks[kLastTrack])) return false;
    // The solo track would fall off the end: the solo ends first.
    if (gSong.soloTrack == kLastTrack) EndSolo();
    // From the end down, so that each record is copied before its slot is overwritten.
    for (int i = kLastTrack; i > at; --i) gSongStore.tracks[i] = gSongStore.tracks[i - 1];
    ResetTrack(gSongStore.tracks[at]);  // its stream and names now belong to the next slot
    if (gSong.soloTrack >= 0) {
        // The saved mute bits move with their tracks.
        for (int i = kLastTrack; i > at; --i) SetSavedMute(i, SavedMute(i - 1));
        // The new slot is saved as muted, so it is muted once the solo ends.
        SetSavedMute(at, true);
        // A solo track at the insertion point moves as well: inserting at 3 turns solo 3 into 4.
        if (gSongStore.soloTrack >= at) ++gSongStore.soloTrack;
    }
    // Counted afresh, because the record pushed off the end may have been a selected one.
    RecountSelected();
    MarkSongModified();
    return true;
}

void DeleteTrack(int at) {
    // Deleting the solo track ends the solo, so that "*" is not lost.
    if (gSong.soloTrack == at) EndSolo();
    // Its events leave the song, and the event counts with them.
    if (gSong.tracks[at].events.count != 0) gStatusDirty |= StatusItems::Counts;
    // Must come before the shift, which overwrites the record that refers to the stream and names.
    FreeTrack(gSongStore.tracks[at]);
    if (at < kLastTrack) {
        for (int i = at; i < kLastTrack; ++i) gSongStore.tracks[i] = gSongStore.tracks[i + 1];
        // The last slot keeps a copy of its record unless that would share
        // a stream or a name with the slot above.
        Track& last = gSongStore.tracks[kLastTrack];
        bool reset = TrackHasContents(last);
        // Reset and not freed, because the slot above now owns the same stream and names.
        if (reset) ResetTrack(last);
        if (gSong.soloTrack >= 0) {
            // Upwards, the reverse of the insert, so each bit is read before it is replaced.
            for (int i = at; i < kLastTrack; ++i) SetSavedMute(i, SavedMute(i + 1));
            if (reset) SetSavedMute(kLastTrack, true);
            // Equality cannot occur, as a solo on the deleted track has already ended. Deleting 3
            // turns solo 5 into 4.
            if (gSongStore.soloTrack > at) --gSongStore.soloTrack;
        }
    }
    RecountSelected();
    ComputeEndTime();
    MarkSongModified();
}
