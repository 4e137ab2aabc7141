#!/usr/bin/env bash
# Screenshots of the real program in a virtual X display, driven by real X input:
#   main.png   the main dialog as it opens
#   menu.png   the whole screen with the system menu popped up by a right click
#   about.png  the About box, chosen from that menu with its mnemonic
#   box.png    the message that Enter with no file name brings
# and checks that they show what they must. Everything started here is stopped by its pid.
#
# usage: ui-shots.sh PATH/TO/Corvantis [OUTPUT_DIR]
set -euo pipefail

exe=$(realpath "$1")
out=$(realpath -m "${2:-screenshots}")
mkdir -p "$out"
rm -f "$out"/*.png

convert_bin=/usr/bin/convert
[[ -x $convert_bin ]] || convert_bin=convert

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  local pid
  for pid in $app_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $app_pid $xvfb_pid; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "ui-shots: FAIL: $*" >&2
  exit 1
}

# Xvfb picks a free display number and writes it to the given descriptor.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  sleep 0.1
done
[[ -s $work/display ]] || fail "Xvfb gave no display number"
export DISPLAY=":$(head -n1 "$work/display")"

mkdir "$work/run"
(cd "$work/run" && exec env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$exe") >"$work/app.log" 2>&1 &
app_pid=$!

# The first shown window with exactly this title.
wait_window() {
  timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}
# How many shown windows have exactly this title.
count_windows() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l
}
# How many of the program's windows are shown, popups included.
count_program_windows() {
  xdotool search --onlyvisible --class Corvantis 2>/dev/null | wc -l
}
# Pixels of one colour (#rrggbb) in a PNG.
count_colour() {
  "$convert_bin" "$1" -format %c histogram:info:- | awk -v c="$2" 'toupper($0) ~ toupper(c) { n += $1 } END { print n + 0 }'
}
# Takes a window's screenshot until it shows the colour, for a window still painting.
shoot_until() {
  local wid=$1 png=$2 colour=$3
  for _ in $(seq 20); do
    import -window "$wid" "$png" 2>/dev/null && (($(count_colour "$png" "$colour") > 0)) && return 0
    sleep 0.2
  done
  return 1
}

main=$(wait_window Corvantis) || true
[[ -n $main ]] || fail "no window titled Corvantis; program output: $(cat "$work/app.log")"

# The meter's unlit segments: dark green, dark yellow, dark red.
shoot_until "$main" "$out/main.png" '#006000' || fail "main.png shows no unlit green meter segment"
green=$(count_colour "$out/main.png" '#006000')
yellow=$(count_colour "$out/main.png" '#606000')
red=$(count_colour "$out/main.png" '#600000')
read -r w h < <("$convert_bin" "$out/main.png" -format '%w %h\n' info:)
echo "main.png: ${w}x${h}, meter pixels green $green yellow $yellow red $red"
((w >= 400 && h >= 150)) || fail "main.png is only ${w}x${h}"
# Twenty segments of one size: ten green, seven yellow, three red.
((red > 0 && green * 7 == yellow * 10 && green * 3 == red * 10)) ||
  fail "main.png: the meter does not show 10 green, 7 yellow and 3 red segments of one size"

# A right click on the dialog's background pops the system menu; its About item has the mnemonic A.
xdotool windowfocus --sync "$main" 2>/dev/null || true
before=$(count_program_windows)
xdotool mousemove --window "$main" 6 $((h - 6)) click 3
for _ in $(seq 50); do
  (($(count_program_windows) > before)) && break
  sleep 0.1
done
(($(count_program_windows) > before)) || fail "a right click on the dialog popped up no menu"
sleep 0.2
import -window root "$out/menu.png"
xdotool key a
about=$(wait_window 'Corvantisのﾊﾞｰｼﾞｮﾝ情報') || true
[[ -n $about ]] || fail "the About box did not open from the system menu"
# The icon's red light shows in the About box.
shoot_until "$about" "$out/about.png" '#FF0000' || fail "about.png shows no icon"
read -r aw ah < <("$convert_bin" "$out/about.png" -format '%w %h\n' info:)
echo "about.png: ${aw}x${ah}"
((aw >= 250 && ah >= 60)) || fail "about.png is only ${aw}x${ah}"
xdotool windowfocus --sync "$about" 2>/dev/null || true
xdotool key Escape
for _ in $(seq 50); do
  (($(count_windows 'Corvantisのﾊﾞｰｼﾞｮﾝ情報') == 0)) && break
  sleep 0.1
done
(($(count_windows 'Corvantisのﾊﾞｰｼﾞｮﾝ情報') == 0)) || fail "Esc did not close the About box"

# Enter with no file name: a message box titled with the program's name, over the dialog.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key Return
for _ in $(seq 50); do
  (($(count_windows Corvantis) >= 2)) && break
  sleep 0.1
done
(($(count_windows Corvantis) >= 2)) || fail "Enter brought no message box titled Corvantis"
box=$(xdotool search --onlyvisible --name '^Corvantis$' | grep -vx "$main" | head -n1)
sleep 0.3
import -window "$box" "$out/box.png"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
for _ in $(seq 50); do
  (($(count_windows Corvantis) == 1)) && break
  sleep 0.1
done
(($(count_windows Corvantis) == 1)) || fail "the message box did not close"

# Esc ends the program.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key Escape
for _ in $(seq 50); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Esc did not end the program"
status=0
wait "$app_pid" || status=$?
app_pid=
((status == 0)) || fail "the program exited with status $status: $(cat "$work/app.log")"
[[ -z $(ls -A "$work/run") ]] || fail "the program left files behind: $(ls -A "$work/run")"

echo "ui-shots: screenshots in $out"
echo "1 passed, 0 failed"
