// The Settings menu's commands (see setmenu.h).
//
// Every dialog works on copies of the settings in the types its fields
// take, and stores them only when it is confirmed.  Number fields are boxed
// three rows high, so fields in one column stand at least two rows apart.
#include "ui/setmenu.h"

#include <cstdio>
#include <cstring>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "edit/clipboard.h"
#include "edit/region.h"
#include "realtime/hosttransport.h"
#include "realtime/markers.h"
#include "realtime/rtlink.h"
#include "realtime/settings.h"
#include "realtime/transport.h"
#include "screen/dialog.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "ui/poswin.h"
#include "ui/mainwin.h"
#include "ui/status.h"

namespace {

// Runs the commands behind the settings dialogs and the live tempo window. A dialog command loads
// the current settings into local 16-bit variables, lets the user edit them through a constant
// table of items, and returns early unless the dialog was confirmed. It then converts the values
// back to their stored form, passes them to the playback side where that needs them, marks the
// song modified and redraws the status window. The tempo window works the other way round: each
// key acts at once on the song, and a snapshot taken at the start is put back when the user
// cancels.
constexpr const char* kModule = "settings";

// ---- the dialogs' tables ----

constexpr DialogItem kClockItems[] = {
    {2, 3, "Clock Source\0Internal\0MIDI Sync\0SMPTE/MTC\0", kItemRadio, 0, 2, nullptr},
    // The host's shared transport (JACK's): kept for the session.
    {2, 20, "JACK Transport\0Off\0Follow\0Lead\0", kItemRadio, 0, 2, nullptr},
};
// The numbers are the height, the width and the item count. The order of the items is the order of
// the variables handed to DialogRun, so an item added or moved here must be matched in the command
// that runs the dialog.
constexpr Dialog kClockDialog = {"Clock", 11, 38, 2, kClockItems};

// The order across the rows is also the argument order in CmdMetronome. Port and channel count
// from 1 here but from 0 in the settings; Key is a pitch item and takes a signed variable, unlike
// the number fields around it.
constexpr DialogItem kMetronomeItems[] = {
    {2, 2, "Recording", kItemCheck, 0, 1, nullptr},
    {2, 19, "Playback", kItemCheck, 0, 1, nullptr},
    {2, 35, "Accent first beat", kItemCheck, 0, 1, nullptr},
    {5, 2, "Count-in:", kItemUnsigned, 0, 16, nullptr},
    {5, 22, "Port:", kItemUnsigned, 1, 8, nullptr},
    {5, 38, "Channel:", kItemUnsigned, 1, 16, nullptr},
    {8, 2, "Key:", kItemPitch, 0, 127, nullptr},
    {8, 22, "Velocity:", kItemUnsigned, 0, 127, nullptr},
    {8, 38, "Duration:", kItemUnsigned, 1, 24, nullptr},
};
constexpr Dialog kMetronomeDialog = {"Metronome", 14, 58, 9, kMetronomeItems};

// One radio item holds its title and its choices in a single string, split by zero bytes. The
// result is the index of the choice, not the tick count: 0 is 48, 6 is 192 and 11 is 480, so the
// upper limit must stay one less than the number of choices.
constexpr DialogItem kTimebaseItems[] = {
    {2, 6,
     "Timebase:\0A:48\0B:72\0C:96\0D:120\0E:144\0F:168\0G:192\0H:216\0I:240\0J:360\0K:384\0L:480\0",
     kItemRadio, 0, 11, nullptr},
};
constexpr Dialog kTimebaseDialog = {"Timebase", 20, 24, 1, kTimebaseItems};

// A check box takes 0 or 1. The sixteen boxes must stay in channel order, because CmdMidiIn ties
// the box at index c to bit c of the channel mask.
#define CHANNEL_BOX(row, col, text) {row, col, text, kItemCheck, 0, 1, nullptr}
constexpr DialogItem kMidiInItems[] = {
    CHANNEL_BOX(2, 2, "A: Record channel 1"),   CHANNEL_BOX(3, 2, "B: Record channel 2"),
    CHANNEL_BOX(4, 2, "C: Record channel 3"),   CHANNEL_BOX(5, 2, "D: Record channel 4"),
    CHANNEL_BOX(6, 2, "E: Record channel 5"),   CHANNEL_BOX(7, 2, "F: Record channel 6"),
    CHANNEL_BOX(8, 2, "G: Record channel 7"),   CHANNEL_BOX(9, 2, "H: Record channel 8"),
    CHANNEL_BOX(2, 30, "I: Record channel 9"),  CHANNEL_BOX(3, 30, "J: Record channel 10"),
    CHANNEL_BOX(4, 30, "K: Record channel 11"), CHANNEL_BOX(5, 30, "L: Record channel 12"),
    CHANNEL_BOX(6, 30, "M: Record channel 13"), CHANNEL_BOX(7, 30, "N: Record channel 14"),
    CHANNEL_BOX(8, 30, "O: Record channel 15"), CHANNEL_BOX(9, 30, "P: Record channel 16"),
};
#undef CHANNEL_BOX
constexpr Dialog kMidiInDialog = {"MIDI In", 15, 58, 16, kMidiInItems};

// The second box is the reverse of the stored setting, useContinue; CmdMidiOut negates it both on
// the way in and on the way out.
constexpr DialogItem kMidiOutItems[] = {
    {2, 2, "Transmit MIDI Start/Continue/Stop/Clock", kItemCheck, 0, 1, nullptr},
    {3, 2, "Use Start, never Continue", kItemCheck, 0, 1, nullptr},
    {4, 2, "Send MIDI SPP", kItemCheck, 0, 1, nullptr},
    {6, 2, "Locate delay for SPP recipient:", kItemUnsigned, 0, 1000, nullptr},
    {8, 2, "Zero continuous controllers", kItemCheck, 0, 1, nullptr},
    {9, 2, "Patch/wheel/controller search-back", kItemCheck, 0, 1, nullptr},
};
constexpr Dialog kMidiOutDialog = {"MIDI Out", 15, 50, 6, kMidiOutItems};

// Static items are only text and take no variable, so these eight items go with six arguments in
// CmdMidiThru. In the Chan and Local On fields 0 means none, which the settings hold as -1.
constexpr DialogItem kMidiThruItems[] = {
    {2, 2, "Thru Mode\0None\0Manual\0Auto\0", kItemRadio, 0, 2, nullptr},
    {2, 16, "Port:", kItemUnsigned, 1, 16, nullptr},
    {2, 40, "Key+:", kItemSigned, -127, 127, nullptr},
    {5, 16, "Chan:", kItemUnsigned, 0, 16, nullptr},
    {5, 29, "(0=No Map)", kItemStatic, 0, 0, nullptr},
    {5, 40, "Vel+:", kItemSigned, -127, 127, nullptr},
    {8, 16, "Local On port:", kItemUnsigned, 0, 16, nullptr},
    {8, 38, "(0=Local Off)", kItemStatic, 0, 0, nullptr},
};
constexpr Dialog kMidiThruDialog = {"MIDI Thru", 14, 56, 8, kMidiThruItems};

constexpr DialogItem kRecordFilterItems[] = {
    {2, 2, "A: Allow Notes", kItemCheck, 0, 1, nullptr},
    {3, 2, "B: Allow Key After-touch", kItemCheck, 0, 1, nullptr},
    {4, 2, "C: Allow Controller changes", kItemCheck, 0, 1, nullptr},
    {5, 2, "D: Allow Patch changes", kItemCheck, 0, 1, nullptr},
    {6, 2, "E: Allow Channel After-touch", kItemCheck, 0, 1, nullptr},
    {7, 2, "F: Allow Pitch-wheel changes", kItemCheck, 0, 1, nullptr},
};
constexpr Dialog kRecordFilterDialog = {"Record filter", 13, 40, 6, kRecordFilterItems};
// The filter bits of the six boxes; the first box is both note bits.
constexpr uint8_t kFilterBoxBits[6] = {kFilterNoteOff | kFilterNoteOn, kFilterKeyAft, kFilterControl,
                                       kFilterPatch, kFilterChanAft, kFilterWheel};

// Tracks are numbered from 1 on screen and from 0 in the table. The top value, 256, does not fit
// in a byte, so the variables behind these fields have to be 16 bits wide.
#define TRACK_FIELD(row, col, text) {row, col, text, kItemUnsigned, 1, 256, nullptr}
constexpr DialogItem kChannelTableItems[] = {
    {2, 2, "Use translation table", kItemCheck, 0, 1, nullptr},
    TRACK_FIELD(4, 2, "A: Channel 1 "),   TRACK_FIELD(6, 2, "B: Channel 2 "),
    TRACK_FIELD(8, 2, "C: Channel 3 "),   TRACK_FIELD(10, 2, "D: Channel 4 "),
    TRACK_FIELD(12, 2, "E: Channel 5 "),  TRACK_FIELD(14, 2, "F: Channel 6 "),
    TRACK_FIELD(16, 2, "G: Channel 7 "),  TRACK_FIELD(18, 2, "H: Channel 8 "),
    TRACK_FIELD(4, 26, "I: Channel 9 "),  TRACK_FIELD(6, 26, "J: Channel 10"),
    TRACK_FIELD(8, 26, "K: Channel 11"),  TRACK_FIELD(10, 26, "L: Channel 12"),
    TRACK_FIELD(12, 26, "M: Channel 13"), TRACK_FIELD(14, 26, "N: Channel 14"),
    TRACK_FIELD(16, 26, "O: Channel 15"), TRACK_FIELD(18, 26, "P: Channel 16"),
};
#undef TRACK_FIELD
constexpr Dialog kChannelTableDialog = {"Channel to Track Translation Table", 24, 48, 17, kChannelTableItems};

constexpr DialogItem kKeySignatureItems[] = {
    {2, 6, "Tonic  \0C\0Db\0D\0Eb\0E\0F\0Gb\0G\0Ab\0A\0Bb\0B\0", kItemRadio, 0, 11, nullptr},
};
constexpr Dialog kKeySignatureDialog = {"Key Signature", 20, 24, 1, kKeySignatureItems};

// The denominator's choice index is the power of two it stands for: 0 is 1, 2 is 4 and 5 is 32.
// The meter map uses the same number, so CmdMeter passes it through unconverted.
constexpr DialogItem kMeterItems[] = {
    {2, 2, "Numerator (BPM):", kItemUnsigned, 1, 99, nullptr},
    {5, 2, "Denominator\0A: 1\0B: 2\0C: 4\0D: 8\0E: 16\0F: 32\0", kItemRadio, 0, 5, nullptr},
};
constexpr Dialog kMeterDialog = {"Meter", 17, 30, 2, kMeterItems};

// The length of "hh:mm:ss:ff": eight digits and three colons.
constexpr int kOffsetWidth = 11;
constexpr DialogItem kTimeFormatItems[] = {
    {2, 2, "Display SMPTE times", kItemCheck, 0, 1, nullptr},
    {4, 2,
     "Frames per second\0A: SMPTE 24 Frame\0B: SMPTE 25 Frame\0C: SMPTE 30 Frame Drop\0"
     "D: SMPTE 30 Frame Non-Drop\0",
     kItemRadio, 0, 3, nullptr},
    {11, 2, "Offset (SMPTE):", kItemText, 0, kOffsetWidth, nullptr},
};
constexpr Dialog kTimeFormatDialog = {"Time Format", 17, 36, 3, kTimeFormatItems};
// In the order of the radio choices above. Drop-frame is held as 29, which keeps it apart from the
// non-drop 30.
constexpr int kFrameRates[4] = {24, 25, 29, 30};

int16_t Flag(bool on) { return on ? 1 : 0; }

// The views, the position window and the status window after a change of
// what times or names look like.
void RedrawAll() {
    // This has to come before the redraw. The position window skips fields whose text it believes
    // is already on the screen.
    PosWinInvalidate();
    PosWinRedraw();
    ViewRedraw();
    StatusRedraw(StatusItems::All);
}

// ---- the Tempo / Offset Ratios window ----

constexpr int kTempoRows = 8, kTempoCols = 28;
// Line i shows preset i - 1, so code that goes from a line to a preset subtracts 1, and code that
// goes back adds 1.
constexpr int kTempoLine = 0;   // lines 1..3 are the three presets

// The values in force when the tempo window opens. They serve twice: to undo the edits on Esc, and
// to tell on closing whether anything differs. The tempo is in hundredths of a BPM and sel is a
// preset index from 0 to 2.
struct TempoStart {
    uint16_t tempo;
    uint8_t ratios[3];
    uint8_t sel;
};

// Redraws all four lines, with the chosen one in swapped colours. Line i stands on window row 2 +
// i, and ClickedLine relies on the same offset.
void DrawTempoWindow(Window* w, int line) {
    const ColorSet& c = gColorSets[kDialog];
    for (int i = 0; i < 4; ++i) {
        char text[24];
        if (i == kTempoLine) {
            // Hundredths are split for display: 12005 gives 120 and 5, and the zero padding turns
            // that into "120.05" instead of "120.5".
            unsigned t = TempoAt(gTempoMap, gSong.now);
            std::snprintf(text, sizeof text, "Tempo: %3u.%02u", t / 100, t % 100);
        } else {
            char ratio[12];
            TempoRatioText(gSong.tempoRatios[i - 1], ratio, sizeof ratio);
            std::snprintf(text, sizeof text, "Offset %d: %s", i, ratio);
        }
        // Masking with 7 keeps the background within the eight low colours when the text colour is
        // a bright one.
        if (i == line)
            WinSetColors(c.bg, c.normal & 7, w);
        else
            WinSetColors(c.normal, c.bg, w);
        // Padding to 20 columns wipes what is left of a longer text and makes the highlight bar
        // equally wide on every line.
        WinPrintfAt(w, 2 + i, 3, "%-20s", text);
    }
    WinSetColors(c.normal, c.bg, w);
    ScreenRedraw();
}

// The change a key makes on the tempo line, in hundredths of a BPM (0: the
// key does not change it).
int TempoStep(int key) {
    // Four step sizes: 10 BPM with square brackets, 1 with plus and minus, 0.1 with parentheses
    // and 0.01 with braces. The caller takes 0 to mean that the key is not for this line, and
    // rings the bell.
    switch (key) {
    case '+': case kKeyGreyPlus: return 100;
    case '-': case kKeyGreyMinus: return -100;
    case ']': return 1000;
    case '[': return -1000;
    case ')': return 10;
    case '(': return -10;
    case '}': return 1;
    case '{': return -1;
    default: return 0;
    }
}

// The change a key makes on a ratio line, in 64ths.
int RatioStep(int key) {
    // The square brackets move by 8/64, an eighth. A ratio has no step finer than 1/64, so
    // parentheses and braces do the same as plus and minus.
    switch (key) {
    case ']': return 8;
    case '[': return -8;
    case '+': case kKeyGreyPlus: case ')': case '}': return 1;
    case '-': case kKeyGreyMinus: case '(': case '{': return -1;
    default: return 0;
    }
}

// The sum is made in a signed int and held to the limits before it is narrowed. A large step down
// from a slow tempo would otherwise wrap to a huge unsigned value.
void StepTempo(int step) {
    int t = int(TempoAt(gTempoMap, gSong.now)) + step;
    if (t < kMinTempo) t = kMinTempo;
    if (t > kMaxTempo) t = kMaxTempo;
    SetTempoNow(uint16_t(t));
    StatusRedraw(StatusItems::Tempo);
}

// Changes the preset in force, which is the one on the highlighted line because SelectLine keeps
// the two together. Clamping comes before the cast to a byte: 250 + 8 stops at 255 instead of
// wrapping to 2.
void StepRatio(int step) {
    int r = gSong.tempoRatios[gSong.tempoRatioSel] + step;
    SetTempoRatio(gSong.tempoRatioSel, uint8_t(r < 0 ? 0 : r > 255 ? 255 : r));
    SendCurrentRatio();
    StatusRedraw(StatusItems::Tempo);
}

// Moving onto a ratio line makes its preset the one in force.
int SelectLine(int line) {
    // Choosing the tempo line leaves the preset in force alone, and so does choosing the line of
    // the preset already selected; nothing is sent in either case.
    if (line != kTempoLine && gSong.tempoRatioSel != line - 1) {
        SetCurrentRatio(line - 1);
        SendCurrentRatio();
        StatusRedraw(StatusItems::Tempo);
    }
    return line;
}

// Puts the snapshot back after a cancel. The tempo is set only if it differs, while the ratios and
// the selection are written back regardless and the ratio in force is sent again.
void RestoreTempo(const TempoStart& s) {
    if (TempoAt(gTempoMap, gSong.now) != s.tempo) SetTempoNow(s.tempo);
    for (int i = 0; i < 3; ++i) SetTempoRatio(i, s.ratios[i]);
    SetCurrentRatio(s.sel);
    SendCurrentRatio();
}

// Compares the present state with the snapshot, so edits that cancel each other out, such as "+"
// followed by "-", do not count as a change.
bool TempoChanged(const TempoStart& s) {
    return TempoAt(gTempoMap, gSong.now) != s.tempo || std::memcmp(gSong.tempoRatios, s.ratios, 3) != 0 ||
           gSong.tempoRatioSel != s.sel;
}

// The line a mouse press in the window falls on, or -1.
int ClickedLine(Window* w) {
    if (!(EventKind() & kEventLeftDown) || !MouseInWindow(false, w)) return -1;
    int row = MouseWinRow(false, w) - 2;
    return row >= 0 && row < 4 ? row : -1;
}

}  // namespace

