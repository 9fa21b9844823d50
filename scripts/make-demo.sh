#!/usr/bin/env bash
# Builds the demo set-up of `make run`: a folder as drive C: holding a PC file to copy onto
# the THOMSON disk (menu item 8), and the THOMSON disk in drive A: with its sample files.
# Writes the launcher arguments to DEMO/args.
set -euo pipefail
build=$1
demo=$2
mkdir -p "$demo/c"
# A sample PC file and folder for menu items 2 and 8 (generated here: nothing is committed).
mkdir -p "$demo/c/JEUX"
printf 'Fichiers de demonstration de kvr.\r\nMenu 2 : catalogue du PC ; menu 8 : copie vers THOMSON.\r\n' \
  > "$demo/c/LISEZMOI.TXT"
printf '10 PRINT "BONJOUR"\r\n20 GOTO 10\r\n' > "$demo/c/JEUX/BONJOUR.ASC"
# A text file in code page 437 ("\202" is é): copied onto the disk it is new there, while
# LISEZMOI.TXT meets the disk's own file of that name and asks whether to replace it.
printf 'Liste des courses\r\n- pain\r\n- caf\202\r\n- confiture\r\n' > "$demo/c/COURSES.TXT"
args="--mount C=$demo/c"
if [ -x "$build/kvr-mkdemo" ]; then
  "$build/kvr-mkdemo" "$demo"
  args="--disk $demo/demo.fd $args"
fi
echo "$args" > "$demo/args"
