// "wrenpro --paths": where each of the program's own files was found, and
// where the files the program writes will go.
//
// It only looks: nothing is created, not even the user's folder, so that
// asking never changes what the next start finds.
#pragma once

#include <cstdio>

void PrintPaths(FILE* out);
