#!/usr/bin/env bash
# The window on a real X server: keys typed into it with xdotool as a user
# types them, a screenshot of the window compared with the headless picture of
# the same keys, the status strip under it, scaling to fit, the picture key,
# the continuous scroll's rate, characters typed on a US layout reaching a
# search pattern as typed, the CPU use of the idle window, and the end on "q"
# (then a key typed during a search stopping it)
# that keeps the window open until a key; a missing file whose window stays
# open too; the stop signals ending a window that waits for a key as closing
# it does: an open cut-and-write output is completed, and the status is 128 +
# the signal; and no sound library noise on standard error.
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

# Starts the window on a recording (host options after it) and waits until
# it is shown and focused; sets tapvue_pid and wid.
# The X11 driver is asked for by name, so that a failure to reach the
# server says why; on a loaded machine the first connection has been seen
# to fail now and then, so a window that ends before it is shown is started
# again, at most three times.
start_window() {
  wid=
  for attempt in 1 2 3; do
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$tapvue" --scale 1 --no-sound "${@:2}" "$1" \
      >"$work/window.log" 2>&1 &
    tapvue_pid=$!
    for _ in $(seq 100); do
      wid=$(xdotool search --onlyvisible --name TAPVUE 2>/dev/null | head -n1 || true)
      [ -n "$wid" ] && break
      kill -0 "$tapvue_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$wid" ] && break
    echo "attempt $attempt: no window:"
    cat "$work/window.log"
    kill "$tapvue_pid" 2>/dev/null || true
    wait "$tapvue_pid" 2>/dev/null || true
  done
  [ -n "$wid" ] || { echo "no window"; exit 1; }
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  sleep 0.3
}
# The ended window's exit status, in status.
reap_window() {
  set +e
  wait "$tapvue_pid"
  status=$?
  set -e
  tapvue_pid=
}
# Whether the program has ended within a few seconds.
ended_soon() {
  for _ in $(seq "${1:-30}"); do
    kill -0 "$tapvue_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

start_window "$recording" --console-log "$work/console.log"
xdotool key --clearmodifiers y

# The window's picture must come to equal the headless one.
# Whether the window's screen comes to equal the headless first screen
# within $1 looks, a quarter of a second apart; diff holds the pixels that
# differed at the last look.
shows_expected() {
  diff=unknown
  for _ in $(seq "$1"); do
    sleep 0.25
    import -window "$wid" "$work/window.png" 2>/dev/null || continue
    # The emulated screen is the top 640 x 400 of the window; the strip is below.
    convert "$work/window.png" -crop 640x400+0+0 +repage "$work/shot.png" 2>/dev/null || continue
    diff=$(compare -metric AE "$work/shot.png" "$work/expected.png" null: 2>&1 || true)
    [ "$diff" = "0" ] && return 0
  done
  return 1
}
if ! shows_expected 60; then
  echo "the window differs from the headless picture in $diff pixels"
  exit 1
fi
echo "window picture equals the headless picture"

# The status strip under the screen: not black, and the screen's size above it.
size=$(identify -format '%wx%h' "$work/window.png")
[ "$size" = "640x436" ] || { echo "window of $size, not 640x436 (screen and strip)"; exit 1; }
strip_mean=$(convert "$work/window.png" -crop 640x36+0+400 +repage -format '%[fx:mean]' info:)
awk -v m="$strip_mean" 'BEGIN { exit !(m > 0.1) }' || { echo "no status strip ($strip_mean)"; exit 1; }
echo "status strip shown"

# A window smaller than twice the screen scales to fit, the aspect kept: at
# 1.25 times the screen and the strip fill it, and the screen scaled back down
# is the headless picture but for the pixels that scaling rounds.
xdotool windowmove "$wid" 0 0
xdotool windowsize "$wid" 800 545
ok=
for _ in $(seq 40); do
  sleep 0.25
  import -window "$wid" "$work/scaled.png" 2>/dev/null || continue
  [ "$(identify -format '%wx%h' "$work/scaled.png")" = "800x545" ] || continue
  convert "$work/scaled.png" -crop 800x500+0+0 +repage -sample 640x400\! "$work/down.png"
  diff=$(compare -metric AE -fuzz 20% "$work/down.png" "$work/expected.png" null: 2>&1 || true)
  pixels=$(echo "$diff" | awk '{ printf "%d", $1 }')
  [ -n "$pixels" ] && [ "$pixels" -lt 3000 ] && { ok=1; break; }
done
[ -n "$ok" ] || { echo "the window at 1.25 times does not show the screen scaled to fit ($diff)"; exit 1; }
echo "a smaller window scales the screen to fit"
xdotool windowsize "$wid" 640 436
sleep 0.5

# SHIFT + Num Lock saves the screen as the headless picture is made.
xdotool key --clearmodifiers shift+Num_Lock
for _ in $(seq 50); do [ -f tapvue-shot-1.png ] && break; sleep 0.1; done
[ -f tapvue-shot-1.png ] || { echo "no picture saved"; exit 1; }
diff=$(compare -metric AE tapvue-shot-1.png "$work/expected.png" null: 2>&1 || true)
[ "$diff" = "0" ] || { echo "the saved picture differs in $diff pixels"; exit 1; }
echo "picture key saves the headless picture"

# SHIFT + SPACE scrolls at a rate a person can follow (10 rows a second by
# default): after about a second, a key stops it some 10 rows on, where the
# headless runner's rows after as many RETURNs are; unpaced it would have run
# to the end of the data at once.
keys=y
for k in $(seq 0 40); do
  [ "$k" = 0 ] || keys=${keys}j
  "$tapvue" --headless --shots "$work" --keys-text "$keys{SHOT:rows$k}" "$recording" 2>/dev/null || true
done
xdotool keydown shift
started=$(date +%s%N)
xdotool key space
sleep 1
xdotool keyup shift
xdotool key x
stopped=$(date +%s%N)
sleep 0.5
import -window "$wid" "$work/window.png"
convert "$work/window.png" -crop 640x400+0+0 +repage "$work/scrolled.png"
rows=
for k in $(seq 0 40); do
  diff=$(compare -metric AE "$work/scrolled.png" "$work/rows$k.png" null: 2>&1 || true)
  [ "$(echo "$diff" | awk '{ print $1 }')" = "0" ] && { rows=$k; break; }
done
[ -n "$rows" ] || { echo "the continuous scroll did not stop within 40 rows"; exit 1; }
# At 10 rows a second, within what the key's timing leaves open.
tenths=$(( (stopped - started) / 100000000 ))
echo "continuous scroll: $rows rows in $tenths tenths of a second"
[ "$rows" -ge $((tenths / 2 - 2)) ] && [ "$rows" -le $((tenths + 4)) ] ||
  { echo "not about 10 rows a second"; exit 1; }
# Back to the first screen for what follows.
xdotool key --clearmodifiers g
sleep 0.3

# Typed on the US layout of the X server, "(x)=" reaches the search pattern as
# "(x)=" (by position the keys would give ")x" and "^").
xdotool type --delay 80 '/(x)='
sleep 0.5
xdotool key --clearmodifiers Escape

# Idle: waiting for a key, the window uses (almost) no CPU.
ticks() { awk '{print $14 + $15}' "/proc/$tapvue_pid/stat"; }
hz=$(getconf CLK_TCK)
# The CPU the window uses over 3 s, at most 1 % of one core; $1 says where.
little_cpu() {
  local before after used limit
  before=$(ticks)
  sleep 3
  after=$(ticks)
  used=$((after - before))
  limit=$((3 * hz / 100))
  echo "$1: CPU $used ticks of $((3 * hz)) (limit $limit)"
  [ "$used" -le "$limit" ] || { echo "the window uses too much CPU ($1)"; exit 1; }
}
little_cpu "idle at the command prompt"

# "q" ends the viewing of the only file and the program; the window stays on
# its last screen until a key is pressed.
xdotool key --clearmodifiers q
if ended_soon 15; then
  echo "the window closed at the program's end"
  exit 1
fi
xdotool key --clearmodifiers space
ended_soon 100 || { echo "the window did not close on a key after the end"; exit 1; }
wait "$tapvue_pid"
status=$?
tapvue_pid=
echo "ended with status $status"
[ "$status" = 0 ]
# The console log is complete now.
prompt=$(printf '\x8c\x9f\x8d\xf5\x95\xb6\x8e\x9a\x97\xf1<')  # "検索文字列<" in Shift-JIS
grep -qa "$prompt(x)=" "$work/console.log" ||
  { echo "the search pattern did not arrive as typed"; exit 1; }
echo "keys as typed reach the pattern"

# A key typed during a search stops it: searches of a 100-hour recording for
# SPACE and f.10, which it never has (tens of milliseconds each), with a key
# typed just after RETURN. Each search ends with one of its two messages; a
# search may now and then end before the key comes, but not all of them.
"$build/tools/tqgen" --length 100h "$work/HUNDRED.TQD" >/dev/null
start_window "$work/HUNDRED.TQD" --console-log "$work/stop.log" --exit-on-end
xdotool key --clearmodifiers y
sleep 0.5
for _ in 1 2 3; do
  xdotool key --clearmodifiers --delay 1 slash space F10 Return x
  sleep 1
  xdotool key --clearmodifiers space
  sleep 0.3
done
xdotool key --clearmodifiers q
ended_soon 100 || { echo "the window did not end on q after the searches"; exit 1; }
reap_window
[ "$status" = 0 ] || { echo "the searches' window ended with status $status"; exit 1; }
# How often a text stands in the console log.
count_in_log() { { LC_ALL=C grep -ao "$1" "$work/stop.log" || true; } | wc -l; }
stopped=$(count_in_log $'\x8c\x9f\x8d\xf5\x82\xf0\x92\x86\x8e\x7e\x82\xb5\x82\xdc\x82\xb7')  # "検索を中止します"
not_found=$(count_in_log $'\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1')  # "見つかりません"
echo "searches: $stopped stopped by the key, $not_found ended first"
[ $((stopped + not_found)) -eq 3 ] || { echo "not every search ended with its message"; exit 1; }
[ "$stopped" -ge 1 ] || { echo "no key typed during a search stopped it"; exit 1; }

# Waits that poll, while nothing happens: the special-key screen looks at the
# shift keys until a key comes; the tape link waits without a limit for the
# end of an operation, which a silent deck never reports (on TAPVUE's own
# serial line, where nobody answers). Neither may keep the window busy.
start_window "$recording" --aux pty
xdotool key --clearmodifiers y
sleep 0.3
# A tape key: its acknowledgement does not come, and after the second
# allowed the menu gives up and the first screen is back.
xdotool key --clearmodifiers Escape 4
shows_expected 40 || { echo "a tape key without an answer did not give up ($diff pixels)"; exit 1; }
echo "a tape key without an answer gives up"
xdotool key --clearmodifiers Escape r
sleep 0.5
little_cpu "special-key screen"
xdotool key --clearmodifiers Escape  # any key but RETURN changes nothing
sleep 0.3
# At 3 s the jump is sent; its acknowledgement does not come within the
# second allowed, and the wait for the end of the operation begins.
xdotool key --clearmodifiers j Escape g
sleep 1.5
little_cpu "waiting for the tape"
# CTRL-C ends that wait; "q" then ends the program.
xdotool key --clearmodifiers ctrl+c
sleep 0.3
xdotool key --clearmodifiers q
sleep 1
xdotool key --clearmodifiers space
ended_soon 100 || { echo "the tape wait did not end on CTRL-C"; exit 1; }
reap_window
[ "$status" = 0 ] || { echo "the tape window ended with status $status"; exit 1; }
echo "the polling waits leave the processor alone"

# A child shell waiting for a key leaves it alone too; EXIT brings the first
# screen back.
COMSPEC=/bin/sh start_window "$recording"
xdotool key --clearmodifiers y
sleep 0.3
xdotool key --clearmodifiers Escape S
sleep 1
little_cpu "a child shell waiting for a key"
xdotool type --delay 50 'exit'
xdotool key --clearmodifiers Return
shows_expected 40 || { echo "the shell's exit did not bring the timeline back ($diff pixels)"; exit 1; }
kill -TERM "$tapvue_pid"
ended_soon 100 || { echo "the shell's window did not end on SIGTERM"; exit 1; }
wait "$tapvue_pid" || true
tapvue_pid=
echo "a child shell leaves the processor alone"

# A file that is not there: the window stays open on the program's last
# screen, where its message can be read, until a key, the window's close or
# a stop signal ends it.
start_window no-such-file.tqd
if ended_soon 15; then
  echo "the window of a missing file closed at once"
  exit 1
fi
# A stop signal ends that wait too, with the signal's status.
kill -TERM "$tapvue_pid"
ended_soon 100 || { echo "the window of a missing file did not end on SIGTERM"; exit 1; }
reap_window
[ "$status" = 143 ] || { echo "SIGTERM at the end: status $status"; exit 1; }
echo "a missing file leaves the window open until it is closed"

# With sound asked for and no sound card, the window falls back to a flash
# without the sound library's complaints on standard error; --exit-on-end
# closes it when the program ends (here after the usage text).
set +e
"$tapvue" --scale 1 --exit-on-end -- -? >"$work/usage.out" 2>"$work/usage.err" </dev/null
status=$?
set -e
[ "$status" = 1 ] || { echo "the usage ended with status $status"; cat "$work/usage.err"; exit 1; }
[ ! -s "$work/usage.err" ] || { echo "noise on standard error:"; head -3 "$work/usage.err"; exit 1; }
echo "no noise on standard error, and --exit-on-end ends at once"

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
