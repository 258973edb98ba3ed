// Step recording: notes played on the MIDI keyboard while the clock stands
// still are stored at the step position with a chosen duration; the
// position moves on by a step size, following a rhythm pattern.
//
// The intake runs in step mode (realtime/liverec.h) through the record
// gate.  The step state is kept between uses of the command; a session
// (one run of the step-entry window) records into a stream of its own that
// reaches the song only when the user keeps it.  The session's logic is
// here apart from the window so that each key's effect can be checked:
// the window turns keys and clicks into these calls.
#pragma once

#include <cstdint>

#include "core/stream.h"

constexpr int kStepOther = 10;    // "Other..."
constexpr int kStepFollow = 11;   // "Follow step-size" (Duration only)
constexpr int kPatternMax = 16;

struct StepState {
    uint32_t position;
    uint16_t stepSize;
    uint16_t stepChoice;      // 0..9 note values, kStepOther
    uint16_t duration;        // ticks given to notes: the chosen length - 1
    uint16_t durChoice;       // 0..9, kStepOther, kStepFollow
    uint16_t otherStep;       // the "Other..." values
    uint16_t otherDur;
    bool autoAdvance;
    bool dotted;
    char pattern[kPatternMax + 1];   // "!" takes notes, "." rests
    uint16_t patternLen;
};

// The initial state (Quarter steps, Follow step-size, auto advance on,
// sixteen "!" steps).
void ResetStepState();
// The step state as the window shows it.
const StepState& StepSettings();
// The choices of the Step size list (0..9, kStepOther) and the Duration
// list (also kStepFollow) and the Dotted box, as the window's controls set
// them; StepRecompute (or StepBegin) turns them into ticks.
void SetStepChoices(int stepChoice, int durChoice, bool dotted);
// The values the two lists' "Other..." entries stand for.
void SetOtherStepValues(uint16_t step, uint16_t duration);
// The length of a note value 0..9 at a Timebase (dotted: times 3/2).
uint32_t NoteValueTicks(int choice, int timebase, bool dotted);
// Step size and duration from the choices and the Timebase.
void StepRecompute(int timebase);
// A pattern typed as text: a blank or "." rests, anything else is a step;
// one without any step becomes sixteen steps.
void SetStepPattern(const char* text);

// One session.
bool StepBegin(int track);                  // false: no memory for the intake
// Auto advance after a chord: when new events came since the last step and
// every played key is released (balance 0).  True when the position moved.
bool StepAutoAdvance(int noteBalance);
void StepForward();                         // Space, "+"
void StepBack();                            // "-"
void StepJump(uint32_t position);           // Goto, measures, Home/End, slider
// "This step has no events to delete." when nothing came between the last
// two moves, else the events dropped (after the question, asked by the
// caller).  True when there were events to delete.
bool StepCanDelete();
void StepDelete();
bool StepToggleDotted();                    // false: refused with "Other"
uint32_t StepPosition();
int StepPatternIndex();
uint16_t StepRecorded();
// Ends the session: keep merges the take into the track (sorted when the
// position ever went backward or jumped) and unmutes it.  Now goes to the
// step position either way.
void StepEnd(bool keep);

// "Step record" (Sh-F3): the step-entry window.
void StepRecordCommand();
