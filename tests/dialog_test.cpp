// Dialog boxes on the headless screen: layout, every field kind filled by
// keys, the range and time messages, value keys, focus, the mouse, and the
// one-value questions.
#include "screen/dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/meter.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "screen/message.h"
#include "screen/controls.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/lineedit.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "support/capture.h"
#include "support/screenfix.h"
#include "support/timefix.h"
#include "ui/fieldlink.h"

namespace {

constexpr int kEnter = 13, kEsc = 27, kTab = 9, kShiftTab = 271, kF5 = 319, kF9 = 323, kF10 = 324, kAltZ = 300,
              kAltN = 305, kDown = 336;

// The song's maps at their start-up values (Timebase 120, 4/4) on a heap
// that moves blocks, and the headless screen.
class Dialogs : public TimeTest {
protected:
    void SetUp() override {
        TimeTest::SetUp();
        OpenHeadlessScreen();
        gSongStore.now = gSongStore.from = gSongStore.thru = 0;
        SetDialogFieldLink(&kSongFieldLink);
    }
    void TearDown() override {
        SetDialogFieldLink(nullptr);
        CloseHeadlessScreen();
        TimeTest::TearDown();
    }
};

TEST_F(Dialogs, NarrowDialogIs21ColumnsWithItsButtons) {
    const DialogItem items[] = {{2, 2, "Hi", kItemStatic, 0, 0, nullptr}};
    const Dialog d{"", 8, 10, 1, items};
    // 21 wide at column 80 / 2 - 21 / 2 - 1 = 29, 8 high at row 12 - 4 - 1 = 7;
    // buttons on row 8 - 4 = 4: Okay at column 1, Cancel at 10.
    AtIdle([] {
        EXPECT_EQ(ScreenRow(7)[29], char(201));
        EXPECT_EQ(ScreenRow(7)[49], char(187));
        EXPECT_EQ(ScreenRow(7)[50], ' ');
        EXPECT_EQ(ScreenRow(9).substr(31, 2), "Hi");
        EXPECT_EQ(ScreenRow(11)[30], char(201));  // Okay: double frame
        EXPECT_EQ(ScreenRow(12).substr(32, 4), "Okay");
        EXPECT_EQ(ScreenRow(11)[39], char(218));  // Cancel: single frame
        EXPECT_EQ(ScreenRow(12).substr(41, 6), "Cancel");
        EXPECT_NE(ScreenRow(ScreenRows - 1).find("DIALOG BOX: Press <Return> only when done with entire dialog box."),
                  std::string::npos);
        TypeKeys({kEnter});
    });
    EXPECT_EQ(DialogRun(d), 13);
    EXPECT_FALSE(ScreenShows("Okay"));
    EXPECT_FALSE(ScreenShows("DIALOG BOX"));
    EXPECT_EQ(EventMaskDepth(), 0);
}

TEST_F(Dialogs, TitleIsCentredBetweenItsMarks) {
    const DialogItem items[] = {{2, 2, "Number:", kItemSigned, 0, 9, nullptr}};
    const Dialog d{"Clone track", 10, 40, 1, items};
    int16_t v = 3;
    AtIdle([] {
        // Window at column 40 - 20 - 1 = 19; title from 20 - 13 / 2 - 1 = 13.
        std::string top = ScreenRow(12 - 5 - 1);
        EXPECT_EQ(top.substr(19 + 13, 13), "\271Clone track\314");
        TypeKeys({kEsc});
    });
    EXPECT_EQ(DialogRun(d, &v), 0);
}

TEST_F(Dialogs, IntegerFieldRangeMessageAndWidth) {
    ReportCapture cap;
    int16_t v = 5;
    TypeText("200\r");
    TypeKeys({kEsc});
    EXPECT_EQ(AskInteger(&v, "Vel+:", -127, 127), 0);
    EXPECT_TRUE(cap.saw("ERROR|Invalid number|Acceptable range is -127 thru 127"));
    EXPECT_EQ(v, 5);  // the old value is back
    // The field takes 4 characters: "-1000" is typed as "-100".
    cap.clear();
    TypeText("-1000\r");
    EXPECT_EQ(AskInteger(&v, "Vel+:", -127, 127), 13);
    EXPECT_EQ(v, -100);
    EXPECT_TRUE(cap.reports().empty());
}

TEST_F(Dialogs, SemitoneSteps) {
    struct Case {
        int16_t start;
        int key;
        int16_t result;
    } cases[] = {{120, ']', 120}, {100, ']', 112}, {100, '[', 88}, {-120, '[', -120}, {5, 20011, 6}};
    for (const Case& c : cases) {
        int16_t v = c.start;
        TypeKeys({c.key, kEnter});
        EXPECT_EQ(AskSemitones(&v, "Key transposition in half-steps:", -127, 127), 13);
        EXPECT_EQ(v, c.result) << c.start << " " << c.key;
    }
}

TEST_F(Dialogs, TabWrapsOverStaticText) {
    const DialogItem items[] = {
        {1, 2, "Note", kItemStatic, 0, 0, nullptr},
        {3, 2, "A:", kItemSigned, 0, 99, nullptr},
        {5, 2, "B:", kItemSigned, 0, 99, nullptr},
    };
    const Dialog d{"", 12, 30, 3, items};
    int16_t a = 1, b = 2;
    TypeKeys({kTab, kTab});  // A -> B -> A again, never the static text
    TypeText("5\r");
    EXPECT_EQ(DialogRun(d, &a, &b), 13);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 2);
    TypeKeys({kShiftTab});
    TypeText("7\r");
    EXPECT_EQ(DialogRun(d, &a, &b), 13);
    EXPECT_EQ(b, 7);
}

