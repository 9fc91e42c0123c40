# A man page from a program's --help text, so that the page never says anything the program
# does not. Run by cmake/make-manpage; see there for the variables. The input files are the help
# text and, optionally, the README, whose exit-code table becomes the EXIT STATUS section.
#
# The help is read as our programs write it: the first line is the usage ("Usage: prog ..." or
# "Usage:" followed by indented lines), unindented lines ending in ":" head a section, indented
# "TAG  text" lines are items whose text continues on deeper-indented lines, anything else is
# prose. Items starting with "-" before any heading are options. A help section headed
# "Exit codes:" gives way to the README's table, and the two must name the same codes.

# Text for roff: backslashes escaped, and the hyphens of option names made minus signs so that
# they survive copying from the page.
function esc(s,    out, i, c, prev) {
    gsub(/\\/, "\\e", s)
    out = ""
    prev = " "
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "-" && (prev ~ /[ ([,'"=\/]/ || prev == "-"))
            out = out "\\-"
        else
            out = out c
        prev = c
    }
    return out
}

# A line of text, which roff must not take for a request when it starts with a dot or a quote.
function roffLine(s) {
    return s ~ /^[.']/ ? "\\&" s : s
}

# A line of Markdown: `code` in bold.
function markdown(s,    out, parts, n, i) {
    n = split(s, parts, "`")
    out = ""
    for (i = 1; i <= n; i++)
        out = out (i % 2 == 0 ? "\\fB" esc(parts[i]) "\\fR" : esc(parts[i]))
    return roffLine(out)
}

# A synopsis or item tag: option words and the program's name in bold, placeholders in italics,
# brackets, commas and ellipses as they are.
function tagline(s,    words, n, i, w, pre, post, out) {
    n = split(s, words, " ")
    out = ""
    for (i = 1; i <= n; i++) {
        w = words[i]
        pre = ""
        post = ""
        while (w ~ /^[[(|]/) {
            pre = pre substr(w, 1, 1)
            w = substr(w, 2)
        }
        while (w ~ /[]),.|]$/) {
            post = substr(w, length(w)) post
            w = substr(w, 1, length(w) - 1)
        }
        if (w == name)
            w = "\\fB" escName(w) "\\fR"
        else if (w ~ /^-/)
            w = "\\fB" esc(w) "\\fR"
        else if (w != "")
            w = "\\fI" esc(w) "\\fR"
        out = out (i > 1 ? " " : "") pre w post
    }
    return out
}

# A command's name: every hyphen a minus sign, as typed.
function escName(s) {
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    return s
}

function indentOf(s) {
    return match(s, /[^ ]/) ? RSTART - 1 : length(s)
}

function addSection(title) {
    if (!(title in body)) {
        order[++sections] = title
        body[title] = ""
    }
    section = title
}

function emit(title, text) {
    if (!(title in body))
        addSection(title)
    body[title] = body[title] text "\n"
}

# Prose goes into the current section, or back to the description when the current section is
# a list and a blank line ended the list.
function prose(s) {
    if (section != "DESCRIPTION" && afterBlank && hasItems[section])
        section = "DESCRIPTION"
    if (afterBlank && body[section] != "")
        emit(section, ".PP")
    emit(section, roffLine(esc(s)))
    afterBlank = 0
}

# Where an item's text starts (1-based), after the first run of two or more blanks past its
# indentation; 0 when there is none.
function textColumn(s, indent,    gap, rest) {
    rest = substr(s, indent + 1)
    gap = index(rest, "  ")
    if (gap == 0)
        return 0
    rest = substr(rest, gap)
    return indent + gap + indentOf(rest)
}

# An item whose tag is too long for the two blanks before its text ("--delay MS|MIN-MAX wait
# ...") is split at the column the neighbouring items' texts start at.
function neighbourColumn(k,    j) {
    for (j = k - 1; j >= 1 && helpLine[j] !~ /^ *$/; j--)
        if (column[j] > 0)
            return column[j]
    for (j = k + 1; j <= helpLines && helpLine[j] !~ /^ *$/; j++)
        if (column[j] > 0)
            return column[j]
    return 0
}

function item(k, indent,    s, col, tag, text) {
    s = helpLine[k]
    col = column[k]
    if (col == 0) {
        col = neighbourColumn(k)
        if (col <= indent + 1 || substr(s, col - 1, 1) != " ")
            col = 0
    }
    if (col == 0) {
        tag = substr(s, indent + 1)
        text = ""
    } else {
        tag = substr(s, indent + 1, col - indent - 1)
        text = substr(s, col)
    }
    sub(/ +$/, "", tag)
    if (skippingExitCodes) {
        helpCodes[tag] = 1
        return
    }
    if (section == "DESCRIPTION" && tag ~ /^-/)
        addSection("OPTIONS")
    emit(section, ".TP")
    emit(section, tagline(tag))
    if (text != "")
        emit(section, roffLine(esc(text)))
    hasItems[section] = 1
    inItem = 1
    afterBlank = 0
}

function parseHelp(    k, line, colon, usage, inUsage, indent, title) {
    addSection("DESCRIPTION")
    line = helpLine[1]
    colon = index(line, ":")
    if (colon == 0 || line ~ /^ /) {
        print "make-manpage: the help of " name " does not start with a usage line" > "/dev/stderr"
        return 0
    }
    usage = substr(line, colon + 1)
    sub(/^ +/, "", usage)
    if (usage != "")
        synopsis[++synopsisLines] = usage
    inUsage = 1
    for (k = 2; k <= helpLines; k++) {
        indent = indentOf(helpLine[k])
        column[k] = indent > 0 && indent < 6 ? textColumn(helpLine[k], indent) : 0
    }
    for (k = 2; k <= helpLines; k++) {
        line = helpLine[k]
        indent = indentOf(line)
        if (inUsage && indent > 0 && line !~ /^ *$/) {
            sub(/^ +/, "", line)
            synopsis[++synopsisLines] = line
            continue
        }
        inUsage = 0
        if (line ~ /^ *$/) {
            inItem = 0
            afterBlank = 1
            continue
        }
        if (indent == 0 && line ~ /:$/) {
            title = toupper(substr(line, 1, length(line) - 1))
            inItem = 0
            afterBlank = 0
            skippingExitCodes = title == "EXIT CODES" && readme != ""
            if (!skippingExitCodes)
                addSection(title)
            continue
        }
        if (indent > 0 && indent < 6) {
            item(k, indent)
            continue
        }
        if (skippingExitCodes)
            continue
        sub(/^ +/, "", line)
        if (indent > 0 && inItem)
            emit(section, roffLine(esc(line)))
        else
            prose(line)
    }
    if (synopsisLines == 0) {
        print "make-manpage: no usage in the help of " name > "/dev/stderr"
        return 0
    }
    return 1
}

FNR == NR {
    sub(/\r$/, "")
    helpLine[++helpLines] = $0
    next
}

# The README: its exit-code table and the paragraph right after it.
/^\| *exit code *\|/ {
    inTable = 1
    next
}
inTable && /^\|[-| ]+\|$/ {
    next
}
inTable && /^\|/ {
    n = split($0, cells, "|")
    code = cells[2]
    gsub(/ /, "", code)
    meaning = cells[3]
    sub(/^ +/, "", meaning)
    sub(/ +$/, "", meaning)
    exitStatus = exitStatus ".TP\n.B " code "\n" markdown(meaning) "\n"
    readmeCodes[code] = 1
    next
}
inTable {
    inTable = 0
    tableDone = 1
}
tableDone && !noteDone {
    if ($0 ~ /^ *$/) {
        noteDone = note != ""
        next
    }
    note = note markdown($0) "\n"
}

END {
    if (!parseHelp())
        exit 1
    if (readme != "") {
        if (exitStatus == "") {
            print "make-manpage: no exit-code table in " readme > "/dev/stderr"
            exit 1
        }
        for (code in helpCodes)
            if (!(code in readmeCodes))
                missing = missing " " code
        for (code in readmeCodes)
            if (!(code in helpCodes))
                extra = extra " " code
        if (missing != "" || extra != "") {
            print "make-manpage: " name " --help and the exit-code table of " readme \
                  " disagree; only in the help:" missing "; only in the table:" extra > "/dev/stderr"
            exit 1
        }
    }

    upper = toupper(name)
    print ".\\\" Made by cmake/make-manpage from " name " --help" \
          (readme != "" ? " and the exit-code table of README.md" : "") "; edit those instead."
    print ".TH " escName(upper) " 1 \"" date "\" \"" esc(source) "\" \"User Commands\""
    print ".SH NAME"
    print escName(name) " \\- " esc(summary)
    print ".SH SYNOPSIS"
    for (i = 1; i <= synopsisLines; i++) {
        if (i > 1)
            print ".br"
        print tagline(synopsis[i])
    }
    for (i = 1; i <= sections; i++) {
        title = order[i]
        if (body[title] == "")
            continue
        print ".SH " (title ~ / / ? "\"" title "\"" : title)
        printf "%s", body[title]
    }
    if (exitStatus != "") {
        print ".SH \"EXIT STATUS\""
        printf "%s", exitStatus
        if (note != "") {
            print ".PP"
            printf "%s", note
        }
    }
    if (seealso != "") {
        print ".SH \"SEE ALSO\""
        n = split(seealso, pages, " ")
        for (i = 1; i <= n; i++) {
            page = pages[i]
            sub(/\(/, " (", page)
            print ".BR " escName(page) (i < n ? "," : "")
        }
    }
}
