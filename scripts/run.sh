#!/usr/bin/env bash
# The main job: installs what is missing, builds the library, the plugharbor
# tool and the examples (nothing else), then shows the tool on the example
# plug-ins, printing each command so that it can be repeated on other files.
# The build folder then holds everything `cmake --install` installs.
#   scripts/run.sh [-j JOBS] [-b] [build-folder]
#   -b  only set up and build, run nothing
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
build_only=0
while getopts "j:b" option; do
  case $option in
    j) jobs=$OPTARG ;;
    b) build_only=1 ;;
    *) echo "usage: scripts/run.sh [-j JOBS] [-b] [build-folder]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${1:-build-run}

bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DPLUGHARBOR_BUILD_TESTS=OFF -DPLUGHARBOR_BUILD_BENCH=OFF >/dev/null
# The two libraries, the tool and the examples: what the job runs and what
# `cmake --install "$build"` installs.
cmake --build "$build" -j "$jobs" --target plugharbor plugharbor_tool plugharbor_examples
[ "$build_only" -eq 1 ] && exit 0

tool="$build/bin/plugharbor"
examples="$build/examples"
run() {
  echo
  echo "\$ $*"
  "$@"
}

# What a host would find in the folder, then one module's property list
# (from its German resources in German).
run "$tool" list "$examples"
run "$tool" inspect --language de_DE --codepage UTF-8 "$examples/Blur.tzx"

# A host's start over the folder, twice, under the tool's own cache: first
# everything comes from disk, then the unchanged files from the cache.
run "$tool" cache clear
run "$tool" scan "$examples"
run "$tool" scan "$examples"
run "$tool" cache list

echo
echo "The same on your own plug-ins:"
echo "  $tool list FOLDER | inspect FILE... | scan [ROOT...] | cache list   (each with --help)"
