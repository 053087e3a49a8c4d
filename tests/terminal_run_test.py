#!/usr/bin/env python3
"""The program and its console on a real terminal: tmux.

Each test starts a tmux server of its own with a fixed 80 by 25 window, runs
the program (or console-script, the same console operations driven from the
command line) in it, and reads the screen back with capture-pane -e, whose
colour sequences are turned back into PC attributes here.

usage: terminal_run_test.py --program PATH --script PATH --sample PATH [--wine] [unittest options]

With --wine, PATH and the script are the Windows builds, run under Wine in
Wine's console.
"""
import argparse
import fcntl
import os
import pathlib
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from own_terminal import OwnTerminal
from process_events import (PSELECT6, READ, WRITE, blocked_in, process_state, read_calls,
                            signals_at_default, system_call_of, wait_for, waiting_in)

PROGRAM = SCRIPT = SAMPLE = None
WINE = None  # the wine-run script, when the programs are Windows builds
ROWS, COLUMNS = 25, 80

# ANSI colour number to PC colour number (PC swaps blue/red and cyan/brown).
PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def parse_screen(captured):
    """capture-pane -e output to {(row, column): (char, attribute)}, non-blank cells only."""
    cells = {}
    fg, bg, bold, blink = 7, 0, False, False
    for row, line in enumerate(captured.split("\n")[:ROWS], start=1):
        column = 1
        for token in re.split(r"(\x1b\[[0-9;]*m)", line):
            if token.startswith("\x1b["):
                codes = [int(c) if c else 0 for c in token[2:-1].split(";")]
                i = 0
                while i < len(codes):
                    c = codes[i]
                    if c == 0:
                        fg, bg, bold, blink = 7, 0, False, False
                    elif c == 1:
                        bold = True
                    elif c == 22:
                        bold = False
                    elif c == 5:
                        blink = True
                    elif c == 25:
                        blink = False
                    elif 30 <= c <= 37:
                        fg = PC_OF_ANSI[c - 30]
                    elif c == 39:
                        fg = 7
                    elif 40 <= c <= 47:
                        bg = PC_OF_ANSI[c - 40]
                    elif c == 49:
                        bg = 0
                    elif 90 <= c <= 97:
                        fg = PC_OF_ANSI[c - 90] + 8
                    elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                        n = codes[i + 2]
                        colour = PC_OF_ANSI[n & 7] + (8 if n >= 8 else 0)
                        if c == 38:
                            fg = colour
                        else:
                            bg = colour & 7
                        i += 2
                    i += 1
                continue
            for ch in token:
                if ch != " ":
                    shown = fg | (8 if bold and fg < 8 else 0)
                    cells[(row, column)] = (ch, shown | (bg << 4) | (0x80 if blink else 0))
                column += 1
    return cells


def row_text(cells, row):
    chars = [" "] * COLUMNS
    for (r, c), (ch, _) in cells.items():
        if r == row and c <= COLUMNS:
            chars[c - 1] = ch
    return "".join(chars).rstrip()


def row_attributes(cells, row):
    return {a for (r, _), (_, a) in cells.items() if r == row}


class Terminal:
    def __init__(self, directory):
        self.directory = directory
        self.socket = f"vexdrift-test-{os.getpid()}-{time.monotonic_ns()}"
        self.status_file = directory / "status"

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True, check=check)

    def start(self, command, term="tmux-256color", rows=ROWS):
        """Runs `command` in sh in the window; its status goes to a file.

        The line settings (echo, line mode, ...) are kept before and after,
        and what the command left in the terminal's input goes to left.bin:
        what the shell would read next.
        """
        shell = (f"cd {shlex.quote(str(self.directory))}; export TERM={shlex.quote(term)}; "
                 f"stty -g > stty.before; {command}; s=$?; stty -g > stty.after; "
                 f"stty -icanon -echo min 0 time 3; cat > left.bin; stty \"$(cat stty.after)\"; "
                 f"echo $s > status; exec sleep 600")
        if term is None:
            shell = shell.replace("export TERM=None; ", "unset TERM; ")
        self.tmux("new-session", "-d", "-x", str(COLUMNS), "-y", str(rows), "-s", "t",
                  "sh", "-c", shell)

    def gate(self):
        """The shell words that hold the command until open_gate()."""
        os.mkfifo(self.directory / "gate")
        return "read _ < gate; "

    def open_gate(self):
        with open(self.directory / "gate", "w"):
            pass  # the shell reads the end of the gate and goes on

    def window_rows(self):
        tty = self.tmux("display", "-p", "-t", "t", "#{pane_tty}").stdout.strip()
        fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return struct.unpack("hhhh", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))[0]
        finally:
            os.close(fd)

    def wait_for_status(self, timeout=20):
        wait_for(lambda: self.status_file.exists() and self.status_file.read_text().strip(),
                 lambda: "the end of the program; screen:\n" + self.text(), timeout)
        return int(self.status_file.read_text())

    def wait_for_text(self, text, timeout=20):
        wait_for(lambda: text in self.text(), lambda: f"{text!r} on the screen:\n" + self.text(),
                 timeout)

    def capture(self):
        return self.tmux("capture-pane", "-p", "-e", "-t", "t").stdout

    def cells(self):
        return parse_screen(self.capture())

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", "t").stdout

    def state(self):
        out = self.tmux("display", "-p", "-t", "t",
                        "#{cursor_flag} #{cursor_y} #{cursor_x} "
                        "#{scroll_region_upper} #{scroll_region_lower}").stdout.split()
        visible, y, x, upper, lower = map(int, out)
        return {"visible": visible == 1, "row": y + 1, "column": x + 1,
                "region": (upper + 1, lower + 1)}

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def close(self):
        """Ends the server and removes its socket, which tmux leaves behind."""
        self.tmux("kill-server", check=False)
        directory = os.environ.get("TMUX_TMPDIR", "/tmp")
        pathlib.Path(directory, f"tmux-{os.getuid()}", self.socket).unlink(missing_ok=True)


def not_under_wine(reason):
    return unittest.skipIf("--wine" in sys.argv, f"not under Wine: {reason}")


def shown(attribute):
    """The attribute as the console shows it: the Windows build does not blink
    in Wine's console, which it drives through the console API alone."""
    return attribute & 0x7F if WINE else attribute


def q(path):
    """The shell words that run `path`: the program itself, or it under Wine."""
    words = [str(path)] if WINE is None or path not in (PROGRAM, SCRIPT) else [WINE, str(path)]
    return " ".join(shlex.quote(w) for w in words)


