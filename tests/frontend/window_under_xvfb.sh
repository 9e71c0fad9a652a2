#!/usr/bin/env bash
# The window on a real X server: keys typed into it with xdotool as a user
# types them, a screenshot of the window compared with the headless picture of
# the same keys, the CPU use of the idle window, a clean end on "q", and the
# stop signals ending a window that waits for a key as closing it does: an
# open cut-and-write output is completed, and the status is 128 + the signal.
# Usage: window_under_xvfb.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
tapvue=$build/tapvue
for tool in Xvfb xdotool import compare; do
  command -v "$tool" >/dev/null || { echo "missing $tool (packages xvfb, xdotool, imagemagick)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
tapvue_pid=
cleanup() {
  [ -n "$tapvue_pid" ] && kill "$tapvue_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server; it writes its display number when it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

recording=$source/samples/demo.tqd
cd "$work"

# What the headless runner shows for the same keys.
set +e
"$tapvue" --headless --shots "$work" --keys-text 'y{SHOT:expected}' "$recording" 2>/dev/null
set -e
[ -f expected.png ] || { echo "no headless picture"; exit 1; }

# Starts the window on a recording and waits until it is shown and focused;
# sets tapvue_pid and wid.
start_window() {
  SDL_AUDIODRIVER=dummy "$tapvue" --scale 1 --no-sound "$1" >"$work/window.log" 2>&1 &
  tapvue_pid=$!
  wid=
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name TAPVUE 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "no window"; cat "$work/window.log"; exit 1; }
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  sleep 0.3
}

start_window "$recording"
xdotool key --clearmodifiers y

# The window's picture must come to equal the headless one.
diff=unknown
for _ in $(seq 60); do
  sleep 0.25
  import -window "$wid" "$work/shot.png" 2>/dev/null || continue
  diff=$(compare -metric AE "$work/shot.png" "$work/expected.png" null: 2>&1 || true)
  [ "$diff" = "0" ] && break
done
if [ "$diff" != "0" ]; then
  echo "the window differs from the headless picture in $diff pixels"
  exit 1
fi
echo "window picture equals the headless picture"

# Idle: waiting for a key, the window uses (almost) no CPU.
ticks() { awk '{print $14 + $15}' "/proc/$tapvue_pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep 3
after=$(ticks)
used=$((after - before))
limit=$((3 * hz / 100))  # 1 % of one core over 3 s
echo "idle CPU: $used ticks of $((3 * hz)) (limit $limit)"
[ "$used" -le "$limit" ] || { echo "the idle window uses too much CPU"; exit 1; }

# "q" ends the viewing of the only file, and the program ends.
xdotool key --clearmodifiers q
for _ in $(seq 100); do
  kill -0 "$tapvue_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$tapvue_pid" 2>/dev/null; then
  echo "the program did not end on q"
  exit 1
fi
wait "$tapvue_pid"
status=$?
tapvue_pid=
echo "ended with status $status"
[ "$status" = 0 ] || exit 1

# A stop signal while the window waits for a key, with a cut-and-write output
# open: the output gets the trailer it gets when the user quits and takes the
# proposed title, and the status is 128 + the signal's number.
cp "$recording" "$work/cut.tqd"
"$tapvue" --headless --keys-text 'y{ESC}cjjj{ESC}w{RET}q{RET}' cut.tqd >/dev/null 2>&1 || true
[ -s cut.tqA ] || { echo "no headless output to compare with"; exit 1; }
mv cut.tqA expected.tqA
for signal in TERM INT HUP; do
  rm -f cut.tqA
  start_window cut.tqd
  xdotool key --clearmodifiers --delay 50 y Escape c j j j Escape w Return
  for _ in $(seq 100); do [ -s cut.tqA ] && break; sleep 0.1; done
  [ -s cut.tqA ] || { echo "the window wrote no output"; cat "$work/window.log"; exit 1; }
  sleep 0.5  # the write is done; the program waits for the next command
  kill -"$signal" "$tapvue_pid"
  for _ in $(seq 100); do
    kill -0 "$tapvue_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$tapvue_pid" 2>/dev/null; then
    echo "the program did not end on SIG$signal"
    exit 1
  fi
  set +e
  wait "$tapvue_pid"
  status=$?
  set -e
  tapvue_pid=
  want=$((128 + $(kill -l "$signal")))
  echo "SIG$signal while waiting for a key: status $status"
  [ "$status" = "$want" ] || { echo "wanted status $want"; cat "$work/window.log"; exit 1; }
  cmp cut.tqA expected.tqA || { echo "the output differs from the one completed by hand"; exit 1; }
done
echo "stop signals end the window through its own paths"
