#!/usr/bin/env bash
# Runs the fault, load and bad-input cases and prints their figures: the memory of the process
# at the start and after the hour-long runs (headless, both ring lengths) and the real-server
# run, and the counts of cases tried, cases failed, recording checks and recordings lost (the
# goal is 0). Nothing is asserted; the exit status is 0 whatever the cases found, and 1 when
# no case ran or gave its figures (the counts would then measure nothing).
#   bench/faults.sh [BUILD_DIR]        default: build
# Without a display or a sound server of its own it starts private ones (the end-to-end harness).
set -eu
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
[[ "$build" = /* ]] || build="$root/$build"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target corv_faults_tests corv_faults_unprivileged_tests Corvantis -j "${JOBS:-2}" >/dev/null

out=$(mktemp -d "${TMPDIR:-/tmp}/corv-faults-bench-XXXXXX")
trap 'rm -rf "$out"' EXIT
chmod 755 "$out"
# The unprivileged cases run as "nobody": their report file is made writable for them.
: >"$out/unprivileged.json"
chmod 666 "$out/unprivileged.json"

export QT_QPA_PLATFORM=offscreen
"$build/tests/faults/corv_faults_tests" --gtest_output="json:$out/headless.json" >"$out/headless.log" 2>&1 || true
"$build/tests/faults/corv_faults_unprivileged_tests" --gtest_output="json:$out/unprivileged.json" \
    >"$out/unprivileged.log" 2>&1 || true
unset QT_QPA_PLATFORM
PYTHONPATH="$root/scripts/e2e" python3 "$root/tests/faults/e2e_faults.py" --exe "$build/app/Corvantis" >"$out/e2e.log" 2>&1 || true

python3 - "$out" <<'PY'
import json
import os
import sys

out = sys.argv[1]
tried = failed = checks = lost = 0
failures = []
hour = {}

for name in ("headless", "unprivileged"):
    path = os.path.join(out, name + ".json")
    if not os.path.exists(path):
        print("%s cases: no report (see %s.log)" % (name, name))
        continue
    with open(path) as f:
        report = json.load(f)
    for suite in report["testsuites"]:
        for t in suite["testsuite"]:
            if t.get("result") != "COMPLETED":
                continue
            tried += 1
            if t.get("failures"):
                failed += 1
                failures.append("%s.%s" % (suite["name"], t["name"]))
            checks += int(t.get("recordings_checked", 0))
            lost += int(t.get("recordings_lost", 0))
            if "rss_kb_end" in t:
                hour[t["name"].split("/")[-1]] = t

e2e = []
with open(os.path.join(out, "e2e.log"), errors="replace") as f:
    for line in f:
        if line.startswith("figures: "):
            e2e.append(json.loads(line[len("figures: "):]))
for fig in e2e:
    if "recordings_checked" not in fig:
        continue
    tried += 1
    if fig.get("failed"):
        failed += 1
        failures.append("end-to-end " + fig["case"])
    checks += fig.get("recordings_checked", 0)
    lost += fig.get("recordings_lost", 0)


def mb(kb):
    return "%.1f MB" % (int(kb) / 1024.0)


print("An hour of sound (%s s) fed as fast as the recorder takes it, headless:" %
      next(iter(hour.values()), {}).get("seconds_of_sound", "?"))
for ring in ("60s", "540s"):
    t = hour.get(ring)
    if not t:
        print("  %s ring: no figures" % ring)
        continue
    print("  %4s ring (%s bytes, largest ring file %s): resident %s at the start, %s after the first lap, %s at"
          " the end; peak %s -> %s; heap in use %d -> %d -> %d bytes; %s"
          % (ring, t["ring_bytes"], t["ring_max_bytes"], mb(t["rss_kb_start"]), mb(t["rss_kb_after_first_lap"]),
             mb(t["rss_kb_end"]), mb(t["hwm_kb_start"]), mb(t["hwm_kb_end"]), int(t["heap_bytes_start"]),
             int(t["heap_bytes_after_first_lap"]), int(t["heap_bytes_end"]), t["time"]))
run = next((fig for fig in e2e if fig["case"] == "long_run" and "start" in fig), None)
if run:
    print("The real program through a private sound server, %d s of sound at %dx, 60-second ring"
          " (largest ring file %d of %d bytes):" % (run["seconds_of_sound"], run["speed"], run["ring_max_bytes"],
                                                     run["ring_bytes"]))
    for label, key in (("at the start", "start"), ("after the first lap", "after_first_lap"), ("at the end", "end")):
        m = run.get(key) or {}
        print("  %-20s resident %s, peak %s" % (label, mb(m.get("rss_kb", 0)), mb(m.get("hwm_kb", 0))))
else:
    print("The real program's long run: no figures (see the end-to-end log)")
boxes = [fig.get("error_boxes") for fig in e2e if fig.get("error_boxes") is not None]
if boxes:
    print("Error boxes shown while capturing past a file-size limit: %d" % boxes[0])
print("Cases tried: %d, failed: %d; recording checks: %d; recordings lost: %d (goal 0)" % (tried, failed, checks, lost))
for name in failures:
    print("  failed: %s" % name)
if tried == 0 or checks == 0 or len(hour) < 2:
    print("refused: %d cases tried, %d recording checks, hour-long figures for %d ring lengths of 2: the counts"
          " above measured nothing" % (tried, checks, len(hour)))
    sys.exit(1)
PY
