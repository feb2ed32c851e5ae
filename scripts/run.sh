#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, and runs
# "plugharbor inspect" on the example plug-ins, printing each command so that
# it can be repeated on other files.
#   scripts/run.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
build=${1:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" -j "$(nproc)"

tool="$build/bin/plugharbor"
examples="$build/examples"
show() { echo "\$ $*"; }

echo
show "$tool" inspect --language en_US "$examples/Blur.tzx" "$examples/Sharpen.q7f"
"$tool" inspect --language en_US "$examples/Blur.tzx" "$examples/Sharpen.q7f"

# In German the effect module's list comes from Blur.tzx.german.
show "$tool" inspect --language de_DE --codepage UTF-8 "$examples/Blur.tzx"
"$tool" inspect --language de_DE --codepage UTF-8 "$examples/Blur.tzx"

# A module without a property list: a message and exit status 1.
show "$tool" inspect "$examples/Helper.mvr"
status=0
"$tool" inspect "$examples/Helper.mvr" || status=$?
echo "(exit status $status)"
[ "$status" -eq 1 ]

echo
echo "Inspect your own plug-in modules the same way:"
echo "  $tool inspect [--language LOCALE] [--codepage NAME] FILE..."