class TerminalCase(unittest.TestCase):
    """A fresh directory with a sample data file, and a tmux window."""

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="vexdrift-tmux-"))
        subprocess.run(([WINE] if WINE else []) + [SAMPLE, "--output", "twdata.dat"],
                       cwd=self.dir, check=True)
        self.terminal = Terminal(self.dir)

    def tearDown(self):
        self.terminal.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_with_pid(self, arguments, before=""):
        """Starts the program with `arguments` in the window; its process id
        is in the file pid."""
        self.terminal.start(f"{before}sh -c 'echo $$ > pid; exec {q(PROGRAM)} {arguments}'")

    def wait_for_key_wait(self):
        """Waits until the run, past its prompt and pause, reads the key."""
        self.terminal.wait_for_text("Hit any key to return to system")
        pid_file = self.dir / "pid"
        wait_for(lambda: pid_file.exists() and pid_file.read_text().strip(), "the start")
        pid = int(pid_file.read_text())
        if WINE:
            # Under Wine every console call is a read of the wineserver's
            # answer, the key wait's too; the pause before it is a select
            # with a time-out. The key wait is the read the pause leads to.
            wait_for(lambda: system_call_of(pid) == PSELECT6, "the pause")
            wait_for(lambda: blocked_in(pid, READ), "the key wait")
            return
        wait_for(lambda: system_call_of(pid) == READ, "the key wait")

    def piped_start(self, command, term="tmux-256color"):
        """Starts `command` as Terminal.start does, with what the window
        gets copied into a file, whose path it returns."""
        raw = self.dir / "raw"
        raw.unlink(missing_ok=True)
        (self.dir / "gate").unlink(missing_ok=True)
        self.terminal.start(f"{self.terminal.gate()}{command}", term=term)
        self.terminal.tmux("pipe-pane", "-o", "-t", "t", f"cat > {q(raw)}")
        self.terminal.open_gate()
        return raw

    def assert_region_fits(self, raw, rows=ROWS):
        """The last scroll region the run set is the whole window, no more
        (a terminal may clamp a larger one, or ignore it). Wine's console
        draws the screen with sequences of its own, and sets none."""
        if WINE:
            return
        wait_for(lambda: raw.exists() and re.search(rb"\x1b\[\d+;\d+r", raw.read_bytes()),
                 "the scroll region in the piped output")
        regions = re.findall(rb"\x1b\[(\d+);(\d+)r", raw.read_bytes())
        self.assertEqual(tuple(int(n) for n in regions[-1]), (1, rows))

    def assert_restored(self, row=None, column=None, rows=ROWS):
        self.assertEqual((self.dir / "stty.after").read_text(), (self.dir / "stty.before").read_text(),
                         "line settings not given back")
        state = self.terminal.state()
        self.assertTrue(state["visible"], "cursor hidden after the run")
        self.assertEqual(state["region"], (1, rows), "scroll region not given back")
        if row is not None:
            self.assertEqual((state["row"], state["column"]), (row, column))


