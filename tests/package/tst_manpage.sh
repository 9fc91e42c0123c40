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
\fBwriter\fR \fB\-\-port\fR \fIPORT\fR [\fB\-\-port\fR \fIPORT\fR]... \fILIST\fR
.br
\fBwriter\fR \fB\-\-port\fR \fIPORT\fR \fB\-\-check\fR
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
\fBsim\fR [\fIoptions\fR]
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

program nousage "  --only an option"
if page nousage >/dev/null 2>&1; then
  fail "a help without a usage line made a page"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "make-manpage: all cases pass"
