// The transforms of the Edit menu, with their parameters given (the
// dialogs are edit/editmenu's): Quantize, Length, Slide, Retrograde, Pitch
// transpose, Velocity scale and Controller fill.
//
// Each works on the events From..Thru (both ends) of the working tracks
// (the selected tracks and the current track), prepares the undo copies
// first (a No to the memory question cancels), changes the passing events
// in place and re-sorts a track whose times changed.  "Passing" means
// passing gEditFilter when useFilter is set, else the command's own default
// set.  Every function returns false when it did nothing (a check failed,
// reported, or the user cancelled).
#pragma once

#include <cstdint>

struct TransformRange {
    uint32_t from, thru;
    bool useFilter;
    const char* name;  // the menu label, for the undo entry
};

// The quantize grid for a radio choice 0..9 at the Timebase (10 is "Other...").
uint32_t QuantizeTicks(int choice, int timebase);

bool QuantizeEvents(const TransformRange& r, uint32_t resolution, bool starts, bool durations, int strength);
bool LengthEvents(const TransformRange& r, bool starts, bool durations, int percent);
bool SlideEvents(const TransformRange& r, int amount, bool measures);
bool RetrogradeEvents(const TransformRange& r);
// The new key of a note: plain half steps, or scale steps of the major
// scale on the key signature's tonic; out-of-range results fold back.
int TransposeKey(int key, int amount, bool harmonic, int tonic);
bool TransposeEvents(const TransformRange& r, int amount, bool harmonic);
bool VelocityScaleEvents(const TransformRange& r, int startVel, int endVel);

// Controller fill: controller -1 fills pitch wheel values (-8192..8191).
// The value check is the dialog's (ControllerValuesValid).
bool ControllerValuesValid(int controller, int startValue, int endValue);
bool ControllerFill(const TransformRange& r, int controller, int channel, int startValue, int endValue);
