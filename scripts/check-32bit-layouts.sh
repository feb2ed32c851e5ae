#!/usr/bin/env bash
# The tables shared with plug-ins keep their 32-bit byte layout: every header
# that carries one compiles on its own for a 32-bit target, where its
# static_asserts pin sizes and offsets. Kit headers get the kit's include
# folder only, so they cannot lean on host headers.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=${CXX:-g++}
flags=(-std=c++20 -m32 -fsyntax-only -Wall -Wextra -Werror)
library_headers=(
  include/PlugHarbor/LegacySuites.h
  include/PlugHarbor/LegacyTime.h
  include/PlugHarbor/MetaPluginParams.h
  include/PlugHarbor/PiPL.h
  include/PlugHarbor/SDKTypes.h
)
kit_headers=(
  sdk/include/PlugHarbor/SDK/LegacySuites.h
  sdk/include/PlugHarbor/SDK/MetaPluginKit.h
  sdk/include/PlugHarbor/SDK/PluginKit.h
)

check() {  # <source text> <include flags...>
  local source=$1
  shift
  if ! printf '%s\n' "$source" | "$compiler" "${flags[@]}" "$@" -x c++ -; then
    echo "32-bit layout check failed: $source" >&2
    exit 1
  fi
}

for header in "${library_headers[@]}"; do
  check "#include \"${header#include/}\"" -Iinclude -Iplatform/include
done
for header in "${kit_headers[@]}"; do
  check "#include \"${header#sdk/include/}\"" -Isdk/include
done
layout_checks=(tests/sdkservices/KitLayoutCheck.cpp tests/metaplugins/MetaPluginKitLayoutCheck.cpp)
for layout_check in "${layout_checks[@]}"; do
  check "#include \"$layout_check\"" -I. -Iinclude -Iplatform/include -Isdk/include
done
echo "32-bit layouts: ${#library_headers[@]} library and ${#kit_headers[@]} kit headers checked"
