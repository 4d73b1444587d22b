# shellcheck shell=bash
# What the benchmarks under Xvfb share, sourced by them: a scratch folder $work, removed at the
# end with every process started into $pids stopped, and the start of a unit on a pseudo-terminal.
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# start_unit FOLDER UNIT-COMMAND...: the unit started with its output in FOLDER.unit; leaves its
# process in $unit and the pty it prints on its first line in $pty.
start_unit() {
  local folder=$1
  shift
  "$@" >"$folder.unit" &
  unit=$!
  pids+=("$unit")
  for _ in $(seq 50); do [ -s "$folder.unit" ] && break; sleep 0.1; done
  # shellcheck disable=SC2034 # read by the script that sources this
  pty=$(head -1 "$folder.unit")
}
