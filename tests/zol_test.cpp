// The ZOL interpreter: values and arithmetic, every error with its exact
// message and second line, the reader, the limits, the built-ins on the
// song, the run over From..Thru, Undo of a run, and the example programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/song.h"
#include "core/songstore.h"
#include "core/undo.h"
#include "edit/clipboard.h"
#include "support/capture.h"
#include "support/editfix.h"
#include "support/songfix.h"
#include "ui/zolcmd.h"
#include "zol/zol.h"

namespace {

// Passes the length along with the pointer, so a program with a NUL inside it reaches the reader
// whole; ReaderStopsAtNulAndFF depends on that.
ZolOutcome RunZol(const std::string& program) { return ZolRunProgram(program.data(), program.size()); }

// Gives the type name and the value as one string, so a comparison fails on a wrong type as well
// as on a wrong number. An int is narrowed to 16 bits and read as signed: 65535 prints as "int
// -1". Word and dword print as stored, so a word left unwrapped past 65535 would show up here.
std::string Describe(const ZolValue& v) {
    switch (v.type) {
    case kZolInt: return "int " + std::to_string(int16_t(uint16_t(v.n)));
    case kZolWord: return "word " + std::to_string(v.n);
    case kZolDword: return "dword " + std::to_string(v.n);
    case kZolString: return "string " + v.s;
    case kZolNothing: return "nothing";
    default: return "?";
    }
}

// A host that records what the program shows and answers for the user.
std::vector<std::string> gShown;
// Keys handed out front first. Once the list is empty NextKey answers 13, the Enter key, so a
// program that waits for a key never blocks a test.
std::vector<int> gKeys;
// Number of Escape polls that answer false before one answers true; -1 means Escape is never
// pressed. With 3, the polls see 3, 2 and 1 and answer false, the fourth sees 0 and answers true,
// and the counter then rests at -1.
int gEscapeAfter = -1;
// SetUp leaves this value alone, so a test whose program opens an integer dialog sets it first.
int16_t gIntAnswer = 0;
// What both dialogs return: 1 accepts the value, and 0 makes the run end with kZolEscape, as
// MessagePauseAndDialogs shows.
int gDialogAnswer = 1;
int gBells = 0;

void RecordMessage(const char* text, bool) { gShown.push_back(text); }
int NextKey() {
    if (gKeys.empty()) return 13;
    int k = gKeys.front();
    gKeys.erase(gKeys.begin());
    return k;
}
// The sign test comes first, so at -1 the decrement is skipped and the counter can't run further
// down.
bool Escape() { return gEscapeAfter >= 0 && gEscapeAfter-- == 0; }
// Ignores the prompt and the two numbers after it, so an answer outside a program's bounds would
// go through unchecked. The value is written even when the dialog is refused.
int AnswerInt(int16_t* v, const char*, int, int) {
    *v = gIntAnswer;
    return gDialogAnswer;
}
// 480 is the time that (makeTime 2 1 0) gives in the value table: one measure of four beats at 120
// ticks.
int AnswerTime(uint32_t* v, const char*) {
    *v = 480;
    return gDialogAnswer;
}
void Bell() { ++gBells; }
// The entries are matched by position, so their order has to follow the declaration of ZolHost.
const ZolHost kTestHost = {RecordMessage, NextKey, Escape, AnswerInt, AnswerTime, Bell, nullptr, nullptr, nullptr};

// Puts the interpreter's global settings and the recording host back to a known state before each
// test. The base fixture is set up first and torn down last, and the host is removed in between,
// so it is installed only while the song fixture exists.
class ZolTest : public EditTest {
protected:
    void SetUp() override {
        EditTest::SetUp();
        // 64 tokens and 16 levels are the figures the limit tests count against. They are set
        // again here because those tests change them, and the setting would otherwise carry over
        // into the next test.
        ZolSetLimits(64, 16);
        // MachineStackGuardEndsDeepRecursion sets the allowance to 0, so it must be restored
        // before other programs can run.
        ZolSetStackAllowance(256 * 1024);
        SetZolHost(&kTestHost);
        gShown.clear();
        gKeys.clear();
        gEscapeAfter = -1;
        gDialogAnswer = 1;
        gBells = 0;
        // From 0 to the largest time, so the body visits every event of a working track unless a
        // test narrows the range.
        gSongStore.from = 0;
        gSongStore.thru = kTimeMask;
    }
    void TearDown() override {
        SetZolHost(nullptr);
        EditTest::TearDown();
    }
    // Collects the error boxes as text, with the parts joined by bars, such as "ERROR|divide by
    // zero|".
    ReportCapture reports;
};

// ---- values ----

struct ValueCase {
    const char* program;
    // Written in the form Describe returns, type name first.
    const char* value;
};

// Some results worked out: 300 * 300 is 90000, less 65536 gives 24464; 1000 * 70 is 70000 as a
// dword and 4464 once put into an int. Division drops the fraction toward zero, so -7 / 2 is -3. A
// beat is 120 ticks and a measure 480, so (makeTime 1 3 5) is two beats and 5 ticks, 245. Tick
// 1000 is two full measures and 40 ticks, which reads as measure 3, beat 1, tick 40: measures and
// beats count from 1, ticks from 0.
const ValueCase kValues[] = {
    {"(+ 1 2)", "int 3"},
    {"(- 0 1)", "int -1"},
    {"(% 7 2)", "int 1"},
    {"(/ -7 2)", "int -3"},
    {"(* 300 300)", "int 24464"},  // wraps in 16 bits
    {"(+ 32767 1)", "int -32768"},
    {"(/ -32768 -1)", "int -32768"},
    {"12abc", "int 12"},
    {"-5", "int -5"},
    {"40000", "int -25536"},
    {"'a'", "int 97"},
    {"\"hello world\"", "string hello world"},
    {"\"ab\"cd", "string ab"},
    {"(do (word w 0) (- w 1))", "word 65535"},
    {"(do (word w 5) (< w -1))", "int 1"},  // word compares unsigned: -1 is 65535
    {"(< 5 -1)", "int 0"},
    {"(do (dword d 0) (- d 1))", "dword 4294967295"},
    {"(do (dword d 1) (+ d -1))", "dword 0"},  // int -1 sign-extends
    {"(do (word w 1) (dword d 0) (+ d w))", "dword 1"},
    {"(do (dword d 1000) (*= d 70) (int i d) i)", "int 4464"},
    {"70000", "int 4464"},
    {"(do (int i -1) (word w i) w)", "word 65535"},
    {"(&& 2 0)", "int 0"},
    {"(|| 0 3)", "int 1"},
    {"(== 3 3)", "int 1"},
    {"(!= 3 3)", "int 0"},
    {"(>= 3 4)", "int 0"},
    {"(<= 3 3)", "int 1"},
    {"(> 4 3)", "int 1"},
    {"(if 0 1)", "nothing"},
    {"(if 0 1 2)", "int 2"},
    {"(if 5 1 2)", "int 1"},
    {"(do)", "nothing"},
    {"(switch 2 1 \"one\" 2 \"two\")", "string two"},
    {"(switch 9 1 \"one\")", "nothing"},
    {"(do (int n 0) (int s 0) (while (< n 5) (do (++ n) (+= s n))) s)", "int 15"},
    {"(do (int n 3) (-- n))", "int 2"},
    {"(do (word n 0) (-- n))", "word 65535"},
    {"(do (string s \"x\") (++ s) s)", "string x"},
    {"(do (int n 7) (%= n 4) n)", "int 3"},
    {"(do (int n 7) (*= n 3))", "int 21"},
    {"(do (int n 7) (/= n 2) (-= n 1) n)", "int 2"},
    {"(do (int a 1) (= a 5))", "int 5"},
    {"(do (int a) a)", "int 0"},
    {"(do (string s) s)", "string "},
    {"(do (int a 1) (undef a) (int a 2) a)", "int 2"},
    {"VERSION", "int 10"},
    {"TIMEBASE", "int 120"},
    {"CONTROL", "int 2"},
    {"SYSX", "int 6"},
    {"NOTHING", "nothing"},
    {"(makeTime 2 1 0)", "dword 480"},
    {"(makeTime 1 3 5)", "dword 245"},
    {"(meas 1000)", "word 3"},
    {"(beat 1000)", "word 1"},
    {"(tick 1000)", "word 40"},
    {"(do (int x 5) (int x2 6) (+ x x2))", "int 11"},
};

// Each row becomes a test of its own with a fresh SetUp, so one failing row doesn't hide the rows
// after it.
class ZolValues : public ZolTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ZolValues, OneExpressionGivesItsValue) {
    ZolOutcome o = RunZol(GetParam().program);
    EXPECT_EQ(o.code, 0) << o.text;
    EXPECT_EQ(Describe(o.last), GetParam().value);
}
INSTANTIATE_TEST_SUITE_P(Table, ZolValues, ::testing::ValuesIn(kValues));

