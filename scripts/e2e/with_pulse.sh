#!/usr/bin/env bash
# Runs a test program against a private PulseAudio server whose default source is a pipe fed
# with the frame counter. Starts both, and stops both by their pids whatever the test does, also
# when this script is killed outright. The program finds the server's folder (its pid file, its
# pipe) in CORV_TEST_PULSE_DIR.
#   with_pulse.sh [--speed N] [--start N] [--sink-norewinds] [--] PROGRAM [ARGS...]
#     --speed N   feed the counter N times faster than real time (default 1)
#     --start N   the counter's first frame (default 0)
#     --sink-norewinds  the null sink never rewinds what it has mixed, so that its monitor
#                 holds all that was played into it (late sound after silence, not over it)
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=/dev/null
source "$root/scripts/e2e/pulse.sh"

speed=1
start=0
sink_args=
while (($#)); do
    case "$1" in
    --speed) speed=${2:?--speed N}; shift 2 ;;
    --start) start=${2:?--start N}; shift 2 ;;
    --sink-norewinds) sink_args=norewinds=1; shift ;;
    --) shift; break ;;
    *) break ;;
    esac
done
if ((!$#)); then
    echo "usage: with_pulse.sh [--speed N] [--start N] [--sink-norewinds] [--] PROGRAM [ARGS...]" >&2
    exit 2
fi

# The pid in the name: this run's folder is told apart from any other run's.
dir=$(mktemp -d "${TMPDIR:-/tmp}/corv-pulse-$$-XXXXXX") || exit 1
feeder=
cleanup() {
    [[ -n "$feeder" ]] && kill -KILL "$feeder" 2>/dev/null
    pulse_stop "$dir"
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

env_lines=$(pulse_start "$dir" "$sink_args") || {
    echo "with_pulse.sh: the sound server did not start" >&2
    exit 1
}
eval "$env_lines"
python3 "$root/scripts/e2e/corv_e2e/feeder.py" counter --out "$dir/fifo" --start "$start" --speed "$speed" &
feeder=$!

# Killed outright (a test runner's timeout), this script leaves a watchdog in a session of its
# own that still stops the feeder and the server by their pids.
# shellcheck disable=SC2016  # expanded by the watchdog's shell
setsid bash -c '
    while kill -0 "$1" 2>/dev/null; do sleep 1; done
    kill -KILL "$2" 2>/dev/null
    source "$3/scripts/e2e/pulse.sh"
    pulse_stop "$4"
    rm -rf "$4"
' watchdog $$ "$feeder" "$root" "$dir" </dev/null >/dev/null 2>&1 &

CORV_TEST_PULSE_DIR="$dir" "$@"
