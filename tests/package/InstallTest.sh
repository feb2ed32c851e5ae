#!/usr/bin/env bash
# Installs the built tree into a fresh prefix and builds a project outside
# the tree against it, once with find_package and once with pkg-config, then
# runs its host program on its plug-in and the installed tool on both. Then
# builds the installed examples (the example host and its plug-ins) both ways
# and runs the example host, and installs what the README's main job builds.
#   InstallTest.sh BUILD_DIR CXX_COMPILER [EXTRA_COMPILE_AND_LINK_FLAGS]
set -euo pipefail
build=$1
cxx=$2
extra=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
example_test="$source_dir/tests/examples/ExampleHostTest.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"
# Keep the programs away from the user's own settings and stores, and find
# the installed libraries only as a user's program would.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
unset LD_LIBRARY_PATH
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
quiet() {  # quiet LOG COMMAND...: runs it, showing its output only when it fails
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
}

echo "== installed documentation and examples"
docs="$prefix/share/doc/plugharbor"
for file in "$docs/host-guide.md" "$docs/guarded-calls.md" "$docs/plugin-guide.md" \
            "$prefix/include/plugharbor/host-guide.md" "$prefix/include/plugharbor/PlugHarbor/Version.h" \
            "$docs/examples/CMakeLists.txt" "$docs/examples/Host/ExampleHost.cpp"; do
  [ -f "$file" ] || { echo "not installed: $file"; exit 1; }
done

echo "== find_package"
cmake_args=(-G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$extra"
            -DCMAKE_EXE_LINKER_FLAGS="$extra" -DCMAKE_MODULE_LINKER_FLAGS="$extra")
cmake -S "$here/outside" -B "$work/cmake" "${cmake_args[@]}" >/dev/null
quiet "$work/build.log" cmake --build "$work/cmake"
check "$work/cmake/outside_host" "$work/cmake/Outside.tzx"

echo "== the installed examples, with find_package"
cmake -S "$docs/examples" -B "$work/examples" "${cmake_args[@]}" >/dev/null
quiet "$work/examples.log" cmake --build "$work/examples"
bash "$example_test" "$work/examples/plugharbor_example_host" "$work/examples/examples"

echo "== pkg-config"
# pkg-config output is split at spaces, so this install goes to a plain path.
prefix="$work/pcprefix"
docs="$prefix/share/doc/plugharbor"
cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
mkdir "$work/pc"
# shellcheck disable=SC2046,SC2086
"$cxx" $extra $(pkg-config --cflags plugharbor-sdk) "$here/outside/Effect.cpp" \
  -o "$work/pc/Outside.tzx" $(pkg-config --libs plugharbor-sdk)
# shellcheck disable=SC2046,SC2086
"$cxx" $extra $(pkg-config --cflags plugharbor-sdk) -nostdlib -fno-sanitize=all \
  "$here/outside/Effect.german.cpp" -o "$work/pc/Outside.tzx.german" $(pkg-config --libs plugharbor-sdk)
# The host as the guides write it: the rpath lets it run from any prefix.
libdir=$(pkg-config --variable=libdir plugharbor)
# shellcheck disable=SC2046,SC2086
"$cxx" $extra $(pkg-config --cflags plugharbor) "$here/outside/Host.cpp" -o "$work/pc/outside_host" \
  $(pkg-config --libs plugharbor) -Wl,-rpath,"$libdir"
check "$work/pc/outside_host" "$work/pc/Outside.tzx"

echo "== the installed examples, with pkg-config"
mkdir "$work/pc/examples"
for plugin in Blur/Blur.tzx Sharpen/Sharpen.q7f Helper/Helper.mvr Shapes/Shapes.mvrp Invert/Invert.q7f; do
  source="$docs/examples/${plugin%.*}.cpp"
  # shellcheck disable=SC2046,SC2086
  "$cxx" $extra $(pkg-config --cflags plugharbor-sdk) "$source" \
    -o "$work/pc/examples/${plugin#*/}" $(pkg-config --libs plugharbor-sdk)
done
# shellcheck disable=SC2046,SC2086
"$cxx" $extra $(pkg-config --cflags plugharbor-sdk) -nostdlib -fno-sanitize=all \
  "$docs/examples/Blur/Blur.german.cpp" -o "$work/pc/examples/Blur.tzx.german" $(pkg-config --libs plugharbor-sdk)
# shellcheck disable=SC2046,SC2086
"$cxx" $extra $(pkg-config --cflags plugharbor) "$docs/examples/Host/ExampleHost.cpp" \
  "$docs/examples/Host/ExampleLoader.cpp" -o "$work/pc/example_host" \
  $(pkg-config --libs plugharbor) -Wl,-rpath,"$libdir"
bash "$example_test" "$work/pc/example_host" "$work/pc/examples"

echo "== install after the README's main job"
# The build the main job makes (scripts/run.sh: its configuration and its
# targets), installed as the README says.
quiet "$work/run.log" bash "$source_dir/scripts/run.sh" -b -j 4 "$work/build-run"
cmake --install "$work/build-run" --prefix "$work/runprefix" >/dev/null
version=$("$work/runprefix/bin/plugharbor" --version)
[ "$version" = "plugharbor $(sed -n 's/^#define PLUGHARBOR_VERSION_STRING "\(.*\)"$/\1/p' \
    "$work/runprefix/include/plugharbor/PlugHarbor/Version.h")" ] || { echo "unexpected: $version"; exit 1; }
echo "installed package works"
