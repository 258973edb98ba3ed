// ZOL, the song-editing language: the reader that splits program text into
// top-level expressions, the evaluator with its value types, arithmetic,
// variable store and limits, the built-in procedures, and the run of a
// program over the selected events between From and Thru.
//
// A program has up to three top-level expressions: set-up (once), body (once
// for every event of the working tracks From..Thru, seen through the event
// variables) and wrap-up (once).  Every interpreter error ends the run after
// one error box; changes already made to the song stay.
//
// What must stay true: every loop a program can start is bounded (the
// evaluation stack, the token table, the machine-stack guard, and the
// escape poll that a host answers from the keyboard or from a step budget);
// the run's state is freed on every way out; each track the body visited is
// left sorted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum ZolType : uint8_t {
    kZolInt = 0,
    kZolWord = 1,
    kZolDword = 2,
    kZolString = 3,
    kZolNothing = 6,
    kZolUndefined = 7,
};

// A value: int and word hold their 16 bits in the low word of n, dword all
// 32; a string its text in s.
struct ZolValue {
    uint8_t type = kZolNothing;
    uint32_t n = 0;
    std::string s;
};

ZolValue ZolInt(int v);
ZolValue ZolWord(unsigned v);
ZolValue ZolDword(uint32_t v);
ZolValue ZolString(const std::string& s);

enum ZolErrorCode : int {
    kZolOk = 0,
    kZolSyntax = 1,
    kZolDivideByZero = 2,
    kZolArgCount = 3,
    kZolUnknownProc = 4,
    kZolUnknownVar = 5,
    kZolConstant = 6,
    kZolNoMemory = 7,
    kZolClosingQuote = 8,
    kZolTooComplex = 9,
    kZolTypes = 10,
    kZolRedefined = 11,
    kZolEvalOverflow = 12,
    kZolCodeOverflow = 13,
    kZolRange = 14,
    kZolBodyOnly = 15,
    kZolUserError = 16,
    kZolParens = 17,
    kZolUndefUnknown = 18,
    kZolExit = 19,
    kZolEscape = 20,
    // Not an interpreter error: the reader met an expression too long.
    kZolTooLong = 100,
};

// The message of an error code ("" for 16 and unknown codes).
const char* ZolErrorMessage(int code);

// What a run needs from the program around it.  A null table or entry: no
// message line, no keys (pause goes on, the dialogs cancel), no escape, no
// bell, Now set directly, no redraw.
struct ZolHost {
    void (*message)(const char* text, bool clearStatus);  // the message line
    int (*waitKey)();                                     // pause: the key pressed
    bool (*escape)();                                     // polled while running: true stops the run
    int (*askInt)(int16_t* value, const char* prompt, int min, int max);  // 1 = Okay
    int (*askTime)(uint32_t* value, const char* prompt);                 // 1 = Okay
    void (*bell)();
    void (*setNow)(uint32_t tick);
    void (*redraw)();  // the views and the status line, after a run
    // The error box that ends a run, with where in the program text the
    // expression that failed begins (line and column from 1); null: the
    // program's error box, which shows no position.
    void (*errorBox)(const char* first, const char* second, int line, int column);
};
// The table must outlive its use; null disconnects.
void SetZolHost(const ZolHost* host);

// How a run ended: code 0 normally, else the error code and the second line
// of its box (without the quotes); last is the value of the last top-level
// expression evaluated (tests, the debugger).
struct ZolOutcome {
    int code = kZolOk;
    std::string text;
    ZolValue last;
    int line = 0, column = 0;  // where the failing expression begins (from 1), after an error
};

// The limits of a run: the token table size and the evaluation stack depth,
// from the configuration; the stack sizing before a run may lower them for
// the rest of the program run.
void ZolSetLimits(int maxToks, int maxEvalStack);
int ZolMaxToks();
int ZolMaxEvalStack();
// The sizing rule on its own: lowers the limits when their product is too
// large and reports each change; false when nothing could be made to fit.
bool ZolStacksCreate();
// The machine stack a run may use before error 13 (bytes).
void ZolSetStackAllowance(size_t bytes);

// Reads the next top-level expression from text at *pos into out (comments
// dropped); 1 when one was read, 0 at the end of the text, -1 when the
// expression was longer than 2047 characters (reported).
int ZolReadExpression(const char* text, size_t length, size_t* pos, std::string* out);

// The value of (random lo hi) for a generator value r of 0..32767:
// lo + r (hi - lo + 1) / 32768, which stays within lo..hi for every r.
int ZolRandomValue(int lo, int hi, uint32_t r);

// Runs a program on the song; every error is reported in its box.
ZolOutcome ZolRunProgram(const char* text, size_t length);