TEST_F(Dialogs, TimeFieldReplacesFirstAndFillsMarkers) {
    uint32_t t = 100;
    AtIdle([] {
        EXPECT_STREQ(HelpCurrentTopic(), "TIME STRINGS");
        TypeText("3\r");
    });
    EXPECT_EQ(AskTime(&t, "Goto time:"), 13);
    EXPECT_EQ(t, 960u);  // 3:1:0 at Timebase 120 in 4/4
    EXPECT_EQ(HelpTopicDepth(), 0);
    gSongStore.thru = 1234;
    TypeKeys({kF10, kEnter});
    EXPECT_EQ(AskTime(&t, "Goto time:"), 13);
    EXPECT_EQ(t, 1234u);
    // ] and [ step by measures; Esc keeps the value.
    TypeKeys({']', kEnter});
    EXPECT_EQ(AskTime(&t, "Goto time:"), 13);
    EXPECT_EQ(t, 1440u);
    TypeText("9");
    TypeKeys({kEsc});
    EXPECT_EQ(AskTime(&t, "Goto time:"), 0);
    EXPECT_EQ(t, 1440u);
}

// A stand-in for the program's side of the time fields, unlike the song's
// in every part: hundreds "." ticks, measures of 1000 ticks, markers at
// 111, 222 and 333.
const char* StandInTime(uint32_t t) {
    static char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", unsigned(t / 100), unsigned(t % 100));
    return text;
}
bool StandInParse(const char* text, uint32_t* t) {
    unsigned hundreds, rest;
    char tail;
    if (std::sscanf(text, "%u.%u%c", &hundreds, &rest, &tail) != 2) return false;
    *t = hundreds * 100 + rest;
    return true;
}
uint32_t StandInNext(uint32_t t) { return t + 1000; }
uint32_t StandInPrev(uint32_t t) { return t < 1000 ? 0 : t - 1000; }
uint32_t StandInNow() { return 111; }
uint32_t StandInFrom() { return 222; }
uint32_t StandInThru() { return 333; }
const DialogFieldLink kStandIn = {StandInTime, StandInParse, StandInNext, StandInPrev, StandInNow,
                                  StandInFrom, StandInThru,  nullptr,     nullptr,
                                  nullptr,     nullptr,      nullptr};

