#!/usr/bin/env bash
# Checks that each part of the host layer uses only itself and the parts it
# declares: every symbol that a part's objects take from the host layer is
# defined by the part itself or by a part below it.
#   check-host-parts.sh PART=USED,USED... OBJECTS-FILE...
# Each argument names a part, the parts it may use (transitively closed by
# the caller) and a file listing its object files, one per line:
#   text=core text.objects
set -euo pipefail

declare -A allowed objects
order=()
while (($#)); do
  spec=$1 list=$2
  shift 2
  part=${spec%%=*}
  allowed[$part]=${spec#*=}
  objects[$part]=$list
  order+=("$part")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The symbols each part defines.
for part in "${order[@]}"; do
  tr ';' '\n' < "${objects[$part]}" | grep -v '^$' | xargs nm --defined-only 2>/dev/null |
    awk 'NF == 3 && $2 ~ /[TDBRVW]/ { print $3 }' | sort -u > "$work/$part.defined"
done

status=0
for part in "${order[@]}"; do
  tr ';' '\n' < "${objects[$part]}" | grep -v '^$' | xargs nm --undefined-only 2>/dev/null |
    awk '{ print $NF }' | sort -u > "$work/$part.used"
  for other in "${order[@]}"; do
    [[ $other == "$part" ]] && continue
    [[ ",${allowed[$part]}," == *",$other,"* ]] && continue
    # A symbol that the part itself or an allowed part also defines (an
    # inline function emitted in several objects) is not a use of $other.
    own=$(cat "$work/$part.defined"; for a in ${allowed[$part]//,/ }; do cat "$work/$a.defined"; done)
    reached=$(comm -12 "$work/$part.used" "$work/$other.defined" | comm -23 - <(sort -u <<< "$own") || true)
    if [[ -n $reached ]]; then
      echo "host part '$part' uses part '$other', which it does not declare:"
      c++filt <<< "$reached" | head -n 10 | sed 's/^/  /'
      status=1
    fi
  done
done
((status == 0)) && echo "every host part uses only the parts it declares"
exit $status
