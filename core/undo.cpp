// The undo store (see undo.h for the states and what they hold).
#include "core/undo.h"

#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "core/song.h"
#include "core/songstore.h"

namespace {

constexpr const char* kModule = "undo";

// Store stream i pairs with track i: in state 2 it holds the events from before the command, in
// state 3 the command's result.
Stream gStore[kTracks];
bool gAffected[kTracks];
char gName[40];
char gMenuText[56] = "Undo";
int gState = kUndoNothing;

// Meaningful only in state 1; RecordCut fills it and UndoCut reads it.
struct CutRecord {
    uint32_t from;
    bool deleteHole;
    uint32_t length;
} gCut;

// The menu text follows the state: state 3 shows "Undo" as the name.
void SetState(int state) {
    gState = state;
    // gName itself is kept while undone, so a second Undo can show the command's name again.
    const char* shown = state == kUndoUndone ? "Undo" : gName;
    if (state == kUndoNothing || shown[0] == 0)
        std::snprintf(gMenuText, sizeof gMenuText, "Undo");
    else
        std::snprintf(gMenuText, sizeof gMenuText, "Undo '%s'", shown);
}

void SetName(const char* name) { std::snprintf(gName, sizeof gName, "%s", name ? name : ""); }

void FreeStore() {
    for (int i = 0; i < kTracks; ++i) {
        FreeStream(gStore[i]);
        gAffected[i] = false;
    }
}

// Exchanges the stream records themselves, so ownership of the events changes sides. Running it
// twice restores the start, which is why undo and redo share it.
void SwapStored() {
    for (int i = 0; i < kTracks; ++i) {
        if (!gAffected[i]) continue;
        Stream t = gSong.tracks[i].events;
        gSongStore.tracks[i].events = gStore[i];
        gStore[i] = t;
    }
}

bool Affected(int mode, int i, const Stream* clipboard) {
    bool inClipboard = clipboard != nullptr && clipboard[i].count != 0;
    switch (mode) {
    case kUndoTargets: return TrackIsTarget(i);
    case kUndoClipboardTracks: return inClipboard;
    case kUndoClipboardAndTargets: return inClipboard || TrackIsTarget(i);
    default: return true;
    }
}

bool UndoCut(Stream* clipboard) {
    bool ok = true;
    for (int i = 0; i < kTracks; ++i) {
        Stream& track = gSongStore.tracks[i].events;
        // The hole must reopen before the merge: with From 100 and length 50, what now sits at 120
        // returns to 170, clear of the clipboard events put back from 100.
        if (gCut.deleteHole && gAffected[i]) ShiftLater(track, gCut.from, gCut.length);
        if (clipboard == nullptr || clipboard[i].count == 0) continue;
        Stream merged;
        if (!MergeStreams(merged, track, true, clipboard[i], false, gCut.from)) {
            InternalError("Unpredicted lack of memory", kModule, __LINE__);
            ok = false;
            continue;
        }
        track = merged;
    }
    return ok;
}

}  // namespace

void InitUndo() {
    for (int i = 0; i < kTracks; ++i) {
        InitStream(gStore[i]);
        gAffected[i] = false;
    }
    SetName("");
    SetState(kUndoNothing);
}

void ClearUndo() {
    FreeStore();
    SetName("");
    SetState(kUndoNothing);
}

bool PrepareUndoCopies(int mode, const char* name, const Stream* clipboard) {
    for (int i = 0; i < kTracks; ++i) {
        FreeStream(gStore[i]);
        bool affected = Affected(mode, i, clipboard);
        gAffected[i] = affected;
        // An affected track without events keeps its flag and an empty store stream, so Undo
        // empties the track again.
        if (!affected || gSong.tracks[i].events.count == 0) continue;
        if (!CloneStream(gSong.tracks[i].events, gStore[i])) {
            // Tracks already copied are freed too, so no partial undo remains; the previous undo
            // is lost as well.
            FreeStore();
            SetName("");
            SetState(kUndoNothing);
            return false;
        }
    }
    SetName(name);
    SetState(kUndoReady);
    return true;
}

void RecordCut(uint32_t from, bool deleteHole, uint32_t length) {
    // The store streams of an earlier command are of no further use.
    FreeStore();
    gCut = {from, deleteHole, length};
    // The flags fix which tracks lost the hole, so changing the selection before Undo does not
    // matter. Without a hole they all stay false.
    if (deleteHole)
        for (int i = 0; i < kTracks; ++i) gAffected[i] = TrackIsTarget(i);
    SetName("Cut");
    SetState(kUndoCutState);
}

void EndCutUndo() {
    // Undo from copies does not depend on the clipboard, so states 2 and 3 survive.
    if (gState == kUndoCutState) ClearUndo();
}

bool UndoLast(Stream* clipboard) {
    switch (gState) {
    case kUndoNothing:
        ReportError("Nothing to Undo!", "");
        return false;
    case kUndoCutState:
        // With a null clipboard only the hole is reopened.
        UndoCut(clipboard);
        FreeStore();
        SetName("");
        SetState(kUndoNothing);
        break;
    case kUndoReady:
        SwapStored();
        SetState(kUndoUndone);
        break;
    case kUndoUndone:
        SwapStored();
        SetState(kUndoReady);
        break;
    }
    ComputeEndTime();
    MarkSongModified();
    return true;
}

bool UndoAvailable() { return gState != kUndoNothing; }
int UndoState() { return gState; }
const Stream& UndoStoreStream(int track) { return gStore[track]; }
bool UndoAffected(int track) { return gAffected[track]; }
const char* UndoMenuText() { return gMenuText; }
