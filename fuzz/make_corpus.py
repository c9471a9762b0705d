#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

A seed of lock_file is the content of a lock file.

The database seeds are small, valid files built here byte by byte from the
file formats: record files of fixed slots with the header in slot 0, index
pages of 36 items of key_length + 9 bytes. A seed of the file-carrying
targets is three little-endian 16-bit lengths, REGISTER.DAT, REGISTER.I3 and
REGISTER.I4, then operation bytes. The CSV seeds are text as regexport
writes it and as other programs write it (columns in another order, LF line
ends, a byte order mark, an empty line), and a refused one (a value over
two lines).
"""
import os
import struct

RECORD = 1396
ENTRY_OFFSET, TITLE_OFFSET = 27, 30


def page_length(key_length):
    return 36 * (key_length + 9) + 5


def header(slot_length, first_free=-1, free_count=0, root=0):
    head = struct.pack("<iiiH", first_free, free_count, root, slot_length)
    return head + bytes(slot_length - len(head))


def record(entry, title):
    r = bytearray(b" " * RECORD)
    r[ENTRY_OFFSET] = 2
    r[ENTRY_OFFSET + 1:ENTRY_OFFSET + 3] = entry.encode()
    r[TITLE_OFFSET] = 32
    r[TITLE_OFFSET + 1:TITLE_OFFSET + 1 + len(title)] = title.encode()
    return bytes(r)


def page(key_length, items, leftmost=0):
    """items: (record number, child page, key bytes)."""
    p = bytearray(page_length(key_length))
    p[0] = len(items)
    struct.pack_into("<i", p, 1, leftmost)
    for i, (number, child, key) in enumerate(items):
        at = 5 + (key_length + 9) * i
        struct.pack_into("<ii", p, at, number, child)
        p[at + 8] = len(key)
        p[at + 9:at + 9 + len(key)] = key
    return bytes(p)


def title_key(title):
    return title.encode().ljust(32)


def small_database():
    """Records 01, 02 and 04 live in slots 1, 2 and 4; slot 3 deleted."""
    titles = {1: ("01", "Alpha"), 2: ("02", "Bravo"), 4: ("04", "Delta")}
    deleted = struct.pack("<i", -1) + bytes(RECORD - 4)
    dat = header(RECORD, first_free=3, free_count=1)
    for slot in (1, 2, 3, 4):
        dat += deleted if slot == 3 else record(*titles[slot])
    i3 = header(page_length(2), root=1) + page(
        2, [(s, 0, titles[s][0].encode()) for s in (1, 2, 4)])
    i4 = header(page_length(57), root=1) + page(
        57, sorted(((s, 0, title_key(titles[s][1])) for s in (1, 2, 4)), key=lambda t: t[2]))
    return dat, i3, i4


def two_level_entry_index():
    """39 two-character keys: a root of one item over two leaves of 19."""
    keys = [bytes([65 + i // 26, 65 + i % 26]) for i in range(39)]
    items = [(i + 1, 0, k) for i, k in enumerate(keys)]
    left, middle, right = items[:19], items[19], items[20:]
    root = page(2, [(middle[0], 3, middle[2])], leftmost=2)
    return header(page_length(2), root=1) + root + page(2, left) + page(2, right)


CSV_COLUMNS = ("date,time,entry,title,line_3,registration_fee,register_to_1,register_to_2,"
               "description_1,register_to_3,description_2,register_to_4,description_3,"
               "register_to_5,description_4,line_10,name,ssn,line_11,address,city,st,zip,phone,"
               "line_14,line_15,line_16,line_17,line_18,line_19,line_20,line_21,line_22")


def csv_seeds():
    """CSV text as regexport writes it, as other programs write it, and one
    that regimport refuses."""
    exported = (CSV_COLUMNS + "\r\n" +
                "1994/11/3, 9: 5:30: 7,01,\"Lantern Atlas, second edition\",,49.95" + "," * 27 +
                "\r\n" +
                "2026/12/12,21: 7:11:93,02,Quill & Kettle Planner,,,\"Ines \"\"Wren\"\"\"" +
                "," * 26 + "\r\n")
    other = ("\ufeffname,entry,title,city\n"
             "Oskar Brenn,03,\"Harbor Ledger, \"\"pocket\"\"\",Quillmoor \u00e9\u2591\n"
             "\n"
             "  Petra Sallow,04,Tin Lantern,\"\"")
    refused = "entry,title\r\n05,\"Amber\r\nLoom\"\r\n06,Tin \"Lantern\"\r\n"
    return {"exported": exported.encode(), "other_programs": other.encode(),
            "refused": refused.encode()}


def seed(dat, i3, i4, ops=b""):
    return struct.pack("<HHH", len(dat), len(i3), len(i4)) + dat + i3 + i4 + ops


def key_op(op, number, key):
    return bytes([op, number, len(key)]) + key


def lock_line(text):
    return text.ljust(95).encode() + b"\n"


def lock_file_lines():
    boot = "0123456789abcdef0123456789abcdef"
    return b"".join([
        lock_line("regform lock changes 00000000000000a7"),
        lock_line("C       4711 %s regform" % boot),
        lock_line("I         12 %s regimport" % boot),
        lock_line(""),
        lock_line("U 2147483647 %s %s" % (boot, "p" * 32)),
    ])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    empty = (header(RECORD), header(page_length(2)), header(page_length(57)))
    small = small_database()
    lookups = (key_op(0, 0, b"02") + key_op(2, 0, b"") + key_op(3, 0, b"") +
               key_op(1, 0, b"03") + key_op(0x80, 0, b"Bravo") + key_op(4, 9, b"03") +
               key_op(5, 9, b"03") + key_op(7, 0, b"") + key_op(8, 2, b"") + key_op(6, 0, b""))
    splits = key_op(0x19, 1, b"") + key_op(0x1A, 1, b"") + key_op(2, 0, b"")
    seeds = {
        "engine_files": {
            "empty": seed(*empty, lookups),
            "small": seed(*small, lookups),
            "two_levels": seed(header(RECORD), two_level_entry_index(), b"",
                               key_op(0, 0, b"AT") + key_op(5, 20, b"AT") + splits),
        },
        "regcheck": {
            "empty": seed(*empty),
            "small": seed(*small),
            "missing_index": seed(small[0], small[1], b""),
        },
        "field_editor": {
            # (mode, value) pairs: typed text, Tab, cursor keys, curses keys, F-keys.
            "typing": bytes([0, ord("A"), 0, ord("B"), 0, 9, 0, ord("C"), 1, 80, 0, ord("x"),
                             1, 72, 1, 77, 1, 75, 0, 8, 1, 60]),
            "moves": bytes([1, 15, 1, 71, 1, 79, 2, 2, 2, 3, 2, 0o541 - 0o400, 2, 0o550 - 0o400,
                            3, 0xE9, 7, 0x25, 0, 13]),
            "commands": bytes([1, 59, 1, 64, 1, 68, 0, 4, 1, 81, 1, 73, 0, 27]),
        },
        "csv": csv_seeds(),
        "lock_file": {
            # A lock file's content: the change count with a writer line in
            # each state and a free one, an earlier version's mark, a damaged
            # line, one with escapes.
            "lines": lock_file_lines(),
            "old_mark": b"4711 regform\n",
            "damaged": b"04711 reg form\n\n",
            "escapes": b"4711 \x1b]0;owned\x07\x1b[2J\n",
        },
    }
    for target, files in seeds.items():
        directory = os.path.join(here, "corpus", target)
        os.makedirs(directory, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(directory, name), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
