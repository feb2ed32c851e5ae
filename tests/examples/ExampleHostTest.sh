#!/usr/bin/env bash
# Runs the example host on the example plug-ins, start after start on one
# state folder, and checks what a user of it sees: the version, the
# loaders' plug-ins, the guarded call, the log, and that the cache serves
# the unchanged files once it is current.
#   ExampleHostTest.sh HOST PLUGIN_FOLDER [prescan]
# "prescan": the host was built with the prescan and the outcome observer.
set -euo pipefail
host=$1
plugins=$2
prescan=${3:-}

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

# Without the prescan the first start loads each file itself; with it the
# workers load them and the start restores them from the cache they wrote.
first="from disk"
[ "$prescan" = prescan ] && first="from the cache"
start
has "^PlugHarbor ([0-9.]+) \(headers \1\)$" \
    "^taken by the example loader: 3$" \
    "^  Gaussian Blur \(TZ\.Example Gaussian Blur\), entry point EffectMain, $first$" \
    "^  Sharpen \(QK\.Sharpen\), entry point FilterMain, $first$" \
    "^taken by the meta-plug-in handlers: 3$" \
    "^  type 1, index 0, private data 1$" "^  type 2, index 2, private data 0$" \
    "^guarded call: EffectMain of Gaussian Blur returned 0$" \
    "^loading log: $state/ExamplePlugin Loading\.log$"
log="$state/ExamplePlugin Loading.log"
[ "$(head -n 1 "$log")" = "-------- Plugin Loading Log ------------" ] || fail "the log does not begin with its header"
if [ "$prescan" = prescan ]; then
  loader="loader \{6F1D2C3B-4A59-4E68-8B7A-9C0D1E2F3A4B\}"
  has "^  \[[0-9]+\] prescan from disk: $plugins/Blur\.tzx $loader$" \
      "^  \[[0-9]+\] from the cache: $plugins/Blur\.tzx $loader$" \
      "^  \[[0-9]+\] ignored: $plugins/Helper\.mvr" \
      "^  \[[0-9]+\] from disk: $plugins/Shapes\.mvrp \[Circle\] \[Square\] \[Iris\]$"
  [ -e "$state/ExamplePlugin Prescan.log" ] || fail "no prescan log beside the loading log"
  grep -q "^This plugin was recognized by loader {6F1D2C3B-4A59-4E68-8B7A-9C0D1E2F3A4B}\.$" \
    "$state/ExamplePlugin Prescan.log" || fail "the prescan log names no file taken by the example loader"
else
  grep -q "^This plugin was recognized by loader {6F1D2C3B-4A59-4E68-8B7A-9C0D1E2F3A4B}\.$" "$log" ||
    fail "the log names no file taken by the example loader"
  # A store without a cache keeps the first start's entries without a
  # version: the second start clears them once and loads from disk again.
  start
fi

# From now on the cache serves every unchanged file.
start
has "^  Gaussian Blur \(TZ\.Example Gaussian Blur\), entry point EffectMain, from the cache$" \
    "^  Invert Colours \(QK\.Invert Colours\), entry point FilterMain, from the cache$" \
    "^  Sharpen \(QK\.Sharpen\), entry point FilterMain, from the cache$" \
    "^taken by the meta-plug-in handlers: 3$" \
    "^guarded call: EffectMain of Gaussian Blur returned 0$"
if [ "$prescan" = prescan ]; then
  has "^  \[[0-9]+\] prescan from the cache: $plugins/Sharpen\.q7f" "^  \[[0-9]+\] ignored: $plugins/Helper\.mvr"
fi

# A usage error says how to call it.
if "$host" --help >"$work/out" 2>&1; then fail "--help is no usage error"; fi
has "^usage: plugharbor_example_host \[PLUGIN_FOLDER \[STATE_FOLDER\]\]$"
echo "example host works"
