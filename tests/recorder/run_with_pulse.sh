#!/usr/bin/env bash
# Runs a test program against a private PulseAudio server whose default source is fed an
# endless frame counter in real time; stops the feeder and the server by pid afterwards, also
# when the program fails.
#   run_with_pulse.sh PROGRAM [ARGS...]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/corv-recpulse-XXXXXX") || exit 1
feeder=

cleanup() {
    if [[ -n "$feeder" ]]; then
        kill -KILL "$feeder" 2>/dev/null
        wait "$feeder" 2>/dev/null
    fi
    bash "$root/scripts/e2e/pulse.sh" stop "$dir"
    rm -rf "$dir"
}
trap cleanup EXIT

env=$(bash "$root/scripts/e2e/pulse.sh" start "$dir") || {
    echo "run_with_pulse.sh: the sound server did not start" >&2
    exit 1
}
eval "$env"
python3 "$root/scripts/e2e/signal.py" counter --out "$dir/fifo" --start 1000 --speed 1 &
feeder=$!

"$@"
rc=$?
exit "$rc"
