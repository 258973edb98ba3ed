// Region memory (see region.h).
#include "edit/region.h"

#include <cstdio>
#include <cstring>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/tempo.h"
#include "edit/editlink.h"
#include "edit/listwin.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/lineedit.h"
#include "screen/screen.h"
#include "screen/window.h"

Region gRegions[kRegions];

// The name is given up through SetTrackString before the record is overwritten, because assigning
// Region{} only replaces the pointer and would lose the string.
void ClearRegions() {
    for (Region& r : gRegions) {
        SetTrackString(&r.name, nullptr);
        r = Region{};
    }
}

// The index is not checked here or in the functions below; callers must pass 0..kRegions - 1.
const Region& RegionAt(int i) { return gRegions[i]; }

// The name is set first because it is the one step that can fail: on false the times and tracks
// are still the old ones. Unlike MemorizeRegion, this does not mark the song modified.
bool SetRegion(int i, const char* name, uint32_t from, uint32_t thru, const uint16_t (&tracks)[16]) {
    Region& r = gRegions[i];
    if (!SetTrackString(&r.name, name)) return false;
    r.from = from;
    r.thru = thru;
    for (int w = 0; w < 16; ++w) r.tracks[w] = tracks[w];
    return true;
}

void MemorizeRegion(int i) {
    Region& r = gRegions[i];
    r.from = gSong.from;
    r.thru = gSong.thru;
    // Writes every track, selected or not, so nothing of the region's earlier track set remains.
    // The name is kept.
    for (int t = 0; t < kTracks; ++t) RegionSetTrack(r, t, gSong.tracks[t].flags & kTrackSelected);
    MarkSongModified();
}

void RecallRegion(int i) {
    const Region& r = gRegions[i];
    SetFromThru(r.from, r.thru);
    // Tracks outside the region are deselected too: the recalled set replaces the selection
    // instead of adding to it. RegionMemoryWindow recounts the selection afterwards.
    for (int t = 0; t < kTracks; ++t) SetSelected(t, RegionHasTrack(r, t));
}

void NameRegion(int i, const char* text) {
    while (*text == ' ') ++text;
    // Text of blanks alone becomes a null name, which DrawRows shows as dashes.
    SetTrackString(&gRegions[i].name, *text ? text : nullptr);
    MarkSongModified();
}

// ---- the window ----

namespace {

constexpr int kRows = 18, kCols = 70;
constexpr int kListLeft = 2, kListTop = 3;
constexpr int kListWidth = 65;
// Must agree with the format in DrawRows: 2 blanks, the arrow, a blank, 12 + 1 for From and 12 + 1
// for Thru make 30.
constexpr int kNameCol = 30;  // of the name in a row
constexpr uint8_t kArrow = 0x10;

Button gButtons[] = {
    {"Memorize", 0, 15, 8, 0, nullptr, 0, 0, 0},
    {"Name", 0, 15, 24, 0, nullptr, 0, 0, 0},
    {"Recall", 0, 15, 38, 0, nullptr, 0, 0, 0},
    {"Exit", 1, 15, 54, 0, nullptr, 0, 0, 0},
};
constexpr int kButtonCount = int(sizeof gButtons / sizeof gButtons[0]);

ListWindow gWin;
uint16_t gCurrent = 0;  // kept between openings

void DrawRows(uint16_t current, uint16_t first, int n, int firstRow, Window* w) {
    for (int k = 0; k < n; ++k) {
        int i = first + k;
        if (i >= kRegions) break;
        const Region& r = gRegions[i];
        char from[16], thru[16], name[kRegionNameWidth + 1], text[96];
        // Each time is copied out before the next FormatTime call, so the row does not rely on an
        // earlier result staying intact.
        std::snprintf(from, sizeof from, "%s", FormatTime(gTempoMap, gMeterMap, r.from));
        std::snprintf(thru, sizeof thru, "%s", FormatTime(gTempoMap, gMeterMap, r.thru));
        if (r.name)
            std::snprintf(name, sizeof name, "%s", r.name);
        else
            std::memset(name, '-', kRegionNameWidth), name[kRegionNameWidth] = 0;
        std::snprintf(text, sizeof text, "  %c %12s %12s %-*s", kArrow, from, thru, kRegionNameWidth, name);
        int row = firstRow + k;
        ListDrawRow(w, row, kListWidth, text, i == current, false);
        // The region's digit is written over the blank at column 1 in the hot colour, reversed on
        // the current row to match its bar. It must follow ListDrawRow, which writes the whole
        // row.
        WinSetColors(ListHot(), ListBackground(), w);
        if (i == current) WinSwapColors(w);
        WinMoveCursor(w, row, 1);
        WinPutRaw(w, uint8_t('0' + i));
        WinSetColors(ListNormal(), ListBackground(), w);
    }
}

void EditName() {
    // Works on a copy of the name, stored only when LineEdit returns true. The row is redrawn
    // either way, which brings back the dashes or the old name after a cancelled edit.
    int i = gWin.list.current;
    char buffer[kRegionNameWidth + 1];
    std::snprintf(buffer, sizeof buffer, "%s", gRegions[i].name ? gRegions[i].name : "");
    static const int kExits[] = {kKeyEnter, 0};
    int row = i - gWin.list.top;
    if (LineEdit(gWin.list.win, buffer, row, kNameCol, 0, kRegionNameWidth, false, kExits, kClassAny, true, nullptr))
        NameRegion(i, buffer);
    PickListRedrawItem(uint16_t(i), &gWin.list);
}

// One key; false when the window closes.
bool Key(int key) {
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    if (key >= '0' && key <= '9') {
        // A digit recalls at once and closes the window. Making it current first lets the next
        // opening start on that region.
        PickListSetCurrent(uint16_t(key - '0'), &gWin.list);
        RecallRegion(key - '0');
        return false;
    }
    switch (key) {
    // The list has already handled the key, or nothing used the mouse event, so there is no bell.
    case 0:
    case -1: return true;
    case kKeyEnter:
    case 'R': RecallRegion(gWin.list.current); return false;
    case kKeyEsc:
    case 'X': return false;
    case 'M':
        MemorizeRegion(gWin.list.current);
        PickListRedrawItem(gWin.list.current, &gWin.list);
        return true;
    case 'N': EditName(); return true;
    default: ScreenBell(); return true;
    }
}

}  // namespace

void RegionMemoryWindow() {
    ListWindowShape shape = {kRows, kCols, 1, (ScreenCols - kCols) / 2, "", "", kListTop, kListLeft,
                             kRegions, kListWidth};
    char header[80];
    // The widths put From at offset 4, Thru at 17 and Name at 30, as in the rows of DrawRows. The
    // buffer lives until this function returns, longer than the window that is given it.
    std::snprintf(header, sizeof header, "%3s %-12s %-12s %-*s", "Num", "From", "Thru", kRegionNameWidth, "Name");
    shape.header = header;
    if (!ListWindowOpen(&gWin, shape, kRegions, gCurrent, DrawRows, gButtons, kButtonCount)) {
        ReportError("Not enough memory", "");
        return;
    }
    HelpPushTopic("REGION MEMORY WINDOW");
    while (Key(ListWindowNextKey(&gWin))) {
    }
    // Read before ListWindowClose, which deletes the list.
    gCurrent = gWin.list.current;
    HelpPopTopic();
    ListWindowClose(&gWin);
    // Runs for every way out, since a recall may have changed the track selection; then the main
    // screen is told to follow.
    RecountSelected();
    EditSongChanged();
}
