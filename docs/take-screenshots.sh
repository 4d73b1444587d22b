#!/usr/bin/env bash
# Takes the README's screenshots of the graph window and the converter under a real X server
# (Xvfb with openbox), driving the program as a person would: the live graph on the simulated
# unit, a downloaded P file plotted from the directory window, the converter with its powers
# list. Writes docs/graph-live.png, docs/graph-file.png and docs/converter.png.
# Usage: docs/take-screenshots.sh [BUILD-FOLDER] [LIVE-SECONDS]
# (the default, 250 seconds of polling, fills the plot's width once)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
live_seconds=${2:-250}
docs=$(cd "$(dirname "$0")" && pwd)
if [ -z "${NIMBREL_SHOTS_IN_XVFB:-}" ]; then
  exec env NIMBREL_SHOTS_IN_XVFB=1 xvfb-run -a -s "-screen 0 1400x1000x24" \
    bash "$0" "$build" "$live_seconds"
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
sleep 1

start() {  # start FOLDER: the program on the simulated unit; sets $nimbrel and $main
  "$build/nimbrel" --simulate --folder "$1" >"$work/nimbrel.out" 2>&1 &
  nimbrel=$!
  pids+=("$nimbrel")
  main=$(xdotool search --sync --onlyvisible --name '^VOK HALVORA V1\.0 27JUN03$' | head -1)
}
stop() { kill "$nimbrel"; wait "$nimbrel" 2>/dev/null || true; }
window() { xdotool search --sync --onlyvisible --name "$1" | head -1; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.5; }
# shot WINDOW FILE: the screen, cut to the window with its frame (the title bar above it).
shot() {
  local info x y w h top
  info=$(xwininfo -id "$1")
  x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
  w=$(awk '/Width:/ { print $2 }' <<<"$info")
  h=$(awk '/Height:/ { print $2 }' <<<"$info")
  top=$(awk '/Relative upper-left Y/ { print $4 }' <<<"$info")
  /usr/bin/import -window root "$work/screen.png"
  /usr/bin/convert "$work/screen.png" -crop "$((w + 2))x$((h + top + 1))+$((x - 1))+$((y - top))" \
    +repage "$2"
  echo "wrote $2"
}

# The live graph: Show Graph on a fresh start, left to run.
mkdir "$work/live"
start "$work/live"
click "$main" 172 408  # Show Graph
graph=$(window '^VOK HALVORA Nimbrel Graph$')
sleep "$live_seconds"
click "$graph" 44 434  # Refresh: the table drawn anew, without the empty rows drawn at the start
shot "$graph" "$docs/graph-live.png"
stop

# A P file: the simulated unit's EEPROM log downloaded, then plotted from the directory window.
mkdir "$work/file"
"$build/nimbrel-tools" download --port 2 --simulate --folder "$work/file" >/dev/null
start "$work/file"  # writes the settings file
stop
# The directory window opens in the folder of the files.
/usr/bin/python3 - "$work/file/NimbrelSettings.txt" "$work/file" <<'PY'
import sys
path, folder = sys.argv[1], sys.argv[2]
lines = open(path, newline='').read().split('\r\n')
lines[10] = lines[11] = folder
open(path, 'w', newline='').write('\r\n'.join(lines))
PY
start "$work/file"
click "$main" 108 408  # Directory
dir=$(window '^Halvora, Folder and Directory File Selection$')
click "$dir" 191 123  # the EP infix
xdotool mousemove --window "$dir" 295 60 click --repeat 2 --delay 80 1  # the first file
sleep 2
graph=$(window '^VOK HALVORA Nimbrel Graph$')
shot "$graph" "$docs/graph-file.png"
click "$graph" 695 432  # Main

# The converter: a value past the 53 bits of a double, and the end of the powers list.
click "$main" 364 221  # Hex
hex=$(window '^VOK HALVORA Binary, Hex and Decimal Conversion$')
xdotool windowmove "$hex" 250 150
sleep 0.5
xdotool type --window "$hex" '$20000000000001'
xdotool key --window "$hex" Return
click "$hex" 64 296  # Powers of 2
xdotool mousemove --window "$hex" 800 200 click --repeat 30 5  # scrolled to the end
sleep 0.5
shot "$hex" "$docs/converter.png"
stop