class TerminalTest(TerminalCase):
    def check_report(self, term):
        raw = self.piped_start(f"printf 'old text\\n'; TERMINFO={q(self.dir / 'terminfo')} {q(PROGRAM)} F:1 M:500",
                               term=term)
        self.assertEqual(self.terminal.wait_for_status(), 0)
        self.assert_region_fits(raw)
        # Bright colours come through bold only where the terminal has no
        # more than 8 colours.
        if not WINE:  # Wine's console sends sequences of its own
            tput = lambda name: subprocess.run(["tput", "-T", term, name], capture_output=True,
                                               env={**os.environ, "TERMINFO": str(self.dir / "terminfo")}).stdout
            self.assertEqual(tput("bold") in raw.read_bytes(), int(tput("colors")) < 16)
        cells = self.terminal.cells()
        expected = [
            ("Vexdrift v1.00 - A TW2002 Random Fighter Generator.", 0x0C),
            ("Quorvane Support BBS: ", 0x0C),
            ("If you find this program useful, please make a donation to the author.", 0x0C),
            ("", None),
            ("Opening Twdata.Dat for input/output...", 0x0B),
            ("Sector  ", 0x03),
            (" ", 0x0B),
            ("Fighters engaging Toll Formation.", 0x03),
            ("", None),
            ("Done!", 0x0A),
        ]
        for row, (text, attribute) in enumerate(expected, start=1):
            with self.subTest(row=row):
                self.assertTrue(row_text(cells, row).startswith(text), row_text(cells, row))
                if attribute is not None:
                    self.assertEqual(row_attributes(cells, row), {attribute})
        self.assertRegex(row_text(cells, 6), r"^Sector  \d+ Targetted for Fighter Toss$")
        self.assertRegex(row_text(cells, 7), r"^ \d+  Fighters invading sector  \d+$")
        for row in range(11, ROWS + 1):
            self.assertEqual(row_text(cells, row), "", f"row {row} not cleared")
        self.assert_restored(row=11, column=1)

    def test_report_in_its_colours_and_rows(self):
        # "screen" has 8 colours: the bright ones come through bold. A
        # terminal of 16 colours (made here: Debian's is in ncurses-term)
        # has them as colours.
        subprocess.run(["tic", "-o", str(self.dir / "terminfo"), "-"], check=True,
                       input=b"vexdrift-16color|16 colours,\n\tcolors#16, pairs#256, use=tmux-256color,\n")
        for term in ("tmux-256color", "screen") + (() if WINE else ("vexdrift-16color",)):
            with self.subTest(term=term):
                self.terminal.close()
                self.terminal = Terminal(self.dir)
                (self.dir / "status").unlink(missing_ok=True)
                self.check_report(term)

    def test_colours_and_blink(self):
        ops = []
        for colour in (28, 12, 11, 3, 10, 1, 4, 6, 9, 14, 17):
            ops += [f"color={colour}", f"line=colour{colour}"]
        self.terminal.start(f"{q(SCRIPT)} clear " + " ".join(ops))
        self.assertEqual(self.terminal.wait_for_status(), 0)
        cells = self.terminal.cells()
        want = {28: 0x8C, 12: 0x0C, 11: 0x0B, 3: 0x03, 10: 0x0A, 1: 0x01, 4: 0x04, 6: 0x06,
                9: 0x09, 14: 0x0E, 17: 0x81}
        for row, (colour, attribute) in enumerate(want.items(), start=1):
            self.assertEqual(row_text(cells, row), f"colour{colour}")
            self.assertEqual(row_attributes(cells, row), {shown(attribute)}, colour)
        self.assert_restored()

    def test_same_writes_give_the_same_screen_as_the_cell_grid(self):
        ops = ["clear", "color=11", "lines=30", "color=28", "text=" + "a" * 59,
               "color=12", "text=" + "b" * 30, "color=3", "text=" + "c" * 25, "int=-12",
               "text= Fighters invading sector ", "single=500", "color=10",
               "line=" + "d" * 80, "line=after", "text=" + "e" * 170, "line="]
        self.terminal.start(q(SCRIPT) + " " + " ".join(shlex.quote(x) for x in ops))
        self.assertEqual(self.terminal.wait_for_status(), 0)
        grid = subprocess.run(([WINE] if WINE else []) + [SCRIPT, f"--grid={ROWS}x{COLUMNS}@1,1"] + ops,
                              capture_output=True, text=True, check=True).stdout
        expected = {}
        for line in grid.splitlines():
            r, c, ch, a = line.split()
            expected[(int(r), int(c))] = (chr(int(ch, 16)), shown(int(a, 16)))
        self.assertEqual(self.terminal.cells(), expected)

    @not_under_wine("Wine's console starts with a blank buffer of its own and knows nothing of what the terminal showed")
    def test_start_on_the_bottom_row_and_scrolling_leave_row_25(self):
        fill = "i=0; while [ $i -lt 30 ]; do i=$((i+1)); echo fill $i; done; printf bottom; "
        self.terminal.start(fill + f"{q(SCRIPT)} color=11 lines=40")
        self.assertEqual(self.terminal.wait_for_status(), 0)
        cells = self.terminal.cells()
        for row in range(1, 24):
            self.assertEqual(row_text(cells, row), f"line {row + 17}")
        self.assertEqual(row_text(cells, 24), "")
        self.assertEqual(row_text(cells, 25), "bottom")
        self.assert_restored(row=24, column=1)

    @not_under_wine("Wine's console starts with a blank buffer of its own and knows nothing of what the terminal showed")
    def test_bottom_row_start_with_one_line(self):
        fill = "i=0; while [ $i -lt 30 ]; do i=$((i+1)); echo fill $i; done; "
        self.terminal.start(fill + f"{q(SCRIPT)} color=12 line=hello")
        self.assertEqual(self.terminal.wait_for_status(), 0)
        cells = self.terminal.cells()
        # The cursor stood on row 25: rows 1 to 24 moved up once, then
        # "hello" went on row 24 and its line end scrolled once more.
        self.assertEqual(row_text(cells, 22), "fill 30")
        self.assertEqual(row_text(cells, 23), "hello")
        self.assertEqual(row_text(cells, 24), "")
        self.assertEqual(row_text(cells, 25), "")

    def test_failure_report_waits_for_a_key(self):
        # The x is typed before the program runs: it must not end the wait.
        # (Wine's console takes in what the terminal sends only when the
        # program reads, after the flush, so there the x is left out.)
        self.run_with_pid("F:1 M:1E999", before=self.terminal.gate())
        if not WINE:
            self.terminal.keys("x")
            self.terminal.wait_for_text("x")  # echoed: it is in the input
        self.terminal.open_gate()
        self.wait_for_key_wait()
        self.assertFalse(self.terminal.status_file.exists(), "the wait ended on a typed-ahead key")
        screen = self.terminal.text().split("\n")
        at = next(i for i, line in enumerate(screen) if line.startswith("Sector  "))
        self.assertEqual(screen[at + 1:at + 5],
                         ["", "Overflow in module VEXDRFT  at address 1A2F:00B0", "",
                          "Hit any key to return to system"])
        # The report and the prompt select no colour: they show in the
        # colour of the run's last text (cyan, the sector line), on both
        # systems.
        cells = self.terminal.cells()
        self.assertEqual(row_attributes(cells, at + 3), {0x03})
        self.assertEqual(row_attributes(cells, at + 5), {0x03})
        self.terminal.keys("y")
        self.assertEqual(self.terminal.wait_for_status(), 6)
        after = self.terminal.text().split("\n")
        self.assertEqual(after[at + 4], "Hit any key to return to system")  # the key is not echoed
        self.assertEqual("".join(after[at + 5:]).strip(), "")
        self.assert_restored()

    def test_a_failure_of_the_search_shows_in_cyan(self):
        # The colour the run set after "Opening Twdata.Dat for input/output..."
        # is cyan: a file failure during the search reports in it.
        shutil.rmtree(self.dir / "twdata.dat", ignore_errors=True)
        (self.dir / "twdata.dat").unlink(missing_ok=True)
        (self.dir / "twdata.dat").mkdir()
        self.run_with_pid("F:1 M:500")
        self.wait_for_key_wait()
        screen = self.terminal.text().split("\n")
        at = screen.index("Path/File access error in module VEXDRFT  at address 1A2F:0080")
        self.assertEqual(row_attributes(self.terminal.cells(), at + 1), {0x03})
        self.terminal.keys("k")
        self.assertEqual(self.terminal.wait_for_status(), 75)

    @not_under_wine("Ctrl-C from the terminal does not reach the program as a key through Wine's console, even with processed input off")
    def test_interrupt_key_during_the_wait_is_just_a_key(self):
        self.run_with_pid("F:% M:10")
        self.wait_for_key_wait()
        self.terminal.keys("C-c")
        self.assertEqual(self.terminal.wait_for_status(), 13)
        self.assert_restored()

    def test_no_wait_when_standard_input_is_redirected(self):
        self.terminal.start(f"{q(PROGRAM)} F:1 M:1E999 < /dev/null")
        self.assertEqual(self.terminal.wait_for_status(timeout=5), 6)
        text = self.terminal.text()
        self.assertIn("Overflow in module VEXDRFT  at address 1A2F:00B0", text)
        self.assertNotIn("Hit any key", text)
        self.assert_restored()

    def test_parameter_failure_on_the_uncleared_screen(self):
        # The line goes where the cursor stands, as the terminal's answer to
        # the cursor question says (rows and columns with a 0 in them too).
        # (Wine's console keeps a cursor of its own: there only the first.)
        for row, column in ((2, 1),) if WINE else ((2, 1), (10, 1), (20, 1), (10, 10)):
            with self.subTest(row=row, column=column):
                self.terminal.close()
                self.terminal = Terminal(self.dir)
                for name in ("status", "stty.after"):
                    (self.dir / name).unlink(missing_ok=True)
                self.terminal.start(f"printf 'old text\\n\\033[{row};{column}H'; {q(PROGRAM)} F:1 X:500")
                self.assertEqual(self.terminal.wait_for_status(), 2)
                cells = self.terminal.cells()
                self.assertEqual(row_text(cells, 1), "old text")
                self.assertEqual(row_text(cells, row),
                                 " " * (column - 1) + "Invalid command line parameters!")
                self.assertEqual(row_attributes(cells, row), {shown(0x8C)})
                self.assert_restored(row=row + 1, column=1)

    def test_redirected_output_still_clears_the_screen(self):
        self.terminal.start(f"printf 'old text\\n'; {q(PROGRAM)} F:1 M:500 > out.txt")
        self.assertEqual(self.terminal.wait_for_status(), 0)
        self.assertEqual(self.terminal.text().strip(), "")
        out = (self.dir / "out.txt").read_bytes()
        self.assertTrue(out.startswith(b"Vexdrift v1.00"))
        self.assertNotIn(b"\x1b", out)
        self.assert_restored()

    @not_under_wine("Wine's console draws the cursor of its own")
    def test_a_run_that_only_clears_leaves_the_cursor_as_it_was(self):
        # The report goes to a file or a pipe: the screen is cleared, and
        # the cursor a person had hidden (or shown) stays so, as do the
        # scroll region and the colours.
        for hide, visible in (("printf '\\033[?25l'; ", False), ("", True)):
            for into in ("> out.txt", "| cat > out.txt"):
                with self.subTest(hidden=not visible, into=into):
                    terminal = Terminal(self.dir)
                    self.addCleanup(terminal.close)
                    terminal.status_file.unlink(missing_ok=True)
                    terminal.start(f"{hide}printf 'old text\\n'; {q(PROGRAM)} F:1 M:500 {into}")
                    self.assertEqual(terminal.wait_for_status(), 0)
                    self.assertEqual(terminal.text().strip(), "")
                    state = terminal.state()
                    self.assertEqual(state["visible"], visible)
                    self.assertEqual(state["region"], (1, ROWS))
                    self.assertTrue((self.dir / "out.txt").read_bytes().startswith(b"Vexdrift v1.00"))
                    terminal.close()

    @not_under_wine("Wine ends the program on SIGTERM without a console event, and its console keeps the cursor hidden")
    def test_terminate_signal_gives_the_terminal_back(self):
        # SIGTERM or SIGHUP at the key wait gives the terminal back as the
        # key would: line settings, cursor, scroll region, and the cursor
        # where the report left it, so that the shell's prompt comes below
        # the report, not over it.
        ends = {}
        for how, status in (("key", 6), ("SIGTERM", 128 + 15), ("SIGHUP", 128 + 1)):
            with self.subTest(how=how):
                self.terminal.close()
                self.terminal = Terminal(self.dir)
                for name in ("status", "pid", "stty.after"):
                    (self.dir / name).unlink(missing_ok=True)
                raw = self.piped_start(f"sh -c 'echo $$ > pid; exec {q(PROGRAM)} F:1 M:1E999'")
                self.wait_for_key_wait()
                if how == "key":
                    self.terminal.keys("y")
                else:
                    os.kill(int((self.dir / "pid").read_text()), getattr(signal, how))
                self.assertEqual(self.terminal.wait_for_status(), status)
                self.assert_restored()
                self.assert_region_fits(raw)
                state = self.terminal.state()
                ends[how] = (state["row"], state["column"])
        self.assertEqual(ends["SIGTERM"], ends["key"])
        self.assertEqual(ends["SIGHUP"], ends["key"])

    @not_under_wine("Wine's console keeps a buffer of its own size")
    def test_a_window_of_two_rows(self):
        # The output area is row 1 alone: every line end scrolls it, which
        # blanks it, and the bottom row stays as the clear left it.
        self.terminal.start(f"{q(SCRIPT)} clear color=11 line=first line=second text=third", rows=2)
        self.assertEqual(self.terminal.wait_for_status(), 0)
        cells = self.terminal.cells()
        self.assertEqual((row_text(cells, 1), row_text(cells, 2)), ("third", ""))

    @not_under_wine("Wine's console sends control sequences of its own whatever TERM says")
    def test_terminal_without_cursor_addressing(self):
        for term in ("dumb", None):
            with self.subTest(term=term):
                self.terminal.close()
                self.terminal = Terminal(self.dir)
                (self.dir / "status").unlink(missing_ok=True)
                raw = self.piped_start(f"{q(PROGRAM)} F:1 M:500", term=term)
                self.assertEqual(self.terminal.wait_for_status(), 0)
                wait_for(lambda: raw.exists() and b"Done! " in raw.read_bytes(), "the piped output")
                # The terminal's own line discipline turns each LF into CR LF.
                out = raw.read_bytes().replace(b"\r\r\n", b"\r\n")
                self.assertNotIn(b"\x1b", out)
                lines = out.split(b"\r\n")
                # The banner comes first: the clear of a terminal that has
                # none is no empty line.
                self.assertEqual(lines[0], b"Vexdrift v1.00 - A TW2002 Random Fighter Generator.")
                at = lines.index(b"Opening Twdata.Dat for input/output...")
                self.assertRegex(lines[at + 1], rb"^Sector  \d+ Targetted for Fighter Toss$")
                self.assertRegex(lines[at + 2], rb"^ \d+  Fighters invading sector  \d+ $")
                self.assertEqual(lines[at + 3:at + 6],
                                 [b"Fighters engaging Toll Formation.", b"", b"Done! "])


