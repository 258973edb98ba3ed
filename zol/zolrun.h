// Running a ZOL program file: reading the file as both ways of running it
// do, and the interpreter's services for a run without the full screen
// (wrenconv --zol), where what the program shows goes to standard error
// and what it asks is answered on standard input.
//
// What must stay true: a run without the screen never waits for anything
// but a line of standard input, and a question with no answer (the end of
// the input, a line that is not a valid answer) stops the run with one line
// saying why, before the error box of the run's end.
#pragma once

#include <string>

// Reads a program file: false, reported, when it cannot be read or is
// longer than the interpreter takes (65,000 bytes).
bool ReadZolFile(const std::string& path, std::string* text);

// Installs the services of a run without the screen: message lines and the
// error box go to standard error, each box as one line
//   PREFIX PROGRAM:LINE:COLUMN: message 'text'
// and pause, getInt and getTime read their answers from standard input,
// one line each (pause: any line goes on; getInt: a number from min to
// max; getTime: M:B:T; an empty line keeps the value shown).
void UseStreamZolHost(const std::string& prefix, const std::string& program);
