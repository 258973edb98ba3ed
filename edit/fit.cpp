// The Fit commands (see fit.h).
#include "edit/fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/stream.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "core/undo.h"
#include "edit/editlink.h"
#include "screen/controls.h"
#include "screen/dialog.h"
#include "screen/message.h"

namespace {

const char* const kReenter = "Please re-enter";
const char* const kNothing = "Nothing changed.";
const char* const kCannot = "Cannot convert";
const char* const kNoMemory = "Not enough memory";

// tempo × (end - start) / (newEnd - start), truncated; wide enough for any
// 32-bit span.
uint64_t Scaled(uint16_t tempo, uint32_t start, uint32_t end, uint32_t newEnd) {
    return uint64_t(tempo) * (end - start) / (newEnd - start);
}

bool ValidFit(uint32_t start, uint32_t end, uint32_t newEnd) {
    const char* problem = nullptr;
    if (end < start)
        problem = "Thru time can't be less than From time";
    else if (end == start)
        problem = "Cannot rescale from original length of zero";
    else if (newEnd < start)
        problem = "New end time can't be less than start time";
    else if (newEnd == start)
        problem = "Cannot rescale to length of zero";
    if (problem) ReportError(problem, kReenter);
    return problem == nullptr;
}

// Every scaled tempo of the entries in force from start to end must stay
// in range.
FitResult CheckScaledTempi(uint32_t start, uint32_t end, uint32_t newEnd) {
    const TempoEntry* e = TempoEntries(gTempoMap);
    int last = TempoIndexAtTick(gTempoMap, end);
    for (int i = TempoIndexAtTick(gTempoMap, start); i <= last; ++i) {
        uint64_t t = Scaled(e[i].tempo, start, end, newEnd);
        if (t < kMinTempo) {
            ReportError("Desired fit would require a tempo smaller than allowed.", kNothing);
            return FitResult::kTooSlow;
        }
        if (t > kMaxTempo) {
            ReportError("Desired fit would require a tempo larger than allowed.", kNothing);
            return FitResult::kTooFast;
        }
    }
    return FitResult::kDone;
}

bool HasEntryAt(uint32_t tick) {
    return TempoEntries(gTempoMap)[TempoIndexAtTick(gTempoMap, tick)].tick == tick;
}

// Event times and durations are held to their fields.
uint32_t HoldTime(double t) { return t < 0 ? 0 : t > kTimeMask ? kTimeMask : uint32_t(t); }
uint16_t HoldDuration(double d) { return d < 0 ? 0 : d > 65535 ? 65535 : uint16_t(d); }

// The reference times, and the beat length of the new grid.
struct Grid {
    std::vector<uint32_t> ref;
    uint32_t beat;
};

// The pair (k - 1, k) whose scale applies at time t (t >= ref[0]): the
// first k with t < ref[k], or the last pair.
size_t PairFor(const Grid& g, uint32_t t) {
    size_t k = size_t(std::upper_bound(g.ref.begin(), g.ref.end(), t) - g.ref.begin());
    return std::clamp<size_t>(k, 1, g.ref.size() - 1);
}

// Moves one track's events onto the grid and puts them back in time order
// (events before the first reference event stay, and may now lie after
// moved ones).
void MoveTrack(Stream& s, const Grid& g) {
    Event* e = StreamEvents(s);
    for (uint32_t i = 0; i < s.count; ++i) {
        uint32_t t = e[i].Time();
        if (t < g.ref[0]) continue;
        size_t k = PairFor(g, t);
        double scale = double(g.beat) / double(g.ref[k] - g.ref[k - 1]);
        e[i].SetTime(HoldTime(double(k - 1) * g.beat + std::trunc(double(t - g.ref[k - 1]) * scale + 0.5)));
        if (e[i].Kind() == kNote) e[i].dur = HoldDuration(std::trunc(double(e[i].dur) * scale + 0.5));
    }
    std::stable_sort(e, e + s.count, [](const Event& a, const Event& b) { return a.Time() < b.Time(); });
}

// Builds the map of step 3-4 of the rule: one tempo per beat, an entry
// where it changes.  On failure the map is left at its default.
FitResult BuildImprovisedMap(const Grid& g, uint16_t q) {
    ResetTempoMap(gTempoMap, false);
    int64_t previous = -1;
    for (size_t k = 1; k < g.ref.size(); ++k) {
        // The difference is taken in full: reference events far apart still
        // give their true spacing.
        int64_t d = int64_t(g.ref[k]) - int64_t(g.ref[k - 1]);
        if (d == 0) {
            ResetTempoMap(gTempoMap, false);
            ReportError("Reference track has two events on same tick", kCannot);
            return FitResult::kSameTick;
        }
        int64_t t = (int64_t(q) * g.beat + d / 2) / d;
        if (t < kMinTempo || t > kMaxTempo) {
            ResetTempoMap(gTempoMap, false);
            ReportError("Required tempo exceeds available range", kCannot);
            return FitResult::kOutOfRange;
        }
        if (t == previous) continue;
        previous = t;
        uint64_t at = uint64_t(k - 1) * g.beat;
        if (at > 0xFFFFFFFFu || !InsertTempo(gTempoMap, uint32_t(at), uint16_t(t), false)) {
            ResetTempoMap(gTempoMap, false);
            ReportError(kNoMemory, "");
            return FitResult::kNoRoom;
        }
    }
    return FitResult::kDone;
}

}  // namespace