TEST_F(Dialogs, TimeFieldTakesEverythingFromTheLink) {
    ReportCapture cap;
    SetDialogFieldLink(&kStandIn);
    gSongStore.now = 5;
    gSongStore.from = 6;
    gSongStore.thru = 7;
    uint32_t t = 250;
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("\263" "2.50        "));
        TypeText("7.05\r");
    });
    EXPECT_EQ(AskTime(&t, "Goto time:"), 13);
    EXPECT_EQ(t, 705u);
    struct Case {
        int key;
        uint32_t result;
    } cases[] = {{kF5, 111}, {kF9, 222}, {kF10, 333}, {']', 1333}, {'[', 333}, {'[', 0}};
    for (const Case& c : cases) {
        TypeKeys({c.key, kEnter});
        EXPECT_EQ(AskTime(&t, "Goto time:"), 13) << c.key;
        EXPECT_EQ(t, c.result) << c.key;
    }
    // What the link does not read as a time is refused.
    TypeText("12\r");
    TypeKeys({kEsc});
    EXPECT_EQ(AskTime(&t, "Goto time:"), 0);
    EXPECT_TRUE(cap.saw("ERROR|Invalid time string format|Please re-enter"));
    EXPECT_EQ(t, 0u);
}

TEST_F(Dialogs, WithoutALinkTimesAndPitchesArePlainNumbers) {
    ReportCapture cap;
    SetDialogFieldLink(nullptr);
    gSongStore.thru = 480;
    uint32_t t = 1234;
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("\263" "1234        "));
        TypeText("960\r");
    });
    EXPECT_EQ(AskTime(&t, "Goto time:"), 13);
    EXPECT_EQ(t, 960u);
    TypeText("3:1:0\r");
    TypeKeys({kEsc});
    EXPECT_EQ(AskTime(&t, "Goto time:"), 0);
    EXPECT_TRUE(cap.saw("ERROR|Invalid time string format|Please re-enter"));
    // No measures and no markers: the keys beep and change nothing.
    int bells = ScreenBells();
    TypeKeys({']', kF10, kEnter});
    EXPECT_EQ(AskTime(&t, "Goto time:"), 13);
    EXPECT_EQ(t, 960u);
    EXPECT_EQ(ScreenBells(), bells + 2);

    const DialogItem items[] = {{2, 2, "Key:", kItemPitch, 0, 127, nullptr}};
    const Dialog d{"", 10, 30, 1, items};
    int16_t key = 60;
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Key:\263" "60 "));
        TypeText("128\r");  // out of the range: a beep
        TypeText("61\r");
    });
    EXPECT_EQ(DialogRun(d, &key), 13);
    EXPECT_EQ(key, 61);
}

TEST_F(Dialogs, StringQuestion) {
    char name[16] = "old";
    TypeText("Bass line\r");
    EXPECT_EQ(AskString(name, "New name:", 1, 15), 13);
    EXPECT_STREQ(name, "oldBass line");  // the cursor starts at the end of the text
    std::strcpy(name, "keep");
    TypeText("xyz");
    TypeKeys({kEsc});
    EXPECT_EQ(AskString(name, "New name:", 1, 15), 0);
    EXPECT_STREQ(name, "keep");
}

TEST_F(Dialogs, MouseOnCancelAndOnACheckBox) {
    int16_t v = 5;
    // AskInteger with "Vel+:": 18 columns, so 21 wide at column 29, 10 high
    // at row 6; Cancel's label at row 6 + 6 + 1, column 29 + 10 + 2.
    AtIdle([] { ClickAt(13, 42); });
    EventMaskSet(kEventKey);
    EXPECT_EQ(AskInteger(&v, "Vel+:", -127, 127), 0);

    const DialogItem items[] = {
        {2, 2, "Number:", kItemSigned, 0, 99, nullptr},
        {4, 2, "Mute", kItemCheck, 0, 1, nullptr},
    };
    const Dialog d{"", 12, 30, 2, items};
    int16_t n = 1, check = 0;
    // The window is at row 12 - 6 - 1 = 5, column 40 - 15 - 1 = 24.
    AtIdle([] { ClickAt(5 + 4, 24 + 3); });
    AtIdle([] { TypeKeys({kEnter}); });
    EXPECT_EQ(DialogRun(d, &n, &check), 13);
    EXPECT_EQ(check, 1);
}

int gCalls = 0;
int16_t gSigned = 0;
int ZapButton(int key, int current) {
    ++gCalls;
    EXPECT_EQ(key, 'Z');
    gSigned = 9;  // the callback changes a value and asks for a redraw
    return 3;
}

