// One keystroke from a console program's input: from a terminal it is read
// at once, without waiting for Enter and without the terminal's echo (the
// terminal's modes are put back right after); from a pipe or a file it is
// the next byte.  EOF when the input has ended.
#pragma once

#include <cstdio>

int ReadOneKey(FILE* in);