class KeyboardTest(TerminalCase):
    """A person at the terminal: keys typed while the program runs, function
    keys, Ctrl-S, Ctrl-Z, a window made larger, keys typed before it starts."""

    def left_input(self):
        return (self.dir / "left.bin").read_bytes()

    def start_search_without_end(self):
        """A run whose search takes its 100,000 trials: no sector is free."""
        subprocess.run(([WINE] if WINE else []) + [SAMPLE, "--output", "twdata.dat", "--none-free"],
                       cwd=self.dir, check=True)
        self.terminal.start(f"sh -c 'echo $$ > pid; exec {q(PROGRAM)} F:1 M:500'")
        self.terminal.wait_for_text("Opening Twdata.Dat for input/output...")

    @not_under_wine("Wine's console reads the terminal only while the program reads its input")
    def test_keys_typed_during_the_search_are_not_shown(self):
        self.start_search_without_end()
        self.terminal.keys("qqqq")
        self.assertEqual(self.terminal.wait_for_status(), 1)
        self.assertEqual(row_text(self.terminal.cells(), 5), "Opening Twdata.Dat for input/output...")
        self.assertEqual(self.left_input(), b"qqqq")  # no key wait: they stay for the shell
        self.assert_restored()

    @not_under_wine("Wine's console takes in what the terminal sends only when the program "
                    "reads, after the keys typed ahead were discarded")
    def test_keys_during_the_pause_are_neither_shown_nor_taken(self):
        self.run_with_pid("F:1 M:1E999")
        self.terminal.wait_for_text("Hit any key to return to system")
        self.terminal.keys("yz")
        self.wait_for_key_wait()
        self.assertFalse(self.terminal.status_file.exists(), "a key typed in the pause ended the wait")
        self.assertIn("Hit any key to return to system", self.terminal.text())
        self.assertNotIn("Hit any key to return to systemyz", self.terminal.text())
        self.terminal.keys("k")
        self.assertEqual(self.terminal.wait_for_status(), 6)
        self.assertEqual(self.left_input(), b"")
        self.assert_restored()

    def test_one_key_press_ends_the_wait_and_leaves_nothing(self):
        # Function and cursor keys send several bytes; Ctrl-S and Ctrl-Z are
        # keys here too, and Ctrl-S freezes nothing.
        keys = [("F5",), ("Up",), ("C-s",), ("C-z",), ("é",), ("M-é",)]
        for key in keys:
            with self.subTest(key=key):
                if key in (("C-s",), ("C-z",)) and WINE:
                    continue  # Wine's console keeps these keys to itself
                self.terminal.close()
                self.terminal = Terminal(self.dir)
                for name in ("status", "pid"):
                    (self.dir / name).unlink(missing_ok=True)
                self.run_with_pid("F:1 M:1E999")
                self.wait_for_key_wait()
                self.terminal.keys(*key)
                self.assertEqual(self.terminal.wait_for_status(), 6)
                self.assertEqual(self.left_input(), b"")
                self.assert_restored()

    @not_under_wine("Wine's console handles the suspend key itself")
    def test_suspend_key_during_the_search_does_nothing(self):
        self.start_search_without_end()
        self.terminal.keys("C-z")
        self.assertEqual(self.terminal.wait_for_status(), 1)
        self.assertNotIn("^Z", self.terminal.text())
        self.assert_restored()

    @not_under_wine("a stop and continue of the Windows program means Wine's own processes")
    def test_stopped_from_outside_and_continued(self):
        self.start_search_without_end()
        pid = int((self.dir / "pid").read_text())
        os.kill(pid, signal.SIGSTOP)
        wait_for(lambda: process_state(pid) == "T", "the stop")
        os.kill(pid, signal.SIGCONT)
        self.terminal.keys("qq")  # echo stays off after the stop
        self.assertEqual(self.terminal.wait_for_status(), 1)
        self.assertEqual(row_text(self.terminal.cells(), 5), "Opening Twdata.Dat for input/output...")
        self.assertEqual(self.left_input(), b"qq")
        self.assert_restored()

    @not_under_wine("a stop and continue of the Windows program means Wine's own processes")
    def test_stopped_and_continued_with_the_report_redirected(self):
        # The report goes into a file: the run changes no line settings, and
        # a stop and continue from outside (SIGSTOP, or Ctrl-Z where the
        # run is a shell's job) must not make it set any.
        subprocess.run([SAMPLE, "--output", "twdata.dat", "--none-free"], cwd=self.dir, check=True)
        self.terminal.start(f"sh -c 'echo $$ > pid; exec {q(PROGRAM)} F:1 M:500 > out.txt'")
        pid = self.pid_when_searching()
        os.kill(pid, signal.SIGSTOP)
        wait_for(lambda: process_state(pid) == "T", "the stop")
        os.kill(pid, signal.SIGCONT)
        self.assertEqual(self.terminal.wait_for_status(), 1)
        self.assert_restored()

    def pid_when_searching(self):
        pid_file = self.dir / "pid"
        wait_for(lambda: pid_file.exists() and pid_file.read_text().strip(), "the start")
        pid = int(pid_file.read_text())
        wait_for(lambda: read_calls(pid) > 300, "the search")
        return pid

    @not_under_wine("a stop and continue of the Windows program means Wine's own processes")
    def test_each_line_shows_as_it_ends(self):
        # The sequences of a line go out together, at its end: the lines
        # before the search are on the screen while it runs, not only at
        # the end of the run. Stopped in the middle of the search, the run
        # has shown the banner and the opening line.
        self.start_search_without_end()
        pid = self.pid_when_searching()
        os.kill(pid, signal.SIGSTOP)
        try:
            wait_for(lambda: process_state(pid) == "T", "the stop")
            cells = self.terminal.cells()
            self.assertEqual(row_text(cells, 1), "Vexdrift v1.00 - A TW2002 Random Fighter Generator.")
            self.assertEqual(row_text(cells, 5), "Opening Twdata.Dat for input/output...")
        finally:
            os.kill(pid, signal.SIGCONT)
        self.assertEqual(self.terminal.wait_for_status(), 1)
        self.assert_restored()

    @not_under_wine("a stop and continue of the Windows program means Wine's own processes")
    def test_interrupt_keys_keep_what_was_typed(self):
        # Typed while the run searches: "abc", Ctrl-C (or Ctrl-\\), "def".
        # The key does nothing during the run (no end, no core dump) and
        # throws nothing away: all six keys are left for the shell. (The run
        # is held while they arrive; the shell around it ignores the signal,
        # as an interactive one does.)
        subprocess.run([SAMPLE, "--output", "twdata.dat", "--none-free"], cwd=self.dir, check=True)
        for key in ("C-c", "C-\\"):
            with self.subTest(key=key):
                self.terminal.close()
                self.terminal = Terminal(self.dir)
                for name in ("status", "pid", "stty.after", "left.bin"):
                    (self.dir / name).unlink(missing_ok=True)
                # The program itself starts with the signals at their
                # defaults, as a shell starts a command.
                self.terminal.start(f"trap '' INT QUIT; sh -c 'echo $$ > pid; "
                                    f"exec env --default-signal=INT,QUIT {q(PROGRAM)} F:1 M:500'")
                pid = self.pid_when_searching()
                os.kill(pid, signal.SIGSTOP)
                wait_for(lambda: process_state(pid) == "T", "the stop")
                self.terminal.keys("-l", "abc")
                self.terminal.keys(key)
                self.terminal.keys("-l", "def")
                os.kill(pid, signal.SIGCONT)
                self.assertEqual(self.terminal.wait_for_status(), 1)
                self.assertEqual(self.left_input(), b"abcdef")
                self.assert_restored()

    @not_under_wine("a stop and continue of the Windows program means Wine's own processes")
    def test_stopped_and_continued_at_the_key_wait(self):
        # The resume sets the scroll region again, which homes the cursor:
        # the run must give the cursor back where it stood, so it ends where
        # a run that was never stopped ends.
        ends = []
        for stopped in (False, True):
            with self.subTest(stopped=stopped):
                self.terminal.close()
                self.terminal = Terminal(self.dir)
                for name in ("status", "pid"):
                    (self.dir / name).unlink(missing_ok=True)
                self.terminal.start(f"sh -c 'echo $$ > pid; exec {q(PROGRAM)} F:1 M:1E999'")
                self.terminal.wait_for_text("Hit any key to return to system")
                pid = int((self.dir / "pid").read_text())
                wait_for(lambda: system_call_of(pid) == READ, "the key wait")
                if stopped:
                    os.kill(pid, signal.SIGSTOP)
                    wait_for(lambda: process_state(pid) == "T", "the stop")
                    # Meanwhile the shell shows its cursor and scrolls the
                    # whole screen; the run, going on, hides the cursor and
                    # keeps the bottom row out of scrolling again.
                    tty = self.terminal.tmux("display", "-p", "-t", "t", "#{pane_tty}").stdout.strip()
                    with open(tty, "wb", buffering=0) as terminal:
                        terminal.write(b"\x1b[?25h\x1b7\x1b[r\x1b8")  # the cursor kept where it is
                    wait_for(lambda: self.terminal.state()["visible"] and
                             self.terminal.state()["region"] == (1, ROWS), "the shell's terminal")
                    os.kill(pid, signal.SIGCONT)
                    wait_for(lambda: process_state(pid) == "S" and system_call_of(pid) == READ,
                             "the key wait again")
                    wait_for(lambda: not self.terminal.state()["visible"], "the cursor hidden again")
                    wait_for(lambda: self.terminal.state()["region"] == (1, ROWS - 1),
                             "the bottom row kept out of scrolling again")
                self.terminal.keys("k")
                self.assertEqual(self.terminal.wait_for_status(), 6)
                state = self.terminal.state()
                ends.append((state["row"], state["column"]))
        self.assertEqual(ends[1], ends[0])

    @not_under_wine("Wine's console keeps its own buffer size")
    def test_window_made_larger_at_the_key_wait(self):
        # The report keeps the geometry of the start; the end gives back a
        # scroll region that fits the window as it is then.
        self.run_with_pid("F:1 M:1E999")
        self.wait_for_key_wait()
        self.terminal.tmux("resize-window", "-t", "t", "-x", "100", "-y", "40")
        wait_for(lambda: self.terminal.window_rows() == 40, "the larger window")
        self.terminal.keys("k")
        self.assertEqual(self.terminal.wait_for_status(), 6)
        self.assert_restored(rows=40)

    @not_under_wine("Wine's console answers for itself and does not pass the question on")
    def test_keys_typed_before_the_start(self):
        # "xR" is typed (and echoed by the shell's terminal) before the
        # program starts, so it stands in the input ahead of the terminal's
        # answer to the cursor question. The answer is still found, the line
        # lands right after the keys, and nothing is left for the shell.
        self.terminal.start(f"{self.terminal.gate()}{q(PROGRAM)} F:1 X:500")
        self.terminal.keys("xR")
        self.terminal.wait_for_text("xR")  # echoed: they are in the input
        self.terminal.open_gate()
        self.assertEqual(self.terminal.wait_for_status(), 2)
        cells = self.terminal.cells()
        self.assertEqual(row_text(cells, 1), "xRInvalid command line parameters!")
        self.assertEqual(self.left_input(), b"")
        self.assert_restored(row=2, column=1)




