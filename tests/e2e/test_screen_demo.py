"""The screen demo in tmux: keys with their modifiers, mouse clicks and drags,
menus, the pick list and the controls, resizing, and the terminal given back
on every way out."""

import re
import signal
import sys

from tmuxharness import Results, Tmux, program, strip_sgr

DEMO = program("screendemo")
READY = "Last event"


def key_line(code, shifts):
    return "Key    : %5d  shifts %02X" % (code, shifts)


# tmux key name, key code, shift bits.
XTERM_KEYS = [
    ("F1", 315, 0), ("S-F1", 340, 2), ("C-F1", 350, 4), ("M-F1", 360, 8),
    ("S-F10", 349, 2), ("C-F10", 359, 4), ("M-F10", 369, 8), ("F9", 323, 0),
    ("M-a", 286, 8), ("M-q", 272, 8), ("M-m", 306, 8), ("M-1", 376, 8), ("M-0", 385, 8),
    ("C-Left", 371, 4), ("C-Right", 372, 4), ("C-Home", 375, 4), ("C-End", 373, 4),
    ("C-PgUp", 388, 4), ("C-PgDn", 374, 4), ("IC", 338, 0), ("DC", 339, 0),
    ("KP-", 18989, 0), ("KP+", 20011, 0), ("-", 45, 0), ("C-a", 1, 4), ("C-c", 3, 4),
    ("C-Enter", 10, 4), ("S-Space", 32, 2), ("BTab", 271, 2),
]

# The Linux console's terminfo in tmux: tmux still sends xterm sequences,
# which libtermkey decodes; without an application keypad the grey keys
# are the plain ones, and without extended key reports Ctrl-Enter is lost.
LINUX_KEYS = [
    ("F1", 315, 0), ("S-F1", 340, 2), ("C-F1", 350, 4), ("M-F1", 360, 8), ("M-a", 286, 8),
    ("C-Left", 371, 4), ("C-PgDn", 374, 4), ("KP-", 45, 0), ("BTab", 271, 2),
]


def start(term="xterm-256color", args=()):
    t = Tmux([DEMO] + list(args), term=term)
    t.wait_for(READY)
    return t


def check_keys(term, table):
    with start(term) as t:
        delivered = []
        for name, code, shifts in table:
            t.send(name)
            t.wait_for(key_line(code, shifts), timeout=3)
            delivered.append("%s=%d" % (name, code))
        print("     %s delivers: %s" % (term, " ".join(delivered)))


def test_keys_xterm():
    check_keys("xterm-256color", XTERM_KEYS)


def test_keys_tmux_default_term():
    check_keys("screen", XTERM_KEYS)


def test_keys_linux_terminfo():
    check_keys("linux", LINUX_KEYS)


def test_pick_list_by_keys_and_mouse():
    with start() as t:
        t.send("Down", "Down", "Down")
        t.wait_for("Item   : Item 04 (top 0)")
        t.send("End")
        t.wait_for("Item   : Item 60 (top 48)")
        t.send("Home")
        t.wait_for("Item   : Item 01 (top 0)")
        # The current item is drawn in the highlight colours (blue on grey).
        screen = t.wait_for(re.compile(r"\x1b\[34m\x1b\[47m Item 01|\x1b\[[0-9;]*34;47m Item 01"), colours=True)
        assert "Item 02" in strip_sgr(screen)
        t.click(8, 6)  # list row 4: Item 05
        t.wait_for("Item   : Item 05 (top 0)")
        t.click(9, 6)
        t.click(9, 6)
        t.wait_for("Chosen : double click")
        t.wait_for("Item   : Item 06 (top 0)")
        t.click(15, 23)  # the scroll bar's down arrow
        t.wait_for("Item   : Item 07 (top 1)")
        t.click(14, 23)  # the track below the thumb: a page down
        t.wait_for("(top 12)")


def test_menus_by_keys():
    with start() as t:
        t.send("F10")
        t.wait_for("Close window")
        t.send("Enter")
        t.wait_for("Chosen : File / New window")
        t.wait_for("Window 1")
        t.send("C-n")  # the accelerator, outside the menu
        t.wait_for("Window 2")
        t.send("M-w")
        screen = t.wait_for("Disabled entry")
        assert "Tile..." in screen
        t.send("Down", "Down", "Enter")  # over the disabled entry
        t.wait_for("Chosen : Window / Refresh all")
        # A menu at the right edge opens shifted left, within the screen.
        t.send("M-o")
        screen = t.wait_for("Apricot")
        row = [l for l in screen.split("\n") if "Apricot" in l][0]
        assert row.rstrip().endswith("│") and len(row.rstrip()) <= 80, row
        assert row.index("Apricot") < 72, row
        t.send("a")  # Apple is highlighted: the next entry with A
        t.wait_for("Chosen : Options / Apricot")
        t.send("M-f", "c")
        t.wait_for("Chosen : File / Close window")
        t.wait_gone("Window 2")
        t.send("F10", "Left", "Left", "Down", "Enter")  # wraps to the last menu and back
        t.wait_for("Chosen : Window / Checked option")


