#!/usr/bin/env bash
# CPU seconds per wall second of the program under a real X server (Xvfb with openbox) while it
# polls a unit over a pseudo-terminal, first the main window alone, then with the graph shown:
# a unit whose frames all differ (bench/changing_unit.py), then the slowly changing simulated
# unit (nimbrel-unit-sim). Prints figures only.
# Usage: bench/live_cpu_bench.sh [BUILD-FOLDER] [SECONDS]
# With NIMBREL_BENCH_SHOTS=DIR it also leaves a screenshot of each phase there, to check that
# the program really polled.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${NIMBREL_BENCH_IN_XVFB:-}" ]; then
  exec env NIMBREL_BENCH_IN_XVFB=1 xvfb-run -a -s "-screen 0 1400x1000x24" \
    bash "$0" "$build" "$seconds"
fi
unset QT_QPA_PLATFORM

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

openbox >/dev/null 2>&1 &
pids+=($!)
hz=$(getconf CLK_TCK)

# run_unit WHAT TARGET-ALONE TARGET-GRAPH UNIT-COMMAND...: the program on the pty the unit
# prints on its first line, measured with the main window alone, then with the graph shown.
run_unit() {
  local what=$1 alone=$2 shown=$3
  shift 3
  local folder
  folder=$(mktemp -d -p "$work")
  "$@" >"$folder.unit" &
  local unit=$!
  pids+=("$unit")
  for _ in $(seq 50); do [ -s "$folder.unit" ] && break; sleep 0.1; done
  local pty
  pty=$(head -1 "$folder.unit")
  "$build/nimbrel" --com2 "$pty" --folder "$folder" >"$folder.out" 2>&1 &
  nimbrel=$!
  pids+=("$nimbrel")
  main=$(xdotool search --sync --onlyvisible --name '^VOK HALVORA V1\.0 27JUN03$' | head -1)
  click 232 424  # Run
  measure "main window polling, $what" "$alone"
  click 172 408  # Show Graph
  xdotool search --sync --onlyvisible --name '^VOK HALVORA Nimbrel Graph$' >/dev/null
  measure "graph shown, $what" "$shown"
  kill "$nimbrel" "$unit"
  wait "$nimbrel" "$unit" 2>/dev/null || true
}

# CPU ticks (user + system) of the program so far.
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$nimbrel/stat"; }
measure() {
  local what=$1 target=$2
  sleep 3  # the window settles, the first repaints are done
  local t0 c0 t1 c1
  t0=$(date +%s.%N) c0=$(ticks)
  sleep "$seconds"
  t1=$(date +%s.%N) c1=$(ticks)
  awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v what="$what" -v target="$target" \
    'BEGIN { printf "program under Xvfb, %s: %.4f cpu-s/s over %.1f s (target %s)\n",
             what, c / hz / (t1 - t0), t1 - t0, target }'
  if [ -n "${NIMBREL_BENCH_SHOTS:-}" ]; then
    mkdir -p "$NIMBREL_BENCH_SHOTS"
    /usr/bin/import -window root "$NIMBREL_BENCH_SHOTS/$what.png"
  fi
}
# Buttons of the main window, in pixels of its client area (15 twips a pixel).
click() { xdotool mousemove --window "$main" "$1" "$2" click 1; }

run_unit "every frame different" "< 0.02" "< 0.03" "$here/changing_unit.py"
run_unit "the simulated unit" "< 0.02" "< 0.03" "$build/nimbrel-unit-sim"
