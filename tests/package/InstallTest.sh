#!/usr/bin/env bash
# Installs the built tree into a fresh prefix and builds a project outside
# the tree against it, once with find_package and once with pkg-config, then
# runs its host program on its plug-in and the installed tool on both.
#   InstallTest.sh BUILD_DIR CXX_COMPILER [EXTRA_COMPILE_AND_LINK_FLAGS]
set -euo pipefail
build=$1
cxx=$2
extra=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"
# Keep the programs away from the user's own settings and stores.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
mkdir -p "$HOME"

cmake --install "$build" --prefix "$prefix" >/dev/null
# The tool's manual page and bash completion, where man and bash-completion look.
test -f "$prefix/share/man/man1/plugharbor.1"
test -f "$prefix/share/bash-completion/completions/plugharbor"

check() {  # check HOST MODULE: the host reads each language's list and calls the entry point
  PLUGHARBOR_LANGUAGE=en_US "$1" "$2" "Outside Effect"
  PLUGHARBOR_LANGUAGE=de_DE "$1" "$2" "Fremder Effekt"
  local shown
  shown=$("$prefix/bin/plugharbor" inspect --language en_US "$2")
  grep -q "^Name:	Outside Effect$" <<<"$shown"
}

echo "== find_package"
cmake -S "$here/outside" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" \
  -DCMAKE_MODULE_LINKER_FLAGS="$extra" >/dev/null
cmake --build "$work/cmake" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
check "$work/cmake/outside_host" "$work/cmake/Outside.tzx"

echo "== pkg-config"
# pkg-config output is split at spaces, so this install goes to a plain path.
prefix="$work/pcprefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
mkdir "$work/pc"
# shellcheck disable=SC2046,SC2086
"$cxx" $extra $(pkg-config --cflags plugharbor-sdk) "$here/outside/Effect.cpp" \
  -o "$work/pc/Outside.tzx" $(pkg-config --libs plugharbor-sdk)
# shellcheck disable=SC2046,SC2086
"$cxx" $extra $(pkg-config --cflags plugharbor-sdk) -nostdlib -fno-sanitize=all \
  "$here/outside/Effect.german.cpp" -o "$work/pc/Outside.tzx.german" $(pkg-config --libs plugharbor-sdk)
libdir=$(pkg-config --variable=libdir plugharbor)
# shellcheck disable=SC2046,SC2086
"$cxx" $extra $(pkg-config --cflags plugharbor) "$here/outside/Host.cpp" -o "$work/pc/outside_host" \
  $(pkg-config --libs plugharbor) -Wl,-rpath,"$libdir"
check "$work/pc/outside_host" "$work/pc/Outside.tzx"
echo "installed package works"