def test_menus_by_mouse():
    with start() as t:
        t.click(0, 9)  # a click on the title keeps the menu open
        t.wait_for("Refresh all")
        t.move(2, 12)
        t.click(2, 12)
        t.wait_for("Chosen : Window / Tile")
        t.press(0, 2)  # press, drag down to Beep, release
        t.wait_for("New window")
        t.drag(3, 4)
        t.drag(5, 4)
        t.release(5, 4)
        t.wait_for("Chosen : File / Beep")
        t.click(0, 2)
        t.wait_for("New window")
        t.click(0, 74)  # another title: that menu
        t.wait_for("Apricot")
        t.click(20, 5)  # elsewhere: closes
        t.wait_gone("Apricot")


def test_controls():
    with start() as t:
        t.click(12, 33)
        t.wait_for("[X] Loud")
        t.send("Tab")  # from the check box to the radio group
        t.wait_for("Values : loud 1, speed Medium")
        t.send("Down")
        t.send("Tab")
        t.wait_for("speed Fast")
        t.click(15, 35)  # Slow
        t.send("Escape")
        t.wait_for("speed Slow")
        t.click(19, 60)  # the Okay button
        t.wait_for("Chosen : button Okay")
        t.send("c")  # the buttons have the focus: the hot letter of Cancel
        t.wait_for("Chosen : button Cancel")


def cells(row):
    """The characters of a captured row with their SGR foreground and
    background codes (None for the terminal's default)."""
    out, fg, bg = [], None, None
    for m in re.finditer(r"\x1b\[([0-9;]*)m|(.)", row):
        if m.group(2) is not None:
            out.append((m.group(2), fg, bg))
            continue
        for code in [int(c) for c in m.group(1).split(";") if c] or [0]:
            if code == 0:
                fg = bg = None
            elif 30 <= code <= 37 or 90 <= code <= 97:
                fg = code
            elif 40 <= code <= 47 or 100 <= code <= 107:
                bg = code
            elif code == 39:
                fg = None
            elif code == 49:
                bg = None
    return out


def test_screen_details():
    with start() as t:
        # The bottom-right cell is shown.
        assert t.lines()[24].endswith("*"), t.lines()[24]
        # Colours: the menu bar is black on grey, with the titles' hot
        # letters in bright yellow.
        row0 = cells(t.lines(colours=True)[0])
        text = "".join(c for c, _, _ in row0)
        assert text.startswith(" File   Window ") and text.rstrip().endswith("Options"), text
        hot = {1, 8, text.index("Options")}
        for col, (c, fg, bg) in enumerate(row0):
            assert bg == 47, (col, c, bg)
            if col in hot:
                assert fg == 93, (col, c, fg)
            elif c != " ":
                assert fg == 30, (col, c, fg)


def test_resize():
    with start() as t:
        t.resize(60, 20)
        t.wait_for("Please enlarge the terminal to 80 x 25 (it is 60 x 20).")
        t.send("Down")  # kept until the screen is back
        t.resize(100, 30)
        t.wait_for(READY)
        t.wait_for("Item   : Item 02 (top 0)")


def restored(t):
    """The terminal's modes are as before the program ran."""
    modes = t.modes()
    # tmux hides the cursor of a dead pane itself: the bytes tell instead.
    wanted = {"alternate_on": "0", "mouse_any_flag": "0", "mouse_button_flag": "0", "mouse_all_flag": "0",
              "mouse_sgr_flag": "0", "keypad_flag": "0", "keypad_cursor_flag": "0", "wrap_flag": "1"}
    wrong = {k: v for k, v in modes.items() if k in wanted and wanted[k] != v}
    assert not wrong, "modes left behind: %s" % wrong
    out = t.output()
    assert out.rfind(b"\033[?25h") > out.rfind(b"\033[?25l"), "the cursor was left hidden"
    if b"\033[>4;1m" in out:
        assert out.rfind(b"\033[>4m") > out.rfind(b"\033[>4;1m"), "extended keys were left on"


def test_quit_gives_the_terminal_back():
    with start() as t:
        t.send("M-x")
        assert t.wait_dead() == 0
        restored(t)


def test_signals_give_the_terminal_back(sig):
    with start() as t:
        assert t.modes()["alternate_on"] == "1"
        assert t.modes()["mouse_sgr_flag"] == "1"
        t.kill(sig)
        status = t.wait_dead()
        # A crash under the address sanitizer ends with its report instead.
        assert status == 128 + sig or (sig == signal.SIGSEGV and status != 0), status
        restored(t)


def test_linux_terminfo_screen():
    # No alternate screen in that entry: the screen is cleared on the way out.
    with start("linux") as t:
        t.send("M-x")
        assert t.wait_dead() == 0
        restored(t)
        assert "Last event" not in t.text()


def main():
    r = Results()
    r.run(test_keys_xterm)
    r.run(test_keys_tmux_default_term)
    r.run(test_keys_linux_terminfo)
    r.run(test_pick_list_by_keys_and_mouse)
    r.run(test_menus_by_keys)
    r.run(test_menus_by_mouse)
    r.run(test_controls)
    r.run(test_screen_details)
    r.run(test_resize)
    r.run(test_quit_gives_the_terminal_back)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGSEGV):
        r.run(test_signals_give_the_terminal_back, sig)
    r.run(test_linux_terminfo_screen)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