// ---- errors ----

struct ErrorCase {
    const char* program;
    int code;
    const char* report;  // as the error box gets it
};

// Rows run under the fixture's ordinary limits. Codes 9, 12, 13 and 20 need a changed limit, an
// oversized program or an Escape, and are tested separately. Code 16 has an empty message because
// the program supplies its own text. In the last row the quoted name is cut to 46 characters, 48
// with its quotes.
const ErrorCase kErrors[] = {
    {"undefinedname", 1, "ERROR|syntax error|'undefinedname'"},
    {"\"open", 1, "ERROR|syntax error|'\"open'"},
    {"(/ 7 0)", 2, "ERROR|divide by zero|"},
    {"(% 7 0)", 2, "ERROR|divide by zero|"},
    {"(+ 1 2 3)", 3, "ERROR|wrong number of arguments|'(+ 1 2 3)'"},
    {"(frobnicate 1)", 4, "ERROR|unknown procedure|'frobnicate'"},
    {"(= nosuch 1)", 5, "ERROR|unknown variable|'nosuch'"},
    {"(++ NOTE)", 6, "ERROR|attempt to change constant|'NOTE'"},
    {"(= VERSION 3)", 6, "ERROR|attempt to change constant|'VERSION'"},
    {"(message \"abc)", 8, "ERROR|expected closing quote|"},
    {"(do (string s \"a\") (== 1 s))", 10, "ERROR|types do not match|"},
    {"(do (string s \"a\") (= s 1))", 10, "ERROR|types do not match|'s'"},
    {"(if \"x\" 1)", 10, "ERROR|types do not match|"},
    {"(do (int a) (int a))", 11, "ERROR|variable redefined|'a'"},
    {"(int Note.Key)", 11, "ERROR|variable redefined|'Note.Key'"},
    {"(makeTime 0 1 0)", 14, "ERROR|value out of range|'<measure or beat == 0>'"},
    {"(makeTime 1 0 0)", 14, "ERROR|value out of range|'<measure or beat == 0>'"},
    {"(insert 0 16 NOTE 60 100 10)", 14, "ERROR|value out of range|'channel'"},
    {"(insert 0 0 7 60)", 14, "ERROR|value out of range|'kind'"},
    {"(insert 0 0 SYSX 60)", 14, "ERROR|value out of range|'Event.Kind'"},
    {"(insert 0 0 NOTE 60 100)", 3, "ERROR|wrong number of arguments|'(insert 0 0 NOTE 60 100)'"},
    {"(index)", 15, "ERROR|valid only in body expression|'(index)'"},
    {"(delete)", 15, "ERROR|valid only in body expression|'(delete)'"},
    {"(error \"bad\" 7)", 16, "ERROR||'bad 7'"},
    {"(do (+ 1 2)", 17, "ERROR|mismatched parentheses|"},
    {"(undef nosuch)", 18, "ERROR|'undef' of undefined variable|'nosuch'"},
    {"(exit)", 19, "ERROR|program called (exit)|"},
    {"(frobnicate_a_very_long_procedure_name_that_goes_past_the_box_width 1)", 4,
     "ERROR|unknown procedure|'frobnicate_a_very_long_procedure_name_that_goe'"},
};

