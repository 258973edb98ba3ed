// The list windows of the editing commands (tempo map, meter map, region
// memory): a framed window with a title in its top line, a header row, a
// pick list and a set of push buttons, run one key at a time.
//
// The window owns its pick list and buttons from open to close; closing
// deletes them and redraws the screen beneath.
#pragma once

#include <cstdint>

#include "screen/controls.h"
#include "screen/picklist.h"

struct ListWindow {
    Window* win;
    PickList list;
    Button* buttons;
    int buttonCount;
};

struct ListWindowShape {
    int rows, cols, top, left;  // of the window on the screen
    const char* title;          // drawn between frame joints in the top line; "" none
    const char* header;         // row 1, over the list
    int listTop, listLeft;      // of the list's first row and column in the window
    int listRows, listWidth;
};

// False when a window cannot be made (nothing is left open).
bool ListWindowOpen(ListWindow* lw, const ListWindowShape& shape, uint16_t count, uint16_t current, PickDrawer draw,
                    Button* buttons, int buttonCount);
void ListWindowClose(ListWindow* lw);

// Waits for the next key or click.  Moves in the list are done here and
// give 0; a double click on an item gives Enter; a click on a button gives
// its key; a button's own key flashes the button and is given back as it
// came; everything else is given back as it came (-1: a mouse event
// nothing used).
int ListWindowNextKey(ListWindow* lw);

// The list shown again after its items changed, with a new current item
// (-1: the current item stays where it can).
void ListWindowShow(ListWindow* lw, uint16_t count, int current);

// The shape of the two map windows: (screen rows - 5) by 52, centred, the
// list of (screen rows - 10) rows on the left and the buttons in a column
// on the right (placed here).
ListWindowShape MapWindowShape(const char* title, const char* header, Button* buttons, int buttonCount);
// The map windows' Goto: asks "Goto time. . ." and moves Now there; false
// when cancelled.
bool MapWindowGoto(uint32_t* tick);

// The colours of the windows: the dialog colour set.
uint8_t ListNormal();
uint8_t ListHot();
uint8_t ListBackground();
// Writes one row of an item at the window row, padded to the list's width,
// in the hot colour when marked and reversed when current.
void ListDrawRow(Window* w, int row, int width, const char* text, bool current, bool marked);
