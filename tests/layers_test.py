#!/usr/bin/env python3
"""The layers of the source tree, lowest first, and a check that no include
runs against their order.

    platform   interfaces and pure models; platform/linux holds the real
               Linux services, platform/testing the fakes
    engine     the keyed file engine; engine/internal is for the engine alone
    register   the register database
    form       the screen           } side by side: neither includes
    check      the database checker } the other
    programs   the programs' entries and their shared start-up
    bench, fuzz, tests   on top

A file may include files of its own folder and of the layers below it. The
rooms have rules of their own: the Linux services are included only by the
programs and what sits on top, the fakes only by bench, fuzz and tests, and
the engine's internal headers only by the engine and its tests.

Usage: layers_test.py SOURCE_DIR. Prints every include that breaks a rule and
exits 1 when there is one.
"""
import os
import re
import sys

RANK = {"platform": 0, "engine": 1, "register": 2, "form": 3, "check": 3, "programs": 4,
        "bench": 5, "fuzz": 5, "tests": 5}
SOURCE_SUFFIXES = (".h", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def room(path):
    """The folder a file belongs to for the rules: a top folder, or one of the
    rooms platform/linux, platform/testing and engine/internal."""
    parts = path.split("/")
    if len(parts) > 2 and (parts[0], parts[1]) in (("platform", "linux"),
                                                   ("platform", "testing"),
                                                   ("engine", "internal")):
        return parts[0] + "/" + parts[1]
    return parts[0]


def top(folder):
    return folder.split("/")[0]


def allowed(source, target):
    """None when `source` (a path) may include `target` (a path), else why
    not."""
    from_room, to_room = room(source), room(target)
    if top(to_room) not in RANK:
        return "includes from an unknown folder"
    if to_room == "platform/linux" and from_room not in ("platform/linux", "programs") \
            and RANK[top(from_room)] < RANK["bench"]:
        return "the Linux services are for the programs and above"
    if to_room == "platform/testing" and from_room != "platform/testing" \
            and RANK[top(from_room)] < RANK["bench"]:
        return "the fakes are for the tests, the fuzz targets and the benchmark"
    if to_room == "engine/internal" and top(from_room) != "engine" \
            and not source.startswith("tests/engine/"):
        return "the engine's internal headers are for the engine and its tests"
    if top(from_room) == top(to_room):
        return None
    if RANK[top(to_room)] >= RANK[top(from_room)]:
        return "runs against the order of the layers"
    return None


def sources(root):
    for folder in sorted(RANK):
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(directory, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


def violations(root):
    found = []
    for source in sources(root):
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            if not os.path.exists(os.path.join(root, target)) and "/" not in target:
                continue  # a header beside the file, or a generated one
            why = allowed(source, target)
            if why:
                found.append("%s includes %s: %s" % (source, target, why))
    return found


def unknown_folders(root):
    """Top folders holding C++ sources that the order does not place."""
    unknown = []
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if name.startswith(".") or name in RANK or name == "build" or not os.path.isdir(path):
            continue
        for _, _, names in os.walk(path):
            if any(n.endswith(SOURCE_SUFFIXES) for n in names):
                unknown.append(name)
                break
    return unknown


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    problems = violations(root)
    problems += ["%s/ holds sources but has no place in the order of the layers" % name
                 for name in unknown_folders(root)]
    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print("layers: %d files, every include in order" % len(list(sources(root))))


if __name__ == "__main__":
    main()
