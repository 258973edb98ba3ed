// The clipboard commands (see clipcmd.h).
//
// Cut and Copy copy each track in one pass into new streams; only when
// memory is short does Cut move one event at a time (after asking).  Paste
// merges whole streams; when a merge has no room for a copy of the
// clipboard stream, the last repetition of that stream may consume it.
#include "edit/clipcmd.h"

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/undo.h"
#include "edit/clipboard.h"
#include "edit/editask.h"
#include "edit/filter.h"
#include "screen/message.h"

namespace {

constexpr const char* kModule = "edit";

// The event as the clipboard holds it: time relative to From, and with
// sharp edges a note cut off at Thru.
Event ToClip(Event e, uint32_t from, uint32_t thru, bool sharp) {
    uint32_t t = e.Time();
    if (sharp && e.Kind() == kNote && t + e.dur > thru) e.dur = uint16_t(thru - t);
    e.SetTime(t - from);
    return e;
}

void Finish() {
    StatusPrintf("%s", "");
    ComputeEndTime();
    MarkSongModified();
}

// Cut of one track's range the slow way: one event at a time.  The event
// goes into the clipboard before it leaves the track, so a failed insertion
// loses nothing.
bool CutSlowly(Stream& track, Stream& clip, uint32_t first, uint32_t end, uint32_t from, uint32_t thru, bool filter,
               bool sharp) {
    uint32_t idx = first;
    for (uint32_t left = end - first; left > 0; --left) {
        if (left % 100 == 0) StatusPrintf("SLOW METHOD: %u left to do...", unsigned(left));
        Event e = StreamEvents(track)[idx];
        if (filter && !FilterMatch(e, gEditFilter)) {
            ++idx;
            continue;
        }
        if (!InsertEvent(clip, clip.count, ToClip(e, from, thru, sharp))) {
            InternalError("Not enough memory", kModule, __LINE__);
            return false;
        }
        DeleteEvent(track, idx);
    }
    return true;
}

// Cut of one track's range in one pass into two new streams; false when
// either could not be had (nothing changed then).
bool CutFast(Stream& track, Stream& clip, uint32_t first, uint32_t end, uint32_t from, uint32_t thru, bool filter,
             bool sharp) {
    Stream kept;
    if (!AllocStream(clip, end - first)) return false;
    if (!AllocStream(kept, track.count)) {
        FreeStream(clip);
        return false;
    }
    const Event* src = StreamEvents(track);
    Event* out = StreamEvents(kept);
    Event* cl = StreamEvents(clip);
    uint32_t k = 0, c = 0;
    for (uint32_t i = 0; i < first; ++i) out[k++] = src[i];
    for (uint32_t i = first; i < end; ++i) {
        if (!filter || FilterMatch(src[i], gEditFilter))
            cl[c++] = ToClip(src[i], from, thru, sharp);
        else
            out[k++] = src[i];
    }
    for (uint32_t i = end; i < track.count; ++i) out[k++] = src[i];
    ResizeStream(clip, c);  // shrinking moves nothing
    ResizeStream(kept, k);
    FreeStream(track);
    track = kept;
    return true;
}

}  // namespace

bool CutEvents(uint32_t from, uint32_t thru, int hole, bool sharp) {
    const bool filter = hole == kHoleFilter;
    // A hole of one tick is not closed (nothing moves), so its undo must not
    // re-open it either.
    const bool closeHole = hole == kDeleteHole && thru != from;
    ClearClipboard();
    RecordCut(from, closeHole, thru - from + 1);
    bool askedSlow = false;
    for (int i = 0; i < kTracks; ++i) {
        if (!TrackIsTarget(i)) continue;
        Stream& track = TrackEvents(i);
        Stream& clip = gClipboard[i];
        uint32_t first, end;
        Event* unused;
        if (TrackRange(i, from, thru, &first, &end, &unused)) {
            if (!filter && first == 0 && end == track.count) {
                clip = track;
                InitStream(track);
                Event* e = StreamEvents(clip);
                for (uint32_t k = 0; k < clip.count; ++k) e[k] = ToClip(e[k], from, thru, sharp);
            } else if (!CutFast(track, clip, first, end, from, thru, filter, sharp)) {
                if (!askedSlow) {
                    askedSlow = true;
                    if (EditAsk("Low memory: Must use SLOW method. Go ahead?", 0) != 1) {
                        Finish();
                        return false;
                    }
                }
                if (!CutSlowly(track, clip, first, end, from, thru, filter, sharp)) {
                    Finish();
                    return false;
                }
            }
        }
        if (closeHole) ShiftEarlier(track, thru + 1, thru - from + 1);
    }
    Finish();
    return true;
}

bool CopyEvents(uint32_t from, uint32_t thru, bool sharp, bool useFilter) {
    ClearClipboard();
    ClearUndo();
    for (int i = 0; i < kTracks; ++i) {
        if (!TrackIsTarget(i)) continue;
        uint32_t first, end;
        Event* unused;
        if (!TrackRange(i, from, thru, &first, &end, &unused)) continue;
        Stream& clip = gClipboard[i];
        if (!AllocStream(clip, end - first)) {
            ReportError("Not enough memory", "Some or all tracks not copied");
            return false;
        }
        const Event* src = StreamEvents(gSong.tracks[i].events);
        Event* out = StreamEvents(clip);
        uint32_t c = 0;
        for (uint32_t k = first; k < end; ++k)
            if (!useFilter || FilterMatch(src[k], gEditFilter)) out[c++] = ToClip(src[k], from, thru, sharp);
        ResizeStream(clip, c);
    }
    return true;
}