// Edits the tempo at Now and the three offset ratios while their effect can be heard. Keys act on
// the song straight away through StepTempo, StepRatio and SelectLine; Enter keeps the result and
// Esc restores the snapshot.
void CmdTempoWindow() {
    // The remainder keeps the saved selection a valid preset index from 0 to 2, whatever the song
    // holds.
    TempoStart start{TempoAt(gTempoMap, gSong.now), {}, uint8_t(gSong.tempoRatioSel % 3)};
    std::memcpy(start.ratios, gSong.tempoRatios, 3);
    // Centred, one cell up and to the left: on a 25 by 80 screen the window starts at row 7,
    // column 25.
    Window* w = WinCreate(kTempoRows, kTempoCols, ScreenRows / 2 - kTempoRows / 2 - 1,
                          ScreenCols / 2 - kTempoCols / 2 - 1);
    if (!w) {
        InternalError(gMessages[kMsgNoWindowMemory], kModule, __LINE__);
        return;
    }
    const ColorSet& c = gColorSets[kDialog];
    w->flags &= uint8_t(~kWinScroll);
    WinSetColors(c.normal, c.bg, w);
    WinClear(w);
    WinBox(w, 'D', 0);
    const char* title = "Tempo / Offset Ratios";
    WinMoveCursor(w, 0, (kTempoCols - int(std::strlen(title))) / 2);
    WinPrintf(w, "%s", title);
    // The answer is kept in a variable so that the audition is ended exactly when it was begun
    // here, even if the transport's state changes while the window is open.
    bool audition = Idle();
    if (audition) SendMetronomeAudition(true);

    int line = kTempoLine;
    bool keep = false;
    // While the window is open only keys and left-button presses are wanted. The push is paired
    // with the pop after the loop, which gives the caller its own mask back.
    EventMaskPush();
    EventMaskSet(kEventKey | kEventLeftDown);
    for (bool done = false; !done;) {
        DrawTempoWindow(w, line);
        int key = EventWait();
        // A key of -1 stands for a mouse event. The loop goes round again here, since otherwise
        // the press would reach the default case and ring the bell.
        if (key == -1) {
            int clicked = ClickedLine(w);
            if (clicked >= 0) line = SelectLine(clicked);
            continue;
        }
        switch (key) {
        case kKeyEnter: keep = done = true; break;
        case kKeyEsc: done = true; break;
        case kKeyTab: case kKeyShiftTab: case kKeyLeft: case kKeyRight:
            line = line == kTempoLine ? SelectLine(gSong.tempoRatioSel + 1) : kTempoLine;
            break;
        case kKeyUp: case kKeyDown:
            if (line == kTempoLine)
                line = SelectLine(gSong.tempoRatioSel + 1);
            else
                line = SelectLine((line - 1 + (key == kKeyDown ? 1 : 2)) % 3 + 1);
            break;
        default:
            if (line == kTempoLine && TempoStep(key))
                StepTempo(TempoStep(key));
            else if (line != kTempoLine && RatioStep(key))
                StepRatio(RatioStep(key));
            else
                ScreenBell();
        }
    }
    EventMaskPop();
    // This must come before the TempoChanged test below; after a cancel the state then equals the
    // snapshot and the song is not marked as modified.
    if (!keep) RestoreTempo(start);
    if (audition) SendMetronomeAudition(false);
    WinDelete(w);
    if (TempoChanged(start)) MarkSongModified();
    StatusRedraw(StatusItems::Tempo | StatusItems::Changed);
    ScreenRedraw();
}

