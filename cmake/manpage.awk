# A man page from a program's --help text, so that the page never says anything the program
# does not. Run by cmake/make-manpage; see there for the variables. The input files are named by
# variables, each read as a whole:
#   helpFile         what the program prints for --help
#   includeFile      (optional) what the page says beyond the help: its FILES, ENVIRONMENT and
#                    EXAMPLES, in the help's own shape
#   translationFile  (optional) the page in another language (lang): the help and the include
#                    translated, in the same shape; the synopsis is still the help's
#   readme           (optional) the README, whose exit-code table becomes EXIT STATUS
#
# Text is read as our programs write it: the help's first line is the usage ("Usage: prog ..."
# or "Usage:" followed by indented lines), unindented lines ending in ":" head a section,
# indented "TAG  text" lines are items whose text continues on deeper-indented lines, anything
# else is prose. Items starting with "-" before any heading are options. In EXAMPLES, indented
# lines are commands, shown as typed, and only the known headings end the section. A help section headed "Exit codes:" gives way to the
# README's table when there is one, and the two must name the same codes. A translation must
# name the help's options and exit codes, and give the include's example commands unchanged.
#
# Sections come in the order man-pages(7) gives them, whatever order the text has.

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

function complain(text) {
    print "make-manpage: " text > "/dev/stderr"
    failed = 1
}

# The section a heading of the text names, in English: the titles the pages print are looked up
# by it (title[]), and so is the order they come in.
function sectionOf(heading) {
    if (heading in headingSection)
        return headingSection[heading]
    if (lang == "en")
        return toupper(heading)
    complain("the heading \"" heading ":\" of " translationFile " is not one the pages know")
    return heading
}

function addSection(key) {
    if (!(key in body)) {
        order[++sections] = key
        body[key] = ""
    }
    section = key
}

function emit(key, text) {
    if (!(key in body))
        addSection(key)
    body[key] = body[key] text "\n"
}

function endExample() {
    if (inExample)
        emit(section, ".fi\n.RE")
    inExample = 0
}

# Prose goes into the current section, or back to the description when the current section is
# a list and a blank line ended the list. Right after an item, it is a paragraph of its own.
function prose(s) {
    endExample()
    if (section != "DESCRIPTION" && afterBlank && hasItems[section])
        section = "DESCRIPTION"
    if (afterBlank && body[section] != "" || inItem || section == "EXAMPLES" && !inExampleProse)
        emit(section, ".PP")
    inItem = 0
    emit(section, roffLine(esc(s)))
    inExampleProse = section == "EXAMPLES"
    afterBlank = 0
}

