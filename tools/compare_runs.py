#!/usr/bin/env python3
"""Runs the built program headless over many recordings and key scripts and
keeps everything each run leaves behind, so that two builds can be compared
byte for byte.

    tools/compare_runs.py run BUILD_DIR OUT_DIR [--jobs N]
    tools/compare_runs.py compare OLD_DIR NEW_DIR

`run` makes the corpus (the samples, recordings of the generator with many of
its options, and a corpus of hostile files made from a fixed seed), then runs
BUILD_DIR/tapvue --headless over every file with every key script, each run
in a folder of its own with a fresh copy of the file. A run's folder keeps the
pictures (.png, .txt, .gvram), the console log, the printer's output, every
file the run wrote, and the exit status, standard output and standard error.
MANIFEST lists every kept file and every file of the corpus (the generator's
output included) with its SHA-256.

`compare` tells the runs whose files differ and exits 1 when any does.
"""

import argparse
import concurrent.futures
import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Key scripts after the file's question; each is run on every file. The run
# ends with CTRL-C and "q" at any further question, or when the script is used
# up (status 3), whichever comes first.
SCRIPTS = {
    "first": "{SHOT:a}",
    "pages": "f{SHOT:a}fff{SHOT:b}bb{SHOT:c} {SHOT:d}{ROLLUP}{ROLLDOWN}{SHOT:e}",
    "rows": "dd{SHOT:a}uu{SHOT:b}jjjj{SHOT:c}yyy{RET}{RET}ee{SHOT:d}kk{SHOT:e}",
    "ends": "G{SHOT:a}b{SHOT:b}ffff{SHOT:c}Gffy{SHOT:d}g{SHOT:e}",
    "jumps": "120g{SHOT:a}30G{SHOT:b}99999g{SHOT:c}10G{SHOT:d}123f{SHOT:e}0g{SHOT:f}",
    "search": "/ab{RET}{SHOT:a}/{RET}{SHOT:b}/\\n{RET}{SHOT:c}G/e{SHIFT+RET}{SHOT:d}"
              "/zzzzq{RET}{SHOT:e}x/a{RET}/a{RET}{SHOT:f}",
    "search2": "/\\b\\d\\s\\c\\\\{RET}{SHOT:a}x/th{RET}{SHOT:b}//{RET}{SHOT:c}",
    "filter": "-a{RET}{SHOT:a}-8hk{RET}{SHOT:b}-5srcp{RET}f{SHOT:c}-a{RET}G{SHOT:d}"
              "-a8h5srckp{RET}/a{RET}{SHOT:e}",
    "help": "?{SHOT:a}x{SHOT:b}",
    "ruler": "t{SHOT:a}tt{SHOT:b}f{SHOT:c}",
    "scale": "T{LEFT}{LEFT}{LEFT}{RET}1.5{RET}{SHOT:a}f{SHOT:b}T{RIGHT}{RET}12.34{RET}{SHOT:c}"
             "T{RET}x{RET}{SHOT:d}",
    "cursor": "{DOWN}{DOWN}{RIGHT}{RIGHT}{RIGHT}{SHOT:a}r{SHOT:b}{SHIFT+RIGHT}{SHIFT+RIGHT}"
              "{SHIFT+DOWN}R{SHOT:c}{UP}{UP}{UP}{UP}{UP}{UP}{UP}{UP}{UP}{SHOT:d}{CTRL+r}{SHOT:e}",
    "windows": "{DOWN}{DOWN}{DOWN}{DOWN}{CTRL+w}{SHOT:a}f{CTRL+DOWN}{CTRL+DOWN}{SHOT:b}j"
               "{CTRL+r}{SHOT:c}{DOWN}{DOWN}{CTRL+w}{SHOT:d}T{RET}6{RET}{SHOT:e}{ESC}f{SHOT:f}",
    "cut": "{DOWN}{RIGHT}{RIGHT}{RIGHT}{ESC}c{DOWN}{DOWN}{RIGHT}{RIGHT}{ESC}w{RET}{SHOT:a}"
           "ff{DOWN}{ESC}w{RET}{SHOT:b}{ESC}c{UP}{ESC}w{SHOT:c}{CTRL+c}a title{RET}q",
    "cut2": "{ESC}c30g{ESC}w{RET}{SHOT:a}G{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{ESC}w"
            "{SHOT:b}{CTRL+c}{RET}q",
    "cut3": "{ESC}cf{ESC}w" + "{CTRL+q}" * 20 + "out.tqd{RET}{RET}{SHOT:a}f{ESC}w{RET}"
            "{CTRL+c}{SJIS:8CA9}x{RET}{RET}q",
    "menu": "{ESC}{SHOT:a}q{ESC}n4{RET}{SHOT:b}{ESC}n99{RET}{SHOT:c}{ESC}=3{RET}50{RET}{SHOT:d}"
            "/ab{RET}{SHOT:e}{ESC}r{RET}{SHOT:f}{ESC}R{RET}2{SHOT:g}",
    "keys": "{ESC}R{RET}1{SHOT:a}{ESC}R{RET}3{SHOT:b}{CAPS}R{CAPS}{SHOT:c}{KANA}x{KANA}"
            "{ESC}r{RET}{SHOT:d}f{SHOT:e}",
    "devices": "{ESC}h1{SHOT:a}{ESC}hn{SHOT:b}{ESC}g{SHOT:c}{ESC}5{SHOT:d}{ESC}8x{SHOT:e}",
    "kana": "{KANA}f{SHOT:a}j{SHOT:b}d{KANA}{SHOT:c}{CAPS}jdf{CAPS}{SHOT:d}",
}