// Chooses the clock source and the host transport. The new source is stored only after
// SendClockSource has accepted it, so the settings never name a source that was refused.
void CmdClock() {
    // Such a setting has no choice in the dialog, so it is replaced by the internal clock before
    // the choice is worked out.
    if (gSettings.clockSource == kClockFsk) {
        InternalError("obsolete FSK clock source; setting to internal", kModule, __LINE__);
        gSettings.clockSource = kClockInternal;
    }
    // The constants are mapped to radio positions by name, here and again after the dialog, so
    // their numeric values need not follow the order of the choices.
    int16_t choice = gSettings.clockSource == kClockSmpte ? 2 : gSettings.clockSource == kClockMidi ? 1 : 0;
    int16_t host = int16_t(CurrentHostTransport());
    if (DialogRun<kClockDialog>(&choice, &host) != kDialogOkay) return;
    SetHostTransport(HostTransport(host));
    uint8_t source = choice == 2 ? kClockSmpte : choice == 1 ? kClockMidi : kClockInternal;
    if (!SendClockSource(source)) {
        ReportError("Not a valid clock source.", "Nothing changed.");
        return;
    }
    gSettings.clockSource = source;
    // The ratio acts on the internal clock only.
    if (source == kClockInternal) SendCurrentRatio();
    MarkSongModified();
    StatusRedraw(StatusItems::Tempo | StatusItems::Changed);
}