class ZolErrors : public ZolTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ZolErrors, ReportExactlyAndEndTheRun) {
    // The second expression would visit events; an error in the first
    // must end the run before it.
    SetTrack(0, {N(0, 60)});
    // The first expression is the set-up and the second the body. For the row with the missing
    // parenthesis, the added line is still inside the open list and leaves it one short.
    ZolOutcome o = RunZol(std::string(GetParam().program) + "\n(= Note.Key 1)");
    EXPECT_EQ(o.code, GetParam().code);
    // Exactly one box: an error must not be reported again as the run unwinds.
    ASSERT_EQ(reports.reports().size(), 1u);
    EXPECT_EQ(reports.reports()[0], GetParam().report);
    EXPECT_EQ(TrackEvs(0), std::vector<E>({N(0, 60)}));
}
INSTANTIATE_TEST_SUITE_P(Table, ZolErrors, ::testing::ValuesIn(kErrors));

// Where an error is placed: the expression that failed, as line and column
// of the program text, comments and blank lines counted.
struct PlaceCase {
    const char* program;
    // Both count from 1, and a tab counts as one column.
    int line, column;
};

const PlaceCase kPlaces[] = {
    {"(frobnicate 1)", 1, 1},
    {"(do (int a)\n  (frobnicate 1))", 2, 3},
    {"; set-up\n\n(do (int a 3)\n\t(/ a 0))", 4, 2},
    {"(do (string s \"a;b\") (== 1 s))", 1, 22},       // a ";" in a string is no comment
    {"(do ; (\n  (int a) (int a))", 2, 11},              // nor a "(" in a comment a list
    {"NIL\n(if (== Event.Kind NOTE) (= Event.Kind 9))", 2, 1},  // stored back: the body
    {"NIL\n(do (int n 0) (= Note.Key 70))", 2, 5},      // the second event
    {"NIL\nNIL\n   (do 1 (exit))", 3, 10},
    {"(do 1\n   undefinedname)", 2, 4},
};

class ZolPlaces : public ZolTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(ZolPlaces, AnErrorKnowsWhereItsExpressionBegins) {
    // Two notes, because the row that declares a variable in the body fails only on its second
    // visit.
    SetTrack(0, {N(0, 60), N(10, 62)});
    ZolOutcome o = RunZol(GetParam().program);
    EXPECT_NE(o.code, 0);
    EXPECT_EQ(o.line, GetParam().line);
    EXPECT_EQ(o.column, GetParam().column);
}
INSTANTIATE_TEST_SUITE_P(Table, ZolPlaces, ::testing::ValuesIn(kPlaces));

TEST_F(ZolTest, MessagesOfEveryCode) {
    // Entry 0 belongs to code 1, hence the code - 1 below. The empty entry is code 16, raised by
    // (error ...), whose text comes from the program.
    const char* const kWant[] = {"syntax error", "divide by zero", "wrong number of arguments", "unknown procedure",
                                 "unknown variable", "attempt to change constant", "out of memory",
                                 "expected closing quote", "expression too complex", "types do not match",
                                 "variable redefined", "evaluation stack overflow", "code stack overflow",
                                 "value out of range", "valid only in body expression", "", "mismatched parentheses",
                                 "'undef' of undefined variable", "program called (exit)", "user pressed ESCAPE"};
    for (int code = 1; code <= 20; ++code) EXPECT_STREQ(ZolErrorMessage(code), kWant[code - 1]) << code;
}

// ---- limits ----

std::string ListOf(int tokens) {
    std::string s = "(do";
    for (int i = 1; i < tokens; ++i) s += " 1";
    return s + ")";
}

// Wraps one atom in the given number of lists: Nested(2) is "(do (do 1))", which needs three
// levels, one for each list and one for the atom.
std::string Nested(int lists) {
    std::string s;
    for (int i = 0; i < lists; ++i) s += "(do ";
    s += "1";
    for (int i = 0; i < lists; ++i) s += ")";
    return s;
}

