#!/usr/bin/env python3
"""The key wait after a failure, on a pseudo-terminal of the test's own,
fed the way a terminal delivers what a person does: every kind of key is
taken whole by the terminal's grammar, what is not a key (an answer, a
report, a release) does not end the wait, and the shell gets whole lines or
nothing of what is typed after the key.

The program's waits are read from /proc as it sleeps in them: at the key
wait a read, inside a sequence a poll of 500 ms for its next byte, while a
mouse button is held a poll of 30 s, after the key a poll of 400 ms (at a
line's start) or 2 s (in a line). So each step is checked by what the
program waits for, not by the time it takes.

usage: key_wait_test.py --program PATH --sample PATH [unittest options]
"""
import argparse
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from own_terminal import OwnTerminal
from process_events import bytes_read, signals_at_default, wait_for, waiting_in

PROGRAM = SAMPLE = None

# The program's waits, as it sleeps in them.
KEY_WAIT = ("read", None)
SEQUENCE_REST = ("poll", 500)
BUTTON_HELD = ("poll", 30000)
QUIET_AT_LINE_START = ("poll", 400)
QUIET_IN_LINE = ("poll", 2000)
STILL_WAITING = (KEY_WAIT, SEQUENCE_REST, BUTTON_HELD)


def esc(text):
    return b"\x1b" + text


# What a terminal sends at the key wait, family by family of the grammar:
# (name, parts, after). The parts are sent one after another, each once the
# program waits again after the one before; the key ends with the last part.
# `after` comes 0.25 s after the key (a kitty key's release).
KEYS = [
    # Keys of one byte or one character; control sequences as before.
    ("a letter", [b"a"], b""),
    ("e acute", ["\u00e9".encode()], b""),
    ("an emoji", ["\U0001F600".encode()], b""),
    ("Enter", [b"\r"], b""),
    ("Ctrl-C", [b"\x03"], b""),
    ("Up", [esc(b"[A")], b""),
    ("F5", [esc(b"[15~")], b""),
    ("Ctrl-Up", [esc(b"[1;5A")], b""),
    ("F1 by SS3", [esc(b"OP")], b""),
    ("Alt-x", [esc(b"x")], b""),
    ("a bracketed paste", [esc(b"[200~ls -l\rrm -rf x\r") + esc(b"[201~")], b""),
    # SS3 with parameters, C1 CSI and SS3.
    ("Shift-F1 by SS3", [esc(b"O2P")], b""),
    ("Shift-F1 by SS3 with two parameters", [esc(b"O1;2P")], b""),
    ("Up by C1 CSI", [b"\x9bA"], b""),
    ("F5 by C1 CSI", [b"\x9b15~"], b""),
    ("Up by C1 SS3", [b"\x8fA"], b""),
    # The Linux console's F1; rxvt's endings.
    ("the Linux console's F1", [esc(b"[[A")], b""),
    ("rxvt's Shift-F11", [esc(b"[23$")], b""),
    ("rxvt's Ctrl-Insert", [esc(b"[2^")], b""),
    ("rxvt's Ctrl-Shift-Insert", [esc(b"[2@")], b""),
    ("Alt-Up", [esc(esc(b"[A"))], b""),
    # The kitty keyboard protocol, with its release.
    ("kitty's a, then its release", [esc(b"[97u")], esc(b"[97;1:3u")),
    ("kitty's Ctrl-a", [esc(b"[97;5u")], b""),
    # Mouse clicks, up to the release, in every encoding.
    ("an SGR click", [esc(b"[<0;10;5M"), esc(b"[<0;10;5m")], b""),
    ("an SGR drag", [esc(b"[<0;10;5M"), esc(b"[<32;11;5M") + esc(b"[<32;12;5M"), esc(b"[<0;12;5m")], b""),
    ("an X10 click", [esc(b"[M !!"), esc(b"[M#!!")], b""),
    ("an X10 drag", [esc(b"[M !!"), esc(b'[M@"!'), esc(b'[M#"!')], b""),
    ("a click at column 100 in UTF-8 coordinates", [esc(b"[M \xc2\x84!"), esc(b"[M#\xc2\x84!")], b""),
    ("a urxvt click", [esc(b"[32;10;5M"), esc(b"[35;10;5M")], b""),
    ("a wheel step", [esc(b"[<64;10;5M")], b""),
    # What is not a key, then a key.
    ("focus in, then a key", [esc(b"[I"), b"x"], b""),
    ("focus out, then a key", [esc(b"[O"), b"x"], b""),
    ("an OSC answer ended by ST, then a key", [esc(b"]11;rgb:0000/0000/0000") + esc(b"\\"), b"x"], b""),
    ("an OSC answer ended by BEL, then a key", [esc(b"]10;rgb:ffff/ffff/ffff\a"), b"x"], b""),
    ("a DCS answer, then a key", [esc(b"P1$r2 q") + esc(b"\\"), b"x"], b""),
    ("an APC string, then a key", [esc(b"_Gi=31;OK") + esc(b"\\"), b"x"], b""),
    ("a mode answer, then a key", [esc(b"[?1004;2$y"), b"x"], b""),
    ("a lone release, then a key", [esc(b"[<0;10;5m"), b"x"], b""),
    ("a kitty release, then a key", [esc(b"[97;1:3u"), b"x"], b""),
]


