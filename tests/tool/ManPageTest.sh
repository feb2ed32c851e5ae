#!/usr/bin/env bash
# The manual page of plugharbor: groff reads it without a warning, and it
# names every command and every option that each command's --help lists.
#   ManPageTest.sh MAN-PAGE PLUGHARBOR-BINARY
# Exit status 77 (skipped) when groff is not installed.
set -eo pipefail
page=$1
tool=$2
failures=0

if ! command -v groff > /dev/null; then
    echo "groff is not installed: the page cannot be checked"
    exit 77
fi
warnings=$(groff -man -Tutf8 -z -ww "$page" 2>&1)
if [[ -n $warnings ]]; then
    echo "FAIL: groff warns:"
    printf '%s\n' "$warnings"
    failures=$((failures + 1))
fi

# In roff source an option's "-" is written "\-".
documents() { grep -qF -- "$1" "$page" || grep -qF -- "${1//-/\\-}" "$page"; }

for command in list inspect scan cache "cache list" "cache show" "cache export" "cache import" "cache clear"; do
    documents "${command##* }" || { echo "FAIL: the page does not name $command"; failures=$((failures + 1)); }
done
for context in "" list inspect scan cache "cache list" "cache show" "cache export" "cache import" "cache clear"; do
    # shellcheck disable=SC2086
    for option in $("$tool" $context --help | grep -E '^  -' | awk '{print $1}' | tr ',' '\n'); do
        if ! documents "$option"; then
            echo "FAIL: the page does not describe $option of 'plugharbor $context'"
            failures=$((failures + 1))
        fi
    done
done
for status in "^\.B 0$" "^\.B 1$" "^\.B 2$" "^\.SH ENVIRONMENT" "PLUGHARBOR_USER_REGISTRY"; do
    grep -qE -- "$status" "$page" || { echo "FAIL: the page lacks $status"; failures=$((failures + 1)); }
done

if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "manual page: reads without warnings and covers every option"