// Every field kind, filled by keys, confirmed, and the values come back.
TEST_F(Dialogs, EveryFieldKind) {
    Button zap[] = {{"Zap", 0, 17, 50, 1, nullptr, 0, 0, 0}};
    const DialogItem items[] = {
        {1, 2, "Source\0Internal\0MIDI\0SMPTE\0", kItemRadio, 0, 0, nullptr},
        {7, 2, "Metronome", kItemCheck, 0, 1, nullptr},
        {9, 2, "From:", kItemTime, 0, 0, nullptr},
        {12, 2, "Count:", kItemSigned, -10, 10, nullptr},
        {1, 40, "Key:", kItemPitch, 0, 127, nullptr},
        {4, 40, "Port:", kItemUnsigned, 1, 16, nullptr},
        {6, 40, "A note", kItemStatic, 0, 0, nullptr},
        {9, 40, "Name:", kItemText, 0, 10, nullptr},
        {12, 40, "Tempo:", kItemHundredths, 800, 25000, nullptr},
        {15, 2, "Transpose:", kItemOctaves, -48, 48, nullptr},
        {15, 40, "Offset:", kItemHundreds, -1000, 1000, nullptr},
        {0, 0, "", kItemButtons, 1, 0, zap},
        {0, 0, "", kItemReserved, 0, 0, nullptr},
    };
    const Dialog d{"Everything", 21, 70, 13, items};
    int16_t source = 0, metronome = 0, key = 60, octaves = 0, hundreds = 0, tempo = 10000;
    uint32_t from = 0;
    uint16_t port = 1;
    char name[11] = "";
    int16_t reserved = 0;
    gSigned = 0;
    gCalls = 0;
    TypeKeys({'S', kTab});               // radio: the choice beginning with S
    TypeKeys({' ', kTab});               // check box
    TypeText("5\t");                     // time: measure 5
    TypeText("-7\t");                    // signed
    TypeText("D#5\t");                   // pitch by name
    TypeText("12\t");                    // unsigned
    TypeText("Drums\t");                 // text (the static text is skipped)
    TypeText("120.5\t");                 // hundredths
    TypeKeys({']', kTab});               // octave step
    TypeKeys({'[', kTab});               // hundred step, then round to the radio group
    TypeKeys({kAltZ});                   // the custom button: the callback sets Count to 9
    AtIdle([] {
        // The callback's value is drawn: Count's box starts after "Count:".
        // (the box's left line stands in the blank after the label).
        EXPECT_TRUE(ScreenShows("Count:\263" "9     "));
        EXPECT_TRUE(ScreenShows("Name:\263" "Drums"));
        TypeKeys({kAltN, kEnter});       // Alt-N goes to Name: without typing the N
    });
    ASSERT_EQ(DialogRunWithButtons(d, ZapButton, &source, &metronome, &from, &gSigned, &key, &port, name, &tempo,
                                   &octaves, &hundreds, &reserved),
              13);
    EXPECT_EQ(source, 2);
    EXPECT_EQ(metronome, 1);
    EXPECT_EQ(from, 1920u);
    EXPECT_EQ(gSigned, 9);
    EXPECT_EQ(key, 63);
    EXPECT_EQ(port, 12);
    EXPECT_STREQ(name, "Drums");
    EXPECT_EQ(tempo, 12050);
    EXPECT_EQ(octaves, 12);
    EXPECT_EQ(hundreds, -100);
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(EventMaskDepth(), 0);
}

TEST_F(Dialogs, PitchNamesThatAreNoPitchBeep) {
    const DialogItem items[] = {{2, 2, "Key:", kItemPitch, 0, 127, nullptr}};
    const Dialog d{"", 10, 30, 1, items};
    int16_t key = 60;
    int bells = ScreenBells();
    TypeText("H4\r");   // H is refused by the class, "4" is no pitch name: two beeps
    TypeText("C ?\r");  // no pitch classes in this field: a beep
    TypeText("g3\r");
    EXPECT_EQ(DialogRun(d, &key), 13);
    EXPECT_EQ(key, 43);
    EXPECT_EQ(ScreenBells(), bells + 3);
}

TEST_F(Dialogs, WrongValueCountIsAnInternalError) {
    ReportCapture cap;
    const DialogItem items[] = {{2, 2, "A:", kItemSigned, 0, 9, nullptr}};
    const Dialog d{"", 10, 30, 1, items};
    EXPECT_EQ(DialogRun(d), 0);
    EXPECT_TRUE(cap.saw("INTERNAL|Wrong number of dialog values|dialog"));
}

