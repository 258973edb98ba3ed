// The menu tree of the command loop: nine menus on the bar, every entry
// with its hot letter, accelerator, dialog mark and action, and the rules
// that enable and check the entries before every command.
#pragma once

#include "ui/mainwin.h"  // MenuIndex

struct MenuBar;

void BuildMenuTree(MenuBar* bar);
// Sets every entry's enabled switch and the check marks from the state.
void ApplyMenuRules(MenuBar* bar, bool idle, bool iface, bool internalClock, bool single);
// Manual MIDI thru to a port with a forced channel (-1 none) and offsets.
void SetManualThru(int port, int channel, int keyPlus, int velPlus);

// File menu "Quit": asks the save-changes question; unless cancelled,
// closes the view and ends the program with status 0.
void Quit();
