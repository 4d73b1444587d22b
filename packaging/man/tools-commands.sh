#!/bin/sh
# Writes a help2man include with a SYNOPSIS section (the usage lines of the tool and of each of
# its commands) and a COMMANDS section: each command that `nimbrel-tools --help` lists, with the
# text of its own --help.
# usage: tools-commands.sh NIMBREL-TOOLS OUTPUT
set -eu
tools=$1
out=$2
commands=$("$tools" --help | sed -n '/^commands:/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p')
{
  # The synopsis: each command's usage lines, the continuation lines joined, the words in
  # capitals (the values to give) in italics.
  echo "[SYNOPSIS]"
  {
    "$tools" --help | sed -n 's/^usage: //p'
    for c in $commands; do
      "$tools" "$c" --help | sed -n '1,/^$/p' | sed -e 's/^usage: //' -e 's/^ *//' -e '/^$/d' |
        awk '/^nimbrel-tools / { if (line != "") print line; line = $0; next }
             { line = line " " $0 }
             END { if (line != "") print line }'
    done
  } | sed -e 's/\\/\\e/g' -e 's/-/\\-/g' \
             -e 's/\([A-Z][A-Z\\-]*[A-Z]\|\b[A-Z]\b\)/\\fI\1\\fR/g' \
             -e 's/^nimbrel\\-tools \([a-z][a-z]*\) */.B nimbrel\\-tools \1\n/' \
             -e 's/^nimbrel\\-tools */.B nimbrel\\-tools\n/' -e 's/$/\n.br/'
  echo "[COMMANDS]"
  for c in $commands; do
    echo ".SS $c"
    echo ".nf"
    "$tools" "$c" --help | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
    echo ".fi"
  done
} >"$out.tmp"
mv "$out.tmp" "$out"
