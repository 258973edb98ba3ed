// Pick lists: a boxed window showing some rows of a longer list of items,
// one of them current (highlighted), with a scroll bar down the box's
// right edge.  The owner supplies the item drawer; the list moves the
// current item by keys and the mouse and always keeps it visible.
//
// Invariants: current < count (0 when the list is empty); top ≤ current <
// top + rows; the scroll bar's value is the top item.
#pragma once

#include <cstdint>

#include "screen/scrollbar.h"

// Draws n consecutive items starting at item first into window rows from
// firstRow on, the current item highlighted.
using PickDrawer = void (*)(uint16_t current, uint16_t first, int n, int firstRow, Window* w);

struct PickList {
    uint8_t rows, width;  // set by the owner before PickListCreate
    uint16_t count;
    PickDrawer draw;
    Window* win;
    ScrollBar bar;
    uint16_t current, top;
};

// The answer of PickListKey to a double click on an item.
constexpr int kPickDoubleClick = 255;

int PickListCreate(int top, int left, int fg, uint16_t count, uint16_t current, int bg, Window* parent,
                   PickList* list);
void PickListDelete(PickList* list);
int PickListKey(int key, PickList* list);
void PickListSetCount(uint16_t count, PickList* list);
void PickListSetCurrent(uint16_t item, PickList* list);
void PickListRedraw(PickList* list);
void PickListRedrawItem(uint16_t item, PickList* list);
