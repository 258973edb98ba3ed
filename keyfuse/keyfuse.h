// keyfuse: adds the macros of one macro file to another.
//
// Both files are read whole into one table of 64 macros (file1's first);
// for a hotkey that both define the user is asked which version to keep.
// Only then is file2 replaced, safely, so any failure before that leaves
// both files as they were.  Questions and answers go through the given
// streams (standard input and output in the program); an answer is one of
// the keys 1 or 2, other keys ask again, line ends are passed over, and an
// input that ends before the answer stops the merge.
#pragma once

#include <cstdio>

enum KeyfuseExit { kKeyfuseDone = 0, kKeyfuseUsage = 1, kKeyfuseCannotRead = 2, kKeyfuseCannotWrite = 3 };

// Runs the program on its arguments (without the program name).
int KeyfuseRun(int argc, const char* const* argv, FILE* in, FILE* out);
