#!/usr/bin/env python3
"""Lays down the game directory of the example game for oskiver.

twdata.dat gets ten named players in name blocks at the game's 126-byte
stride (block 2 on) and the "Player Record" entry that ends the list.  The
message database is built by `oskiver-db build` from docs/demo-messages.txt,
and twsmf.dat is left for oskiver to create and append to, so that each demo
run posts one more message.
"""
import os
import sys

PLAYERS = ["Ajax", "Bellatrix", "Corvus", "Dracona", "Eridanus",
           "Fornax", "Grus", "Hydra", "Indus", "Lyra"]


def name_block(name: bytes) -> bytes:
    return bytes([len(name)]) + name.ljust(41, b" ")[:41]


def main() -> int:
    target = sys.argv[1] if len(sys.argv) > 1 else "demo"
    os.makedirs(target, exist_ok=True)
    data = bytearray(b"\0" * 252)
    for name in PLAYERS + ["Player Record"]:
        data += name_block(name.encode("ascii")).ljust(126, b"\0")
    with open(os.path.join(target, "twdata.dat"), "wb") as f:
        f.write(data)
    print(f"example game in {target}: {len(PLAYERS)} players")
    return 0


if __name__ == "__main__":
    sys.exit(main())