@not_under_wine("bash's job control and the terminal's process groups are POSIX matters")
class ShellTest(TerminalCase):
    """The program as one part of a person's interactive shell: in a
    pipeline, in the background, under nohup, with pastes and interrupt keys.
    Each case runs in bash -i in the tmux window and writes what it saw to
    files: `stty -g` before and after, and the command's status."""

    def setUp(self):
        super().setUp()
        shutil.copy(PROGRAM, self.dir / "vexdrift")
        env = ["env", "-i", "PATH=/usr/bin:/bin", f"HOME={self.dir}", "TERM=tmux-256color", "PS1=$ "]
        self.terminal.tmux("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-s", "t",
                           "-c", str(self.dir), *env, "bash", "--norc", "--noprofile", "-i")
        self.terminal.wait_for_text("$")
        self.cases = 0

    def shell(self, command):
        """Types `command` at the prompt; returns the file its end writes:
        the status, and whether the line settings came back as they were."""
        self.cases += 1
        done = self.dir / f"done{self.cases}"
        self.terminal.keys("-l", f'before=$(stty -g); {command}; s=$?; '
                                 f'[ "$before" = "$(stty -g)" ] && same=yes || same=no; '
                                 f'echo "$s $same" > {done.name}')
        self.terminal.keys("Enter")
        return done

    def result(self, done):
        wait_for(lambda: done.exists() and done.read_text().endswith("\n"),
                 f"the end of {done.name}; screen:\n" + self.terminal.text())
        status, same = done.read_text().split()
        return int(status), same == "yes"

    def use_data(self, *options):
        subprocess.run([SAMPLE, "--output", "twdata.dat", *options], cwd=self.dir, check=True)

    def test_report_into_a_pager(self):
        # A pager saves the line settings when it starts and gives them back
        # when it ends: the run, which starts at the same time, must not
        # have changed them meanwhile. The stand-in does what a pager does
        # at the moment that matters (it saves them once the first line
        # arrives); less is the real one.
        # The run searches a file without a free sector, so it is still
        # under way when the pager starts.
        self.use_data("--none-free")
        pagers = ['{ read -r first; saved=$(stty -g < /dev/tty); stty -icanon -echo < /dev/tty; '
                  'cat > /dev/null; stty "$saved" < /dev/tty; }']
        if shutil.which("less"):
            pagers.append("less")
        for pager in pagers:
            with self.subTest(pager=pager):
                done = self.shell(f"./vexdrift F:1 M:500 | {pager}")
                if pager == "less":
                    self.terminal.wait_for_text("No sector without fighters")
                    self.terminal.keys("q")
                self.assertEqual(self.result(done), (0, True))

    def test_runs_in_the_background(self):
        for command in ("./vexdrift F:1 M:500 > out.txt &",
                        "./vexdrift F:1 M:500 > out.txt < /dev/null &",
                        "nohup ./vexdrift F:1 M:500 > out.txt 2>&1 &",
                        "( ./vexdrift F:1 M:500 > out.txt ) &",
                        "./vexdrift F:1 M:1E999 &"):  # the report and a failure on the terminal
            with self.subTest(command=command):
                self.use_data()
                done = self.shell(command + " wait $!")
                status, same = self.result(done)
                self.assertEqual(status, 6 if "1E999" in command else 0, self.terminal.text())
                self.assertTrue(same, "line settings changed")
                self.assertNotIn("Stopped", self.terminal.text())

    def test_the_prompt_only_where_a_key_is_awaited(self):
        # In the background (timeout started by a script puts its command
        # in a process group of its own, as & does), the run cannot read
        # the terminal: no prompt, and it ends at once.
        # Under setsid the terminal is not the run's controlling one, and
        # reading it never stops the run: the prompt, and the key awaited.
        self.use_data()
        for command in ("sh -c 'timeout 20 ./vexdrift F:1 M:1E999'",
                        "./vexdrift F:1 M:1E999 & wait $!"):
            with self.subTest(command=command):
                self.terminal.keys("-l", "clear")
                self.terminal.keys("Enter")
                self.assertEqual(self.result(self.shell(command))[0], 6)
                self.terminal.wait_for_text("Overflow in module VEXDRFT")
                self.assertNotIn("Hit any key", self.terminal.text())
        pid_file = self.dir / "pid-setsid"
        done = self.shell(f"setsid -w sh -c 'echo $$ > {pid_file.name}; exec ./vexdrift F:1 M:1E999'")
        wait_for(lambda: pid_file.exists() and pid_file.read_text().strip(), "the start")
        pid = int(pid_file.read_text())
        self.terminal.wait_for_text("Hit any key to return to system")
        wait_for(lambda: blocked_in(pid, READ), "the key wait")
        self.terminal.keys("x")
        self.assertEqual(self.result(done)[0], 6)

    def test_signals_ignored_at_start_stay_ignored(self):
        # nohup ignores SIGHUP; a script may ignore SIGTERM. The run, busy
        # with a search that finds no free sector, is sent the signal.
        self.use_data("--none-free")
        for start, sent in (("nohup", signal.SIGHUP), ("trap '' TERM;", signal.SIGTERM)):
            # (In the foreground, with the report in a file: nothing but the
            # signal can end the run early.)
            with self.subTest(signal=sent.name):
                pid_file = self.dir / f"pid{self.cases + 1}"
                pid_file.unlink(missing_ok=True)
                done = self.shell(f"{start} sh -c 'echo $$ > {pid_file.name}; "
                                  f"exec ./vexdrift F:1 M:500' > out.txt 2>&1")
                wait_for(lambda: pid_file.exists() and pid_file.read_text().strip(), "the start")
                pid = int(pid_file.read_text())
                wait_for(lambda: read_calls(pid) > 300, "the search")
                os.kill(pid, sent)
                self.assertEqual(self.result(done)[0], 1)  # the search ended as always

    def start_at_key_wait(self, command="./vexdrift F:1 M:1E999"):
        """Starts a run that ends at the key wait; returns its process id once
        it waits for the key."""
        pid_file = self.dir / f"pid{self.cases + 1}"
        pid_file.unlink(missing_ok=True)
        done = self.shell(f"sh -c 'echo $$ > {pid_file.name}; exec {command}'")
        wait_for(lambda: pid_file.exists() and pid_file.read_text().strip(), "the start")
        pid = int(pid_file.read_text())
        self.terminal.wait_for_text("Hit any key to return to system")
        wait_for(lambda: system_call_of(pid) == READ, "the key wait")
        return pid, done

    def test_a_paste_at_the_key_wait_is_one_key(self):
        # The pasted lines would run in the shell if they were left there.
        for bracketed in (False, True):
            with self.subTest(bracketed=bracketed):
                marker = self.dir / "PASTED"
                pid, done = self.start_at_key_wait()
                self.terminal.tmux("set-buffer", "\rtouch PASTED\rtouch PASTED\r")
                self.terminal.tmux("send-keys", "-t", "t", "-l", "\033[200~" if bracketed else "")
                self.terminal.tmux("paste-buffer", "-t", "t")
                if bracketed:
                    self.terminal.tmux("send-keys", "-t", "t", "-l", "\033[201~")
                self.assertEqual(self.result(done)[0], 6)
                # What the shell reads next: a command of the test's own,
                # after anything the paste would have left.
                after = self.shell("true")
                self.result(after)
                self.assertFalse(marker.exists(), "the pasted command ran")
                self.assertNotIn("~", self.terminal.text().split("Hit any key")[-1])

    def terminate_with_the_output_stopped(self):
        """A run searching (no sector is free) whose output Ctrl-S holds at
        its next write, sent SIGTERM: its process id and the file its end
        writes."""
        self.use_data("--none-free")
        pid_file = self.dir / "pid1"
        done = self.shell("sh -c 'echo $$ > pid1; exec ./vexdrift F:1 M:500'")
        wait_for(lambda: pid_file.exists() and pid_file.read_text().strip(), "the start")
        pid = int(pid_file.read_text())
        wait_for(lambda: read_calls(pid) > 300, "the search")
        self.terminal.keys("C-s")
        wait_for(lambda: system_call_of(pid) == WRITE, "the write held by Ctrl-S")
        os.kill(pid, signal.SIGTERM)
        return pid, done

    def test_termination_while_the_output_is_stopped(self):
        # Ctrl-S holds the run at its next write; SIGTERM still ends it.
        pid, done = self.terminate_with_the_output_stopped()
        wait_for(lambda: process_state(pid) is None, "the end of the run", timeout=10)
        self.terminal.keys("C-q")
        self.assertEqual(self.result(done)[0], 128 + signal.SIGTERM)

    def test_termination_while_the_output_is_stopped_a_moment(self):
        # Ctrl-Q while the run waits a moment for the terminal to take
        # output again: it gives the terminal back first.
        pid, done = self.terminate_with_the_output_stopped()
        wait_for(lambda: waiting_in(pid) == ("poll", 250), "the wait for the terminal to take output")
        self.terminal.keys("C-q")
        status, same = self.result(done)
        self.assertEqual((status, same), (128 + signal.SIGTERM, True))
        state = self.terminal.state()
        self.assertTrue(state["visible"], "cursor hidden after the run")
        self.assertEqual(state["region"], (1, ROWS), "scroll region not given back")

    def test_continued_in_the_background_leaves_the_shell_alone(self):
        # A run stopped from outside at its key wait gives the shell its
        # terminal; continued there in the background (bg), it changes
        # nothing of the shell's and, as any run in the background, waits
        # for no key: it ends on its own.
        self.use_data()
        pid, _ = self.start_at_key_wait()
        os.kill(pid, signal.SIGSTOP)
        self.terminal.wait_for_text("Stopped")
        done = self.shell("bg %1 > /dev/null; wait %1")
        status, same = self.result(done)
        self.assertEqual(status, 6)
        self.assertTrue(same, "line settings changed")
        self.assertTrue(self.terminal.state()["visible"], "cursor hidden")


