#!/usr/bin/env bash
# Runs a test program against a private PulseAudio server whose default source is a pipe fed
# with the frame counter at ten times real time. Starts both, and stops both by their pids
# whatever the test does. Usage: with_pulse.sh PROGRAM [ARGS...]
set -u
root=$(cd "$(dirname "$0")/../../.." && pwd)
# shellcheck source=/dev/null
source "$root/scripts/e2e/pulse.sh"

dir=$(mktemp -d /tmp/corv-pulse-XXXXXX)
feeder=
cleanup() {
    [[ -n "$feeder" ]] && kill -KILL "$feeder" 2>/dev/null
    pulse_stop "$dir"
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

env_lines=$(pulse_start "$dir") || exit 1
eval "$env_lines"
"$root/scripts/e2e/signal.py" counter --speed 10 --out "$dir/fifo" &
feeder=$!

# If this script is killed outright (a test runner's timeout), a watchdog of its own session
# still stops the feeder and the server by their pids.
# shellcheck disable=SC2016  # expanded by the watchdog's shell
setsid bash -c '
    while kill -0 "$1" 2>/dev/null; do sleep 1; done
    kill -KILL "$2" 2>/dev/null
    source "$3/scripts/e2e/pulse.sh"
    pulse_stop "$4"
    rm -rf "$4"
' watchdog $$ "$feeder" "$root" "$dir" </dev/null >/dev/null 2>&1 &

CORV_TEST_PULSE_DIR="$dir" "$@"
