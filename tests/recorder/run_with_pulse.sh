#!/usr/bin/env bash
# Runs a test program against a private PulseAudio server whose default source is fed an
# endless frame counter in real time (from frame 1000). Stops the feeder and the server by
# their pids afterwards, also when the program fails or this script is killed.
#   run_with_pulse.sh PROGRAM [ARGS...]
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=/dev/null
source "$root/scripts/e2e/pulse.sh"

dir=$(mktemp -d "${TMPDIR:-/tmp}/corv-recpulse-XXXXXX") || exit 1
feeder=
cleanup() {
    [[ -n "$feeder" ]] && kill -KILL "$feeder" 2>/dev/null
    pulse_stop "$dir"
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

env_lines=$(pulse_start "$dir") || {
    echo "run_with_pulse.sh: the sound server did not start" >&2
    exit 1
}
eval "$env_lines"
python3 "$root/scripts/e2e/signal.py" counter --out "$dir/fifo" --start 1000 --speed 1 &
feeder=$!

# Killed outright (a test runner's timeout), this script leaves a watchdog in a session of
# its own that still stops the feeder and the server by their pids.
# shellcheck disable=SC2016  # expanded by the watchdog's shell
setsid bash -c '
    while kill -0 "$1" 2>/dev/null; do sleep 1; done
    kill -KILL "$2" 2>/dev/null
    source "$3/scripts/e2e/pulse.sh"
    pulse_stop "$4"
    rm -rf "$4"
' watchdog $$ "$feeder" "$root" "$dir" </dev/null >/dev/null 2>&1 &

"$@"