// A value of another type than its field's is refused before anything is
// shown or written (no keys are typed: a dialog that ran would wait).
TEST_F(Dialogs, ValueOfTheWrongTypeIsAnInternalError) {
    ReportCapture cap;
    auto wrong = [&](uint16_t kind, auto* value) {
        cap.clear();
        const DialogItem items[] = {{2, 2, "A:", kind, 0, 9, nullptr}};
        const Dialog d{"", 10, 30, 1, items};
        EXPECT_EQ(DialogRun(d, value), 0) << kind;
        EXPECT_TRUE(cap.saw("INTERNAL|Dialog value of the wrong type|dialog")) << kind;
        EXPECT_FALSE(ScreenShows("A:")) << kind;
    };
    int16_t i16 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    char text[8] = "";
    wrong(kItemUnsigned, &i16);
    wrong(kItemSigned, &u16);
    wrong(kItemCheck, &u32);
    wrong(kItemTime, text);
    wrong(kItemText, &u32);
    wrong(kItemHundredths, &u16);
    EXPECT_EQ(i16, 0);
    EXPECT_EQ(u16, 0);
    EXPECT_EQ(u32, 0u);
}

// The compile-time form: the types a constant table takes, in item order.
Button gNone[] = {{"None", 0, 9, 2, 1, nullptr, 0, 0, 0}};
constexpr DialogItem kTypedItems[] = {
    {1, 2, "Mute", kItemCheck, 0, 1, nullptr},  {2, 2, "Note", kItemStatic, 0, 0, nullptr},
    {3, 2, "At:", kItemTime, 0, 0, nullptr},    {5, 2, "Port:", kItemUnsigned, 1, 16, nullptr},
    {7, 2, "Name:", kItemText, 0, 8, nullptr},  {0, 0, "", kItemButtons, 1, 0, gNone},
    {1, 30, "Key:", kItemPitch, 0, 127, nullptr}, {0, 0, "", kItemReserved, 0, 0, nullptr},
};
constexpr Dialog kTyped{"", 14, 50, 8, kTypedItems};
static_assert(DialogValuesFit<int16_t, uint32_t, uint16_t, char, int16_t, int16_t>(kTyped));
static_assert(DialogValuesFit<int16_t, uint32_t, uint16_t, char, int16_t, uint32_t>(kTyped));  // reserved: any
static_assert(!DialogValuesFit<uint32_t, int16_t, uint16_t, char, int16_t, int16_t>(kTyped));  // two swapped
static_assert(!DialogValuesFit<int16_t, uint32_t, int16_t, char, int16_t, int16_t>(kTyped));   // signed port
static_assert(!DialogValuesFit<int16_t, uint32_t, uint16_t, char, int16_t>(kTyped));           // one short
static_assert(!DialogValuesFit<int16_t, uint32_t, uint16_t, char, int16_t, int16_t, int16_t>(kTyped));

TEST_F(Dialogs, ConstantTableRunsWithItsValues) {
    int16_t mute = 0, key = 60, reserved = 0;
    uint32_t at = 0;
    uint16_t port = 1;
    char name[9] = "";
    TypeKeys({' ', kTab});
    TypeText("2\t9\tLead\tD5\r");
    EXPECT_EQ(DialogRun<kTyped>(&mute, &at, &port, name, &key, &reserved), 13);
    EXPECT_EQ(mute, 1);
    EXPECT_EQ(at, 480u);
    EXPECT_EQ(port, 9);
    EXPECT_STREQ(name, "Lead");
    EXPECT_EQ(key, 62);
}