// A limit of n admits n - 1 tokens, checked on both sides of the edge at 64 and again at 10, so
// the size set is shown to be the size used.
TEST_F(ZolTest, TokenTableFillsAtItsSize) {
    EXPECT_EQ(RunZol(ListOf(63)).code, 0);
    EXPECT_EQ(RunZol(ListOf(64)).code, kZolTooComplex);
    EXPECT_TRUE(reports.saw("ERROR|expression too complex|"));
    ZolSetLimits(10, 16);
    EXPECT_EQ(RunZol(ListOf(9)).code, 0);
    EXPECT_EQ(RunZol(ListOf(10)).code, kZolTooComplex);
}

TEST_F(ZolTest, EvaluationStackOverflowsAtItsDepth) {
    // 15 lists and the atom inside are 16 levels; one more list is 17.
    EXPECT_EQ(RunZol(Nested(15)).code, 0);
    EXPECT_EQ(RunZol(Nested(16)).code, kZolEvalOverflow);
    EXPECT_TRUE(reports.saw("ERROR|evaluation stack overflow|"));
    // The same count with a smaller limit: three lists and the atom fill 4 levels, and a fourth
    // list needs a fifth.
    ZolSetLimits(64, 4);
    EXPECT_EQ(RunZol(Nested(3)).code, 0);
    EXPECT_EQ(RunZol(Nested(4)).code, kZolEvalOverflow);
}

TEST_F(ZolTest, MachineStackGuardEndsDeepRecursion) {
    // With no allowance the guard must trip even though Nested(2) needs only 3 of the 16 levels,
    // which shows that this check is separate from the evaluation stack's.
    ZolSetStackAllowance(0);
    EXPECT_EQ(RunZol(Nested(2)).code, kZolCodeOverflow);
    EXPECT_TRUE(reports.saw("ERROR|code stack overflow|"));
}

// ZolStacksCreate may lower the limits asked for, so the values have to be read back afterwards.
// Depth and tokens compete for memory: with 15 levels 570 tokens fit, with 10 levels 1112. Each
// limit is reported under its own name when it is lowered.
TEST_F(ZolTest, StackSizingLowersLimitsThatDoNotFit) {
    ZolSetLimits(64, 32);
    EXPECT_TRUE(ZolStacksCreate());
    EXPECT_EQ(ZolMaxEvalStack(), 15);
    EXPECT_EQ(ZolMaxToks(), 64);
    EXPECT_TRUE(reports.saw("ERROR|ZolMaxEvalStack set to 15; not enough memory.|"));
    ZolSetLimits(2000, 16);
    EXPECT_TRUE(ZolStacksCreate());
    EXPECT_EQ(ZolMaxEvalStack(), 15);
    EXPECT_EQ(ZolMaxToks(), 570);
    EXPECT_TRUE(reports.saw("ERROR|ZolMaxToks set to 570; not enough memory.|"));
    ZolSetLimits(2000, 10);
    EXPECT_TRUE(ZolStacksCreate());
    EXPECT_EQ(ZolMaxEvalStack(), 10);
    EXPECT_EQ(ZolMaxToks(), 1112);
    // Cleared so that the check for no reports covers only the last pair, the fixture's own
    // limits, which must be accepted as they are.
    reports.clear();
    ZolSetLimits(64, 16);
    EXPECT_TRUE(ZolStacksCreate());
    EXPECT_TRUE(reports.reports().empty());
}

TEST_F(ZolTest, EscapeStopsARunawayLoop) {
    // The loop's condition is constant, so only the host's answer can end this run.
    gEscapeAfter = 3;
    ZolOutcome o = RunZol("(while 1 0)");
    EXPECT_EQ(o.code, kZolEscape);
    EXPECT_TRUE(reports.saw("ERROR|user pressed ESCAPE|"));
}

// ---- reading ----

TEST_F(ZolTest, ReaderSplitsTopLevelExpressionsAcrossLines) {
    const std::string text =
        "; a program\n"
        "(do (int a 1)) ; a comment with ( in it\n"
        "\n"
        "(do\n  (message \"a ; not a comment\")\n  (+ a\n 1))\n"
        "   \n";
    // Carries the reader's place from call to call: each call starts where the last one stopped.
    // The final call finds only blanks and returns 0.
    size_t pos = 0;
    std::string e;
    ASSERT_EQ(ZolReadExpression(text.data(), text.size(), &pos, &e), 1);
    // The comment goes but its line end stays, as does the blank before it. The "(" in the comment
    // must not be counted, or the list would seem to be still open.
    EXPECT_EQ(e, "(do (int a 1)) \n");
    ASSERT_EQ(ZolReadExpression(text.data(), text.size(), &pos, &e), 1);
    // Reading goes on over line ends until the parentheses balance. The semicolon inside the
    // string stays, since it starts no comment there.
    EXPECT_EQ(e, "(do\n  (message \"a ; not a comment\")\n  (+ a\n 1))\n");
    EXPECT_EQ(ZolReadExpression(text.data(), text.size(), &pos, &e), 0);
}

TEST_F(ZolTest, ReaderStopsAtNulAndFF) {
    const char text[] = "(+ 1 2)\n\xFF(exit)\n";
    size_t pos = 0;
    std::string e;
    // The size leaves out the array's closing NUL, so the 0xFF byte is the only end mark the
    // reader can meet.
    EXPECT_EQ(ZolReadExpression(text, sizeof text - 1, &pos, &e), 1);
    EXPECT_EQ(ZolReadExpression(text, sizeof text - 1, &pos, &e), 0);
    // If the run went on past the NUL, (exit) would end it with an error code instead of 0.
    EXPECT_EQ(RunZol(std::string("(+ 1 2)\n", 8) + std::string(1, '\0') + "(exit)").code, 0);
}

