/*
 * Turns a menu index into a question, a call on the track commands and a redraw of the view.
 * TrackMenuCommand picks the helper; a helper that asks does so before it changes anything, and a
 * cancelled question returns with the song untouched. Mute and archive are toggled without a
 * question. Each path that carries out a command ends in Done, so the view shows the new state.
 */
#include "ui/trackmenu.h"

#include <cstring>

#include "core/trackcmd.h"
#include "screen/dialog.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "ui/mainwin.h"

namespace {

void Done() {
    ViewRedraw();
}

void AskName(bool secondary) {
    // Room for 15 characters and the terminator; the entry starts empty, not with the present
    // name.
    char text[16] = "";
    if (!AskString(text, secondary ? "New secondary name:" : "New name:", 1, 15)) return;
    SetTargetsName(secondary, text);
    Done();
}

void AskParam(TrackParam p, const char* prompt, bool semitones) {
    // The limits and the proposed value come from the parameter itself, so the prompts' wording
    // has to agree with them.
    ParamRange r = TrackParamRange(p);
    int16_t v = int16_t(r.initial);
    int ok = semitones ? AskSemitones(&v, prompt, r.min, r.max) : AskInteger(&v, prompt, r.min, r.max);
    if (!ok) return;
    SetTargetsParam(p, v);
    Done();
}

void Clone() {
    int source = SingleTrack();
    // A negative index means there is no single source track, and the command ends without a
    // dialog.
    if (source < 0) return;
    static constexpr DialogItem items[] = {
        {2, 3, "Events", kItemCheck, 0, 1, nullptr},
        {3, 3, "Parameters", kItemCheck, 0, 1, nullptr},
        {5, 3, "Clone to track number:", kItemUnsigned, 1, 256, nullptr},
    };
    static constexpr Dialog d{"Clone track", 11, 40, 3, items};
    // The events box starts checked only if the source has events. The variables are passed to
    // DialogRun in the order of the items.
    int16_t events = gSong.tracks[source].events.count != 0, params = 1;
    // Tracks count from 0 inside and from 1 in the dialog: a proposed index 4 shows as 5, and dest
    // - 1 turns it back.
    uint16_t dest = uint16_t(ProposeCloneDest(source) + 1);
    if (DialogRun<d>(&events, &params, &dest) != kDialogOkay) return;
    CloneTrack(source, dest - 1, events, params);
    Done();
}

void KillOrWipe(bool kill) {
    const char* q = kill ? "Kill selected track(s)? (You cannot \"Undo\" later!!!)"
                         : "Wipe selected track(s)? (You cannot \"Undo\" later!!!)";
    if (AskYesNo(q, 0) != 1) return;
    PleaseWait(true);
    if (kill)
        KillTargets();
    else
        WipeTargets();
    PleaseWait(false);
    Done();
}

void Sort() {
    static constexpr DialogItem items[] = {
        {1, 3, "Key\0Name\0Secondary Name\0Events\0Port\0Forced MIDI channel\0Being selected or not\0", kItemRadio, 0, 5,
         nullptr},
        {1, 35, "Order\0Ascending\0Descending\0", kItemRadio, 0, 1, nullptr},
    };
    static constexpr Dialog d{"Sort tracks", 14, 56, 2, items};
    // Static, so the next sort starts from the values left by the last one.
    static int16_t key = 0, order = 0;
    if (DialogRun<d>(&key, &order) != kDialogOkay) return;
    PleaseWait(true);
    SortTracks(SortKey(key), order == 1);
    PleaseWait(false);
    Done();
}

}  // namespace

void TrackMenuCommand(int entry) {
    // Indexes 11 and 15 have no case and do nothing; adding or moving a menu entry shifts the
    // numbers here.
    switch (entry) {
    case 0: AskName(false); break;
    case 1: AskName(true); break;
    case 2:
        ToggleTargetsMuted();
        Done();
        break;
    case 3:
        ToggleTargetsArchived();
        Done();
        break;
    case 4: AskParam(kParamLoop, "Number of repetitions:", false); break;
    case 5: AskParam(kParamKeyPlus, "Key transposition in half-steps:", true); break;
    case 6: AskParam(kParamVelPlus, "Velocity transposition:", false); break;
    case 7: AskParam(kParamOffset, "Timing offset:", false); break;
    case 8: AskParam(kParamPort, "Port number:", false); break;
    case 9: AskParam(kParamChannel, "Forced MIDI channel (1-16, or 0 for none):", false); break;
    case 10: AskParam(kParamPatch, "Patch (0..127, or -1 for none):", false); break;
    case 12: Clone(); break;
    case 13: KillOrWipe(true); break;
    case 14: KillOrWipe(false); break;
    case 16: Sort(); break;
    default: break;
    }
}
