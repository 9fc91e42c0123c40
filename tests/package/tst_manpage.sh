#!/bin/sh
# cmake/make-manpage on help texts in the shapes our programs print: the page it writes, the
# README's exit-code table in place of the help's, and the failures that stop a build.
set -eu
generator=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# program NAME HELP: a program that prints HELP for --help.
program() {
  printf '%s\n' "$2" >"$work/$1.help"
  printf '#!/bin/sh\ncat "%s"\n' "$work/$1.help" >"$work/$1"
  chmod +x "$work/$1"
}

# page NAME [ARGS...]: the page of NAME, uncompressed, on standard output.
page() {
  name=$1
  shift
  sh "$generator" --program "$work/$name" --summary "does things" --source "demo 2.5" \
    --date 2024-05-06 --output "$work/$name.1.gz" "$@" && gunzip -c "$work/$name.1.gz"
}

cat >"$work/README.md" <<'EOF'
Some text.

| exit code | meaning |
|---|---|
| 0 | all done |
| 3 | the `--list` file is bad |
| 130 | interrupted |

With several things the code is the worst; see `--json`.
More of the same paragraph.

## Next section
EOF

program writer "Usage:
  writer --port PORT [--port PORT]... LIST
  writer --port PORT --check

Writes LIST. A backslash \\ stays.
.dot at the start of a line.

Options:
  --port PORT   serial device; repeat for
                more controllers
  --check       connect only

On a terminal a bar; otherwise lines.

Exit codes:
    0  done
    3  bad list
  130  interrupted
With several ports: the worst."

expected=$(cat <<'EOF'
.\" Made by cmake/make-manpage from writer --help and the exit-code table of README.md; edit those instead.
.TH WRITER 1 "2024-05-06" "demo 2.5" "User Commands"
.SH NAME
writer \- does things
.SH SYNOPSIS
.nf
\fBwriter\fR \fB\-\-port\fR \fIPORT\fR [\fB\-\-port\fR \fIPORT\fR]... \fILIST\fR
\fBwriter\fR \fB\-\-port\fR \fIPORT\fR \fB\-\-check\fR
.fi
.SH DESCRIPTION
Writes LIST. A backslash \e stays.
\&.dot at the start of a line.
.PP
On a terminal a bar; otherwise lines.
.SH OPTIONS
.TP
\fB\-\-port\fR \fIPORT\fR
serial device; repeat for
more controllers
.TP
\fB\-\-check\fR
connect only
.SH "EXIT STATUS"
.TP
.B 0
all done
.TP
.B 3
the \fB\-\-list\fR file is bad
.TP
.B 130
interrupted
.PP
With several things the code is the worst; see \fB\-\-json\fR.
More of the same paragraph.
.SH "SEE ALSO"
.BR reader (1),
.BR other\-tool (8)
EOF
)
got=$(page writer --see-also "reader(1) other-tool(8)" --exit-codes "$work/README.md") ||
  fail "the writer's page was not made"
if [ "$got" != "$expected" ]; then
  fail "the writer's page differs from the one expected:"
  printf '%s\n' "$expected" >"$work/expected"
  printf '%s\n' "$got" | diff -u "$work/expected" - || true
fi

# The same codes in help and README, or no page: a code documented in one place only is a
# mistake in one of them.
program disagreeing "Usage: disagreeing LIST

Exit codes:
    0  done
    4  an object failed
  130  interrupted"
if err=$(page disagreeing --exit-codes "$work/README.md" 2>&1); then
  fail "a help whose exit codes differ from the README's made a page"
else
  case $err in
    *"only in the help: 4; only in the table: 3"*) ;;
    *) fail "the disagreement is not named: $err" ;;
  esac
fi
[ ! -e "$work/disagreeing.1.gz" ] || fail "a page was left behind by the failed run"

# A tag too long for two blanks before its text is cut where its neighbours' texts start; the
# lower-case usage line of a getopt program; options without a heading.
program sim "usage: sim [options]
Stands in for a thing; the first line
is its port.
  --shifted          answer shifted
  --delay MS|MIN-MAX wait before each answer
  --baud RATE        read at RATE baud,
                     0 = as fast as possible"
got=$(page sim) || fail "the simulator's page was not made"
case $got in
  *'.SH SYNOPSIS
.nf
\fBsim\fR [\fIoptions\fR]
.fi
.SH DESCRIPTION
Stands in for a thing; the first line
is its port.
.SH OPTIONS'*) ;;
  *) fail "the simulator's synopsis and description: $got" ;;
esac
case $got in
  *'.TP
\fB\-\-delay\fR \fIMS|MIN-MAX\fR
wait before each answer
.TP'*) ;;
  *) fail "the long tag is not split from its text: $got" ;;
esac

# QCommandLineParser's shape: short and long names, a value in angle brackets, and arguments.
program window "Usage: window [options] [LIST]
Does the window.

Options:
  -h, --help        Show help.
  -p, --port <NAME> Port instead of COM3.

Arguments:
  LIST              The list file."
got=$(page window) || fail "the window's page was not made"
case $got in
  *'\fB\-p\fR, \fB\-\-port\fR \fI<NAME>\fR
