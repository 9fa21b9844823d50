#!/usr/bin/env bash
# Builds the demo set-up of `make run`: a folder as drive C: (and, once the disk tools
# exist, a THOMSON disk in drive A:). Writes the launcher arguments to DEMO/args.
set -euo pipefail
build=$1
demo=$2
mkdir -p "$demo/c"
# A sample PC file and folder for menu items 2 and 8 (generated here: nothing is committed).
mkdir -p "$demo/c/JEUX"
printf 'Fichiers de demonstration de kvr.\r\nMenu 2 : catalogue du PC ; menu 8 : copie vers THOMSON.\r\n' \
  > "$demo/c/LISEZMOI.TXT"
printf '10 PRINT "BONJOUR"\r\n20 GOTO 10\r\n' > "$demo/c/JEUX/BONJOUR.ASC"
args="--mount C=$demo/c"
if [ -x "$build/kvr-mkdemo" ]; then
  "$build/kvr-mkdemo" "$demo"
  args="--disk $demo/demo.fd $args"
fi
echo "$args" > "$demo/args"