# Scripts run once more with the driver's conversion tables resident.
TABLE_SCRIPTS = ["first", "pages", "keys", "menu"]


def unit(code, value):
    return bytes([code, value & 0xFF, (value >> 8) & 0xFF])


def trailer_file(units, version=0x0203, title=b"corpus", start=b"\x5d\x04\x04\x0a\x14\x1e",
                 skip=b""):
    tail = struct.pack("<H", version)
    if (version >> 8) != 1:
        tail += start
    tail += title + b"\0"
    length = len(tail) + 2
    return b"\0\0\0" + units + skip + struct.pack("<I", len(skip)) + tail + struct.pack("<H", length)


def header_file(units, start=b"\x5d\x05\x0c\x09\x05\x00", header=b""):
    return b"ZTQ" + b"\x01\x02\x03" + start + header + b"\xff\xff\xff" + units


def hostile_units(rng, count, weights):
    """Units drawn with many of the special codes, rising ticks mostly."""
    out = bytearray()
    tick = 0
    specials = [0x7C, 0x7D, 0x7F, 0xFD, 0xFE, 0xFF, 0x70, 0x71, 0x72, 0x73, 0x74, 0xF0, 0xF1,
                0xF2, 0xF3, 0xF4, 0x78, 0x79, 0x7A, 0x7E, 0xF8, 0x00]
    for _ in range(count):
        r = rng.random()
        if r < weights:
            code = rng.choice(specials)
        else:
            code = rng.randrange(256)
        tick = (tick + rng.choice([0, 1, 5, 17, 60, 300, 1500, 40000])) & 0xFFFF
        if code == 0xFD and rng.random() < 0.5:
            out += unit(0xFD, 0xF001)
            out += unit(rng.randrange(256), tick)
            continue
        if code == 0xFF:
            value = rng.choice([0xFFFF, rng.randrange(600), 599, 600, 0x8000])
            out += unit(0xFF, value)
            continue
        out += unit(code, tick)
    return bytes(out)


