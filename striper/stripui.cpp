// The striper's screen, keys and main loop (see stripui.h).
#include "striper/stripui.h"

#include <cstdio>
#include <initializer_list>

#include "screen/event.h"
#include "screen/keys.h"
#include "screen/lineedit.h"
#include "screen/screen.h"
#include "striper/capi.h"

namespace {

// Joins the keyboard, the driver and the screen around one shared state. StriperRun waits for a
// key, gives it to StriperKey and then runs StriperPass, which is also the idle hook, so the
// driver is serviced during waits too. Driver reports change the state through the two handlers,
// and the drawing functions read it back. Handlers must be installed and windows opened before the
// loop starts.
StriperState gState;
Window* gMenu = nullptr;
Window* gLines = nullptr;
int gServiceFlag = 0;
// OnValue only raises this flag. StriperPass acts on it after CapiService has returned, so the
// stop call is not made from inside the handler.
bool gStripeEnded = false;   // the driver reported the end of a stripe it ran

constexpr int kMenuRows = 5;
constexpr int kEntryCols[3] = {3, 29, 55};

void OnReports(int32_t, int32_t) {
    // One notice may stand for several bytes, so the queue is read until a negative answer, which
    // is also what CapiCall gives without an entry.
    for (int32_t b = CapiReadReport(); b >= 0; b = CapiReadReport()) StriperReport(gState, b);
}

// The driver reports the frames striped when a stripe ends, by S or by its
// set length; the latter is seen here while the striper still runs.
void OnValue(int32_t kind, int32_t value) {
    StriperValue(gState, kind, value);
    if (kind == kCapiValueFramesStriped && gState.striping) gStripeEnded = true;
}

// The driver's note on the line below the status lines ("" clears it).
constexpr int kNoteRow = 8;
void ShowNote(const char* text) {
    if (!RootWindow) return;
    // The format pads and cuts to exactly 76 characters, so a short note wipes out a longer one
    // and "" blanks the row.
    WinPrintfAt(RootWindow, kNoteRow, 2, "%-76.76s", text);
    WinRefresh(RootWindow);
}

void DrawMenu() {
    if (!gMenu) return;
    WinClear(gMenu);
    WinBox(gMenu, 'D', 0);
    WinPrintfAt(gMenu, 0, 2, " C1 SMPTE Striper/Reader Utility");
    WinPrintfAt(gMenu, 1, 3, "MENU - Press letter of your choice");
    const char* entries[5];
    int n = MenuEntries(gState, entries);
    // Three entries to a row: entry 4 lands on row 2 + 4 / 3 = 3, in column kEntryCols[1] = 29.
    for (int i = 0; i < n; ++i) WinPrintfAt(gMenu, 2 + i / 3, kEntryCols[i % 3], "%s", entries[i]);
    WinRefresh(gMenu);
}

void DrawLines() {
    if (!gLines) return;
    char line[96];
    StriperLine(gState, line, sizeof line);
    WinPrintfAt(gLines, 1, 2, "%s", line);
    ReaderLine(gState, line, sizeof line);
    WinPrintfAt(gLines, 2, 2, "%s", line);
    WinRefresh(gLines);
}

// Sends the format and offset; false when the driver refuses them.
bool SendParameters() {
    uint8_t block[5];
    ParameterBlock(gState, block);
    return CapiSetStriper(block) == 0;
}

void AskFormat() {
    Window* w = WinCreate(8, 22, 9, 29);
    if (!w) {
        ScreenBell();
        return;
    }
    WinSetColors(15, 1, w);
    WinClear(w);
    WinBox(w, 'S', 0);
    WinPrintfAt(w, 1, 4, "What format?");
    const char* lines[4] = {"  1 - 30", "  2 - DF", "  3 - 25", "  4 - 24"};
    for (int i = 0; i < 4; ++i) WinPrintfAt(w, 2 + i, 4, "%s", lines[i]);
    WinRefresh(w);
    // The window stays until 1 to 4 is pressed. The key then indexes kCodes: '3' gives 2, which is
    // kFormat25.
    int key;
    while ((key = EventWait()) < '1' || key > '4') ScreenBell();
    WinDelete(w);
    ScreenRedraw();
    static const uint8_t kCodes[4] = {kFormat30, kFormatDF, kFormat25, kFormat24};
    gState.format = kCodes[key - '1'];
    // On refusal the format falls back to 30 and the block is sent again with the offset
    // unchanged.
    if (!SendParameters()) {
        ScreenBell();
        gState.format = kFormat30;
        SendParameters();
    }
    // Worked out after the fallback, so a refused 25 ends with the rate for 30, which is 120, and
    // not 100.
    gState.qfRate = QuarterFrameRate(gState.format);
}

void AskOffset() {
    Window* w = WinCreate(5, 40, 10, 20);
    if (!w) {
        ScreenBell();
        return;
    }
    WinSetColors(15, 1, w);
    WinClear(w);
    WinBox(w, 'S', 0);
    WinPrintfAt(w, 1, 3, "Type offset data.  hh:mm:ss:ff");
    WinRefresh(w);
    char text[kLineEditMax + 1] = "";
    static const int kExits[] = {kKeyEnter, 0};
    int done = LineEdit(w, text, 2, 3, 0, 20, false, kExits, kClassTime, false, nullptr);
    WinDelete(w);
    ScreenRedraw();
    int v[4];
    // All four numbers are needed: "1:2:3" converts only three, so it beeps and the old offset
    // stays.
    bool four = done && std::sscanf(text, "%d:%d:%d:%d", &v[0], &v[1], &v[2], &v[3]) == 4;
    if (!four) {
        ScreenBell();
        return;
    }
    bool fits = true;
    // This tests only that each number fits its byte; closer limits are left to the driver's
    // answer. With 1:2:3:300 all four become zero, and the zero offset is sent.
    for (int i = 0; i < 4; ++i) fits = fits && v[i] >= 0 && v[i] <= 255;
    for (int i = 0; i < 4; ++i) gState.offset[i] = fits ? uint8_t(v[i]) : 0;
    if (!fits || !SendParameters()) {
        ScreenBell();
        for (uint8_t& b : gState.offset) b = 0;
        SendParameters();
    }
}

void ToggleStriper() {
    if (gState.striping) {
        CapiStopStriper();
        gState.striping = false;
        gState.status = kStatusOkay;
        // Asked for after the stop call, so that the note can tell about the stripe just ended.
        ShowNote(CapiNote());
    } else if (CapiStartStriper() == 0) {
        gState.striping = true;
        ClearCounters(gState);
        gState.qfRate = QuarterFrameRate(gState.format);
        gState.status = kStatusStriping;
    } else {
        // A refused start leaves the state as it was; the note shows the driver's reason if it has
        // one.
        ScreenBell();
        ShowNote(CapiNote());
    }
    DrawMenu();
}

void ToggleReader() {
    if (gState.reading) {
        CapiStopReader();
        gState.reading = false;
        gState.readFormat = kFormatNone;
        gState.status = kStatusOkay;
    } else if (CapiStartReader() == 0) {
        gState.reading = true;
        ClearCounters(gState);
    } else {
        ScreenBell();
        ShowNote(CapiNote());
    }
    DrawMenu();
}

}  // namespace

