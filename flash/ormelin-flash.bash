# bash completion for ormelin-flash: the options its --help names, list files, and for --port
# the serial devices present, the usb: names of the adapters present, and paths. Devices are
# only listed, from sysfs and /dev, never opened: completing a name must not disturb a
# controller on the line.

# Where the kernel lists tty devices; a variable so that a test can give a tree of its own.
_ormelin_flash_ttys=/sys/class/tty

# Serial devices with hardware behind them, as the window's port box shows them.
_ormelin_flash_devices()
{
    local entry type
    for entry in "$_ormelin_flash_ttys"/*; do
        # Virtual consoles and pseudo-terminals have no device.
        [[ -e $entry/device ]] || continue
        # A UART slot the kernel reserved a name for but found no chip at has type 0.
        if [[ -r $entry/type ]]; then
            type=
            read -r type <"$entry/type"
            [[ $type == 0 ]] && continue
        fi
        printf '%s\n' "${entry##*/}"
    done
    for entry in /dev/serial/by-id/*; do
        [[ -e $entry ]] && printf '%s\n' "${entry#/dev/}"
    done
}

# The usb:VID:PID[:SERIAL] names of the adapters present, as the program itself lists them
# (`--list-ports --json -`, which opens no device). $1 is the program as typed.
_ormelin_flash_usb_names()
{
    "$1" --list-ports --json - 2>/dev/null |
        grep -o '"usb": *"usb:[^"]*"' | sed 's/^"usb": *"//; s/"$//'
}

# Names as the program takes them: "ttyUSB0" (looked up in /dev) or "/dev/ttyUSB0", as typed;
# usb: names; and paths from the current folder (a link the simulator made, say).
_ormelin_flash_ports()
{
    local cur=$1 program=$2 entry
    local -a names=()
    case $cur in
        ./* | ../*)
            _filedir
            return
            ;;
        usb:*)
            mapfile -t names < <(_ormelin_flash_usb_names "$program")
            # A colon splits words for readline: offer what follows the last one typed.
            mapfile -t COMPREPLY < <(compgen -W "${names[*]}" -- "$cur")
            __ltrim_colon_completions "$cur"
            return
            ;;
        pts/* | /dev/pts/*)
            # Pseudo-terminals (the simulator's among the terminals) only when asked for.
            for entry in /dev/pts/[0-9]*; do
                [[ -e $entry ]] && names+=("${entry#/dev/}")
            done
            ;;
        *)
            mapfile -t names < <(_ormelin_flash_devices)
            ;;
    esac
    [[ $cur == /* ]] && names=("${names[@]/#//dev/}")
    mapfile -t COMPREPLY < <(compgen -W "${names[*]}" -- "$cur")
}

_ormelin_flash()
{
    # Set by _init_completion, words and cword among them.
    # shellcheck disable=SC2034
    local cur prev words cword split
    # A usb: name holds colons, which readline takes for word breaks.
    _init_completion -s -n : || return

    case $prev in
        --port | -p)
            _ormelin_flash_ports "$cur" "$1"
            return
            ;;
        --json)
            _filedir
            return
            ;;
        --diff-with)
            _filedir json
            return
            ;;
        --output)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        # compgen runs ormelin-flash --help itself: the options are the ones it names.
        # shellcheck disable=SC2016
        mapfile -t COMPREPLY < <(compgen -W '$(_parse_help "$1")' -- "$cur")
        return
    fi
    _filedir orm
}
complete -F _ormelin_flash ormelin-flash