// The number editor on its own (the views' in-place entries type through
// it): the value's text typed over, a number out of the range reported with
// the range in the kind's own text, and the caller's exit keys.
TEST_F(Dialogs, NumberEditorInAnyWindow) {
    Window* w = WinCreate(3, 30, 5, 5);
    ASSERT_NE(w, nullptr);
    const int exits[] = {kEnter, kTab, 0};
    struct Case {
        uint16_t kind;
        int32_t min, max, start;
        const char* bad;
        const char* range;
        const char* good;
        int32_t result;
    } cases[] = {
        {kItemSigned, -127, 127, 5, "200", "Acceptable range is -127 thru 127", "-12", -12},
        {kItemOctaves, -48, 48, 0, "-49", "Acceptable range is -48 thru 48", "24", 24},
        {kItemUnsigned, 1, 256, 1, "0", "Acceptable range is 1 thru 256", "256", 256},
        {kItemHundredths, 800, 25000, 10000, "7.5", "Acceptable range is 8.00 thru 250.00", "120.5", 12050},
    };
    for (const Case& c : cases) {
        ReportCapture cap;
        const DialogItem item{0, 0, "", c.kind, c.min, c.max, nullptr};
        int32_t v = c.start;
        TypeText(std::string(c.bad) + "\r" + c.good + "\t");
        EXPECT_EQ(EditNumberField(w, 1, 2, item, exits, &v), kTab) << c.good;
        EXPECT_EQ(v, c.result) << c.good;
        EXPECT_EQ(cap.reports(), std::vector<std::string>{std::string("ERROR|Invalid number|") + c.range});
        // Esc leaves the value as it was.
        TypeText(c.good);
        TypeKeys({kEsc});
        v = c.start;
        EXPECT_EQ(EditNumberField(w, 1, 2, item, exits, &v), 0) << c.good;
        EXPECT_EQ(v, c.start) << c.good;
    }
    WinDelete(w);
}

TEST_F(Dialogs, LineEditMustComplete) {
    Window* w = WinCreate(3, 30, 5, 5);
    ASSERT_NE(w, nullptr);
    const int exits[] = {kEnter, 0};
    char buf[16] = "";
    int bells = ScreenBells();
    TypeKeys({kEnter, kEsc});
    TypeText("x\r");
    int cursor = 0;
    EXPECT_EQ(LineEdit(w, buf, 1, 1, 1, 10, true, exits, kClassAny, false, &cursor), kEnter);
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(ScreenBells(), bells + 2);
    WinDelete(w);
}

}  // namespace

namespace {

// A MIDI keyboard for the pitch fields: the notes it has "played".
std::vector<int> gPlayed;
int gNoteOpen = 0, gNoteClose = 0, gNoteOpenAnswer = 1;
int PlayedOpen() {
    ++gNoteOpen;
    return gNoteOpenAnswer;
}
int PlayedTake() {
    if (gPlayed.empty()) return -1;
    int k = gPlayed.front();
    gPlayed.erase(gPlayed.begin());
    return k;
}
void PlayedClose() { ++gNoteClose; }
const DialogFieldLink kKeyboard = {nullptr, nullptr, nullptr, nullptr, nullptr,    nullptr,
                                   nullptr, nullptr, nullptr, PlayedOpen, PlayedTake, PlayedClose};

}  // namespace

// A played note becomes the pitch (the last one in range wins, one out of
// range is passed over); Escape after a note puts the old pitch back; a key
// before any note starts the typed entry; no memory for the notes is said
// and leaves the field.
TEST_F(Dialogs, PitchFieldTakesPlayedNotes) {
    SetDialogFieldLink(&kKeyboard);
    const DialogItem items[] = {{2, 2, "Key:", kItemPitch, 0, 100, nullptr}};
    const Dialog d{"", 10, 30, 1, items};
    int16_t key = 60;
    gNoteOpen = gNoteClose = 0;
    gNoteOpenAnswer = 1;
    gPlayed = {64, 72, 120};
    AtIdle([] { TypeKeys({kEnter}); });   // ends the field and the dialog
    EXPECT_EQ(DialogRun(d, &key), 13);
    EXPECT_EQ(key, 72);
    EXPECT_EQ(gNoteOpen, gNoteClose);

    gPlayed = {50};
    AtIdle([] { TypeKeys({kEsc}); });
    EXPECT_EQ(DialogRun(d, &key), 0);
    EXPECT_EQ(key, 72);

    gPlayed = {};
    TypeText("62\r");   // no notes: the key starts the typed entry
    EXPECT_EQ(DialogRun(d, &key), 13);
    EXPECT_EQ(key, 62);

    ReportCapture cap;
    gNoteOpenAnswer = 0;
    TypeKeys({kEnter});
    DialogRun(d, &key);
    EXPECT_TRUE(cap.saw("ERROR|" + std::string(gMessages[kMsgNoMemory]) + "|"));
    EXPECT_EQ(key, 62);
    SetDialogFieldLink(nullptr);
}
