"""A program run on a pseudo-terminal of the test's own, as its controlling
terminal: the test stands where the terminal would, reads all the program
writes and hands it input the way a terminal delivers what a person types."""
import fcntl
import os
import select
import struct
import subprocess
import termios

from process_events import wait_for


class OwnTerminal:
    """`rows`, if given, is the window's height (80 columns wide); `typed`
    is in the input before the program starts, not echoed: a terminal's
    answer that is there however late the test is."""

    def __init__(self, command, cwd, env, rows=None, typed=b""):
        self.master, self.slave = os.openpty()
        if rows:
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
        if typed:
            attributes = termios.tcgetattr(self.slave)
            attributes[3] &= ~termios.ECHO
            termios.tcsetattr(self.slave, termios.TCSANOW, attributes)
            os.write(self.master, typed)
        os.set_blocking(self.master, False)

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdin=self.slave,
                                        stdout=self.slave, stderr=self.slave,
                                        preexec_fn=controlling_terminal)
        self.seen = b""

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.master)
        os.close(self.slave)

    def read_more(self):
        """All the program has written so far."""
        try:
            while True:
                self.seen += os.read(self.master, 65536)
        except (BlockingIOError, OSError):
            pass
        return self.seen

    def wait_for_output(self, text, what):
        wait_for(lambda: text in self.read_more(), what)

    def give(self, data):
        """Hands `data` to the terminal's input as a terminal does: what the
        input buffer takes now, the rest as the reader makes room. Once the
        run has ended, what the buffer holds is the shell's already: the
        rest is not needed."""
        while data:
            try:
                data = data[os.write(self.master, data):]
            except BlockingIOError:
                if self.process.poll() is not None:
                    return
                select.select([], [self.master], [], 0.01)
            self.read_more()

    def unread(self):
        """How many bytes of the input the program has not read yet."""
        count = bytearray(4)
        fcntl.ioctl(self.slave, termios.FIONREAD, count)
        return int.from_bytes(count, "little")

    def wait_for_end(self, timeout=30):
        """The program's status, once it has ended; its output is read on
        meanwhile, so that its last writes never wait for room."""
        wait_for(lambda: (self.read_more(), self.process.poll())[1] is not None, "the end of the run",
                 timeout)
        return self.process.returncode

    def left(self):
        """What the terminal holds for its next reader (the shell)."""
        attributes = termios.tcgetattr(self.slave)
        attributes[3] &= ~(termios.ICANON | termios.ECHO)
        attributes[6][termios.VMIN], attributes[6][termios.VTIME] = 0, 0
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)
        left = b""
        while True:
            try:
                more = os.read(self.slave, 65536)
            except BlockingIOError:
                break
            if not more:
                break
            left += more
        return left