def hostile_corpus(rng):
    files = {}
    files["empty.tqd"] = b""
    files["one-byte.tqd"] = b"\0"
    files["magic-only.tqd"] = b"\0\0\0"
    files["header-only.tqd"] = b"ZTQ"
    files["header-no-end.tqd"] = b"ZTQ\0\0\0\x5d\x05\x0c\x09\x05\x00" + unit(0x1D, 5) * 20
    for i in range(6):
        files["mixed-%d.tqd" % i] = trailer_file(hostile_units(rng, 400 + 300 * i, 0.15 * i))
    for i in range(3):
        files["header-mixed-%d.tqd" % i] = header_file(hostile_units(rng, 500, 0.3 + 0.2 * i))
    base = hostile_units(rng, 600, 0.2)
    # Records cut at the end of the data or the file.
    files["ends-7c.tqd"] = trailer_file(base + unit(0x7C, 9))
    files["ends-7d.tqd"] = trailer_file(base + unit(0x7D, 9) + unit(1, 2))
    files["ends-7f.tqd"] = trailer_file(base + unit(0x7F, 9))
    files["ends-fd-f001.tqd"] = trailer_file(base + unit(0xFD, 0xF001))
    files["ends-fd.tqd"] = trailer_file(base + unit(0xFD, 0x1234))
    files["starts-fd.tqd"] = trailer_file(unit(0xFD, 0x1234) + unit(0xFD, 0xF001) + unit(0x05, 7) + base)
    files["cut-in-unit.tqd"] = (b"\0\0\0" + base)[:-1]
    files["cut-in-unit.tq0"] = base[:-2]
    # Trailers that point where they must not.
    good = trailer_file(base)
    files["trailer-long.tqd"] = good[:-2] + struct.pack("<H", 0xFFFF)
    files["trailer-zero.tqd"] = good[:-2] + struct.pack("<H", 0)
    files["trailer-tiny.tqd"] = good[:-2] + struct.pack("<H", 1)
    files["skip-huge.tqd"] = trailer_file(base, skip=b"\x11" * 5)
    big_skip = bytearray(good)
    tl = struct.unpack("<H", good[-2:])[0]
    skip_at = len(good) - tl - 4
    big_skip[skip_at:skip_at + 4] = struct.pack("<I", 0x7FFFFFF0)
    files["skip-count-bad.tqd"] = bytes(big_skip)
    files["title-no-nul.tqd"] = good[:-3] + b"X" + good[-2:]
    files["version-01.tqd"] = trailer_file(base, version=0x0112)
    files["version-00.tqd"] = trailer_file(base, version=0x0000)
    files["version-0200.tqd"] = trailer_file(base, version=0x0200)
    files["version-0433.tqd"] = trailer_file(base, version=0x0433, title="題名".encode("shift_jis"))
    files["zero-filler.tqd"] = trailer_file(base[:900] + b"\0" * 30 + base[900:])
    files["zero-unit-then-zero-code.tqd"] = trailer_file(base[:300] + b"\0\0\0" + unit(0, 5) + base[300:])
    files["marks-high.tqd"] = trailer_file(base[:600] + unit(0xFF, 0x8001) + base[600:])
    files["marks-599.tqd"] = trailer_file(base[:600] + unit(0xFF, 599) + base[600:])
    files["all-skipped.tqd"] = trailer_file(unit(0xFE, 1) * 300)
    files["all-marks.tqd"] = trailer_file(unit(0xFF, 0xFFFF) * 200)
    files["random.bin"] = bytes(rng.randrange(256) for _ in range(5000))
    files["same-tick.tqd"] = trailer_file(b"".join(unit(0x1D + (k % 3), 1000) for k in range(2000)))
    return files


GENERATED = {
    "gen-default.tqd": [],
    "gen-5m-11.tqd": ["--length", "5m", "--seed", "11"],
    "gen-25m-5.tqd": ["--length", "25m", "--seed", "5"],
    "gen-header.tqd": ["--kind", "header", "--length", "4m", "--seed", "7"],
    "gen-keys-only.tqd": ["--keys-only", "--length", "2m", "--seed", "3"],
    "gen-zero-fill.tqd": ["--zero-fill", "40", "--length", "1m", "--seed", "4"],
    "gen-no-trailer.tqd": ["--no-trailer", "--length", "1m", "--seed", "8"],
    "gen-damaged.tq0": ["--damaged", "--length", "2m", "--seed", "9"],
    "gen-numbered.tqd": ["--marks", "numbered", "--length", "30m", "--seed", "12"],
    "gen-next.tqd": ["--marks", "next", "--length", "12m", "--seed", "13"],
    "gen-version-01.tqd": ["--version", "0105", "--title", "古い版", "--seed", "14"],
    "gen-2h.tqd": ["--length", "2h", "--seed", "15"],
}


def make_corpus(build, corpus):
    os.makedirs(corpus, exist_ok=True)
    for name in ["demo.tqd", "recorder-header.tqd", "damaged.tq0"]:
        shutil.copy(os.path.join(ROOT, "samples", name), os.path.join(corpus, "sample-" + name))
    tqgen = os.path.join(build, "tools", "tqgen")
    for name, options in GENERATED.items():
        subprocess.run([tqgen] + options + [os.path.join(corpus, name)], check=True,
                       stdout=subprocess.DEVNULL)
    rng = random.Random(13)
    for name, data in hostile_corpus(rng).items():
        with open(os.path.join(corpus, "hostile-" + name), "wb") as f:
            f.write(data)
    return sorted(os.listdir(corpus))


