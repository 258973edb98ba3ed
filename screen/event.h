// The one wait of the program: EventWait ends on a key or on a mouse
// condition, as chosen by the event mask; while nothing holds it runs the
// idle hook.  The mask has a stack of 8 (deeper pushes are only counted).
// The program installs its own key source (the macro layer) through the
// key-ready and key-reader hooks.
#pragma once

#include <cstdint>

#include "platform/ticks.h"  // WaitTicks, the wait in clock ticks

// Event mask bits: the wait ends when ...
constexpr uint16_t kEventKey = 1;        // a key is ready
constexpr uint16_t kEventLeftDown = 2;   // the left button is down
constexpr uint16_t kEventLeftUp = 4;     // the left button is up
constexpr uint16_t kEventRightDown = 8;
constexpr uint16_t kEventRightUp = 16;
constexpr uint16_t kEventMoved = 32;     // the mouse moved since the last look

// A key code, or -1 for a mouse event (EventKind tells which).
int16_t EventWait();
int EventPending();
int EventKind();

void EventMaskSet(uint16_t mask);
uint16_t EventMask();
void EventMaskPush();
void EventMaskPop();
int EventMaskDepth();

// Puts one key back to be read first by the next EventWait, ahead of every
// key source (an editor that hands its starting key on to the line editor).
// A second push before the read replaces the first.
void EventPushKey(int16_t key);

void SetKeyReadyHook(int (*f)());
void SetKeyReaderHook(int16_t (*f)());
void SetIdleHook(void (*f)());
// How long one turn of the wait may sleep before the idle pass runs again,
// in milliseconds (-1: until a key, a mouse report or a wake of the
// terminal).  Without it a turn lasts 10 ms.
void SetIdleTurnHook(int (*f)());
// Runs the idle function once (loops that wait outside EventWait).
void EventIdle();