uint32_t ClipboardLength() {
    uint32_t len = 0;
    for (const Stream& s : gClipboard) {
        if (s.count == 0) continue;
        uint32_t t = StreamEvents(s)[s.count - 1].Time();
        if (t > len) len = t;
    }
    return len;
}

namespace {

// Merges a clipboard stream into the target at the offset.  May consume the
// clipboard stream when a copy does not fit and this is its last use.
bool MergeInto(Stream& target, Stream& clip, uint32_t offset, bool mayConsume, bool* consumed) {
    Stream merged;
    if (MergeStreams(merged, target, true, clip, *consumed && mayConsume, offset)) {
        target = merged;
        return true;
    }
    // A refused merge leaves both sources whole; one that ran dry half way
    // keeps the merged part in `merged` and the rest in the sources, which
    // go back together so that no event is lost.
    if (merged.count != 0) {
        if (target.count != 0 && !InsertStream(merged, merged.count, target)) {
            InternalError("Unpredicted lack of memory", kModule, __LINE__);
            FreeStream(merged);
            return false;
        }
        FreeStream(target);
        target = merged;
        return false;
    }
    if (*consumed || !mayConsume) return false;
    Stream again;
    if (!MergeStreams(again, target, true, clip, true, offset)) {
        if (again.count != 0) {
            if (target.count != 0) InsertStream(again, again.count, target);
            FreeStream(target);
            target = again;
        }
        return false;
    }
    // Only a merge that went through has used the clipboard stream up.
    *consumed = true;
    target = again;
    return true;
}

}  // namespace

bool PasteClipboard(const PasteParams& p) {
    int single = -1;
    if (p.oneTrack) {
        single = SingleTrack();
        if (single < 0) return false;
        if (p.repetitions <= 0) {
            ReportError("Repetitions must be greater than zero!", "Nothing done");
            return false;
        }
    }
    if (p.repetitions <= 0) return false;
    const uint32_t reps = uint32_t(p.repetitions);
    uint32_t length = ClipboardLength();
    const uint32_t total = ClipboardEventCount();
    if (total == 0) return true;
    if (p.align) {
        uint32_t m = MeasureAt(gMeterMap, p.start + length);
        length = MbtToTicks(gMeterMap, m + 1, 1, 0) - p.start;
    }
    // Times are 24 bits: a paste that would carry events past the last
    // tick would wrap them to the start of the song.
    const uint64_t span = uint64_t(reps) * length;
    if (uint64_t(p.start) + span - length + ClipboardLength() > kTimeMask ||
        ((p.hole == kHoleSelected || p.hole == kHoleAll) && uint64_t(gSong.endTime) + span > kTimeMask)) {
        ReportError("Paste would run past the end of time", "Nothing done");
        return false;
    }
    // The undo copies cover every track the paste changes, the tracks a
    // hole moves included.
    int mode = p.hole == kHoleAll ? kUndoAllTracks
               : p.oneTrack       ? kUndoTargets
               : p.hole == kHoleSelected ? kUndoClipboardAndTargets
                                         : kUndoClipboardTracks;
    UndoPrepareResult prep = PrepareUndo(mode, p.name);
    if (prep == kPrepareCancel) return false;
    if (LargestEventRoom(true) < uint64_t(reps) * total && prep == kPrepareWithUndo) {
        if (EditAsk("Command cannot be \"Undone\" later - do it anyway?", 0) != 1) {
            ClearUndo();
            return false;
        }
        ClearUndo();
    }
    if (p.hole == kHoleSelected || p.hole == kHoleAll)
        for (int i = 0; i < kTracks; ++i)
            if (p.hole == kHoleAll || TrackIsTarget(i)) ShiftLater(TrackEvents(i), p.start, uint32_t(span));
    // Replace takes out everything from the start through the time of the
    // last pasted event, so that an event there is not doubled.
    const uint32_t lastPasted = uint32_t(p.start + span - length + ClipboardLength());
    auto replace = [&](Stream& s) {
        if (p.hole != kHoleReplace) return;
        DeleteEvents(s, FindTime(s, p.start), FindAfterTime(s, lastPasted));
    };
    if (single >= 0) replace(TrackEvents(single));
    bool consumed = false, ok = true;
    for (int i = 0; i < kTracks && ok; ++i) {
        if (gClipboard[i].count == 0) continue;
        Stream& target = TrackEvents(single >= 0 ? single : i);
        if (single < 0) replace(target);
        for (uint32_t k = 0; k < reps && ok; ++k) {
            bool last = k + 1 == reps;
            if (!MergeInto(target, gClipboard[i], uint32_t(p.start + k * length), last, &consumed)) {
                ReportError("Not enough memory", "Incomplete paste");
                ok = false;
            }
        }
    }
    if (consumed) ClearClipboard();
    ComputeEndTime();
    MarkSongModified();
    RecountSelected();
    return ok;
}
