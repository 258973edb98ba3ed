// The song as readable text, one item per line, for the converter's --dump.
//
// The lines are meant to be compared with diff: fixed order (timebase,
// settings, tempo map, meter map, stored tracks with their events, banks,
// regions, comments), fixed spelling, times in measure:beat:tick of the
// song's own meter map followed by the tick.  Texts (names, comments) are
// quoted, with quotes, backslashes and bytes outside printable ASCII
// written as escapes, so that every item stays on its line.
#pragma once

#include <cstdio>

// Writes the song; header is the first line (what kind of file it came from).
void DumpSong(FILE* out, const char* header);
