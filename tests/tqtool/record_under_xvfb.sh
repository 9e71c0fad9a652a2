#!/usr/bin/env bash
# tqtool record on a real X server: "hello world" typed into its window with
# xdotool as real key events, the recording ended by SIGTERM, then the file
# opened in the viewer (headless), exported with the right characters and
# with dwell and flight times that agree with the file's own bytes (decoded
# here independently of the reader), and imported back to the same records.
# Usage: record_under_xvfb.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tqtool=$build/tqtool
tapvue=$build/tapvue
for tool in Xvfb xdotool od awk cmp; do
  command -v "$tool" >/dev/null || { echo "missing $tool (packages xvfb, xdotool)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
rec_pid=
cleanup() {
  [ -n "$rec_pid" ] && kill "$rec_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$work/display")"
cd "$work"

# The X11 driver is asked for by name, so that a failure to reach the server
# says why instead of falling back to an offscreen window. On a loaded
# machine the first connection has been seen to fail now and then: a
# recorder that ends without a window is started again, at most three times.
wid=
for attempt in 1 2 3; do
  rm -f hello.tqd
  SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$tqtool" record hello.tqd --title 'hello world' \
    2>"$work/record.log" &
  rec_pid=$!
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name 'tqtool record' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    kill -0 "$rec_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$wid" ] && break
  echo "attempt $attempt: no recorder window:"
  cat "$work/record.log"
  kill "$rec_pid" 2>/dev/null || true
  wait "$rec_pid" 2>/dev/null || true
  rec_pid=
done
[ -n "$wid" ] || fail "no recorder window"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.3

# Each key held for 120 ms, then 80 ms until the next one.
text="hello world"
for ((i = 0; i < ${#text}; i++)); do
  c=${text:i:1}
  [ "$c" = " " ] && c=space
  xdotool keydown "$c"
  sleep 0.12
  xdotool keyup "$c"
  sleep 0.08
done
sleep 0.3
# The window's title counts the keys.
title=$(xdotool getwindowname "$wid")
case "$title" in *" 11 keys"*) ;; *) fail "the window title says \"$title\"" ;; esac

kill -TERM "$rec_pid"
wait "$rec_pid" || fail "the recorder ended with status $?"
rec_pid=
[ -f hello.tqd ] || fail "no recording written"
ls hello.tqd.tmp-* 2>/dev/null && fail "a temporary file was left behind"
cat record.log

# The viewer opens it: its summary names the title, and its first screen
# (headless) shows rows.
"$tapvue" --headless --shots "$work" --keys-text '{SHOT:summary}y{SHOT:view}q' hello.tqd \
  >/dev/null 2>&1 || true
grep -q 'タイトル：hello world' summary.txt || { cat summary.txt; fail "the viewer's summary"; }
[ -s view.gvram ] || fail "the viewer showed nothing"

# The export: the characters typed, one press and one release each.
"$tqtool" export hello.tqd >hello.csv
chars=$(awk -F, '$3 == "press" { c = $6; gsub(/"/, "", c); printf "%s", c }' hello.csv)
[ "$chars" = "hello world" ] || { cat hello.csv; fail "the characters are \"$chars\""; }
[ "$(grep -c ',release,' hello.csv)" = 11 ] || fail "not 11 releases"

# Dwell and flight from the file's bytes: press at tick t, release of the
# same key; the data units run from offset 3 to the trailer (20 bytes: skip
# count, version, start time, "hello world" and its NUL, length).
size=$(stat -c %s hello.tqd)
units=$((size - 3 - 4 - 2 - 6 - 12 - 2))
od -An -v -tu1 -j3 -N"$units" hello.tqd | tr -s ' ' '\n' | grep -v '^$' |
  awk 'NR % 3 == 1 { c = $1 } NR % 3 == 2 { lo = $1 }
       NR % 3 == 0 { t = lo + 256 * $1;
         if (c < 128) { n++; key[n] = c; at[n] = t; open[c] = n;
                        if (n > 1) flight[n] = t - at[n - 1] }
         else if ((c - 128) in open) { dwell[open[c - 128]] = t - at[open[c - 128]]; delete open[c - 128] } }
       END { for (i = 1; i <= n; i++) printf "%.2f,%s\n", dwell[i] / 100, (i > 1 ? sprintf("%.2f", flight[i] / 100) : "") }' \
  >expected.txt
awk -F, '$3 == "press" { print $(NF - 1) "," $NF }' hello.csv >got.txt
cmp -s expected.txt got.txt || { paste -d' ' expected.txt got.txt; fail "dwell and flight differ from the file"; }
# The holds were 120 ms and the gaps 80 ms: no hold under 0.10 s and every
# flight at least 0.18 s (a slow machine only makes them longer).
awk -F, '$1 < 0.10 || ($2 != "" && $2 < 0.18) { bad = 1 } END { exit bad }' got.txt ||
  { cat got.txt; fail "times shorter than the keys were held"; }

# The import gives back the same records: the same bytes up to the trailer
# (the import's trailer has no start time or title: 9 bytes).
"$tqtool" import hello.csv back.tqd
back=$(stat -c %s back.tqd)
[ $((back - 9)) = $((units + 3)) ] || fail "the import has $((back - 12)) bytes of records, not $units"
cmp -n $((units + 3)) hello.tqd back.tqd || fail "the imported records differ"
"$tqtool" export back.tqd | cmp -s - hello.csv || fail "the export of the import differs"
echo "recorded, viewed, exported and imported \"$text\""