void CmdMetronome() {
    MetronomeSettings& m = gSettings.metro;
    int16_t rec = Flag(m.onRecord), play = Flag(m.onPlay), accent = Flag(m.accent), key = m.key;
    // Port and channel are shown one higher than they are stored: a stored channel of 9 appears as
    // 10, and the 1 is taken off again below.
    uint16_t countIn = m.countIn, port = uint16_t(m.port + 1), channel = uint16_t(m.channel + 1),
             velocity = m.velocity, duration = m.duration;
    if (DialogRun<kMetronomeDialog>(&rec, &play, &accent, &countIn, &port, &channel, &key, &velocity,
                                     &duration) != kDialogOkay)
        return;
    m.onRecord = rec != 0;
    m.onPlay = play != 0;
    m.accent = accent != 0;
    // The narrowing casts lose nothing, because the limits in the item table keep each value
    // within a byte.
    m.countIn = uint8_t(countIn);
    m.port = uint8_t(port - 1);
    m.channel = uint8_t(channel - 1);
    m.key = uint8_t(key);
    m.velocity = uint8_t(velocity);
    m.duration = uint8_t(duration);
    SendMetronomeSound();
    MarkSongModified();
    StatusRedraw(StatusItems::Changed);
}

namespace {
// The picker that CmdTimebase hands to ChooseTimebase. It returns the index of the choice, or -1
// when the dialog was not confirmed.
int PickTimebase(int preselected) {
    int16_t choice = int16_t(preselected);
    return DialogRun<kTimebaseDialog>(&choice) == kDialogOkay ? choice : -1;
}
}  // namespace