@not_under_wine("a terminal of the test's own (a pty) that Wine's console would stand in front of")
class SlowTerminalTest(unittest.TestCase):
    """A terminal that answers the cursor question only after the program
    has stopped waiting for the answer (a slow link), while the run goes on:
    the answer must not be left in the input for the shell."""

    def test_late_cursor_answer_is_not_left_for_the_shell(self):
        # The answer comes after the 0.3 s the program waits for it: while
        # the search goes on (a file without a free sector), or only once
        # the run has written its last line (a link slower still); alone, or
        # with the answer to whether the cursor is shown before it. Keys
        # typed during the run, before and after the late answers, are the
        # shell's: all of them are left in the input, and nothing else.
        for case, options, status in (("during the search", ["--none-free"], 1),
                                      ("after the last line", [], 0)):
            for mode in (b"", b"\x1b[?25;1$y"):
                for before, after in ((b"", b""), (b"ab", b"cd")):
                    with self.subTest(case=case, mode=mode, typed=before + after):
                        self.assertEqual(
                            self.own_terminal(case, options, mode, typed=(before, after))[:2],
                            (status, before + after))

    def test_an_answer_in_time_is_waited_for_no_longer(self):
        # The terminal answers at once: the run waits for nothing more, at
        # its end or anywhere (no wait of it runs out).
        trace = pathlib.Path(tempfile.mkdtemp(prefix="vexdrift-trace-")) / "trace"
        self.addCleanup(shutil.rmtree, trace.parent, True)
        status, left, _ = self.own_terminal("at once", [], trace=trace)
        self.assertEqual((status, left), (0, b""))
        waits = [l for l in trace.read_text().splitlines() if l.startswith(("poll", "ppoll", "pselect"))]
        self.assertTrue(waits, "no wait for the answer")
        self.assertEqual([l for l in waits if "Timeout" in l], [])

    def test_cursor_shown_or_hidden_as_it_was(self):
        # A terminal that answers the question whether its cursor is shown
        # (DECRQM) gets the cursor back as it said; one that does not know
        # the question gets it shown, as before. (xterm's civis is
        # "ESC [ ? 25 l", its cnorm ends with "ESC [ ? 25 h".)
        for mode, last in ((b"\x1b[?25;2$y", b"\x1b[?25l"), (b"\x1b[?25;1$y", b"\x1b[?25h"),
                           (b"", b"\x1b[?25h")):
            with self.subTest(mode=mode):
                status, left, out = self.own_terminal("at once", [], mode)
                self.assertEqual((status, left), (0, b""))
                self.assertIn(b"\x1b[?25$p", out)
                self.assertEqual(out[out.rindex(b"\x1b[?25"):][:len(last)], last)

    def test_cursor_style_given_back_as_the_terminal_told_it(self):
        # xterm answers the style question (DECRQSS for DECSCUSR): a
        # blinking bar (5), a blinking block (1), a steady underline (4)
        # come back as they were. A terminal that answers that it does not
        # know the question, or does not answer it, gets no style sequence
        # at all, and not xterm's cnorm, whose ESC [ ? 12 l stops blinking.
        for answer, style in ((b"\x1bP1$r5 q\x1b\\", b"5"), (b"\x1bP1$r1 q\x1b\\", b"1"),
                              (b"\x1bP1$r4 q\x1b\\", b"4"), (b"\x1bP1$r6 q\x1b\\", b"6"),
                              (b"\x1bP0$r\x1b\\", None), (b"", None)):
            with self.subTest(answer=answer):
                status, left, out = self.own_terminal("at once", [], b"\x1b[?25;1$y" + answer)
                self.assertEqual((status, left), (0, b""))
                self.assertIn(b"\x1bP$q q\x1b\\", out)
                self.assertNotIn(b"\x1b[?12l", out)
                tail = out[out.rindex(b"\x1b[?25h"):]
                styles = re.findall(rb"\x1b\[(\d) q", out)
                if style is None:
                    self.assertEqual(styles, [])
                else:
                    self.assertEqual(styles, [style])
                    self.assertIn(b"\x1b[" + style + b" q", tail)

    def test_only_the_xterm_family_is_asked_about_the_cursor_mode(self):
        # vt100 and ansi terminals (pyte among them) may show a question they
        # do not know: they are asked where the cursor is, and nothing else.
        for term in ("vt100", "ansi"):
            with self.subTest(term=term):
                status, left, out = self.own_terminal("at once", [], term=term)
                self.assertEqual((status, left), (0, b""))
                self.assertIn(b"\x1b[6n", out)
                self.assertNotIn(b"$p", out)
                self.assertNotIn(b"\x1bP", out)

    def test_the_cursor_row_told_is_where_the_run_starts(self):
        # The run scrolls the screen once before it clears it only where the
        # cursor stands on the bottom row, or where the terminal does not
        # tell: rows past 99 too, and an answer 0.15 s after the question,
        # well inside the time the run waits for it.
        scroll = b"\r\n\x1b[H\x1b[2J"
        for rows, case, position, scrolls in ((25, "at once", b"1;1", False), (25, "at once", b"25;1", True),
                                              (130, "at once", b"105;1", False),
                                              (130, "at once", b"130;17", True),
                                              (25, "after 0.15 s", b"3;1", False)):
            with self.subTest(rows=rows, case=case, position=position):
                for _ in range(3):  # a test answering too late under load says nothing
                    status, left, out = self.own_terminal(case, [], position=b"\x1b[" + position + b"R",
                                                          rows=rows)
                    if self.answered_after < 0.25:
                        break
                self.assertLess(self.answered_after, 0.25, "the test never answered in time")
                self.assertEqual((status, left), (0, b""))
                self.assertEqual(scroll in out, scrolls)

    def own_terminal(self, case, options, mode_answer=b"", typed=(b"", b""), trace=None,
                     term="xterm", position=b"\x1b[1;1R", rows=None):
        """Runs the program on a pty of its own (of `rows` rows) that answers
        the cursor question with `position` at once (the answers are in the
        input before the question), 0.15 s after it, or late (`case`), with
        the keys `typed` before and after the answer, under strace into
        `trace` if given; returns its status, what it left in the input,
        and all it wrote. `answered_after` is how long after the question
        the test gave the answer."""
        directory = pathlib.Path(tempfile.mkdtemp(prefix="vexdrift-pty-"))
        subprocess.run([SAMPLE, "--output", "twdata.dat", *options], cwd=directory, check=True)
        command = [PROGRAM, "F:1", "M:500"]
        env = {"PATH": "/usr/bin:/bin", "TERM": term}
        if trace:
            command = ["strace", "-o", str(trace), "-e", "trace=poll,ppoll,pselect6,select"] + command
            env["ASAN_OPTIONS"] = "detect_leaks=0"  # LeakSanitizer cannot work under ptrace
        answers = typed[0] + mode_answer + position + typed[1]
        terminal = OwnTerminal(command, directory, env, rows=rows,
                               typed=answers if case == "at once" else b"")
        try:
            terminal.wait_for_output(b"\x1b[6n", "the cursor question")
            asked = time.monotonic()
            self.answered_after = 0
            pid = terminal.process.pid
            if trace:  # the program, not strace, reads the search's records
                children = pathlib.Path(f"/proc/{pid}/task/{pid}/children")
                wait_for(lambda: children.read_text().split(), "the program under strace")
                pid = int(children.read_text().split()[0])
            if case == "during the search":
                wait_for(lambda: read_calls(pid) > 300 and time.monotonic() - asked > 0.3,
                         "the search past the time-out")
            elif case == "after the last line":
                terminal.wait_for_output(b"Done!", "the last line")
            elif case == "after 0.15 s":
                time.sleep(max(0, asked + 0.15 - time.monotonic()))  # the terminal's delay
            if case != "at once":
                self.answered_after = time.monotonic() - asked
                terminal.give(answers)
            status = terminal.wait_for_end()
            return status, terminal.left(), terminal.seen
        finally:
            terminal.close()
            shutil.rmtree(directory, ignore_errors=True)


