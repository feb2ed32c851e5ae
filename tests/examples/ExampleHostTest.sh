#!/usr/bin/env bash
# Runs the example host on the example plug-ins, start after start on one
# state folder, and checks what a user of it sees: the version, the
# loaders' plug-ins, the guarded call, the log, and that the cache serves
# the unchanged files once it is current.
#   ExampleHostTest.sh HOST PLUGIN_FOLDER
set -euo pipefail
host=$1
plugins=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
mkdir -p "$HOME"
state="$work/state"

fail() {
  echo "example host test: $*" >&2
  echo "--- output:" >&2
  cat "$work/out" >&2
  exit 1
}
has() {  # has LINE-PATTERN...: every pattern matches a line of the last start's output
  local pattern
  for pattern in "$@"; do grep -qE -- "$pattern" "$work/out" || fail "no line matches: $pattern"; done
}
start() {
  local status=0
  "$host" "$plugins" "$state" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/err" >&2; fail "exit status $status"; }
}

# The first start: the prescan's workers load each file and write the
# cache, the load restores them from it; the meta-plug-in runs in both.
loader="loader \{6F1D2C3B-4A59-4E68-8B7A-9C0D1E2F3A4B\}"
start
has "^PlugHarbor ([0-9.]+) \(headers \1\)$" \
    "^  \[[0-9]+\] prescan from disk: $plugins/Blur\.tzx $loader$" \
    "^  \[[0-9]+\] prescan ignored: $plugins/Helper\.mvr" \
    "^  \[[0-9]+\] from the cache: $plugins/Blur\.tzx $loader$" \
    "^  \[[0-9]+\] ignored: $plugins/Helper\.mvr" \
    "^  \[[0-9]+\] from disk: $plugins/Shapes\.mvrp \[Circle\] \[Square\] \[Iris\]$" \
    "^taken by the example loader: 3$" \
    "^  Gaussian Blur \(TZ\.Example Gaussian Blur\), entry point EffectMain, from the cache$" \
    "^  Invert Colours \(QK\.Invert Colours\), entry point FilterMain, from the cache$" \
    "^  Sharpen \(QK\.Sharpen\), entry point FilterMain, from the cache$" \
    "^taken by the meta-plug-in handlers: 3$" \
    "^  type 1, index 0, private data 1$" "^  type 1, index 1, private data 2$" \
    "^  type 2, index 2, private data 0$" \
    "^guarded call: EffectMain of Gaussian Blur returned 0$" \
    "^loading log: $state/ExamplePlugin Loading\.log$"
log="$state/ExamplePlugin Loading.log"
[ "$(head -n 1 "$log")" = "-------- Plugin Loading Log ------------" ] || fail "the log does not begin with its header"
grep -q "^This plugin was recognized by loader {6F1D2C3B-4A59-4E68-8B7A-9C0D1E2F3A4B}\.$" \
  "$state/ExamplePlugin Prescan.log" || fail "the prescan log names no file taken by the example loader"

# The next start: the prescan finds every unchanged file in the cache and
# opens only the meta-plug-in; the load restores the rest.
start
has "^  \[[0-9]+\] prescan from the cache: $plugins/Sharpen\.q7f $loader$" \
    "^  \[[0-9]+\] from the cache: $plugins/Sharpen\.q7f $loader$" \
    "^  Sharpen \(QK\.Sharpen\), entry point FilterMain, from the cache$" \
    "^taken by the meta-plug-in handlers: 3$" \
    "^guarded call: EffectMain of Gaussian Blur returned 0$"
if grep -qE "prescan from disk: [^ ]*\.(tzx|q7f|mvr)( |$)" "$work/out"; then fail "the prescan opened a cached file"; fi

# A state folder it cannot make is named, and nothing is loaded.
touch "$work/file"
if "$host" "$plugins" "$work/file/state" >"$work/out" 2>&1; then fail "a state folder below a file is no error"; fi
has "^plugharbor_example_host: .*$work/file/state"

# A usage error says how to call it.
if "$host" --help >"$work/out" 2>&1; then fail "--help is no usage error"; fi
has "^usage: plugharbor_example_host \[PLUGIN_FOLDER \[STATE_FOLDER\]\]$"
echo "example host works"