// Carries the positions kept outside the tracks over to a new timebase: the clipboard's events,
// the regions' markers and the punch points. All are scaled by the same pair a and b, so they keep
// their places relative to one another; empty clipboard streams are passed over.
void RescaleEditTimes(uint32_t a, uint32_t b) {
    for (const Stream& s : gClipboard)
        if (s.count) RescaleStream(s, a, b);
    for (Region& r : gRegions) {
        r.from = ScaleTicks(r.from, a, b);
        r.thru = ScaleTicks(r.thru, a, b);
    }
    gPunch.in = ScaleTicks(gPunch.in, a, b);
    gPunch.out = ScaleTicks(gPunch.out, a, b);
}

// A true result means the timebase was changed. Positions then read differently everywhere, hence
// the full redraw.
void CmdTimebase() {
    if (ChooseTimebase(PickTimebase)) RedrawAll();
}

void CmdMidiIn() {
    int16_t on[16];
    // Bit c stands for channel c + 1.
    for (int c = 0; c < 16; ++c) on[c] = Flag((gSettings.recChannelMask >> c) & 1);
    if (DialogRun<kMidiInDialog>(&on[0], &on[1], &on[2], &on[3], &on[4], &on[5], &on[6], &on[7], &on[8], &on[9],
                                  &on[10], &on[11], &on[12], &on[13], &on[14], &on[15]) != kDialogOkay)
        return;
    // Built from zero, so cleared boxes drop out: with only channels 1 and 10 checked the mask is
    // 0x0001 | 0x0200 = 0x0201.
    uint16_t mask = 0;
    for (int c = 0; c < 16; ++c)
        if (on[c]) mask = uint16_t(mask | (1u << c));
    gSettings.recChannelMask = mask;
    SendRecordSettings();
    MarkSongModified();
    StatusRedraw(StatusItems::Changed);
}

