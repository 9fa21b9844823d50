#!/usr/bin/env bash
# Builds the demo set-up of `make run`: a folder as drive C: (and, once the disk tools
# exist, a THOMSON disk in drive A:). Writes the launcher arguments to DEMO/args.
set -euo pipefail
build=$1
demo=$2
mkdir -p "$demo/c"
args="--mount C=$demo/c"
if [ -x "$build/kvr-mkdemo" ]; then
  "$build/kvr-mkdemo" "$demo"
  args="--disk $demo/demo.fd $args"
fi
echo "$args" > "$demo/args"
