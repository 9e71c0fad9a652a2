#!/usr/bin/env python3
"""Whole-screen comparison of two builds of tapvue on the end-to-end runs.

The end-to-end tests keep every headless run they make when the environment
variable TAPVUE_E2E_RECORD names a folder (the files of the run's folder, its
key script, its program arguments and the environment variables the program
reads, as the test set them). This tool records those runs with the
test program given, then replays each of them with both builds, taking a
picture of the screen (graphics planes and text screen) after every key of
the script, and compares the pictures of the two builds one by one.

    tools/compare_screens.py --old OLD/tapvue --new build/tapvue \\
        --tests build/tests/test_frontend

    tools/compare_screens.py --base main --new build/tapvue \\
        --tests build/tests/test_frontend

--base REV builds the program of that git revision in a temporary folder
first (a Release build of the tapvue target only). The report names every
run whose pictures differ, with the first step that differs, the keys up to
it and the lines of the screen that differ; the exit status is 0 when all
pictures agree, 1 when some differ, 2 when the comparison could not be made.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

DEFAULT_FILTER = "DemoTest.*:EntryTest.*:ViewerTest.*"
# What the program reads from the environment; a recorded run says which of
# them its test set.
READ_FROM_ENVIRONMENT = ("COMSPEC", "PRINTER", "TAPVUE_EDITOR")


def tokens(script):
    """The key script split into the pieces that each type one key (or do
    one thing): a character, a brace form, or "{{"."""
    out = []
    i = 0
    while i < len(script):
        c = script[i]
        if c in "\r\n\t":
            i += 1
            continue
        if script.startswith("{{", i):
            out.append("{{")
            i += 2
        elif c == "{":
            end = script.find("}", i + 1)
            # "{CTRL+}}" is CTRL held with the key "}".
            if end > 0 and script[end - 1] == "+" and script.startswith("}", end + 1):
                end += 1
            if end < 0:
                out.append(script[i:])
                break
            out.append(script[i : end + 1])
            i = end + 1
        else:
            out.append(c)
            i += 1
    return out


def with_shots(script):
    """The script with a picture after every key; the script's own pictures
    stay where they are."""
    out = []
    step = 0
    for t in tokens(script):
        out.append(t)
        if t.startswith("{SHOT:") or t.startswith("{TICKS:"):
            continue
        out.append("{SHOT:step%04d}" % step)
        step += 1
    return "".join(out)


def build_revision(rev, jobs, work):
    """Builds the tapvue target of a git revision; returns the program."""
    top = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True,
                         check=True).stdout.strip()
    src = work / "base-src"
    src.mkdir()
    archive = subprocess.run(["git", "-C", top, "archive", rev], capture_output=True, check=True)
    subprocess.run(["tar", "-x", "-C", str(src)], input=archive.stdout, check=True)
    out = work / "base-build"
    subprocess.run(["cmake", "-S", str(src), "-B", str(out), "-DCMAKE_BUILD_TYPE=Release",
                    "-DTAPVUE_BENCH=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(out), "-j", str(jobs), "--target", "tapvue"],
                   check=True, stdout=subprocess.DEVNULL)
    return out / "tapvue"


def record(tests, gtest_filter, where):
    env = dict(os.environ, TAPVUE_E2E_RECORD=str(where))
    r = subprocess.run([str(tests), "--gtest_filter=" + gtest_filter], env=env,
                       capture_output=True, text=True)
    if r.returncode != 0:
        print("note: the end-to-end tests did not all pass while recording:", file=sys.stderr)
        print("\n".join(l for l in r.stdout.splitlines() if "FAILED" in l), file=sys.stderr)
    return sorted(p for p in where.iterdir() if p.is_dir())


def replay(program, run, where, keep):
    """Runs one recorded run in the folder `where` with pictures after every
    key; returns the pictures by name (bytes of .gvram and .txt) and the exit
    status. The folder is moved to `keep` afterwards."""
    shutil.copytree(run / "files", where)
    keys = (run / "keys").read_bytes().decode("utf-8")
    args = [a for a in (run / "args").read_bytes().decode("utf-8").split("\0") if a]
    shots = where / "shots"
    shots.mkdir()
    cmd = [str(program), "--headless", "--keys-text", with_shots(keys), "--shots", str(shots),
           "--console-log", str(where / "console.log"), "--"] + args
    # The variables the program reads from the environment, as the test had
    # them (a test that names an interpreter that cannot start must not get
    # the user's shell, whose start-up timing shows on the screen).
    env = {k: v for k, v in os.environ.items() if k not in READ_FROM_ENVIRONMENT}
    if (run / "env").exists():
        for pair in (run / "env").read_bytes().decode("utf-8").split("\0"):
            if "=" in pair:
                name, value = pair.split("=", 1)
                env[name] = value
    try:
        status = subprocess.run(cmd, cwd=where, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=300).returncode
    except subprocess.TimeoutExpired:
        status = "timeout"
    pictures = {}
    for p in shots.iterdir():
        if p.suffix in (".gvram", ".txt"):
            pictures[p.name] = p.read_bytes()
    keep.parent.mkdir(parents=True, exist_ok=True)
    shutil.move(str(where), str(keep))
    return pictures, status


def differing_lines(a, b, name):
    """Which screen lines differ: pixel lines of a .gvram, text lines of a
    .txt picture."""
    if name.endswith(".gvram") and len(a) == len(b) == 96000:
        lines = []
        for y in range(400):
            if any(a[k * 32000 + y * 80 : k * 32000 + y * 80 + 80] !=
                   b[k * 32000 + y * 80 : k * 32000 + y * 80 + 80] for k in range(3)):
                lines.append(y)
        return "pixel lines " + ranges(lines)
    la, lb = a.split(b"\n"), b.split(b"\n")
    rows = [i + 1 for i in range(max(len(la), len(lb)))
            if (la[i] if i < len(la) else None) != (lb[i] if i < len(lb) else None)]
    return "text lines " + ranges(rows)


def ranges(numbers):
    out = []
    for n in numbers:
        if out and out[-1][1] == n - 1:
            out[-1][1] = n
        else:
            out.append([n, n])
    return ", ".join(str(a) if a == b else "%d-%d" % (a, b) for a, b in out) or "none"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    which = ap.add_mutually_exclusive_group(required=True)
    which.add_argument("--old", help="the older build's tapvue program")
    which.add_argument("--base", help="a git revision to build and compare against")
    ap.add_argument("--new", required=True, help="the newer build's tapvue program")
    ap.add_argument("--tests", required=True, help="the end-to-end test program (test_frontend)")
    ap.add_argument("--filter", default=DEFAULT_FILTER, help="which tests' runs (gtest filter)")
    ap.add_argument("--jobs", type=int, default=4, help="build jobs for --base")
    ap.add_argument("--keep", help="keep the recorded runs and pictures in this folder")
    ap.add_argument("--script", action="append", default=[],
                    help="a key script of your own, run over --recording as well (repeatable)")
    ap.add_argument("--recording", default=str(Path(__file__).resolve().parent.parent / "samples" /
                                               "demo.tqd"),
                    help="the recording of the --script runs (default samples/demo.tqd)")
    opts = ap.parse_args()

    work = Path(opts.keep) if opts.keep else Path(tempfile.mkdtemp(prefix="tapvue-compare-"))
    work.mkdir(parents=True, exist_ok=True)
    try:
        old = Path(opts.old) if opts.old else build_revision(opts.base, opts.jobs, work)
        new = Path(opts.new)
        for p in (old, new, Path(opts.tests)):
            if not p.is_file():
                print("compare_screens: no program at %s" % p, file=sys.stderr)
                return 2
        runs = record(Path(opts.tests).resolve(), opts.filter, work / "runs")
        for i, script in enumerate(opts.script):
            run = work / "runs" / ("script%02d" % i)
            (run / "files").mkdir(parents=True)
            shutil.copy(opts.recording, run / "files")
            (run / "keys").write_bytes(script.encode("utf-8"))
            (run / "args").write_bytes(Path(opts.recording).name.encode("utf-8") + b"\0")
            runs.append(run)
        if not runs:
            print("compare_screens: the tests recorded no run", file=sys.stderr)
            return 2
        differ = 0
        pictures = 0
        for run in runs:
            # Both builds run in the same folder, one after the other: a screen
            # that shows the working folder (a shell's prompt) is then the same.
            a, sa = replay(old.resolve(), run, work / "replay" / run.name, work / "old" / run.name)
            b, sb = replay(new.resolve(), run, work / "replay" / run.name, work / "new" / run.name)
            pictures += len(a)
            names = sorted(set(a) | set(b))
            bad = [n for n in names if a.get(n) != b.get(n)]
            if not bad and sa == sb:
                continue
            differ += 1
            print("%s: %d of %d pictures differ (exit status %s / %s)" %
                  (run.name, len(bad), len(names), sa, sb))
            steps = tokens(with_shots((run / "keys").read_bytes().decode("utf-8")))
            for n in bad[:3]:
                stem = n.rsplit(".", 1)[0]
                upto = "".join(t for t in steps[: steps.index("{SHOT:%s}" % stem)]
                               if not t.startswith("{SHOT:step")) if "{SHOT:%s}" % stem in steps else ""
                detail = "missing" if n not in a or n not in b else differing_lines(a[n], b[n], n)
                print("  %s after %r: %s" % (n, upto, detail))
        print("%d runs, %d pictures each side; %d runs differ" % (len(runs), pictures, differ))
        return 1 if differ else 0
    finally:
        if not opts.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
