# bash completion for ostrel and ostrel-vcam.
# Control names come from `ostrel get --help` and camera ids from `ostrel list`, so they follow the
# installed tool and the attached cameras.

_ostrel_controls() {
    "${1:-ostrel}" get --help 2>/dev/null | sed -n '/^names:/,/^$/p' | tail -n +2
}

_ostrel_cameras() {
    # "0  Ostrel G2                    vid_a547&pid_0001": the id is the last field.
    "${1:-ostrel}" list 2>/dev/null | awk '{print $NF}'
}

# Without the bash-completion package its helpers are missing; plain bash still completes.
_ostrel_words() {
    if declare -F _init_completion >/dev/null; then
        _init_completion -n '&#:=' || return 1
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    fi
}

_ostrel_files() {
    if declare -F _filedir >/dev/null; then _filedir; else COMPREPLY=($(compgen -f -- "$cur")); fi
}

_ostrel() {
    local cur prev words cword
    _ostrel_words || return
    local tool=${words[0]}
    local commands="list info controls get set range snap stream record watch view help"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        list | info | controls | get | set | range | snap | stream | record | watch | view | help)
            command=${words[i]}
            break
            ;;
        esac
    done

    case $prev in
    --camera | -c)
        local IFS=$'\n'
        COMPREPLY=($(compgen -W "$(_ostrel_cameras "$tool")" -- "$cur"))
        COMPREPLY=("${COMPREPLY[@]//&/\\&}")
        COMPREPLY=("${COMPREPLY[@]//#/\\#}")
        return
        ;;
    --output | -o)
        _ostrel_files
        return
        ;;
    --pixfmt)
        COMPREPLY=($(compgen -W "0 1 2 3" -- "$cur"))
        return
        ;;
    --format)
        COMPREPLY=($(compgen -W "mkv ts mp4 mov avi asf wmv wma" -- "$cur"))
        return
        ;;
    --res | --codec | --seconds | -s | --frames | -n | --timeout)
        return
        ;;
    esac

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local common="--camera --res --codec --pixfmt --help"
    local options=""
    case $command in
    list) options="--json --help" ;;
    watch) options="--help" ;;
    info) options="$common --json" ;;
    controls) options="$common --json --all" ;;
    get | range) options="$common --json" ;;
    set) options="$common" ;;
    snap) options="$common --output --timeout" ;;
    stream) options="$common --seconds --frames" ;;
    view) options="--camera --res --codec --help" ;;
    record) options="$common --output --format --seconds" ;;
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
    get | set | range)
        # The control is the first word after the command that is not an option or its value.
        local j positional=0
        for ((j = i + 1; j < cword; j++)); do
            case ${words[j]} in
            --camera | -c | --res | --codec | --pixfmt) ((j++)) ;;
            -*) ;;
            *) ((positional++)) ;;
            esac
        done
        if ((positional == 0)); then
            COMPREPLY=($(compgen -W "$(_ostrel_controls "$tool")" -- "$cur"))
        fi
        ;;
    esac
}

_ostrel_vcam() {
    local cur prev words cword
    _ostrel_words || return
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            # After "--" comes the program to run, completed as a command line of its own.
            declare -F _command_offset >/dev/null && _command_offset $((i + 1))
            return
        fi
    done
    case $prev in
    --camera | -c)
        COMPREPLY=($(compgen -W "$(ostrel-vcam --list 2>/dev/null | awk '{print $1}')" -- "$cur"))
        return
        ;;
    --trace | --control | --state)
        _ostrel_files
        return
        ;;
    esac
    COMPREPLY=($(compgen -W "--camera --trace --control --state --list --help --" -- "$cur"))
}

complete -F _ostrel ostrel
complete -F _ostrel_vcam ostrel-vcam