void CmdMidiOut() {
    RealtimeSettings& s = gSettings;
    int16_t transmit = Flag(s.transmitClock), never = Flag(!s.useContinue), spp = Flag(s.sendSpp),
            zero = Flag(s.zeroControllers), chase = Flag(s.chase);
    uint16_t delay = s.locateDelay;
    if (DialogRun<kMidiOutDialog>(&transmit, &never, &spp, &delay, &zero, &chase) != kDialogOkay) return;
    s.transmitClock = transmit != 0;
    SendSyncOut();
    // The comparison has to run before the assignments below, which overwrite the old values. The
    // transmit setting is not part of it, so switching only that does not mark the song modified.
    bool changed = s.useContinue != !never || s.sendSpp != (spp != 0) || s.locateDelay != delay ||
                   s.zeroControllers != (zero != 0) || s.chase != (chase != 0);
    s.useContinue = !never;
    s.sendSpp = spp != 0;
    s.locateDelay = delay;
    s.zeroControllers = zero != 0;
    s.chase = chase != 0;
    if (changed) {
        MarkSongModified();
        StatusRedraw(StatusItems::Changed);
    }
}

void CmdMidiThru() {
    ThruSettings& t = gSettings.thru;
    // A stored mode beyond Auto is shown as Auto, as the radio item has just three choices.
    int16_t mode = int16_t(t.mode > kThruModeAuto ? int(kThruModeAuto) : int(t.mode)), key = t.keyPlus, vel = t.velPlus;
    // Stored values are brought into the ranges of the fields. A negative port is offered as 1,
    // and port 17 becomes 17 % 16 + 1 = 2; a negative channel or Local On port becomes 0, the
    // fields' word for none.
    uint16_t port = uint16_t(t.port < 0 ? 1 : t.port % 16 + 1), channel = uint16_t(t.channel < 0 ? 0 : t.channel + 1),
             local = uint16_t(t.localOnPort < 0 ? 0 : t.localOnPort % 16 + 1);
    if (DialogRun<kMidiThruDialog>(&mode, &port, &key, &channel, &vel, &local) != kDialogOkay) return;
    // Channel and Local On are made signed before 1 is taken off, so that 0 in the dialog becomes
    // the stored -1.
    ThruSettings n{uint8_t(mode), int16_t(port - 1), int8_t(int(channel) - 1), int8_t(key), int8_t(vel),
                   int16_t(int(local) - 1)};
    // Compared while t still holds the old values. The settings are sent to the kernel in either
    // case; only the modified mark depends on the result.
    bool changed = n != t;
    t = n;
    SendThruToKernel();
    if (changed) {
        MarkSongModified();
        StatusRedraw(StatusItems::Changed);
    }
}

