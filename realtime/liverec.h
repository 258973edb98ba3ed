// The live record intake: turns the channel messages that the kernel hands
// to the record routine into Events in a record stream allocated in advance.
//
// One record buffer exists at a time.  Open allocates the stream with room
// for its capacity and locks its block; the record routine (installed into
// the kernel, it runs at interrupt time) only writes into that block and
// into the note table, never allocates, and keeps the current time from the
// delta ticks it is given (a delta of kRecordHeartbeat is 240 ticks without
// input).  A note-on opens an entry in the note table (one per channel and
// key); the matching note-off fills in the note's duration.  In step mode the
// time and the duration come from the foreground and note-offs are ignored.
//
// What must stay true: the count never passes the capacity; the foreground
// reads the count and the flags at any time, and closes the buffer only
// once the kernel no longer records (the clock stopped, or the gate closed).
// After close the stream still has its full capacity: the caller shrinks it
// to the count that close returns (or frees it).
#pragma once

#include <cstdint>

#include "core/stream.h"

// Opens a buffer for live recording at the start time.  Capacity -1 takes
// as many Events as the largest free block holds, which must be at least
// 100; an explicit capacity is refused only when neither the free room nor
// the largest block can hold it.  False on failure, with nothing allocated.
bool OpenLiveRecord(Stream& stream, int32_t capacity, uint32_t startTime);
// As OpenLiveRecord with capacity -1 and no note table: step mode, every
// note gets the given duration and is stamped with the step position.
bool OpenStepRecord(Stream& stream, uint32_t startTime, uint16_t duration);
// Step mode only: the position and the duration of the next notes.
void SetStepPosition(uint32_t time, uint16_t duration);
// The kernel's record routine.
void RecordRoutine(uint8_t delta, uint8_t port, uint8_t status, uint8_t data2, uint8_t data1);
// Ends every held note at the current time, frees the note table and
// unlocks the stream; the number of Events recorded.
uint16_t CloseLiveRecord(Stream& stream);

uint16_t RecordCount();
bool RecordFull();
bool StopSeen();
// Lowers the count to n when it is larger.
void TruncateRecord(uint16_t n);
// True while a buffer is open.
bool RecordOpen();
// The current time of the intake (ticks).
uint32_t RecordTime();
