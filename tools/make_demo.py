#!/usr/bin/env python3
"""Lays down an example TradeWars 2002 game directory for oskiver.

twdata.dat gets ten named players in name blocks at the game's 126-byte
stride (block 2 on) and the "Player Record" entry that ends the list;
MSGS.DAT gets 25 messages of 160 bytes each, blank-padded.  twsmf.dat is
left for oskiver to create.
"""
import os
import sys

PLAYERS = ["Ajax", "Bellatrix", "Corvus", "Dracona", "Eridanus",
           "Fornax", "Grus", "Hydra", "Indus", "Lyra"]

MESSAGES = [
    "Your ship is leaking plasma, you might want to look at that.",
    "I saw your fighters near sector 42. Nice formation.",
    "Trade at port 117 is booming. Thought you should know.",
    "Watch your back around the Ferrengi, they are restless.",
    "Care to form a corporation? We could rule the sectors.",
    "Your planet is lovely this time of year.",
    "I left a few mines in sector 9. Steer clear.",
    "The Federation is looking for you. Just saying.",
    "Equipment prices at Stardock went up again.",
    "Nice move on that port. I am impressed.",
    "I would not trust the Cabal if I were you.",
    "Meet me at sector 1 for a friendly chat.",
    "Your cloaking device is showing, friend.",
    "Organics are cheap at port 233 today.",
    "I have more fighters than you. Just a fact.",
    "Thanks for the colonists, they are settling in.",
    "Someone dropped a genesis torpedo next to your planet.",
    "The photon missile was not mine, honest.",
    "Fuel ore is the future. Buy now.",
    "You owe me 5000 credits from last week.",
    "Beware the corbomite device in sector 77.",
    "Your alignment is slipping. The Feds are watching.",
    "Let us make peace before the big reset.",
    "I found a shortcut through the warps. Ask me how.",
    "Good luck out there, trader.",
]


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
    with open(os.path.join(target, "MSGS.DAT"), "wb") as f:
        for text in MESSAGES:
            f.write(text.encode("ascii").ljust(160, b" "))
    print(f"example game in {target}: {len(PLAYERS)} players, {len(MESSAGES)} messages")
    return 0


if __name__ == "__main__":
    sys.exit(main())