class KeyWait:
    """A failing run (an Overflow) on a terminal of the test's own, which
    answers the cursor question at once (or never), up to its key wait."""

    def __init__(self, answer=True):
        self.directory = pathlib.Path(tempfile.mkdtemp(prefix="vexdrift-keys-"))
        subprocess.run([SAMPLE, "--output", "twdata.dat"], cwd=self.directory, check=True)
        self.terminal = OwnTerminal([PROGRAM, "F:1", "M:1E999"], self.directory,
                                    {"PATH": "/usr/bin:/bin", "TERM": "xterm"})
        self.terminal.wait_for_output(b"\x1b[6n", "the cursor question")
        self.asked = time.monotonic()
        if answer:
            self.terminal.give(b"\x1b[1;1R")
        self.terminal.wait_for_output(b"Hit any key", "the key prompt")
        # Keys typed in the pause after the prompt are discarded: the
        # person's keys come once the run sleeps reading the terminal.
        self.given = 0
        self.read_before = 0
        wait_for(lambda: waiting_in(self.terminal.process.pid) == KEY_WAIT, "the key wait")
        self.read_before = bytes_read(self.terminal.process.pid)

    def close(self):
        self.terminal.close()
        shutil.rmtree(self.directory, ignore_errors=True)

    def give(self, data):
        """Hands `data` to the terminal; see wait_state."""
        self.given += len(data)
        self.terminal.give(data)

    def wait_state(self):
        """Waits until the program has read all it was given and sleeps, or
        has ended (None); keeps what it waits for in `state`."""
        pid = self.terminal.process.pid

        def settled():
            self.terminal.read_more()
            if self.terminal.process.poll() is not None:
                self.state = None
                return True
            if bytes_read(pid) - self.read_before < self.given:
                return False
            self.state = waiting_in(pid)
            return self.state is not None
        wait_for(settled, "the program to take its input")
        return self.state

    def give_paced(self, data, pace):
        """`data` at `pace` seconds a byte (all at once for 0); the states
        the program waits in after each byte but the last."""
        if not pace:
            self.give(data)
            return []
        states = []
        for i in range(len(data)):
            if i:
                states.append(self.wait_state())
                time.sleep(pace)  # the pace of the line, not a wait for the program
            self.give(data[i:i + 1])
        return states


def try_key(parts, after, pace):
    """One key of KEYS at one pace; what went wrong, or None."""
    run = KeyWait()
    try:
        for number, part in enumerate(parts):
            inside = run.give_paced(part, pace)
            if any(state not in STILL_WAITING for state in inside):
                return f"part {number}: the wait went on as {inside} inside it"
            state = run.wait_state()
            if number < len(parts) - 1:
                # Still waiting, however long the next part takes (a held
                # button: test_a_button_held_long_is_one_click).
                if state not in (KEY_WAIT, BUTTON_HELD):
                    return f"part {number}: then {state}, not still waiting for the key"
            elif state != QUIET_AT_LINE_START:
                return f"after the key: {state}, not the short quiet after a key"
        if after:
            time.sleep(0.25)  # the person lets go of the key
            run.give(after)
        status = run.terminal.wait_for_end()
        left = run.terminal.left()
        if (status, left) != (6, b""):
            return f"ended with {status}, leaving {left!r} for the shell"
        return None
    finally:
        run.close()


