#!/usr/bin/env bash
# Builds the demo set-up of `make run`: a folder as drive C: holding a PC file to copy onto
# the THOMSON disk (menu item 8), and the THOMSON disk in drive A: with its sample files.
# Writes the launcher arguments to DEMO/args.
set -euo pipefail
build=$1
demo=$2
mkdir -p "$demo/c"
# A text file, code page 437 with CR LF line ends as DOS writes them ("\202" is é).
printf 'Liste des courses\r\n- pain\r\n- caf\202\r\n- confiture\r\n' > "$demo/c/COURSES.TXT"
args="--mount C=$demo/c"
if [ -x "$build/kvr-mkdemo" ]; then
  "$build/kvr-mkdemo" "$demo"
  args="--disk $demo/demo.fd $args"
fi
echo "$args" > "$demo/args"
