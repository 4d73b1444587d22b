#!/bin/sh
# Writes a help2man include with a COMMANDS section: each command that `nimbrel-tools --help`
# lists, with the text of its own --help.
# usage: tools-commands.sh NIMBREL-TOOLS OUTPUT
set -eu
tools=$1
out=$2
commands=$("$tools" --help | sed -n '/^commands:/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p')
{
  echo "[COMMANDS]"
  for c in $commands; do
    echo ".SS $c"
    echo ".nf"
    "$tools" "$c" --help | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
    echo ".fi"
  done
} >"$out.tmp"
mv "$out.tmp" "$out"