class KeyGrammarTest(unittest.TestCase):
    def test_every_kind_of_key_is_taken_whole(self):
        # Each family sent whole and at 0.1 s and 0.3 s a byte: the wait
        # ends only after the whole key, and nothing of it is left. The
        # runs go on side by side; each waits for events only.
        cases = [(name, pace, parts, after) for name, parts, after in KEYS for pace in (0, 0.1, 0.3)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
            results = list(pool.map(lambda case: try_key(case[2], case[3], case[1]), cases))
        for (name, pace, _, _), failure in zip(cases, results):
            with self.subTest(key=name, pace=pace):
                self.assertIsNone(failure)

    def test_a_button_held_long_is_one_click(self):
        run = KeyWait()
        self.addCleanup(run.close)
        run.give(esc(b"[<0;10;5M"))
        self.assertEqual(run.wait_state(), BUTTON_HELD)
        time.sleep(1.5)  # the button held
        run.give(esc(b"[<0;10;5m"))
        self.assertEqual(run.wait_state(), QUIET_AT_LINE_START)
        self.assertEqual((run.terminal.wait_for_end(), run.terminal.left()), (6, b""))

    def test_late_answers_are_not_keys(self):
        # The terminal answers the run's questions only 0.6 s or 1.2 s after
        # they were asked (a slow link), when the run waits for the key: the
        # position, whether the cursor is shown, what it looks like. The
        # run waits on, and the answers are not left for the shell.
        answers = b"\x1b[?25;1$y\x1bP1$r2 q\x1b\\\x1b[24;1R"
        for delay in (0.6, 1.2):
            with self.subTest(delay=delay):
                run = KeyWait(answer=False)
                self.addCleanup(run.close)
                time.sleep(max(0, run.asked + delay - time.monotonic()))  # the link's delay
                run.give(answers)
                self.assertEqual(run.wait_state(), KEY_WAIT)
                run.give(b"x")
                self.assertEqual(run.wait_state(), QUIET_AT_LINE_START)
                self.assertEqual((run.terminal.wait_for_end(), run.terminal.left()), (6, b""))


class TypingAfterTheKeyTest(unittest.TestCase):
    """What a person types after the key: the shell gets whole lines or
    nothing."""

    def type(self, run, text, pace=0.12):
        for i in range(len(text)):
            run.give(text[i:i + 1])
            time.sleep(pace)  # the person's typing

    def test_typing_straight_on_leaves_whole_lines_or_nothing(self):
        # From 0.1 s after the key at 0.12 s a key, longer than any bound a
        # wait could have by time alone.
        lines = [b"echo keep > a; echo keep > b; rm -f a\r", b"ls\r"]
        run = KeyWait()
        self.addCleanup(run.close)
        run.give(b"x")
        time.sleep(0.1)  # the person goes on typing
        self.type(run, b"".join(lines))
        self.assertEqual(run.terminal.wait_for_end(), 6)
        left = run.terminal.left()
        whole = [b"".join(lines[i:]).replace(b"\r", b"\n") for i in range(len(lines) + 1)]
        self.assertIn(left, whole)

    def test_a_line_typed_after_a_pause_reaches_the_shell_whole(self):
        for pause in (0.6, 1.0):
            with self.subTest(pause=pause):
                run = KeyWait()
                self.addCleanup(run.close)
                run.give(b"x")
                self.assertEqual(run.wait_state(), QUIET_AT_LINE_START)
                time.sleep(pause)  # the person pauses
                self.type(run, b"echo ok\r")
                self.assertEqual(run.terminal.wait_for_end(), 6)
                self.assertEqual(run.terminal.left(), b"echo ok\n")  # CR read as NL

    def test_a_line_left_half_typed_goes_after_a_longer_quiet(self):
        run = KeyWait()
        self.addCleanup(run.close)
        run.give(b"x")
        run.wait_state()
        self.type(run, b"echo")
        self.assertEqual(run.wait_state(), QUIET_IN_LINE)
        self.assertEqual((run.terminal.wait_for_end(), run.terminal.left()), (6, b""))

    def test_a_large_paste_leaves_nothing_for_the_shell(self):
        # An unbracketed paste of 2,000 lines of commands, 32,000 bytes,
        # far more than the terminal's input buffer holds: the terminal is
        # still delivering it when the first key ends the wait.
        paste = b"".join(b"touch leak-%04d\r" % i for i in range(2000))
        run = KeyWait()
        self.addCleanup(run.close)
        run.give(paste)
        self.assertEqual((run.terminal.wait_for_end(), run.terminal.left()), (6, b""))

    def test_typed_keys_after_the_run_are_the_shells(self):
        run = KeyWait()
        self.addCleanup(run.close)
        run.give(b"x")
        self.assertEqual(run.terminal.wait_for_end(), 6)
        run.give(b"ls\r")
        self.assertEqual(run.terminal.left(), b"ls\n")


def main():
    global PROGRAM, SAMPLE
    signals_at_default()
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--sample", required=True)
    args, rest = parser.parse_known_args()
    PROGRAM, SAMPLE = (os.path.abspath(p) for p in (args.program, args.sample))
    return 0 if unittest.main(argv=[sys.argv[0]] + rest, exit=False).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
