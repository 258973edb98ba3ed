// The striper's state and what follows from it without the screen: the
// driver's report bytes, the quarter-frame counters of the striping time,
// the status and format texts, the two status lines, and which menu
// entries and keys apply while the striper or the reader runs.
//
// What must stay true: the striping counter stays below its wrap (the
// largest multiple of rate × 60 not above 65535), and the minute counter
// grows by one each time the counter reaches a multiple of rate × 60, the
// wrap included; the reader's countdown is 0..4 and only data bytes
// (0..59) are taken while it is above 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drivers/capiabi.h"

enum StriperStatus : uint8_t { kStatusOkay = 0, kStatusReading = 1, kStatusReadError = 2, kStatusOverflow = 3,
                               kStatusStriping = 4 };

struct StriperState {
    uint8_t format = kFormat30;   // the striper's format code
    uint8_t offset[4] = {};       // hours, minutes, seconds, frames
    uint16_t qfRate = 120;        // quarter frames per second
    uint16_t counter = 0;         // striped quarter frames, wrapping
    uint16_t minutes = 0;
    uint8_t readFormat = kFormatNone;
    uint8_t readTime[4] = {};     // hours, minutes, seconds, frames
    uint8_t expected = 0;         // data bytes still expected
    uint8_t status = kStatusOkay;
    bool striping = false;
    bool reading = false;
    bool quit = false;
    int32_t values[8] = {};       // what the driver reported for kinds 1..8
};

// 120 for 30 and drop frame, 100 for 25, 96 for 24; 120 for anything else.
uint16_t QuarterFrameRate(int code);
// The largest multiple of rate × 60 not above 65535.
uint16_t CounterWrap(uint16_t rate);
// Clears the striping counters.
void ClearCounters(StriperState& s);

// One report byte of the driver.
void StriperReport(StriperState& s, int byte);
// A value of a pending request (kinds 1..8; others are ignored).
void StriperValue(StriperState& s, int kind, int32_t value);

const char* StatusText(int status);
const char* StriperFormatText(int code);  // "30", "DF", "25", "24", "??"
const char* ReaderFormatText(int code);   // "30 frames/sec" ... "<None>       "

// The two status lines.
void StriperLine(const StriperState& s, char* out, size_t size);
void ReaderLine(const StriperState& s, char* out, size_t size);

// The menu's entries that apply now, in order; answers the count (at most 5).
int MenuEntries(const StriperState& s, const char* out[5]);
// Whether the key's letter (upper case) applies now.
bool KeyApplies(const StriperState& s, int letter);

// The 5-byte parameter block of the format and offset.
void ParameterBlock(const StriperState& s, uint8_t block[5]);
