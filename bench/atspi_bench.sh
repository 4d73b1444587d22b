#!/usr/bin/env bash
# How fast the main window answers a screen reader (AT-SPI) while it polls a unit over a
# pseudo-terminal, under a real X server (Xvfb with openbox) on a private D-Bus session: a unit
# that sends a frame every 200 ms, then one at its full rate (24 ms a frame). Prints figures
# only (bench/atspi_bench.py).
# Usage: bench/atspi_bench.sh [BUILD-FOLDER]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${NIMBREL_BENCH_IN_XVFB:-}" ]; then
  exec env NIMBREL_BENCH_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    dbus-run-session -- bash "$0" "$build"
fi
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1

# shellcheck source=bench/xvfb_session.sh
. "$here/xvfb_session.sh"
mkdir -p "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"

openbox >/dev/null 2>&1 &
pids+=($!)

# run_unit LABEL FRAME-MS: the program on the pty of a unit with that pace, read through AT-SPI.
run_unit() {
  local label=$1 ms=$2
  local folder
  folder=$(mktemp -d -p "$work")
  start_unit "$folder" "$build/nimbrel-unit-sim" --frame-ms "$ms"
  "$build/nimbrel" --com2 "$pty" --folder "$folder" >"$folder.out" 2>&1 &
  local nimbrel=$!
  pids+=("$nimbrel")
  timeout 300 /usr/bin/python3 "$here/atspi_bench.py" "$nimbrel" "$label" ||
    { echo "($label: no figures)"; cat "$folder.out"; }
  kill "$nimbrel" "$unit" 2>/dev/null || true
  wait "$nimbrel" "$unit" 2>/dev/null || true
}

run_unit "a frame every 200 ms" 200
run_unit "full rate (24 ms a frame)" 24