function example(s) {
    sub(/^ +/, "", s)
    examples[++exampleCount] = s
    if (!inExample)
        emit(section, ".PP\n.RS 4\n.nf")
    emit(section, roffLine(esc(s)))
    inExample = 1
    inExampleProse = 0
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
function neighbourColumn(lines, count, k,    j) {
    for (j = k - 1; j >= 1 && lines[j] !~ /^ *$/; j--)
        if (column[j] > 0)
            return column[j]
    for (j = k + 1; j <= count && lines[j] !~ /^ *$/; j++)
        if (column[j] > 0)
            return column[j]
    return 0
}

function item(lines, count, k, indent,    s, col, tag, text) {
    s = lines[k]
    col = column[k]
    if (col == 0) {
        col = neighbourColumn(lines, count, k)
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
    if (section == "DESCRIPTION" && tag ~ /^-/)
        addSection("OPTIONS")
    if (section == "EXIT STATUS")
        codes[tag] = 1
    if (section == "OPTIONS" || section == "ARGUMENTS")
        tags[tag] = 1
    if (skippingExitCodes)
        return
    emit(section, ".TP")
    emit(section, section == "EXIT STATUS" ? ".B " tag : tagline(tag))
    if (text != "")
        emit(section, roffLine(esc(text)))
    hasItems[section] = 1
    inItem = 1
    afterBlank = 0
}

# Forgets what parseBody found, for the next text.
function resetBody(    k) {
    for (k in body)
        delete body[k]
    for (k in order)
        delete order[k]
    for (k in hasItems)
        delete hasItems[k]
    for (k in tags)
        delete tags[k]
    for (k in codes)
        delete codes[k]
    for (k in examples)
        delete examples[k]
    for (k in column)
        delete column[k]
    sections = 0
    exampleCount = 0
    section = ""
    inItem = afterBlank = inExample = inExampleProse = skippingExitCodes = 0
}

# The text's sections, items and prose into body[], from line `first` of lines[] on; the options
# and arguments named go into tags[], the exit codes into codes[], the example commands into
# examples[].
function parseBody(lines, count, first,    k, line, indent, heading) {
    resetBody()
    addSection("DESCRIPTION")
    for (k = first; k <= count; k++) {
        indent = indentOf(lines[k])
        column[k] = indent > 0 && indent < 6 ? textColumn(lines[k], indent) : 0
    }
    for (k = first; k <= count; k++) {
        line = lines[k]
        indent = indentOf(line)
        if (line ~ /^ *$/) {
            endExample()
            inItem = 0
            inExampleProse = 0
            afterBlank = 1
            continue
        }
        # In the examples, a line that leads to a command ends with a colon as well.
        if (indent == 0 && line ~ /:$/ \
            && !(section == "EXAMPLES" && !(substr(line, 1, length(line) - 1) in headingSection))) {
            endExample()
            heading = substr(line, 1, length(line) - 1)
            inItem = 0
            afterBlank = 0
            addSection(sectionOf(heading))
            skippingExitCodes = section == "EXIT STATUS" && readme != "" && translationFile == ""
            continue
        }
        if (section == "EXAMPLES" && indent > 0) {
            example(line)
            continue
        }
        if (indent > 0 && indent < 6) {
            item(lines, count, k, indent)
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
    endExample()
}

# The synopsis from the help's usage; returns the line the rest of the help starts at, 0 when
# the help has no usage.
function parseUsage(    k, line, colon, usage) {
    line = helpLine[1]
    colon = index(line, ":")
    if (colon == 0 || line ~ /^ /) {
        complain("the help of " name " does not start with a usage line")
        return 0
    }
    usage = substr(line, colon + 1)
    sub(/^ +/, "", usage)
    if (usage != "")
        synopsis[++synopsisLines] = usage
    for (k = 2; k <= helpLines; k++) {
        line = helpLine[k]
        if (indentOf(line) == 0 || line ~ /^ *$/)
            break
        sub(/^ +/, "", line)
        synopsis[++synopsisLines] = line
    }
    if (synopsisLines == 0) {
        complain("no usage in the help of " name)
        return 0
    }
    return k
}

# "a b c" of the keys of an array, sorted, for messages and comparisons.
function keyList(a,    k, n, sorted, i, j, t, out) {
    n = 0
    for (k in a)
        sorted[++n] = k
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && sorted[j - 1] > sorted[j]; j--) {
            t = sorted[j]
            sorted[j] = sorted[j - 1]
            sorted[j - 1] = t
        }
    out = ""
    for (i = 1; i <= n; i++)
        out = out (i > 1 ? " " : "") sorted[i]
    return out
}

BEGIN {
    if (lang == "")
        lang = "en"
    headingSection["Options"] = "OPTIONS"
    headingSection["Arguments"] = "ARGUMENTS"
    headingSection["Exit codes"] = "EXIT STATUS"
    headingSection["Environment"] = "ENVIRONMENT"
    headingSection["Files"] = "FILES"
    headingSection["Examples"] = "EXAMPLES"
    headingSection["Параметры"] = "OPTIONS"
    headingSection["Аргументы"] = "ARGUMENTS"
    headingSection["Код выхода"] = "EXIT STATUS"
    headingSection["Окружение"] = "ENVIRONMENT"
    headingSection["Файлы"] = "FILES"
    headingSection["Примеры"] = "EXAMPLES"
    # The titles of Debian's Russian pages (man-db's, shadow's).
    title["ru", "NAME"] = "ИМЯ"
    title["ru", "SYNOPSIS"] = "ОБЗОР"
    title["ru", "DESCRIPTION"] = "ОПИСАНИЕ"
    title["ru", "OPTIONS"] = "ПАРАМЕТРЫ"
    title["ru", "ARGUMENTS"] = "АРГУМЕНТЫ"
    title["ru", "EXIT STATUS"] = "КОД ВЫХОДА"
    title["ru", "ENVIRONMENT"] = "ОКРУЖЕНИЕ"
    title["ru", "FILES"] = "ФАЙЛЫ"
    title["ru", "EXAMPLES"] = "ПРИМЕРЫ"
    title["ru", "SEE ALSO"] = "СМОТРИТЕ ТАКЖЕ"
    # man-pages(7): where each section goes; the help's other sections after the arguments.
    leading = split("DESCRIPTION|OPTIONS|ARGUMENTS", leadingSection, "|")
    trailing = split("EXIT STATUS|ENVIRONMENT|FILES|EXAMPLES", trailingSection, "|")
    for (i = 1; i <= leading; i++)
        placed[leadingSection[i]] = 1
    for (i = 1; i <= trailing; i++)
        placed[trailingSection[i]] = 1
}

FILENAME == helpFile {
    sub(/\r$/, "")
    helpLine[++helpLines] = $0
    next
}

FILENAME == includeFile {
    sub(/\r$/, "")
    includeLine[++includeLines] = $0
    next
}

FILENAME == translationFile {
    sub(/\r$/, "")
    translationLine[++translationLines] = $0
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

function heading(key) {
    if ((lang, key) in title)
        key = title[lang, key]
    return key ~ / / ? "\"" key "\"" : key
}

function printSection(key) {
    if (key == "EXIT STATUS" && exitStatus != "") {
        print ".SH " heading(key)
        printf "%s", exitStatus
        if (note != "") {
            print ".PP"
            printf "%s", note
        }
        return
    }
    if (body[key] == "")
        return
    print ".SH " heading(key)
    printf "%s", body[key]
}

END {
    start = parseUsage()
    if (!start)
        exit 1
    # The English text: the help after its usage, then the include.
    n = 0
    for (k = start; k <= helpLines; k++)
        english[++n] = helpLine[k]
    if (includeLines > 0) {
        english[++n] = ""
        for (k = 1; k <= includeLines; k++)
            english[++n] = includeLine[k]
    }
    parseBody(english, n, 1)
    if (readme != "") {
        if (exitStatus == "")
            complain("no exit-code table in " readme)
        missing = extra = ""
        for (code in codes)
            if (!(code in readmeCodes))
                missing = missing " " code
        for (code in readmeCodes)
            if (!(code in codes))
                extra = extra " " code
        if (missing != "" || extra != "")
            complain(name " --help and the exit-code table of " readme " disagree; only in the help:" \
                     missing "; only in the table:" extra)
    }
    if (translationFile != "") {
        # The help's options, codes and examples, and then the translation's own.
        englishTags = keyList(tags)
        englishCodes = keyList(codes)
        englishExamples = exampleCount
        for (k = 1; k <= exampleCount; k++)
            englishExample[k] = examples[k]
        # The English table is not the translation's: its own codes and words stand instead.
        exitStatus = note = ""
        parseBody(translationLine, translationLines, 1)
        if (keyList(tags) != englishTags)
            complain(translationFile " names the options \"" keyList(tags) "\", the help \"" \
                     englishTags "\"")
        if (keyList(codes) != englishCodes)
            complain(translationFile " gives the exit codes \"" keyList(codes) "\", the help \"" \
                     englishCodes "\"")
        if (exampleCount != englishExamples)
            complain(translationFile " has " exampleCount " example commands, the English page " \
                     englishExamples)
        for (k = 1; k <= exampleCount && k <= englishExamples; k++)
            if (examples[k] != englishExample[k])
                complain(translationFile ": the example \"" examples[k] "\" is not the English \"" \
                         englishExample[k] "\"")
    }
    if (failed)
        exit 1

    upper = toupper(name)
    made = name " --help"
    if (includeFile != "")
        made = made ", " includeFile
    if (translationFile != "")
        made = made ", " translationFile
    if (readme != "" && translationFile == "")
        made = made " and the exit-code table of README.md"
    print ".\\\" Made by cmake/make-manpage from " made "; edit those instead."
    print ".TH " escName(upper) " 1 \"" date "\" \"" esc(source) "\" \"" \
          (lang == "ru" ? "Пользовательские команды" : "User Commands") "\""
    print ".SH " heading("NAME")
    print escName(name) " \\- " esc(summary)
    print ".SH " heading("SYNOPSIS")
    print ".nf"
    for (i = 1; i <= synopsisLines; i++)
        print tagline(synopsis[i])
    print ".fi"
    # The sections in their places: the leading ones, those of the help man-pages(7) does not
    # name, then the trailing ones.
    for (i = 1; i <= leading; i++)
        printSection(leadingSection[i])
    for (i = 1; i <= sections; i++)
        if (!(order[i] in placed))
            printSection(order[i])
    for (i = 1; i <= trailing; i++)
        printSection(trailingSection[i])
    if (seealso != "") {
        print ".SH " heading("SEE ALSO")
        n = split(seealso, pages, " ")
        for (i = 1; i <= n; i++) {
            page = pages[i]
            sub(/\(/, " (", page)
            print ".BR " escName(page) (i < n ? "," : "")
        }
    }
}
