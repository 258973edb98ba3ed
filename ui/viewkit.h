// Pieces the event, measure and note views share: the step keys, the
// audition of one event on its track's port, the wait that follows Now
// while the transport runs, and the scroll bars on the view's frame.
//
// What must stay true: every note an audition starts is ended by the same
// Note On with velocity 0 on the same port, channel and key.
#pragma once

#include <cstdint>

#include "core/song.h"
#include "core/stream.h"
#include "screen/scrollbar.h"

inline bool IsPlusStep(int key) { return key == '+' || key == ']' || key == 0x4E2B; }
inline bool IsMinusStep(int key) { return key == '-' || key == '[' || key == 0x4A2D; }
bool IsEditStep(int key);
// Shift and the space bar, or the space bar alone under the -B option.
bool IsAuditionKey(int key);

// The message the views send at once (audition, the patch of the track
// view): port 0..15, status, data1, data2 (-1 for none).  The default is
// the real-time link's SendShortNow; null sends nothing.
using ShortSender = void (*)(int port, int status, int data1, int data2);
void ViewSetSender(ShortSender send);
void ViewSend(int port, int status, int data1, int data2);

// The audition rules: the key with the track's Key+ (below 0 it becomes
// key mod 12, above 127 key mod 12 + 108), the velocity with Vel+ held to
// 1..127.
int AuditionKey(int key, int keyPlus);
int AuditionVelocity(int vel, int velPlus);

// Sends one event of a track as the audition plays it; for a note the
// key sent goes to *soundingKey (else -1) so that it can be ended.
// The channel is the track's forced one, else the event's.
void AuditionSend(const Track& t, const Event& e, int* soundingKey, int* channel);
// Ends a note AuditionSend started.
void AuditionEnd(const Track& t, int key, int channel);

// Waits for the next key or mouse event like EventWait; while the
// transport runs and nothing waits, follow() is called between the idle
// passes (it may be null).
// This is every view's wait for its next command key, and the only one.
int16_t ViewWaitFollowing(void (*follow)());
// Whether the program waits in a view's command wait now (not in a
// dialog, a menu or an edit the view started): the view is drawn and
// between keys, so its windows may be made again.
bool ViewAtCommandWait();

// A vertical bar on the frame right of the view window, or a horizontal
// one on the frame line under it.  False when it cannot be made.
bool ViewBarCreate(ScrollBar* bar, bool vertical, uint32_t total, uint32_t value, uint16_t line, uint16_t page);
void ViewBarDelete(ScrollBar* bar);
// The end of opening a view: the body in the view colours, cleared, and
// the view's column header on the frame (none when null).
void ViewBodyOpen(const char* header);

// The key a vertical bar's action stands for in a list of rows: the arrows
// scroll by one (Alt-Z, Ctrl-Z), the tracks page (PgUp, PgDn), the ends
// Home and End; 0 for a drag or nothing.
int ViewBarKey(int action);

// The track-row keys of the views that list one row per track: Up, Down,
// Alt-Z and Ctrl-Z (scroll by one), PgUp, PgDn, Home and End move the
// current track `cur` and the list's top row `top` in a list of `rows`
// rows whose top is at most `maxTop`.  False for any other key.
bool StepTrackRows(int key, int& cur, int& top, int rows, int maxTop);

// The left-button drag on a number cell of `width` columns from screen
// column `left`: the pointer is held to the cell's columns and every row
// crossed steps the value once (up "+", down "-"; "]" and "[" with the
// right button held too).  A double click then edits the cell.
void DragToStep(int left, int width, void (*editCell)(int key), void (*update)());
