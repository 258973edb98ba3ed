// One level of undo for the editing commands.
//
// Before a command changes events it copies the streams of the tracks it
// is about to change into the undo store (256 streams, one per track, and
// a flag per track saying that store stream i belongs to track i).  Undo
// swaps those streams with the tracks' current ones, and a second Undo
// swaps them back: undo and redo copy no events.  Cut has a cheaper undo of
// its own: it records its From time and hole, and Undo merges the clipboard
// back (and re-opens a deleted hole); an undone Cut cannot be redone.
//
// States: 0 nothing to undo, 1 the last command was Cut, 2 a command can be
// undone, 3 it was undone (the store holds its result).  Only event data is
// covered.  A new command replaces the previous undo entirely.
//
// The module words no question: when the copies do not fit, PrepareUndo
// answers so and the caller asks the user (edit/undoask.h).
#pragma once

#include <cstdint>

#include "core/stream.h"

enum UndoStates : int { kUndoNothing = 0, kUndoCutState = 1, kUndoReady = 2, kUndoUndone = 3 };

// Which tracks a command changes: the working tracks (selected or current),
// those whose clipboard stream holds events (Paste), those and the working
// tracks (a Paste that opens a hole in them), or every track (a Paste that
// opens a hole in all tracks).
enum UndoMode : int { kUndoTargets = 0, kUndoClipboardTracks = 1, kUndoClipboardAndTargets = 2, kUndoAllTracks = 3 };

void InitUndo();
// Frees every store stream; state 0, no name.
void ClearUndo();
// Copies the affected tracks' streams.  True: state 2 with the name.  False:
// memory ran short, every copy is given back and the state is 0 (the
// caller decides whether to go on without undo).  The clipboard is needed
// for modes 1 and 2 only.
bool PrepareUndoCopies(int mode, const char* name, const Stream* clipboard);
// Cut's own undo: its From time, whether it deleted the hole, the hole's
// length (Thru - From + 1).
void RecordCut(uint32_t from, bool deleteHole, uint32_t length);
// A Cut's undo is the clipboard itself: the clipboard emptied for new
// contents (Merge, Copy, another Cut) ends it.
void EndCutUndo();
// The Edit menu's Undo on the song and the clipboard.  False when there was
// nothing to undo ("Nothing to Undo!" is reported).  Recomputes the end
// time and marks the song modified.
bool UndoLast(Stream* clipboard);

bool UndoAvailable();
int UndoState();
// The store stream and flag of a track (tests, the bench).
const Stream& UndoStoreStream(int track);
bool UndoAffected(int track);
// The Edit menu entry: "Undo", or "Undo '<name>'" (Undo 'Undo' after an
// undo, Undo 'Cut' after a Cut).
const char* UndoMenuText();
