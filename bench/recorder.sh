#!/usr/bin/env bash
# Builds and runs the recorder's benchmarks and prints their figures (ratios against the
# references measured in the same run). A benchmark that did not measure what it meant to (the
# bytes, frames or buffers) prints no figures: its reason is printed and the exit status is 1.
#   bench/recorder.sh [BUILD_DIR]        default: build
# CORV_BENCH_DIR chooses the folder (and so the disk) for the ring and the WAVE files.
set -eu
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
[[ "$build" = /* ]] || build="$root/$build"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_recorder_save bench_recorder_buffer bench_recorder_save_flac bench_recorder_levels -j "${JOBS:-2}" >/dev/null

# The JSON of a benchmark program; its refusals go to stderr, and the status is read below.
run() {
    "$build/bench/$1" --benchmark_format=json 2> >(grep '^bench: ' >&2) || true
}

python3 - "$(run bench_recorder_save)" "$(run bench_recorder_buffer)" "$(run bench_recorder_save_flac)" "$(run bench_recorder_levels)" <<'PY'
import json
import sys

refused = []

def rows(text):
    try:
        benchmarks = json.loads(text)["benchmarks"]
    except (ValueError, KeyError):
        refused.append("a benchmark program printed no figures")
        return {}
    refused.extend("%s: %s" % (b["name"], b.get("error_message", "")) for b in benchmarks if b.get("error_occurred"))
    return {b["name"]: b for b in benchmarks if not b.get("error_occurred")}

save, buf, flac, levels = rows(sys.argv[1]), rows(sys.argv[2]), rows(sys.argv[3]), rows(sys.argv[4])

def one(table, prefix):
    return next((v for k, v in table.items() if k.startswith(prefix)), None)

s = one(save, "BM_Save540sRingAgainstDd")
if s:
    print("Writing out a full 540-second ring (Save, progress window shown) against dd bs=16384:")
    print("  Save %.0f ms, dd %.0f ms: ratio %.2f (goal <= 1: no slower than dd copying the same file)"
          % (s["save_ms"], s["dd_ms"], s["save_over_dd"]))
    print("  the copy loop alone %.0f ms: ratio %.2f" % (s["copy_loop_ms"], s["loop_over_dd"]))
for name, label in (("plain", "without window or drain"), ("with_drain", "with the message drain")):
    c = one(save, "BM_LayerCopy540sRingAgainstDd/" + name)
    if c:
        print("  file layer copy %s: %.0f ms, ratio %.2f" % (label, c["copy_ms"], c["copy_over_dd"]))
f = one(flac, "BM_SaveFlac540sRingAgainstFlacCli")
if f:
    print("Writing out a full 540-second ring of a chord with noise as FLAC (Save) against flac -5 on the same frames:")
    print("  Save %.0f ms, flac -5 %.0f ms: ratio %.2f (goal <= 1.2)" % (f["save_ms"], f["flac_cli_ms"], f["save_over_flac_cli"]))
    print("  sizes against the %.1f MB WAVE file: Save's FLAC %.1f %%, flac -5's %.1f %% (goal <= 60 %%)"
          % (f["wave_mb"], 100 * f["flac_over_wave"], 100 * f["cli_over_wave"]))
for name, label in (("opus", "Opus"), ("vorbis", "Ogg Vorbis"), ("mp3", "MP3")):
    l = one(flac, "BM_SaveLossy540sRing/" + name)
    if l:
        print("  %s: %.0f ms (%.0f times real time), %.0f kbit/s, %.1f %% of WAVE"
              % (label, l["save_ms"], l["realtime_x"], l["kbit_s"], 100 * l["size_over_wave"]))
p = one(buf, "BM_PeakLevelOfOneBuffer")
if p:
    print("Peak level of one buffer: %.2f us" % (p["real_time"] if p["time_unit"] == "us" else p["real_time"] / 1000))
for seconds in (60, 540):
    h = one(buf, "BM_HandleOneBuffer/%d/" % seconds)
    if h:
        print("One buffer handled (%d-second ring, %d buffers, %d wraps) against write() of 16384 bytes:"
              % (seconds, h["buffers"], h["wraps"]))
        print("  handler %.1f us, write %.1f us: ratio %.2f (goal <= 2); between wraps %.2f"
              % (h["handler_us"], h["write_us"], h["handler_over_write"], h["between_wraps_ratio"]))
        print("  heap allocations per buffer while handling: %g (goal 0)" % h["allocs_per_buffer"])
v = one(levels, "BM_LevelsOfANineMinuteRingInto2000Columns")
if v:
    print("Levels of a full 540-second ring into 2000 columns (a view's repaint) against reading the %.0f MB ring once:"
          % v["ring_mb"])
    print("  GetLevels %.0f us (goal <= 5000), reading the ring %.1f ms: %.0f times as long"
          % (v["levels_us"], v["read_ring_ms"], v["read_over_levels"]))
v = one(levels, "BM_SummaryPerBufferAgainstTheHandler")
if v:
    print("The level summary's pass over one captured buffer: %.2f us, against the rest of the handler %.1f us: %.1f %%"
          % (v["summary_us"], v["handler_us"] - v["summary_us"], 100 * v["summary_over_rest"]))
for reason in refused:
    print("refused, no figures: %s" % reason)
sys.exit(1 if refused else 0)
PY
