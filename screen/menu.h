// The menu bar and its pull-down menus, with accelerator keys.
//
// The bar is one row of menu titles; each menu is a table of entries (text
// with a hot letter, an accelerator name and key, flags, an action and an
// enabled switch).  A menu opens from a key (the letter of its title) or a
// click on its title, and answers the chosen menu and entry.  Moving the
// highlight passes over separators and disabled entries; invalid keys beep.
#pragma once

#include <cstdint>

#include "screen/window.h"

// Entry flags.
constexpr uint16_t kMenuDialog = 0x01;     // "..." after the text
constexpr uint16_t kMenuChecked = 0x02;    // the check mark before it
constexpr uint16_t kMenuSeparator = 0x08;

using MenuAction = void (*)(int menu, int entry);

struct MenuEntry {
    const char* text;       // "-..." is a separator
    int16_t hot;            // index of the hot letter, -1 for separators
    const char* accelName;  // shown in the second column
    int16_t accelKey;       // -1 none
    uint16_t flags;
    MenuAction action;
    int16_t enabled;
};

struct Menu {
    const char* title;  // its first character is the hot letter
    MenuEntry* entries;
    uint8_t count;
    uint8_t column;     // of the title on the bar
};

struct MenuBar {
    Menu* menus;
    uint8_t count;
    uint8_t runAction;  // run the chosen entry's action
    uint8_t hot, normal, bg;
    Window* win;
};

// The answers of a pull-down besides an entry index.
constexpr int kMenuCancel = -1;
constexpr int kMenuNext = -2;
constexpr int kMenuPrevious = -3;
constexpr int kMenuUnderPointer = -4;

int MenuBarCreate(int row, MenuBar* bar);
void MenuBarDelete(MenuBar* bar);
void MenuBarDraw(MenuBar* bar);
// (menu << 8) | entry, or -1.  firstKey -1: a click on the bar.
int MenuBarRun(int firstKey, MenuBar* bar);
int MenuDispatchKey(int key, MenuBar* bar);
int MenuSetChecked(int menu, int entry, bool on, MenuBar* bar);
// The menu whose title is at or left of the screen column, or -1.
int MenuAtColumn(const MenuBar* bar, int col);

MenuBar* MenuLastBar();
Menu* MenuLastMenu();
MenuEntry* MenuLastEntry();
int MenuLastMenuIndex();
int MenuLastEntryIndex();

// Called with the menu title and the highlighted entry's text, and with
// nulls to clear.
void SetMenuHelpHook(void (*f)(const char* title, const char* text));
// Switches the help key off (false) while a menu runs from the mouse.
void SetMenuHelpKeyHook(void (*f)(bool enabled));
// The check mark: 251, or 4 outside code page 437.
uint8_t MenuCheckMark();