# Inside xterm: sets the cursor style given, asks xterm for the style and
# for cursor blinking, runs the program (a whole run, on the terminal), and
# asks again; the answers go to the file named.
XTERM_PROBE = r"""
exec 2>/dev/null
ask() { stty -echo -icanon min 0 time 10; printf "$1" > /dev/tty; dd bs=1 count=$2 2>/dev/null | od -An -c | tr -d ' \n'; }
printf "$1"
before="$(ask '\033P$q q\033\\' 10) $(ask '\033[?12$p' 9)"
stty sane
"$2" F:1 M:500
after="$(ask '\033P$q q\033\\' 10) $(ask '\033[?12$p' 9)"
echo "$before" > "$3"
echo "$after" >> "$3"
"""


@not_under_wine("xterm is a terminal of this system's own")
@unittest.skipUnless(shutil.which("xterm") and shutil.which("Xvfb"), "xterm and Xvfb are needed")
class XtermTest(unittest.TestCase):
    """The cursor in xterm, under Xvfb: its style and blinking after a run are
    what xterm said they were before it."""

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="vexdrift-xterm-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        subprocess.run([SAMPLE, "--output", "twdata.dat"], cwd=self.dir, check=True)
        # Xvfb says its display number on the pipe once it takes clients.
        ready, told = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(told), "-screen", "0", "800x600x24",
                                        "-nolisten", "tcp"], pass_fds=(told,),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(told)
        self.addCleanup(lambda: (self.server.kill(), self.server.wait()))
        with os.fdopen(ready) as display:
            self.display = ":" + display.readline().strip()

    def test_cursor_style_and_blinking_as_they_were(self):
        for style in ("\\033[5 q", "\\033[6 q", "\\033[2 q\\033[?12h", "\\033[4 q", "\\033[1 q"):
            with self.subTest(style=style):
                result = self.dir / "answers"
                result.unlink(missing_ok=True)
                subprocess.run(["xterm", "-e", "sh", "-c", XTERM_PROBE, "probe", style, PROGRAM,
                                str(result)], cwd=self.dir, timeout=60,
                               env={"PATH": "/usr/bin:/bin", "DISPLAY": self.display,
                                    "HOME": str(self.dir)})
                before, after = result.read_text().splitlines()
                self.assertIn("$r", before)  # xterm answered
                self.assertEqual(after, before)


def main():
    global PROGRAM, SCRIPT, SAMPLE, WINE
    signals_at_default()
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--wine", action="store_true")
    args, rest = parser.parse_known_args()
    PROGRAM, SCRIPT, SAMPLE = (os.path.abspath(p) for p in (args.program, args.script, args.sample))
    if args.wine:
        WINE = str(pathlib.Path(__file__).resolve().parent.parent / "scripts" / "wine-run")
    if shutil.which("tmux") is None:
        print("tmux not found: install Debian's tmux package", file=sys.stderr)
        return 1
    return 0 if unittest.main(argv=[sys.argv[0]] + rest, exit=False).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
