#!/usr/bin/env bash
# Start-up time of the real program: from exec to its main window being mapped, in a virtual X
# display, over N runs, with the median. As a reference measured in the same display and run,
# the same figure for xmessage, a plain X client. Prints figures; asserts nothing.
#
# usage: bench/startup.sh [PATH/TO/Corvantis] [N]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "${1:-$here/../build/app/Corvantis}")
runs=${2:-10}
goal_ms=500
[[ -x $exe ]] || { echo "startup: no program at $exe (build it first)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  local pid
  for pid in $app_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $app_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || { echo "startup: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work"

now_ns() { date +%s%N; }

# Milliseconds from starting the command to a window titled $1 being mapped. Polls itself every
# few ms: xdotool's own --sync waits half a second between looks, too coarse for this figure.
time_to_window() {
  local title=$1
  shift
  mkdir -p "$work/run"
  local start end
  start=$(now_ns)
  (cd "$work/run" && exec "$@") >/dev/null 2>&1 &
  app_pid=$!
  while ! xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      echo "startup: $1 ended before showing its window" >&2
      exit 1
    fi
    if (($(now_ns) - start > 20000000000)); then
      echo "startup: no window titled $title after 20 s" >&2
      exit 1
    fi
    sleep 0.005
  done
  end=$(now_ns)
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  rm -rf "$work/run"
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# One unmeasured run of each warms the file cache.
time_to_window Corvantis "$exe" >/dev/null
time_to_window startup-reference xmessage -title startup-reference reference >/dev/null

app_times=()
ref_times=()
for ((i = 1; i <= runs; i++)); do
  app_times+=("$(time_to_window Corvantis "$exe")")
  ref_times+=("$(time_to_window startup-reference xmessage -title startup-reference reference)")
  printf 'run %2d: Corvantis %5d ms   xmessage %5d ms\n' "$i" "${app_times[-1]}" "${ref_times[-1]}"
done

app_median=$(printf '%s\n' "${app_times[@]}" | median)
ref_median=$(printf '%s\n' "${ref_times[@]}" | median)
echo "median over $runs runs: Corvantis $app_median ms, xmessage $ref_median ms" \
  "(ratio $(awk -v a="$app_median" -v r="$ref_median" 'BEGIN { printf "%.1f", (r > 0 ? a / r : 0) }'))"
echo "goal: main window mapped within $goal_ms ms of exec: $( ((app_median <= goal_ms)) && echo met || echo NOT met)"
