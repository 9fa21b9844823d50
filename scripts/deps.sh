#!/usr/bin/env bash
# Checks the build dependencies; installs the missing ones with apt-get where the user may.
set -euo pipefail

missing=()
command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v make >/dev/null 2>&1 || missing+=(make)
# kvr is linked statically (see CMakeLists.txt): the C library's and curses's archives too.
has_archive() { command -v c++ >/dev/null 2>&1 && [ "$(c++ -print-file-name="$1")" != "$1" ]; }
has_archive libc.a || missing+=(libc6-dev)
{ [ -e /usr/include/ncursesw/curses.h ] || [ -e /usr/include/ncurses.h ]; } &&
  has_archive libncursesw.a || missing+=(libncurses-dev)
[ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -e /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
[ -e /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
[ -e /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  apt_get=(sudo apt-get)
else
  echo "kvr: missing build dependencies; install them with: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "kvr: installing ${missing[*]}" >&2
# A fresh machine's package lists may be empty or stale.
"${apt_get[@]}" update >/dev/null 2>&1 || true
DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install -y "${missing[@]}" >/dev/null ||
  { echo "kvr: could not install ${missing[*]}" >&2; exit 1; }
