#!/usr/bin/env bash
# The bash completion of plugharbor: it sources in a plain bash, completes
# commands, cache commands, options and their values and the cached file
# names, and knows every option that each command's --help lists.
#   CompletionTest.sh COMPLETION-SCRIPT PLUGHARBOR-BINARY
set -eo pipefail
script=$1
tool=$2
failures=0

# shellcheck source=/dev/null
source "$script"
complete -p plugharbor > /dev/null || { echo "no completion registered for plugharbor"; exit 1; }

# Completes the last of the words (the command word first) and prints the
# completions, one a line, sorted.
completions() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _plugharbor
    ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect "WHAT" "EXPECTED completions, one a line" WORDS...
expect() {
    local what=$1 expected=$2
    shift 2
    local got
    got=$(completions "$@")
    if [[ $got != "$(printf '%s' "$expected" | sort)" ]]; then
        echo "FAIL: $what: for '$*' expected:"
        printf '%s\n' "$expected"
        echo "got:"
        printf '%s\n' "$got"
        failures=$((failures + 1))
    fi
}

nl=$'\n'
expect "commands" "cache${nl}inspect${nl}list${nl}scan" plugharbor ""
expect "a command begun" "cache" plugharbor ca
expect "cache commands" "clear${nl}export${nl}import${nl}list${nl}show" plugharbor cache ""
expect "cache commands after --prefix \"\"" "clear${nl}export${nl}import${nl}list${nl}show" \
    plugharbor cache --prefix '""' ""
expect "options of the tool" "--help${nl}--version" plugharbor --
expect "a scan option" "--jobs" plugharbor scan --jo
expect "inspect --run-meta" "--run-meta" plugharbor inspect --run
expect "export --utf8" "--utf8" plugharbor cache export --u
expect "--language values" "de_DE" plugharbor list --language de
expect "--codepage values" "windows-1250${nl}windows-1251${nl}windows-1252" plugharbor inspect --codepage win
expect "--codepage=NAME" "Shift_JIS" plugharbor inspect --codepage = Sh
expect "no value for --jobs" "" plugharbor scan --jobs ""
expect "registry roots" 'HKEY_LOCAL_MACHINE\\' plugharbor cache export HKEY_L
expect "after the value of --language, the options again" "--json" plugharbor list --language de_DE --js

# Files and folders where a command takes them.
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir "$sandbox/Plugins"
: > "$sandbox/Plugins/Blur.tzx"
expect "a module file" "$sandbox/Plugins/Blur.tzx" plugharbor inspect "$sandbox/Plugins/B"

# The cached file names, from the tool's own cache in a store of the sandbox.
export PLUGHARBOR_USER_REGISTRY=$sandbox/user.sqlite PLUGHARBOR_MACHINE_REGISTRY=$sandbox/machine.sqlite
export PLUGHARBOR_LANGUAGE=en_US PLUGHARBOR_CODEPAGE=UTF-8 PLUGHARBOR_APPLICATION_TYPE=1 PLUGHARBOR_HEADLESS=0
export PLUGHARBOR_DOCUMENTS_DIR=$sandbox/Documents/
cache='HKEY_CURRENT_USER\Software\PlugHarbor\MediaEngine\plugharbor-scan.PluginCache.32\en_US'
printf 'Windows Registry Editor Version 5.00\n[%s\\Blur.tzx]\n"Ignore"=dword:0\n[%s\\Two Words.mvr]\n' \
    "$cache" "$cache" > "$sandbox/cache.reg"
"$tool" cache import "$sandbox/cache.reg"
expect "cached files" "Blur.tzx${nl}Two Words.mvr" "$tool" cache show ""
expect "a cached file begun" "Two Words.mvr" "$tool" cache show T
expect "another prefix's cache" "" "$tool" cache --prefix other. show ""

# Every option that a command's --help lists is completed for it, in one of
# its forms ("-o,--output").
for context in "" list inspect scan cache "cache list" "cache show" "cache export" "cache import" "cache clear"; do
    offered=" $(_plugharbor_options "$context") "
    # shellcheck disable=SC2086
    for forms in $("$tool" $context --help | grep -E '^  -' | awk '{print $1}'); do
        found=
        for option in ${forms//,/ }; do
            [[ $offered == *" $option "* ]] && found=1
        done
        if [[ -z $found ]]; then
            echo "FAIL: 'plugharbor $context' takes $forms, which the completion does not offer"
            failures=$((failures + 1))
        fi
    done
done

if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "completion: all cases pass"
