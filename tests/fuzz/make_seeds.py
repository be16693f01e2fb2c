#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

The screen target reads its input through libFuzzer's FuzzedDataProvider,
which takes integers from the end of the input and strings from the front;
Ops builds such an input from a screen size and a list of operations."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


class Ops:
    def __init__(self, width, height):
        self.front = bytearray()
        self.back = bytearray()  # in the order the provider takes the bytes
        large = width > 132 or height > 60
        self.integer(0 if large else 1, 0, 15)
        self.integer(width, 1, 1024 if large else 132)
        self.integer(height, 2, 512 if large else 60)

    def integer(self, value, lowest, highest):
        span, offset = highest - lowest, 0
        count = 0
        while offset < 64 and span >> offset:
            count += 1
            offset += 8
        for i in range(count - 1, -1, -1):
            self.back.append(((value - lowest) >> (8 * i)) & 0xFF)
        return self

    def clear(self):
        return self.integer(0, 0, 3)

    def colour(self, number):
        return self.integer(1, 0, 3).integer(number, -2**31, 2**31 - 1)

    def text(self, text, line_break):
        self.integer(2, 0, 3)
        self.front += text.replace(b"\\", b"\\\\") + b"\\\x01"
        return self.integer(int(line_break), 0, 1)

    def number(self, value, line_break):
        return self.integer(3, 0, 3).integer(value, -2**15, 2**15 - 1).integer(int(line_break), 0, 1)

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


def run_on(ops):
    """The screen operations of a completed run."""
    ops.clear().text(b"-4", True).text(b"MSGS.DAT", True).clear().colour(12)
    ops.text(b"Oskiver v1.00 - A Oskiver Generator For TradeWars 2002 1.03", True)
    ops.colour(11).text(b"Number of Messages defined in this database is ", False).number(25, True)
    ops.colour(14).number(5, True).colour(10).text(b"", True).text(b"Done!", True)
    return ops


def name_block(name, length=None):
    length = len(name) if length is None else length
    return (bytes([length]) + name.ljust(41, b" ")[:41]).ljust(126, b"\0")


def twdata(names):
    return bytes(252) + b"".join(name_block(n) for n in names + [b"Player Record"])


SEEDS = {
    "read_number": {
        "decimal": b"-4", "exponent": b"4E4", "hex": b"&HFFFF", "octal": b"&O-17",
        "type_mark_int": b"12%", "type_mark_long": b"1.5&",
        "blanks_inside": b" 1 2 . 5 D-3 !", "long_digits": b"1234567890123456789012345.5e-300",
    },
    "command_line": {
        "usual": b" F:-4 I:MSGS.DAT", "small_letters": b"f:7 i:msgs.dat\r",
        "no_i_colon": b"F:5 A.DAT", "i_colon_early": b"I:X.DAT I:Y",
        "nul_cut": b"F:12\0 I:A", "tab_in_sender": b"F:\t3 I:..\\MSGS\\ALL.DAT",
    },
    "dos_name": {
        "plain": b"MSGS.DAT", "dos_path": b"..\\MSGS\\ALL.DAT", "from_root": b"/tmp/a b .x  ",
        "long_base": b"ABCDEFGHIJKL", "printer": b"LPT1: bin ", "screen": b"SCRN:",
        "keyboard": b"KYBD:", "drive": b"C:\\X.DAT", "bad_chars": b"A+B.DAT",
    },
    "screen": {
        "run_80x25": run_on(Ops(80, 25)).data(),
        "run_40x3": run_on(Ops(40, 3)).data(),
        "run_1024x512": run_on(Ops(1024, 512)).data(),
        "form_feed": Ops(80, 25).text(b"line one\x0cline two", True).text(b"x" * 200, False).data(),
        "controls_1x2": Ops(1, 2).text(bytes([7, 9, 10, 11, 13, 28, 29, 30, 31, 255, 0]) * 3,
                                       False).data(),
        "colours": Ops(132, 43).colour(31).colour(32).colour(-1).clear()
                   .number(-32768, False).number(32767, True).data(),
        "scroll": Ops(20, 4).text(b"row", True).text(b"row", True).text(b"row", True)
                  .text(b"row", True).text(b"\x1e\x1e\x1e\x1d\x1d", False).text(b"row", True).data(),
    },
    "player_scan": {
        "empty": b"",
        "ten_players": twdata([b"Player%02d" % i for i in range(2, 11)]),
        "cut_in_a_block": twdata([b"Ajax", b"Bellatrix"])[:126 * 3 + 20],
        "stop_prefix": bytes(252) + name_block(b"Ajax") + name_block(b"Player"),
        "long_name_byte": bytes(252) + name_block(b"X" * 41, 200) + name_block(b""),
        "full_to_block_260": bytes(252) + name_block(b"X") * 259,
    },
}


def main():
    for target, seeds in SEEDS.items():
        directory = os.path.join(HERE, "corpus", target)
        os.makedirs(directory, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