TEST_F(ZolTest, ExpressionLongerThan2047IsReported) {
    std::string ok = "(do " + std::string(2040, ' ') + "1)";  // blanks inside count
    ASSERT_EQ(ok.size(), 2046u);
    EXPECT_EQ(RunZol(ok).code, 0);
    // 4 + 2043 + 2 makes 2049 characters, past the limit, while the 2046 above still fit.
    std::string tooLong = "(do " + std::string(2043, ' ') + "1)";
    ZolOutcome o = RunZol(tooLong);
    EXPECT_NE(o.code, 0);
    EXPECT_TRUE(reports.saw("ERROR|Source line/expression too long|"));
}

// ---- the run over the song ----

TEST_F(ZolTest, OneExpressionVisitsNoEvents) {
    SetTrack(0, {N(0, 60), N(10, 62)});
    // A lone expression is only the set-up. It may change the event variable, but with no body
    // there is no event for the value to be stored into.
    EXPECT_EQ(RunZol("(++ Note.Key)").code, 0);
    EXPECT_EQ(TrackEvs(0), std::vector<E>({N(0, 60), N(10, 62)}));
}

TEST_F(ZolTest, TransposeAnOctaveClampsAt127) {
    SetTrack(0, {N(0, 60), C(5, 7, 100), N(10, 120)});
    // NIL fills the place of the set-up so that the next expression is the body. The top note
    // shows the clamp: 120 + 12 is 132 and is stored as 127.
    EXPECT_EQ(RunZol("NIL\n(if (== Event.Kind NOTE) (+= Note.Key 12))").code, 0);
    EXPECT_EQ(TrackEvs(0), std::vector<E>({N(0, 72), C(5, 7, 100), N(10, 127)}));
}

// Both ends of the range are included: the events at 100 and at 200 change. Track 2 is visited
// because it is selected, while track 1 keeps its event although it lies in the range.
TEST_F(ZolTest, BodyVisitsOnlyTheWorkingTracksFromThru) {
    SetTrack(0, {N(0), N(100), N(200), N(300)});
    SetTrack(1, {N(100)});
    SetTrack(2, {N(100)});
    SetSelected(2, true);
    gSongStore.from = 100;
    gSongStore.thru = 200;
    EXPECT_EQ(RunZol("NIL\n(= Note.Vel 1)").code, 0);
    EXPECT_EQ(TrackEvs(0), std::vector<E>({N(0), N(100, 60, 10, 1), N(200, 60, 10, 1), N(300)}));
    EXPECT_EQ(TrackEvs(1), std::vector<E>({N(100)}));
    EXPECT_EQ(TrackEvs(2), std::vector<E>({N(100, 60, 10, 1)}));
}

TEST_F(ZolTest, DeletingSoftNotesStillVisitsTheNext) {
    SetTrack(0, {N(0, 60, 10, 5), N(1, 61, 10, 5), N(2, 62, 10, 90), N(3, 63, 10, 3)});
    // After a delete the next event moves into the freed place, so stepping on as usual would skip
    // it. All four must be seen, including the two soft notes in a row. The text shown is "4 "
    // because message puts a blank after each item.
    EXPECT_EQ(RunZol("(int seen 0)\n(do (++ seen) (if (< Note.Vel 10) (delete)))\n(message seen)").code, 0);
    EXPECT_EQ(TrackEvs(0), std::vector<E>({N(2, 62, 10, 90)}));
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0], "4 ");
}

TEST_F(ZolTest, ASecondDeleteInOneVisitLeavesTheNextEvent) {
    SetTrack(0, {N(0, 60), N(1, 61), N(2, 62)});
    // The first delete removes key 60, and key 61 then stands in its place. A second delete that
    // acted on that place would take a note the body has not visited yet.
    EXPECT_EQ(RunZol("NIL\n(if (== Note.Key 60) (do (delete) (delete)))").code, 0);
    EXPECT_EQ(TrackEvs(0), std::vector<E>({N(1, 61), N(2, 62)}));
}

