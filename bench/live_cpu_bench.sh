#!/usr/bin/env bash
# CPU seconds per wall second of the program under a real X server (Xvfb with openbox) while it
# polls a unit over a pseudo-terminal, in one run: with the graph shown, then the main window
# alone, then the main window while it records every poll (free run); first a unit whose
# frames all differ (bench/changing_unit.py), then the slowly changing simulated unit
# (nimbrel-unit-sim). Prints figures only.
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

# shellcheck source=bench/xvfb_session.sh
. "$here/xvfb_session.sh"

openbox >/dev/null 2>&1 &
pids+=($!)

# run_unit WHAT UNIT-COMMAND...: the program on the pty the unit prints on its first line,
# measured polling with the graph shown, with the main window alone, and recording.
run_unit() {
  local what=$1
  shift
  local folder
  folder=$(mktemp -d -p "$work")
  start_unit "$folder" "$@"
  "$build/nimbrel" --com2 "$pty" --folder "$folder" >"$folder.out" 2>&1 &
  nimbrel=$!
  pids+=("$nimbrel")
  main=$(xdotool search --sync --onlyvisible --name '^VOK HALVORA V1\.0 27JUN03$' | head -1)
  click "$main" 232 424  # Run
  click "$main" 172 408  # Show Graph
  local graph
  graph=$(xdotool search --sync --onlyvisible --name '^VOK HALVORA Nimbrel Graph$' | head -1)
  measure "graph shown, $what" "< 0.025"
  click "$graph" 695 432  # the graph's Main: the main window polls again
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^VOK HALVORA Nimbrel Graph$' >/dev/null || break
    sleep 0.1
  done
  measure "main window polling, $what" "< 0.015"
  local polling=$figure
  click "$main" 380 424  # Start Record, then No to the download question: a live recording
  sleep 1
  xdotool key n
  for _ in $(seq 50); do compgen -G "$folder/NimbrelLD *.txt" >/dev/null && break; sleep 0.1; done
  if compgen -G "$folder/NimbrelLD *.txt" >/dev/null; then
    measure "recording, $what" "$(awk -v p="$polling" 'BEGIN { printf "< %.4f, polling + 10 %%", 1.1 * p }')"
  else
    echo "program under Xvfb, recording, $what: not measured: the recording did not start"
  fi
  kill "$nimbrel" "$unit"
  wait "$nimbrel" "$unit" 2>/dev/null || true
}

# CPU nanoseconds of the program so far, all its threads (the scheduler's count, finer than
# the clock ticks of /proc/PID/stat).
cpu_ns() { cat /proc/"$nimbrel"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%d", n }'; }
# measure WHAT TARGET: prints the figure and leaves it in $figure.
measure() {
  local what=$1 target=$2
  sleep 3  # the window settles, the first repaints are done
  local t0 c0 t1 c1
  t0=$(date +%s.%N) c0=$(cpu_ns)
  sleep "$seconds"
  t1=$(date +%s.%N) c1=$(cpu_ns)
  figure=$(awk -v c="$((c1 - c0))" -v t0="$t0" -v t1="$t1" \
    'BEGIN { printf "%.4f", c / 1e9 / (t1 - t0) }')
  awk -v f="$figure" -v t0="$t0" -v t1="$t1" -v what="$what" -v target="$target" \
    'BEGIN { printf "program under Xvfb, %s: %s cpu-s/s over %.1f s (target %s)\n",
             what, f, t1 - t0, target }'
  if [ -n "${NIMBREL_BENCH_SHOTS:-}" ]; then
    mkdir -p "$NIMBREL_BENCH_SHOTS"
    /usr/bin/import -window root "$NIMBREL_BENCH_SHOTS/$what.png"
  fi
}
# click WINDOW X Y: a button, in pixels of the window's client area (15 twips a pixel).
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

run_unit "every frame different" "$here/changing_unit.py"
run_unit "the simulated unit" "$build/nimbrel-unit-sim"