void CmdRecordFilter() {
    int16_t on[6];
    // The notes box stands for two bits and shows as checked if either is set. Confirming then
    // writes both or neither.
    for (int i = 0; i < 6; ++i) on[i] = Flag((gSettings.recordFilter & kFilterBoxBits[i]) != 0);
    if (DialogRun<kRecordFilterDialog>(&on[0], &on[1], &on[2], &on[3], &on[4], &on[5]) != kDialogOkay) return;
    uint8_t filter = 0;
    for (int i = 0; i < 6; ++i)
        if (on[i]) filter = uint8_t(filter | kFilterBoxBits[i]);
    gSettings.recordFilter = filter;  // bit 7 (system messages) is never recorded
    SendRecordSettings();
    MarkSongModified();
    StatusRedraw(StatusItems::Changed);
}

void CmdChannelTable() {
    int16_t use = Flag(gSettings.useChannelTable);
    uint16_t t[16];
    // The remainder brings an entry beyond the last track back into range, and adding 1 gives the
    // number shown to the user.
    for (int c = 0; c < 16; ++c) t[c] = uint16_t(gSettings.channelTable[c] % kTracks + 1);
    if (DialogRun<kChannelTableDialog>(&use, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &t[8], &t[9],
                                        &t[10], &t[11], &t[12], &t[13], &t[14], &t[15]) != kDialogOkay)
        return;
    gSettings.useChannelTable = use != 0;
    for (int c = 0; c < 16; ++c) gSettings.channelTable[c] = uint16_t(t[c] - 1);
    MarkSongModified();
    StatusRedraw(StatusItems::Changed);
}