TEST_F(ZolTest, InsertInTheBodyAddsNotesThatAreNotVisited) {
    SetTrack(0, {N(0, 50), C(10, 7, 1)});
    // The third expression runs once after the body, and its value is the outcome's last one.
    // Visiting the inserted notes would raise the count above 2, and since each visit inserts
    // another note, the run might not end.
    ZolOutcome o = RunZol("(int visits 0)\n(do (++ visits) (insert Event.Time Event.Chan NOTE 60 100 240))\nvisits");
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(Describe(o.last), "int 2");
    EXPECT_TRUE(Sorted(gSong.tracks[0].events));
    std::vector<E> got = TrackEvs(0);
    // Both sides are sorted because events at the same time may stand in either order; that the
    // track is in time order was checked just before.
    std::sort(got.begin(), got.end());
    std::vector<E> want = {N(0, 50), N(0, 60, 240, 100), C(10, 7, 1), N(10, 60, 240, 100)};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST_F(ZolTest, InsertOutsideTheBodyGoesInTimeOrderIntoTheCurrentTrack) {
    SetTrack(3, {N(0), N(10), N(20)});
    gCurrentTrack = 3;
    EXPECT_EQ(RunZol("(do (insert 10 1 CONTROL 7 300) (insert 15 2 WHEEL -9000) (insert 20 0 PATCH -1))").code, 0);
    // 300 keeps its low byte (44); -1 is 255 there and becomes 127; the
    // wheel is held at -8192.  Each goes before the events of its time.
    EXPECT_EQ(TrackEvs(3), std::vector<E>({N(0), {10, 0xB1, 7, 44, 0}, N(10), {15, 0xE2, 0, 0, 0},
                                           {20, 0xC0, 127, 0, 0}, N(20)}));
}

TEST_F(ZolTest, DeclarationInTheBodyFailsOnTheSecondEvent) {
    SetTrack(0, {N(0, 60), N(1, 60), N(2, 60)});
    // Variables last for the whole run, not for one visit. The declaration succeeds on the first
    // event and meets its own variable on the second, so a program has to declare in the set-up.
    ZolOutcome o = RunZol("NIL\n(do (int n 0) (= Note.Key 70))");
    EXPECT_EQ(o.code, kZolRedefined);
    EXPECT_TRUE(reports.saw("ERROR|variable redefined|'n'"));
    // The first event was stored before the error; the rest stay.
    EXPECT_EQ(TrackEvs(0), std::vector<E>({N(0, 70), N(1, 60), N(2, 60)}));
}

TEST_F(ZolTest, KindOutOfRangeOrSysxEndsTheRunWhenStored) {
    SetTrack(0, {N(0)});
    EXPECT_EQ(RunZol("NIL\n(= Event.Kind 9)").code, kZolRange);
    EXPECT_TRUE(reports.saw("ERROR|value out of range|'Event.Kind'"));
    // Cleared each time, so the next check can't be met by the report of the run before.
    reports.clear();
    SetTrack(0, {{0, 0xF0, 3, 0, 0}});
    // The body touches nothing and the run still ends, so a system exclusive event in the range is
    // refused even when the program leaves it alone.
    EXPECT_EQ(RunZol("NIL\nNIL").code, kZolRange);
    EXPECT_TRUE(reports.saw("ERROR|value out of range|'Event.Kind'"));
    reports.clear();
    SetTrack(0, {N(0)});
    // Channels run from 0 to 15, so 16 is the first value refused.
    EXPECT_EQ(RunZol("NIL\n(= Event.Chan 16)").code, kZolRange);
    EXPECT_TRUE(reports.saw("ERROR|value out of range|'Event.Chan'"));
}

// Data bytes are limited to 127 from above only: -5 has the low byte 251 and so becomes 127, not
// 0. The duration takes the full 65535. A wheel value is held as two 7-bit halves, low half first,
// with 8192 added: the bytes 0, 64 mean 0, and 9000 is held at 8191, stored as 0x7F, 0x7F.
TEST_F(ZolTest, StoredValuesAreClamped) {
    SetTrack(0, {N(0, 60), {5, 0xE3, 0, 64, 0}, N(7, 60)});
    const char* program =
        "NIL\n"
        "(switch Event.Kind NOTE (do (= Note.Key -5) (= Note.Vel 128) (= Note.Dur 65535)) WHEEL (+= Wheel.Val 9000))";
    EXPECT_EQ(RunZol(program).code, 0);
    EXPECT_EQ(TrackEvs(0), std::vector<E>({N(0, 127, 65535, 127), {5, 0xE3, 0x7F, 0x7F, 0}, N(7, 127, 65535, 127)}));
}

// Variables of one kind keep their values while events of other kinds are visited, so the last
// event can show them all at once. Note.Dur is the exception: it shows 0 and not the note's 33, as
// it is loaded again from later events. The string reads "a" from the event before, and wheel
// bytes 0, 0 give -8192.
TEST_F(ZolTest, EventVariablesLoadEveryKind) {
    SetTrack(0, {{1, 0x91, 60, 70, 33}, {2, 0xA2, 61, 71, 0}, {3, 0xB3, 7, 72, 0}, {4, 0xC4, 9, 0, 0},
                 {5, 0xD5, 73, 0, 0}, {6, 0xE6, 0, 0, 0}});
    ZolOutcome o = RunZol(
        "(string s)\n"
        "(switch Event.Kind NOTE (= s \"n\") KEYAFT (= s \"k\") CONTROL (= s \"c\") PATCH (= s \"p\") CHANAFT"
        " (= s \"a\") WHEEL (message s Event.Time Event.Chan Note.Key Note.Vel Note.Dur KeyAft.Key KeyAft.Val"
        " Control.Num Control.Val Patch.Num ChanAft.Val Wheel.Val))");
    EXPECT_EQ(o.code, 0);
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0], "a 6 6 60 70 0 61 71 7 72 9 73 -8192 ");
}

TEST_F(ZolTest, TimeChangesAreSortedAtTheEndOfTheTrack) {
    SetTrack(0, {N(0, 60), N(10, 61), N(20, 62)});
    // The first note moves past both others, so the track is out of order until it is sorted.
    EXPECT_EQ(RunZol("NIL\n(if (== Note.Key 60) (= Event.Time 30))").code, 0);
    EXPECT_EQ(TrackEvs(0), std::vector<E>({N(10, 61), N(20, 62), N(30, 60)}));
}