StriperState& Striper() { return gState; }

void StriperReset() {
    // Runs first, while the window pointers are still set; it also nulls them, so DrawMenu and
    // DrawLines do nothing until windows are opened again.
    StriperCloseWindows();
    gState = StriperState{};
    gServiceFlag = 0;
    gStripeEnded = false;
}

void StriperInstallHandlers() {
    CapiInstallHandler(12, kCapiValueSlot, 1, OnValue);
    CapiInstallHandler(14, kCapiReportSlot, 1, OnReports);
}

bool StriperOpenWindows() {
    WinSetColors(7, 0, RootWindow);
    WinClear(RootWindow);
    WinPrintfAt(RootWindow, 1, 2, "C1 Striper/Reader Utility -- Dec 04 1989");
    // The status lines stand above where the format and offset windows open:
    // they are redrawn while those wait, and windows are not clipped.
    gLines = WinCreate(4, 78, 3, 1);
    gMenu = WinCreate(kMenuRows, 80, ScreenRows - kMenuRows, 0);
    if (!gLines || !gMenu) return false;
    gLines->flags |= kWinKeepCursor;
    gMenu->flags |= kWinKeepCursor;
    WinSetColors(15, 1, gMenu);
    WinSetColors(15, 0, gLines);
    WinClear(gLines);
    WinBox(gLines, 'S', 0);
    ScreenRedraw();
    DrawMenu();
    DrawLines();
    return true;
}

void StriperCloseWindows() {
    for (Window** w : {&gMenu, &gLines}) {
        if (*w) WinDelete(*w);
        *w = nullptr;
    }
}

void StriperPass() {
    // The flag turns over only after an answer of 0, so a call that failed is repeated with the
    // same value.
    if (CapiService(gServiceFlag) == 0) gServiceFlag ^= 1;
    // A stripe that ended by itself ends as S ends it.
    if (gStripeEnded) {
        gStripeEnded = false;
        // The flag can also be raised while CapiStopStriper runs, as striping is cleared only
        // after it. Without this test the toggle would then start a new stripe.
        if (gState.striping) ToggleStriper();
    }
    DrawLines();
}

void StriperKey(int key) {
    int letter = key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
    // The old note goes before the key is handled, so a note the key itself causes stays on screen
    // until the next key.
    ShowNote("");
    if (!KeyApplies(gState, letter)) {
        ScreenBell();
        return;
    }
    switch (letter) {
    case 'F': AskFormat(); break;
    case 'O': AskOffset(); break;
    case 'S': ToggleStriper(); break;
    case 'R': ToggleReader(); break;
    case 'Q': gState.quit = true; break;
    }
    DrawLines();
}

void StriperRun() {
    SetIdleHook(StriperPass);
    EventMaskSet(kEventKey);
    while (!gState.quit) {
        int key = EventWait();
        // Answers of zero or less carry no key, but the pass below still runs.
        if (key > 0) StriperKey(key);
        StriperPass();
    }
    // Taken out so that later waits do not service the driver or draw after the loop has ended.
    SetIdleHook(nullptr);
}
