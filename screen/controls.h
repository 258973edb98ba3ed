// Push buttons, check boxes and radio groups: the small controls that
// dialogs and question boxes are built from.  Each draws into a window and
// reads input through EventWait with its own event mask, pushed on entry
// and popped on exit; check boxes and radio groups show the cursor only
// while they have it.
#pragma once

#include <cstdint>

#include "screen/window.h"

struct Button {
    const char* label;
    int16_t hot;          // index of the hot letter, or (negative) the key it stands for
    uint8_t row, col;     // in the parent
    uint8_t frame;        // 0 none, 1 single, 2 double line
    Window* win;          // made by ButtonsCreate
    uint8_t hotColor, normalColor;
    uint8_t bg;           // taken from the parent by ButtonsCreate
};

int ButtonsCreate(int count, int hotColour, int normalColour, Button* buttons, Window* parent);
void ButtonsDelete(int count, Button* buttons);
void ButtonDraw(Button* b, bool highlighted);
// The key of the button the recorded pointer is on, once the left button
// is released on it; 0 otherwise.
int ButtonsMouse(int count, Button* buttons);
// 1 when the key is a button's: it flashes.
int ButtonsKey(int key, int count, Button* buttons);
// The key a button stands for.
int ButtonKey(const Button* b);

void CheckBoxDraw(int value, int row, int col, int normalColour, int hotColour, const char* label, Window* w);
int CheckBoxEdit(int row, int col, int firstKey, int hotLetter, const char* label, int16_t* value, Window* w);

// A radio list: "Title\0First\0Second\0" ended by an empty string.
int RadioChoices(const char* list);
const char* RadioChoice(const char* list, int i);  // i = -1: the title
void RadioDraw(int row, int col, int value, int normalColour, int hotColour, const char* list, Window* w);
int RadioEdit(int row, int col, int firstKey, const char* list, int16_t* value, Window* w);

// Waits until the left button is up.
void WaitLeftRelease();