TEST_F(ZolTest, ErrorInTheBodyLeavesTheTrackSorted) {
    SetTrack(0, {N(0, 60), N(10, 61), N(20, 62)});
    // The first visit moves its note to time 30, and the second takes the other branch and exits.
    // The error thus arrives while the track is out of order, and the sort must still take place.
    EXPECT_EQ(RunZol("NIL\n(if (== Note.Key 60) (= Event.Time 30) (exit))").code, kZolExit);
    EXPECT_TRUE(Sorted(gSong.tracks[0].events));
    EXPECT_EQ(TrackEvs(0), std::vector<E>({N(10, 61), N(20, 62), N(30, 60)}));
}

TEST_F(ZolTest, MarkersSetInSetUpAndWrapUp) {
    SetTrack(0, {N(0), N(100), N(200)});
    gSongStore.from = 0;
    gSongStore.thru = 1000;
    gSongStore.now = 0;
    // The set-up moves the markers before the body starts, so only the note at 100 lies in the new
    // range 100 to 150. The wrap-up then reads the changed Thru: 150 + 10 is 160.
    ZolOutcome o = RunZol("(do (= From 100) (= Thru 150))\n(= Note.Vel 1)\n(= Now (+ Thru 10))");
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(gSong.from, 100u);
    EXPECT_EQ(gSong.thru, 150u);
    EXPECT_EQ(gSong.now, 160u);
    EXPECT_EQ(TrackEvs(0), std::vector<E>({N(0), N(100, 60, 10, 1), N(200)}));
}

TEST_F(ZolTest, IndexCountsInTheTrack) {
    SetTrack(0, {N(0), N(10), N(20)});
    gSongStore.from = 10;
    // The index starts at 0 with the track's first event, not with the first one visited. The
    // event at 10 has index 1 and gets key 41.
    EXPECT_EQ(RunZol("NIL\n(= Note.Key (+ 40 (index)))").code, 0);
    EXPECT_EQ(TrackEvs(0), std::vector<E>({N(0), N(10, 41), N(20, 42)}));
}

TEST_F(ZolTest, MessagePauseAndDialogs) {
    // Covers each number type: the word must print unsigned, the dword past 16 bits (1000 * 100),
    // and the int with its sign.
    EXPECT_EQ(RunZol("(do (word w 65535) (dword d 1000) (*= d 100) (message \"w\" w d -3))").code, 0);
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0], "w 65535 100000 -3 ");
    // 27 is the Escape key; pressed at a pause it ends the run with the same code as an Escape
    // during a loop.
    gKeys = {27};
    EXPECT_EQ(RunZol("(pause \"stop?\")").code, kZolEscape);
    gIntAnswer = 42;
    ZolOutcome o = RunZol("(do (int n 5) (getInt n \"How many\" 0 100) n)");
    EXPECT_EQ(Describe(o.last), "int 42");
    o = RunZol("(do (dword t 0) (getTime t \"When\") t)");
    EXPECT_EQ(Describe(o.last), "dword 480");
    // Refusing the dialog must end the run and not carry on with the old value of n.
    gDialogAnswer = 0;
    EXPECT_EQ(RunZol("(do (int n 5) (getInt n \"How many\" 0 100))").code, kZolEscape);
    EXPECT_EQ(RunZol("(beep)").code, 0);
    EXPECT_EQ(gBells, 1);
}

// The results fit lo + r * (hi - lo + 1) / 32768, with r from 0 to 32767. For 1 to 6 the top draw
// gives 32767 * 6 / 32768 = 5 and so 6; dividing by 32767 would give 7. Over the full 16-bit span
// the draws land on every second value, so the highest is 32766.
TEST_F(ZolTest, RandomValueReachesBothEndsAndNoFurther) {
    EXPECT_EQ(ZolRandomValue(1, 6, 0), 1);
    EXPECT_EQ(ZolRandomValue(1, 6, 32767), 6);
    EXPECT_EQ(ZolRandomValue(1, 6, 32766), 6);
    EXPECT_EQ(ZolRandomValue(-5, 5, 32767), 5);
    EXPECT_EQ(ZolRandomValue(-32768, 32767, 32767), 32766);
    EXPECT_EQ(ZolRandomValue(0, 0, 32767), 0);
}

TEST_F(ZolTest, RandomStaysWithinItsBounds) {
    // lo and hi start on the wrong sides of the range, so the first draw sets both. In 2000 draws
    // an even spread over six values will practically always hit both ends.
    ZolOutcome o = RunZol(
        "(do (int i 0) (int lo 99) (int hi -99) (int r 0)"
        " (while (< i 2000) (do (= r (random 1 6)) (if (< r lo) (= lo r)) (if (> r hi) (= hi r)) (++ i)))"
        " (message lo hi))");
    EXPECT_EQ(o.code, 0);
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0], "1 6 ");
}

// ---- the command: Undo ----