FitResult FitToTime(uint32_t start, uint32_t end, uint32_t newEnd) {
    if (!ValidFit(start, end, newEnd)) return FitResult::kReenter;
    FitResult r = CheckScaledTempi(start, end, newEnd);
    // The scaling begins exactly at start, and the music after end keeps
    // its old tempo.
    if (r == FitResult::kDone && start != 0 && !InsertTempo(gTempoMap, start, TempoAt(gTempoMap, start), false))
        r = FitResult::kNoRoom;
    if (r == FitResult::kDone && end < 0xFFFFFFFFu && !HasEntryAt(end + 1) &&
        !InsertTempo(gTempoMap, end + 1, TempoAt(gTempoMap, end), false))
        r = FitResult::kNoRoom;
    if (r == FitResult::kDone) {
        TempoEntry* e = TempoEntries(gTempoMap);
        int first = TempoIndexAtTick(gTempoMap, start), last = TempoIndexAtTick(gTempoMap, end);
        for (int i = first; i <= last; ++i) e[i].tempo = uint16_t(Scaled(e[i].tempo, start, end, newEnd));
        RecalcTempoMap(gTempoMap, first + 1);
        SendTempoAt(gTempoMap, gSong.now, false);
        gStatusDirty |= StatusItems::Tempo;
        MarkSongModified();
    }
    if (r == FitResult::kNoRoom) ReportError(kNoMemory, "");
    return r;
}

int ImproviseReference() {
    uint16_t selected = SelectedCount();
    if (selected == 0) return gCurrentTrack;
    if (selected == 1 && (gSong.tracks[gCurrentTrack].flags & kTrackSelected)) return gCurrentTrack;
    return -1;
}

FitResult Improvise(int reference, bool (*confirm)()) {
    if (reference < 0 || reference >= kTracks) return FitResult::kNoReference;
    const Stream& rs = gSong.tracks[reference].events;
    if (rs.count < 2) {
        ReportError("Reference track must have at least two events", "");
        return FitResult::kTooFewEvents;
    }
    if (confirm && !confirm()) return FitResult::kDeclined;
    Grid g;
    g.ref.reserve(rs.count);
    const Event* re = StreamEvents(rs);
    for (uint32_t i = 0; i < rs.count; ++i) g.ref.push_back(re[i].Time());
    uint16_t q = TempoAt(gTempoMap, 0);
    g.beat = uint32_t(gTimebase * 4) >> DenominatorAt(gMeterMap, 0);
    FitResult r = BuildImprovisedMap(g, q);
    if (r == FitResult::kDone) {
        for (int t = 0; t < kTracks; ++t)
            if (t != reference && gSong.tracks[t].events.count) MoveTrack(TrackEvents(t), g);
        // The events moved: the copies of an earlier command no longer fit.
        ClearUndo();
        ComputeEndTime();
    }
    // The map changed even when the command stopped: it is the default now.
    SendTempoAt(gTempoMap, gSong.now, false);
    gStatusDirty |= StatusItems::Tempo;
    MarkSongModified();
    EditSongChanged();
    return r;
}

// ---- the dialogs ----

namespace {

constexpr DialogItem kChoiceItems[] = {
    {2, 4, "Fit...\0To-time...\0Improvisation\0", kItemRadio, 0, 0, nullptr},
};
constexpr Dialog kChoiceDialog = {"Fit commands", 11, 30, 1, kChoiceItems};

Button gFormatButton[] = {{"Format", 0, 14, 44, 1, nullptr, 0, 0, 0}};

constexpr DialogItem kToTimeItems[] = {
    {2, 2, "Start time:", kItemTime, 0, 0, nullptr},
    {5, 2, "End time:", kItemTime, 0, 0, nullptr},
    {8, 2, "New end time:", kItemTime, 0, 0, nullptr},
    {11, 2, "NOTE: This command cannot be Undone later.", kItemStatic, 0, 0, nullptr},
    {0, 0, "", kItemButtons, 1, 0, gFormatButton},
};
// Framed fields three rows apart, so that their boxes do not meet; Okay
// and Cancel on row 14, beside Format.
constexpr Dialog kToTimeDialog = {"Fit-to-time", 18, 62, 5, kToTimeItems};

// The Format button switches the time display while the dialog is open.
int FormatButton(int key, int) {
    if (key != 'F') return 2;
    SetTimeFormat(TimeFormat() == kFormatMbt ? kFormatSmpte : kFormatMbt);
    return 3;
}

void FitToTimeCommand() {
    uint32_t start = gSong.from, end = gSong.thru, newEnd = gSong.thru;
    int format = TimeFormat();
    FitResult r;
    do {
        if (DialogRunWithButtons<kToTimeDialog>(FormatButton, &start, &end, &newEnd) != kDialogOkay) {
            r = FitResult::kDeclined;
            break;
        }
        PleaseWait(true);
        r = FitToTime(start, end, newEnd);
        PleaseWait(false);
    } while (r == FitResult::kReenter);
    SetTimeFormat(format);
    EditSongChanged();
}

bool ConfirmImprovise() { return AskYesNo("Command cannot be \"Undone\" later - do it anyway?", 0) == 1; }

}  // namespace

void FitCommand() {
    int16_t choice = 0;
    if (DialogRun<kChoiceDialog>(&choice) != kDialogOkay) return;
    if (choice == 0)
        FitToTimeCommand();
    else
        Improvise(ImproviseReference(), ConfirmImprovise);
}
