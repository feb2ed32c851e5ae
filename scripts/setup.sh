#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing: with
# apt-get when run as root, else prints the one apt-get line to run.
set -euo pipefail

packages=(cmake ninja-build g++ clang pkg-config libicu-dev libsqlite3-dev sqlite3
          libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
          libcli11-dev nlohmann-json3-dev g++-multilib)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
