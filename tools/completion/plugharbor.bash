# bash completion for plugharbor, the PlugHarbor plug-in tool.
# Installed as .../bash-completion/completions/plugharbor; to try it without
# installing: source tools/completion/plugharbor.bash
#
# Completes commands, cache commands, each command's options, the values of
# --language and --codepage, files and folders where a command takes them,
# the roots of a registry key for "cache export", and the cached file names
# for "cache show" (asked of "plugharbor cache list", with the --prefix and
# --language typed so far).

# Options that take a value in the next word.
_plugharbor_takes_value() {
    case $1 in
        --language | --codepage | --prefix | --jobs | --timeout | --slowest | -o | --output) return 0 ;;
    esac
    return 1
}

# The options of a command ("cache show" and the like for cache commands).
_plugharbor_options() {
    local host="--language --codepage"
    case $1 in
        "") echo "--help --version" ;;
        list) echo "--help $host --json" ;;
        inspect) echo "--help $host --strict --json --run-meta --timeout" ;;
        scan) echo "--help $host --prefix --jobs --timeout --slowest --strict --json --progress" ;;
        cache) echo "--help --prefix" ;;
        "cache list") echo "--help $host --json" ;;
        "cache show" | "cache import" | "cache clear") echo "--help $host" ;;
        "cache export") echo "--help $host -o --output --utf8" ;;
    esac
}

# A word as the user typed it with one pair of surrounding quotes taken off.
_plugharbor_unquote() {
    local word=$1
    if [[ $word == \"*\" || $word == \'*\' ]] && ((${#word} >= 2)); then
        word=${word:1:${#word}-2}
    fi
    printf '%s' "$word"
}

# Adds the words of the list in $2 that begin with $1 to COMPREPLY.
_plugharbor_add_matching() {
    local cur=$1 word
    for word in $2; do
        [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
    done
}

# Adds the cached file names that begin with $1 to COMPREPLY: the first
# field of each file's line of "$2 cache PREFIX-OPTION list LANGUAGE-OPTION",
# where the next words are the --prefix option and value (or nothing), "--",
# then the --language option and value (or nothing).
_plugharbor_cached_files() {
    local cur=$1 tool=$2
    shift 2
    local -a prefix=() language=()
    while (($# > 0)) && [[ $1 != -- ]]; do
        prefix+=("$1")
        shift
    done
    (($# > 0)) && shift
    language=("$@")
    local line name
    while IFS= read -r line; do
        [[ $line == Cache:* ]] && continue
        name=${line%%$'\t'*}
        [[ -n $name && $name == "$cur"* ]] && COMPREPLY+=("$name")
    done < <("$tool" cache "${prefix[@]}" list "${language[@]}" 2>/dev/null)
}

_plugharbor() {
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}

    # The command, the cache command and the values that matter, from the
    # words before the one being completed.
    local command= sub= i word
    local -a prefix=() language=()
    local positionals=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == "=" ]]; then # "--prefix=x" is split at "="
            ((i++))
            continue
        fi
        if _plugharbor_takes_value "$word"; then
            if ((i + 1 < COMP_CWORD)); then
                case $word in
                    --prefix) prefix=(--prefix "$(_plugharbor_unquote "${COMP_WORDS[i + 1]}")") ;;
                    --language) language=(--language "${COMP_WORDS[i + 1]}") ;;
                esac
            fi
            ((i++))
            continue
        fi
        [[ $word == -* ]] && continue
        if [[ -z $command ]]; then
            command=$word
        elif [[ $command == cache && -z $sub ]]; then
            sub=$word
        else
            ((positionals++))
        fi
    done

    # The value of an option, also as "--codepage=NAME" (split at "=").
    if [[ $cur == "=" ]]; then
        cur=
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    case $prev in
        --language)
            _plugharbor_add_matching "$cur" "en_US de_DE fr_FR it_IT ja_JP es_ES nl_NL sv_SE"
            return 0
            ;;
        --codepage)
            _plugharbor_add_matching "$cur" "UTF-8 windows-1252 windows-1250 windows-1251 ISO-8859-1 ISO-8859-15 Shift_JIS"
            return 0
            ;;
        --prefix | --jobs | --timeout | --slowest)
            return 0
            ;;
        -o | --output)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return 0
            ;;
    esac

    local context=$command
    [[ $command == cache && -n $sub ]] && context="cache $sub"
    if [[ $cur == -* ]]; then
        _plugharbor_add_matching "$cur" "$(_plugharbor_options "$context")"
        return 0
    fi

    case $context in
        "")
            _plugharbor_add_matching "$cur" "list inspect scan cache"
            ;;
        cache)
            _plugharbor_add_matching "$cur" "list show export import clear"
            ;;
        list | inspect | scan | "cache import")
            [[ $context == "cache import" ]] && ((positionals > 0)) && return 0
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            ;;
        "cache show")
            ((positionals > 0)) && return 0
            compopt -o filenames 2>/dev/null
            _plugharbor_cached_files "$cur" "${COMP_WORDS[0]}" "${prefix[@]}" -- "${language[@]}"
            ;;
        "cache export")
            ((positionals > 0)) && return 0
            compopt -o nospace 2>/dev/null
            _plugharbor_add_matching "$cur" 'HKEY_CURRENT_USER\\ HKEY_LOCAL_MACHINE\\'
            ;;
    esac
    return 0
}

complete -F _plugharbor plugharbor