Port instead of COM3.
.SH ARGUMENTS
.TP
\fILIST\fR
The list file.'*) ;;
  *) fail "short and long names, or the arguments: $got" ;;
esac

# What the help does not say comes from the include, and every section goes where man-pages(7)
# puts it, whatever the order of the texts: EXIT STATUS before ENVIRONMENT, FILES and EXAMPLES.
# Example commands are shown as typed, each run of them in one block, their prose around them.
program tool "Usage:
  tool [--fast] FILE

Does a thing to FILE.

Options:
  --fast  quickly

Exit codes:
    0  done
    2  wrong options"
cat >"$work/tool.more" <<'EOF2'
Examples:
Do it:
  tool data.bin
  tool --fast data.bin
and so on.

Files:
  ~/.toolrc  the settings

Environment:
  TOOL_HOME  where it lives
EOF2
got=$(page tool --include "$work/tool.more") || fail "the page with an include was not made"
sections=$(printf '%s\n' "$got" | sed -n 's/^\.SH //p' | paste -sd '|')
[ "$sections" = 'NAME|SYNOPSIS|DESCRIPTION|OPTIONS|"EXIT STATUS"|ENVIRONMENT|FILES|EXAMPLES' ] ||
  fail "the sections are not in man-pages(7)'s order: $sections"
case $got in
  *'.SH "EXIT STATUS"
.TP
.B 0
done
.TP
.B 2
wrong options
.SH'*) ;;
  *) fail "the help's exit codes are not the EXIT STATUS: $got" ;;
esac
case $got in
  *'.SH EXAMPLES
.PP
Do it:
.PP
.RS 4
.nf
tool data.bin
tool \-\-fast data.bin
.fi
.RE
.PP
and so on.'*) ;;
  *) fail "the examples are not commands as typed between their prose: $got" ;;
esac

# A translation: its own words and section titles, the help's synopsis, and the exit codes and
# their words from the translation even when the English page takes the README's table.
program writer2 "Usage: writer2 --port PORT LIST

Writes LIST.

Options:
  --port PORT  the device

Exit codes:
    0  done
    3  bad list
  130  interrupted"
cat >"$work/writer2.more" <<'EOF2'
Examples:
  writer2 --port ttyUSB0 list.orm
EOF2
cat >"$work/writer2.ru" <<'EOF2'
Записывает LIST.

Параметры:
  --port PORT  устройство

Код выхода:
    0  записано
    3  плохой список
  130  прервано
При нескольких портах — худший код.

Примеры:
Записать список:
  writer2 --port ttyUSB0 list.orm
EOF2
translated() {
  page writer2 --include "$work/writer2.more" --exit-codes "$work/README.md" --lang ru \
    --translation "$work/writer2.ru"
}
got=$(translated) || fail "the translated page was not made"
sections=$(printf '%s\n' "$got" | sed -n 's/^\.SH //p' | paste -sd '|')
[ "$sections" = 'ИМЯ|ОБЗОР|ОПИСАНИЕ|ПАРАМЕТРЫ|"КОД ВЫХОДА"|ПРИМЕРЫ' ] ||
  fail "the translated sections: $sections"
case $got in
  *'.SH ОБЗОР
.nf
\fBwriter2\fR \fB\-\-port\fR \fIPORT\fR \fILIST\fR
.fi
.SH ОПИСАНИЕ
Записывает LIST.
.SH ПАРАМЕТРЫ
.TP
\fB\-\-port\fR \fIPORT\fR
устройство
.SH "КОД ВЫХОДА"
.TP
.B 0
записано'*'.TP
.B 130
прервано
.PP
При нескольких портах — худший код.
.SH ПРИМЕРЫ'*) ;;
  *) fail "the translated page: $got" ;;
esac
case $got in
  *'all done'* | *'See'*) fail "the README's English table is on the translated page: $got" ;;
esac

# A translation out of step with the help makes no page, and says where it differs.
# mistranslated NAME SED-EXPRESSION EXPECTED-MESSAGE
mistranslated() {
  sed "$2" "$work/writer2.ru" >"$work/writer2.ru.bad"
  if err=$(page writer2 --include "$work/writer2.more" --lang ru \
    --translation "$work/writer2.ru.bad" 2>&1); then
    fail "$1: a page was made"
  else
    case $err in
      *"$3"*) ;;
      *) fail "$1: the failure does not say \"$3\": $err" ;;
    esac
  fi
}
mistranslated "an option renamed" 's/--port PORT  /--porte PORT  /' \
  'names the options "--porte PORT", the help "--port PORT"'
mistranslated "an exit code left out" '/  130  /d' 'gives the exit codes "0 3", the help "0 130 3"'
mistranslated "an example changed" 's/ttyUSB0 list/ttyUSB1 list/' \
  'the example "writer2 --port ttyUSB1 list.orm" is not the English "writer2 --port ttyUSB0 list.orm"'
mistranslated "an example left out" '/^  writer2 /d' '0 example commands, the English page 1'
mistranslated "an unknown heading" 's/^Примеры:/Образцы:/' 'the heading "Образцы:"'

program nousage "  --only an option"
if page nousage >/dev/null 2>&1; then
  fail "a help without a usage line made a page"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "make-manpage: all cases pass"