def sha(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        h.update(f.read())
    return h.hexdigest()


def one_run(build, corpus, out, name, files, script, program_args, tables):
    folder = os.path.join(out, "runs", name)
    os.makedirs(folder)
    originals = {}
    for f in files:
        shutil.copy(os.path.join(corpus, f), os.path.join(folder, f))
        originals[f] = sha(os.path.join(folder, f))
    cmd = [os.path.join(build, "tapvue"), "--headless", "--keys-text", script, "--shots", ".",
           "--console-log", "console.log", "--printer", "printer.out"]
    if tables:
        cmd += ["--driver-tables", os.path.join(ROOT, "samples", "jis.tables")]
    cmd += ["--"] + program_args
    try:
        r = subprocess.run(cmd, cwd=folder, capture_output=True, timeout=60,
                           env={"PATH": "/usr/bin:/bin", "LANG": "C"})
        status = str(r.returncode)
        stdout, stderr = r.stdout, r.stderr
    except subprocess.TimeoutExpired as e:
        status = "timeout"
        stdout, stderr = e.stdout or b"", e.stderr or b""
    # The inputs are dropped when the run left them as they were.
    for f, digest in originals.items():
        p = os.path.join(folder, f)
        if os.path.exists(p) and sha(p) == digest:
            os.remove(p)
    with open(os.path.join(folder, "status"), "w") as f:
        f.write(status + "\n")
    with open(os.path.join(folder, "stdout"), "wb") as f:
        f.write(stdout)
    with open(os.path.join(folder, "stderr"), "wb") as f:
        f.write(stderr.replace(ROOT.encode(), b"ROOT").replace(build.encode(), b"BUILD"))
    return name


def run(args):
    build = os.path.abspath(args.build)
    out = os.path.abspath(args.out)
    if os.path.exists(out):
        shutil.rmtree(out)
    corpus = os.path.join(out, "corpus")
    files = make_corpus(build, corpus)
    jobs = []
    for f in files:
        for sname, keys in SCRIPTS.items():
            jobs.append(("%s__%s" % (f, sname), [f], "y" + keys + "{CTRL+c}q", ["-a", f], False))
        if f.startswith("gen-") or f.startswith("sample-"):
            for sname in TABLE_SCRIPTS:
                jobs.append(("%s__tables-%s" % (f, sname), [f], "y" + SCRIPTS[sname] + "{CTRL+c}q",
                             ["-a", f], True))
    # The program's entry: patterns, questions, several files at once.
    some = [f for f in files if f.startswith("gen-") or f.startswith("sample-")][:6]
    entry = {
        "entry-no-args": ([], "nnnnnnnnnnnn"),
        "entry-all": (["*.*"], "ny{SHOT:a}{CTRL+c}nny{SHOT:b}qq"),
        "entry-all-a": (["-a", "*.*"], "nynynyny{SHOT:a}{CTRL+c}q"),
        "entry-help": (["-?"], "{SHOT:a}x"),
        "entry-missing": (["nothing.tqd"], "q"),
        "entry-pattern": (["gen-*.tqd"], "yf{SHOT:a}{CTRL+c}y?{SHOT:b}x{CTRL+c}q"),
    }
    for ename, (pargs, keys) in entry.items():
        jobs.append((ename, some, keys, pargs, False))
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        list(pool.map(lambda j: one_run(build, corpus, out, *j), jobs))
    with open(os.path.join(out, "MANIFEST"), "w") as m:
        walked = list(os.walk(os.path.join(out, "corpus"))) + list(os.walk(os.path.join(out, "runs")))
        for dirpath, _, names in sorted(walked):
            for n in sorted(names):
                p = os.path.join(dirpath, n)
                m.write("%s  %s\n" % (sha(p), os.path.relpath(p, out)))
    print("%d runs over %d files into %s" % (len(jobs), len(files), out))
    return 0


def manifest(path):
    entries = {}
    with open(os.path.join(path, "MANIFEST")) as m:
        for line in m:
            digest, name = line.rstrip("\n").split("  ", 1)
            entries[name] = digest
    return entries


def compare(args):
    old, new = manifest(args.old), manifest(args.new)
    differ = sorted(n for n in set(old) | set(new) if old.get(n) != new.get(n))
    for n in differ:
        what = "only in old" if n not in new else "only in new" if n not in old else "differs"
        print("%s: %s" % (n, what))
    print("%d files compared, %d differ" % (len(set(old) | set(new)), len(differ)))
    return 1 if differ else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="verb", required=True)
    r = sub.add_parser("run")
    r.add_argument("build")
    r.add_argument("out")
    r.add_argument("--jobs", type=int, default=4)
    c = sub.add_parser("compare")
    c.add_argument("old")
    c.add_argument("new")
    args = parser.parse_args()
    return run(args) if args.verb == "run" else compare(args)


if __name__ == "__main__":
    sys.exit(main())