TEST_F(ZolTest, ARunCanBeUndoneExactly) {
    TempDir dir;
    std::string path = dir / "WORK.ZOL";
    // The stream is a temporary, so the file is flushed and closed before RunZolFile opens it. The
    // program deletes, changes and inserts in the body and inserts once more in the wrap-up, and a
    // single Undo must take back all of it.
    std::ofstream(path) << "(int n 0)\n(do (++ n) (if (< Note.Vel 50) (delete) (+= Note.Key 1))"
                           " (insert Event.Time 0 CONTROL 7 n))\n(insert 0 0 PATCH 5)\n";
    std::vector<E> before0 = {N(0, 60, 10, 20), N(10, 61, 10, 90), C(20, 7, 1)};
    std::vector<E> before1 = {N(5, 70, 10, 100)};
    SetTrack(0, before0);
    SetTrack(1, before1);
    SetSelected(1, true);
    ASSERT_TRUE(RunZolFile(path));
    // Makes sure the run changed both tracks; otherwise the comparison after Undo would pass
    // without proving anything.
    ASSERT_NE(TrackEvs(0), before0);
    ASSERT_NE(TrackEvs(1), before1);
    EXPECT_STREQ(UndoMenuText(), "Undo 'Run ZOL program'");
    ASSERT_TRUE(UndoLast(gClipboard));
    EXPECT_EQ(TrackEvs(0), before0);
    EXPECT_EQ(TrackEvs(1), before1);
}

TEST_F(ZolTest, ProgramFilesThatCannotBeRunAreReported) {
    TempDir dir;
    EXPECT_FALSE(RunZolFile(dir / "NONE.ZOL"));
    EXPECT_TRUE(reports.saw("ERROR|Cannot open file|" + FileErrorLine((dir / "NONE.ZOL").c_str(), ENOENT, false)));
    std::string big = dir / "BIG.ZOL";
    std::ofstream(big) << std::string(65001, ' ');
    EXPECT_FALSE(RunZolFile(big));
    EXPECT_TRUE(reports.saw("ERROR|ZOL program too long|" + big));
    // A program refused before it runs must leave no entry in Undo.
    EXPECT_EQ(UndoState(), kUndoNothing);
}

// ---- the example programs ----

std::string Example(const char* name) {
    std::ifstream f(std::string(WREN_SOURCE_DIR) + "/data/zol/" + name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST_F(ZolTest, ExampleTransposeUpAFifth) {
    std::string p = Example("TRANSPOS.ZOL");
    ASSERT_FALSE(p.empty());
    SetTrack(0, {N(0, 60), C(5, 64, 127), N(10, 125)});
    // Seven semitones make a fifth: 60 becomes 67, while 125 + 7 is 132 and is held at 127.
    gIntAnswer = 7;
    EXPECT_EQ(RunZol(p).code, 0);
    EXPECT_EQ(TrackEvs(0), std::vector<E>({N(0, 67), C(5, 64, 127), N(10, 127)}));
}

TEST_F(ZolTest, ExampleHumaniseKeepsVelocitiesNear) {
    std::string p = Example("HUMANIZE.ZOL");
    ASSERT_FALSE(p.empty());
    std::vector<E> in;
    for (int i = 0; i < 200; ++i) in.push_back(N(uint32_t(i), 60, 10, i % 2 ? 126 : 2));
    // Velocities 2 and 126 lie within 5 of the ends, so the clamp is exercised at both: 2 may
    // become 1 to 7, and 126 may become 121 to 127.
    in.push_back(C(300, 7, 50));
    SetTrack(0, in);
    gIntAnswer = 5;
    EXPECT_EQ(RunZol(p).code, 0);
    std::vector<E> out = TrackEvs(0);
    ASSERT_EQ(out.size(), in.size());
    bool changed = false;
    for (size_t i = 0; i < out.size(); ++i) {
        if (in[i].status != 0x90) {
            EXPECT_EQ(out[i], in[i]);
            continue;
        }
        // The floor is 1 because in MIDI a note-on with velocity 0 means note-off.
        EXPECT_GE(out[i].d2, std::max(1, in[i].d2 - 5));
        EXPECT_LE(out[i].d2, std::min(127, in[i].d2 + 5));
        changed |= out[i].d2 != in[i].d2;
    }
    EXPECT_TRUE(changed);
}

TEST_F(ZolTest, ExampleThinControllersKeepsEveryNth) {
    std::string p = Example("THINCTL.ZOL");
    ASSERT_FALSE(p.empty());
    SetTrack(0, {C(0, 1, 0), C(1, 1, 1), N(2), C(3, 1, 2), C(4, 1, 3), C(5, 7, 9), C(6, 1, 4)});
    // With 2, every second controller event goes. The count runs over all controllers whatever
    // their number: the one with number 7 is the fifth and stays, which makes the last one the
    // sixth, and it goes.
    gIntAnswer = 2;
    EXPECT_EQ(RunZol(p).code, 0);
    EXPECT_EQ(TrackEvs(0), std::vector<E>({C(0, 1, 0), N(2), C(3, 1, 2), C(5, 7, 9)}));
}

TEST_F(ZolTest, ExampleSplitByKeyMovesLowNotesToAnotherChannel) {
    std::string p = Example("SPLITKEY.ZOL");
    ASSERT_FALSE(p.empty());
    SetTrack(0, {N(0, 40), N(1, 59), N(2, 60), C(3, 7, 1), N(4, 80)});
    // The split key itself belongs to the upper part: 59 moves to the other channel, 60 stays. The
    // controller keeps its channel.
    gIntAnswer = 60;
    EXPECT_EQ(RunZol(p).code, 0);
    EXPECT_EQ(TrackEvs(0), std::vector<E>({{0, 0x91, 40, 64, 10}, {1, 0x91, 59, 64, 10}, N(2, 60), C(3, 7, 1),
                                           N(4, 80)}));
}

}  // namespace
