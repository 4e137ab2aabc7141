#!/usr/bin/env bash
# Records the default sink's monitor while a command plays, then checks that the recording holds
# the frame counter from 1 to FRAMES, consecutive, once the silence around it is left out; with
# --tail-ms N it may end up to N ms early. Silence between frames is what the sink played while
# the stream ran dry on a busy machine (the counter goes on where it was): it is counted, and
# frames lost, repeated or out of order fail. Run inside scripts/e2e/with_pulse.sh.
#   monitor_check.sh [--tail-ms N] FRAMES -- COMMAND [ARGS...]
set -u
tail_ms=0
if [[ "${1:-}" == "--tail-ms" ]]; then
    tail_ms=${2:?--tail-ms N}
    shift 2
fi
frames=${1:?monitor_check.sh FRAMES -- COMMAND...}
shift
[[ "${1:-}" == "--" ]] && shift
out="${CORV_TEST_PULSE_DIR:?run through with_pulse.sh}/monitor.raw"
sink=$(pactl get-default-sink)
pacat --record --device="$sink.monitor" --format=s16le --rate=44100 --channels=2 --raw --latency-msec=20 \
    --client-name=corv-monitor >"$out" &
rec=$!
trap 'kill -KILL "$rec" 2>/dev/null' EXIT
for ((i = 0; i < 100; i++)); do
    [[ -n "$(pactl list short source-outputs)" ]] && break
    sleep 0.05
done
sleep 0.2
"$@"
status=$?
sleep 0.3
kill -INT "$rec"
wait "$rec"
((status == 0)) || exit "$status"
python3 - "$out" "$frames" "$tail_ms" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
want = int(sys.argv[2])
short = int(sys.argv[3]) * 44100 // 1000
values = [lo | (hi << 16) for lo, hi in struct.iter_unpack("<HH", data[: len(data) // 4 * 4])]
while values and values[-1] == 0:
    values.pop()
start = 0
while start < len(values) and values[start] == 0:
    start += 1
values = values[start:]
silent = values.count(0)
values = [v for v in values if v]
if not (want - short <= len(values) <= want and values == list(range(1, len(values) + 1))):
    first_bad = next((i for i, v in enumerate(values) if v != i + 1), len(values))
    print("monitor: %d frames, expected %d; frame %d is %s, the last %s" % (len(values), want, first_bad,
          values[first_bad] if first_bad < len(values) else "missing", values[-1] if values else "none"))
    sys.exit(1)
print("monitor: the counter 1 .. %d of %d, consecutive (%d frames of silence between)" % (len(values), want, silent))
PY