void CmdKeySignature() {
    // A key signature outside 0 to 11 has no matching choice, so the dialog opens on C.
    int16_t tonic = int16_t(gKeySignature >= 0 && gKeySignature < 12 ? gKeySignature : 0);
    if (DialogRun<kKeySignatureDialog>(&tonic) != kDialogOkay) return;
    SetKeySignature(tonic);
    MarkSongModified();
    RedrawAll();
}

void CmdMeter() {
    uint16_t numerator = uint16_t(NumeratorAt(gMeterMap, gSong.now));
    int16_t denominator = int16_t(DenominatorAt(gMeterMap, gSong.now));
    // The list ends at 32, so a finer denominator in the map is offered as 32.
    if (denominator > 5) denominator = 5;
    if (DialogRun<kMeterDialog>(&numerator, &denominator) != kDialogOkay) return;
    SetMeterAt(gMeterMap, gSong.now, numerator, denominator, true);
    MarkSongModified();
    // Now keeps its tick, but the measure and beat it stands for may have changed, so the fields
    // are redrawn in full.
    PosWinInvalidate();
    PosWinRedraw();
    StatusRedraw(StatusItems::Meter | StatusItems::Changed);
}

void CmdTimeFormat() {
    // Choice 3, non-drop 30, stands if the current rate matches none in the table.
    int16_t smpte = Flag(TimeFormat() == kFormatSmpte), rate = 3;
    for (int16_t i = 0; i < 4; ++i)
        if (kFrameRates[i] == FrameRate()) rate = i;
    Hmsf h = FramesToHmsf(SmpteOffset());
    char offset[32];
    std::snprintf(offset, sizeof offset, "%02u:%02u:%02u:%02u", h.hours, h.minutes, h.seconds, h.frames);
    // Cuts the text to the width of the field, should a number have printed with more than two
    // digits.
    offset[kOffsetWidth] = 0;
    if (DialogRun<kTimeFormatDialog>(&smpte, &rate, offset) != kDialogOkay) return;
    // The old rate and offset are kept for the test at the end. The choice between SMPTE and
    // measure display is not compared, so changing only that does not mark the song modified.
    int oldRate = FrameRate();
    uint32_t oldOffset = SmpteOffset();
    SetTimeFormat(smpte ? kFormatSmpte : kFormatMbt);
    // HmsfToFrames is given no rate of its own, so the new rate is set before the typed offset is
    // turned into frames.
    SetFrameRate(kFrameRates[rate]);
    // Parts missing from a short entry stay 0: "01:30" is read as one hour and 30 minutes. Any
    // single character is accepted as a separator, since %c takes whatever stands there.
    unsigned v[4] = {0, 0, 0, 0};
    char sep[3];
    std::sscanf(offset, "%u%c%u%c%u%c%u", &v[0], &sep[0], &v[1], &sep[1], &v[2], &sep[2], &v[3]);
    SetSmpteOffset(HmsfToFrames(v[0], v[1], v[2], v[3], false));
    if (FrameRate() != oldRate || SmpteOffset() != oldOffset) MarkSongModified();
    RedrawAll();
}

void CmdAutoSave() {
    int16_t minutes = gSettings.autoSaveMinutes;
    if (AskInteger(&minutes, "Enter minutes between saves (zero disables):", 0, 255) != kDialogOkay) return;
    // An unchanged value returns early, so just confirming the prompt does not mark the song
    // modified.
    if (minutes == gSettings.autoSaveMinutes) return;
    gSettings.autoSaveMinutes = uint8_t(minutes);
    MarkSongModified();
    StatusRedraw(StatusItems::Changed);
}
