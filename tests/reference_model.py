"""The rules of a run, written here from the game's data file and the
program's report, never taken from an earlier run of the program: the
generator and its seeding from the clock, the draws, the record layout, and
from them the expected output bytes and data file of a run."""
import math
import struct
from fractions import Fraction

PHONE = None  # the support BBS number the report shows, set by the harness


RECORD = 126
FILE_SIZE = 19152 + 1000 * RECORD



def time_value(h, m, s, q):
    """N / 100 seconds rounded once to binary32, ties to even."""
    x = Fraction(((h * 60 + m) * 60 + s) * 100 + q, 100)
    if x == 0:
        return 0.0
    e = math.floor(math.log2(x))
    while Fraction(2) ** e > x:
        e -= 1
    while Fraction(2) ** (e + 1) <= x:
        e += 1
    ulp = Fraction(2) ** (e - 23)
    return float(round(x / ulp) * ulp)  # round() of a Fraction goes to even


class Generator:
    def __init__(self):
        self.state = 0x050000

    def reseed(self, seconds):
        b = struct.pack('<d', seconds)
        word = int.from_bytes(b[4:6], 'little') ^ int.from_bytes(b[6:8], 'little')
        self.state = (word << 8) | (self.state & 0xFF)

    def draw(self):
        self.state = (self.state * 0xFD43FD + 0xC39EC3) % (1 << 24)
        return Fraction(self.state, 1 << 24)


def record_offset(sector):
    return (sector + 151) * RECORD


def int16(data, at):
    return struct.unpack_from('<h', bytes(data), at)[0]


OWNERS = {
    1: (1152, b"This Sector Patrolled by Sol!"),
    2: (1153, b"This Sector Claimed by a Fed StarBase!"),
    3: (1154, b"This Sector Claimed by a Fed StarBase!"),
    4: (1155, b"This Sector Belongs to the StarDock!"),
}
NAMES = {0: "Defensive", 1: "Toll", 2: "Offensive"}


def banner():
    return ("Vexdrift v1.00 - A TW2002 Random Fighter Generator.\r\n"
            f"Quorvane Support BBS: {PHONE}\r\n"
            "If you find this program useful, please make a donation to the author.\r\n"
            "\r\n"
            "Opening Twdata.Dat for input/output...\r\n")


def int_text(n):
    return ("-" if n < 0 else " ") + str(abs(n))


def report(message, site):
    return f"\r\n{message} in module VEXDRFT  at address 1A2F:{site}\r\n"


def expected_run(data, clock, maximum, formation):
    """Output and file of a successful run, by the rules.

    `data` is the file before the run (None when there is none), `clock` the
    frozen (h, m, s, q), `maximum` and `formation` the values the texts read as.
    Returns (output, file bytes, sector).
    """
    seconds = time_value(*clock)
    g = Generator()
    g.reseed(seconds)
    before = bytearray(data or b"")
    while True:
        sector = math.floor(g.draw() * 1001) or 500
        at = record_offset(sector)
        record = bytearray(before[at:at + RECORD].ljust(RECORD, b"\0"))
        if int16(record, 104) == 0:
            break
    g.reseed(seconds)
    count = math.floor(g.draw() * maximum)
    owner = math.floor(g.draw() * 5) or 1
    mode = round(formation)  # ties to even
    code, notice = OWNERS[owner]
    struct.pack_into('<h', record, 104, count)
    struct.pack_into('<h', record, 110, code)
    struct.pack_into('<h', record, 118, mode)
    record[42] = 41
    record[43:84] = notice.ljust(41, b" ")
    after = bytearray(before)
    if len(after) < at:
        after.extend(b"\0" * (at - len(after)))
    after[at:at + RECORD] = record
    output = (banner() +
              f"Sector {int_text(sector)} Targetted for Fighter Toss\r\n" +
              f"{int_text(count)}  Fighters invading sector {int_text(sector)} \r\n" +
              f"Fighters engaging {NAMES.get(mode, '')} Formation.\r\n" +
              "\r\nDone! \r\n")
    return output.encode(), bytes(after), sector


def first_sector(clock):
    g = Generator()
    g.reseed(time_value(*clock))
    return math.floor(g.draw() * 1001) or 500


def data_file(count_of, size=FILE_SIZE):
    """A data file of varied bytes with the fighter count of each sector set."""
    data = bytearray((i * 7 + 3) % 253 for i in range(size))
    for s in range(1, 1001):
        at = record_offset(s) + 104
        if at + 2 <= size:
            struct.pack_into('<h', data, at, count_of(s))
    return bytes(data)


def changed_sectors(before, after):
    """The sectors whose records differ between two copies of the file."""
    size = max(len(before), len(after))
    before, after = before.ljust(size, b"\0"), after.ljust(size, b"\0")
    return [s for s in range(1, 1001)
            if before[record_offset(s):record_offset(s) + RECORD] !=
            after[record_offset(s):record_offset(s) + RECORD]]


def is_deployment(record, maximum, formation):
    """A record as a run writes it: notice length, notice, owner, count, formation."""
    owner = int16(record, 110)
    notices = {code: text for code, text in OWNERS.values()}
    return (record[42] == 41 and owner in notices and
            bytes(record[43:84]) == notices[owner].ljust(41, b" ") and
            0 <= int16(record, 104) < maximum and int16(record, 118) == formation)
