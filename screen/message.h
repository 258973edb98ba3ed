// Messages: the shared message table, the status-line message, the yes/no
// questions, the please-wait box, and the error boxes behind the reporting
// interface of core/report.h.
//
// The error window and the please-wait box are made once at start-up and
// kept hidden between uses.  Until the error window exists reports are
// plain lines (core/report.h); ErrorWindowInit installs the error box as
// the reporting back end.  Every box here leaves the screen, the cursor and
// the event mask as it found them.
#pragma once

// The shared message table.
enum : int { kMsgEmpty = 0, kMsgOkay = 1, kMsgNoMemory = 2, kMsgNoWindowMemory = 3, kMessageCount };
extern const char* const gMessages[kMessageCount];

struct Window;

// The status line: a one-row window of the status area, set by the
// command loop when it lays out the screen (null: messages are dropped),
// and the text shown for an empty message.
void StatusLineSet(Window* w);
void StatusSetDefault(const char* text);
// A format beginning with the bell character shows blinking bright white
// (without the bell); an empty format shows the default text.
void StatusPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// 1 yes, 0 no; default 1 or 0 (-1 is taken as 0).
int AskYesNo(const char* question, int defaultAnswer);
// 1 yes, 0 no, -1 cancel.
int AskYesNoCancel(const char* question, int defaultAnswer);

void PleaseWaitInit();
void PleaseWait(bool on);
int PleaseWaitCount();

void NotImplemented();

// Makes the error window and installs the error boxes as the reporting
// back end; without a window the program cannot go on.
void ErrorWindowInit();
// Removes the back end and every window of this module, and forgets the
// status line and its default text (tests, shutdown).
void ErrorWindowShutdown();
