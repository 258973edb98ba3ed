// The Edit menu's commands that the clipboard, transform and search
// modules do the work of, and the GoTo menu's Search and Search Again: the
// dialogs, their remembered values, the filter dialog where asked for, the
// busy indicator and the redraw.
#pragma once

// The Edit menu entry (its index in the menu) and its label.
void EditMenuCommand(int entry, const char* label);
// GoTo menu: "Search" asks the criteria, "Search Again" goes on from Now.
void CmdSearch();
void CmdSearchAgain();
