#!/usr/bin/env python3
"""Checks the include rules between the folders of src/.

    tools/check_includes.py [SRC_DIR]
    tools/check_includes.py --self-test

The folders stand in one order, from the machine up to the programs:

    pc98 < platform < data < display < devices < viewer < control < frontend < tqtool

A file may include headers of its own folder and of the folders below it,
never of one above it. src/program.h, which owns every subsystem's state,
stands just below frontend. The subsystems that take only their own state
(pc98, platform, data, display) and the window (src/frontend/window*.cpp),
which learns what it shows through the host, do not include program.h.

Every file that breaks a rule is named with its line and the rule; the exit
status is 1 then. --self-test runs the check over small made-up trees.
"""

import pathlib
import re
import sys
import tempfile

ORDER = ["pc98", "platform", "data", "display", "devices", "viewer", "control", "frontend",
         "tqtool"]
# Files directly in src/ (program.h) stand just below frontend.
ROOT_LEVEL = ORDER.index("frontend") - 0.5
NO_PROGRAM_FOLDERS = {"pc98", "platform", "data", "display"}
NO_PROGRAM_FILES = re.compile(r"^frontend/window[^/]*\.cpp$")

# Files still allowed to include program.h, one line each.
PROGRAM_H_EXCEPTIONS = set()

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = (".cpp", ".h", ".inc")


def order_text():
    return " < ".join(ORDER)


def check(src, exceptions=None):
    """The broken rules under `src`, one message each."""
    if exceptions is None:
        exceptions = PROGRAM_H_EXCEPTIONS
    src = pathlib.Path(src)
    problems = []
    seen_folders = set()
    files = sorted(f for f in src.rglob("*") if f.is_file() and f.suffix in SOURCES)
    for f in files:
        rel = f.relative_to(src).as_posix()
        parts = rel.split("/")
        folder = parts[0] if len(parts) > 1 else None
        if folder is not None:
            seen_folders.add(folder)
            if folder not in ORDER:
                problems.append(
                    f"src/{rel}: folder {folder} has no place in the order {order_text()}")
                continue
        level = ORDER.index(folder) if folder else ROOT_LEVEL
        where = folder or "src/" + rel
        program_forbidden = folder in NO_PROGRAM_FOLDERS or bool(NO_PROGRAM_FILES.match(rel))
        includes_program = False
        text = f.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            head = target.split("/")[0] if "/" in target else None
            if target == "program.h":
                includes_program = True
                if program_forbidden and rel not in exceptions:
                    why = ("the window learns what it shows through the host"
                           if folder == "frontend" else f"src/{folder} takes its own state")
                    problems.append(
                        f"src/{rel}:{number}: includes program.h; {why}, not the program")
            elif head in ORDER and ORDER.index(head) > level:
                problems.append(
                    f"src/{rel}:{number}: includes {target}, but {head} lies above {where} "
                    f"(order: {order_text()})")
        if rel in exceptions and not includes_program:
            problems.append(
                f"src/{rel}: no longer includes program.h; delete its line from "
                f"PROGRAM_H_EXCEPTIONS in tools/check_includes.py")
    for rel in sorted(exceptions):
        if not (src / rel).is_file():
            problems.append(
                f"src/{rel}: no such file; delete its line from PROGRAM_H_EXCEPTIONS in "
                f"tools/check_includes.py")
    # A wrong path must not pass for a clean tree.
    missing = [d for d in ORDER if d not in seen_folders]
    if missing:
        problems.append(
            f"{src}: no sources in {', '.join(missing)}: not the program's src/ folder?")
    return problems


def self_test():
    """The check over made-up trees: a clean one passes, each broken rule is named."""
    failures = []
    none = set()
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp)
        clean = {d: f'#include "{ORDER[max(i - 1, 0)]}/x.h"\n' for i, d in enumerate(ORDER)}
        for d, text in clean.items():
            (src / d).mkdir()
            (src / d / "x.h").write_text("#pragma once\n")
            (src / d / "x.cpp").write_text(text)
        (src / "viewer" / "v.cpp").write_text('#include "program.h"\n#include "devices/x.h"\n')
        (src / "frontend" / "host.cpp").write_text('#include "program.h"\n')
        (src / "program.h").write_text('#include "control/x.h"\n')
        if check(src, none):
            failures.append(f"a clean tree fails: {check(src, none)}")
        # Files added to the clean tree one at a time: the text of each, and
        # what the one message about it must say.
        above = "includes {0}/x.h, but {0} lies above {1}".format
        broken = {
            "devices/bad.cpp": ('#include "viewer/x.h"\n',
                                "bad.cpp:1: " + above("viewer", "devices")),
            "pc98/bad.cpp": ('\n# include "platform/x.h"\n', "bad.cpp:2: " + above("platform", "pc98")),
            "control/bad.cpp": ('#include "tqtool/x.h"\n',
                                "bad.cpp:1: " + above("tqtool", "control")),
            "display/bad.cpp": ('#include "program.h"\n', "display/bad.cpp:1: includes program.h"),
            "data/bad.h": ('#include "program.h"\n', "data/bad.h:1: includes program.h"),
            "frontend/window_x.cpp": ('#include "program.h"\n',
                                      "window_x.cpp:1: includes program.h"),
            "gadgets/g.cpp": ("", "folder gadgets has no place"),
        }
        for rel, (text, want) in broken.items():
            (src / rel).parent.mkdir(exist_ok=True)
            (src / rel).write_text(text)
            got = check(src, none)
            if len(got) != 1 or want not in got[0]:
                failures.append(f"{rel}: wanted one problem naming '{want}', got {got}")
            (src / rel).unlink()
        (src / "program.h").write_text('#include "frontend/x.h"\n')
        got = check(src, none)
        if len(got) != 1 or "program.h:1: includes frontend/x.h, but frontend" not in got[0]:
            failures.append(f"program.h including frontend: got {got}")
        (src / "program.h").write_text("")
        got = check(src, {"display/x.cpp"})
        if len(got) != 1 or "no longer includes program.h" not in got[0]:
            failures.append(f"a stale exception: got {got}")
        if not check(src / "viewer", none):
            failures.append("a tree without the folders passes")
    for f in failures:
        print("self-test:", f)
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print(__doc__.strip())
        return 2
    src = argv[1] if len(argv) == 2 else pathlib.Path(__file__).resolve().parent.parent / "src"
    problems = check(src)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
