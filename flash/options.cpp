/*
 * Turns the ormelin-flash arguments into Options. QCommandLineParser reads them, then the
 * combinations are checked in a fixed order, and the first problem found becomes the only error
 * text, with the rest of ParsedCommandLine left as far as it got. Help and version end parsing
 * before any check. A parser failure is said again in the program's words by parseFailure, and
 * usageText gives the help text, closed by the exit code table.
 */
#include "flash/options.h"

#include "common/numparse.h"
#include "flash/exitcodes.h"
#include "serial/devicename.h"
#include "serial/portidentity.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace ormelin::flash {

namespace {

// These names serve addOption, isSet, value and parseFailure's list of options with values, so a
// name changed here changes everywhere it is used.
const QString kPort = QStringLiteral("port");
const QString kCheck = QStringLiteral("check");
const QString kErase = QStringLiteral("erase");
const QString kYes = QStringLiteral("yes");
const QString kOutput = QStringLiteral("output");
const QString kJson = QStringLiteral("json");
const QString kQuiet = QStringLiteral("quiet");
const QString kNoCheckFirst = QStringLiteral("no-check-first");
const QString kDiffWith = QStringLiteral("diff-with");
const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");
const QString kListPorts = QStringLiteral("list-ports");

// The node a port name opens, so that "pts/3", "/dev/pts/3" and a link to it are one port. Only
// looked up, never opened.
QString deviceNode(const QString &name)
{
    // The name is resolved against the system device folder and then to its node; parseCommandLine
    // uses the node only to compare ports, so "pts/3" and "/dev/pts/3" clash as one port.
    return serialdetail::deviceNodeOf(
        serialdetail::devicePathFor(name, QString::fromLatin1(serialdetail::kSystemDeviceFolder)));
}

// The parser's own texts are Qt's English ones: its failures are said again in the program's
// words, from what it found and the arguments themselves.
QString parseFailure(const QCommandLineParser &parser, const QStringList &arguments)
{
    // Of several unknown options only the first is named.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("неизвестный параметр: ") + unknown.first();
    // The options that take a value, the short "p" among them, since leading dashes are stripped
    // below: "--port=x" and "-p" both come down to a name in this list.
    static const QStringList withValues { kPort, QStringLiteral("p"), kOutput, kJson, kDiffWith };
    // The raw arguments are walked from index 1, past the program name, up to "--", after which
    // everything is positional.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(QLatin1Char('-')))
            continue;
        // The part before '=' loses all its leading dashes: "--json=r.json" gives "json", and "-p"
        // gives "p".
        QString name = argument.section(QLatin1Char('='), 0, 0);
        while (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        const bool valued = argument.contains(QLatin1Char('='));
        // A value option last on the line with no '=' has nothing to take: "ormelin-flash --json"
        // says "для --json нужно значение".
        if (withValues.contains(name) && !valued && i + 1 == arguments.size())
            return QStringLiteral("для %1 нужно значение").arg(argument);
        // A flag given a value, as "--quiet=1", says "--quiet не принимает значения".
        if (!withValues.contains(name) && valued)
            return QStringLiteral("%1 не принимает значения")
                .arg(argument.section(QLatin1Char('='), 0, 0));
    }
    // Anything else falls back to Qt's own English text.
    return parser.errorText();
}

} // namespace

// The exit codes come from exitCodeTable, so they are listed in one place only.
QString usageText()
{
    return QStringLiteral(
               "Usage:\n"
               "  ormelin-flash --port PORT [--port PORT]... [--json FILE] [--diff-with REPORT] "
               "[--quiet] LIST\n"
               "  ormelin-flash --port PORT... --check\n"
               "  ormelin-flash --port PORT... --erase [--yes]\n"
               "  ormelin-flash --port PORT... --output N LIST\n"
               "  ormelin-flash --list-ports [--json FILE]\n"
               "\n"
               "Checks every row of the list file LIST, then writes its objects into the flash of\n"
               "the Тарвикс on each PORT, all ports at once, with the same link as the window.\n"
               "\n"
               "Options:\n"
               "  -p, --port PORT\n"
               "                serial device: a name in /dev (ttyUSB0, pts/3), COM1..COM9, a\n"
               "                full path (a name in /dev/serial/by-id or by-path among them), a\n"
               "                path from the current folder (./link, ../link), or\n"
               "                usb:VID:PID[:SERIAL], the USB adapter with those ids (hex) and\n"
               "                serial number; repeat for more controllers, each written in\n"
               "                parallel with its own link\n"
               "  --list-ports  list the serial devices present: device, by-id and by-path\n"
               "                names, USB ids, serial number, manufacturer and product\n"
               "  --check       connect and print the controller's screen resolution\n"
               "  --erase       erase the object table; asks for \"yes\" on a terminal\n"
               "  --yes         erase without asking (needed when input is not a terminal)\n"
               "  --output N    have the controller output object N of LIST\n"
               "  --json FILE   write a report of every port and object to FILE ('-': standard\n"
               "                output, the other output then goes to standard error), or the\n"
               "                devices that --list-ports finds\n"
               "  --diff-with REPORT\n"
               "                write only what changed since REPORT, an earlier run's --json\n"
               "                report: on each port, the objects REPORT records as written to\n"
               "                that port name are skipped (\"unchanged\") when their frame and\n"
               "                payload are the same. This trusts that nothing else has written\n"
               "                or erased those controllers since. A write that stopped goes on\n"
               "                with the report of the stopped run. Not with --erase\n"
               "  --no-check-first\n"
               "                do not check every row of LIST before writing: a row that\n"
               "                cannot be sent then stops the write when its turn comes\n"
               "  -q, --quiet   print only failures and each port's final line\n"
               "  --version     the program's version\n"
               "  -h, --help    this text\n"
               "\n"
               "On a terminal each port shows a progress bar; otherwise a line as each object\n"
               "starts and another as it ends. Output that cannot be written (a closed pipe, a\n"
               "full disk) never stops a write; a report that cannot be written fails the run.\n"
               "A report FILE is replaced as the run starts and rewritten as each object starts\n"
               "and ends, so that a run that dies leaves one that is true up to then (its\n"
               "\"state\" still \"running\"); an object then on the line is recorded \"sent\".\n"
               "\n"
               "Ctrl+C, SIGTERM or SIGHUP lets the objects being sent finish and be answered,\n"
               "then stops: the controller is never left inside an object. A second one stops\n"
               "at once. A controller left inside an object by an earlier cut write takes the\n"
               "next write's first bytes as that object's last. Its answer, sooner than the\n"
               "line can carry the new object or, when it had not answered the connection\n"
               "check, only after fillers, ends that object \"out of step\" (exit 9).\n"
               "\n"
               "A usb: pattern is matched before any port opens. When no device matches it,\n"
               "its port ends with exit 5 and the devices present are listed; when several\n"
               "do, nothing is written (exit 2) and they are listed: name one by its serial\n"
               "number, or by its by-id or by-path name. The report gives each port by the\n"
               "name given and the device it reached.\n"
               "\n"
               "Exit codes:\n")
        + exitCodeTable();
}

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    ParsedCommandLine parsed;
    QCommandLineParser parser;
    // A single-dash word is one long option: "-json" is "--json", and "-pq" is the unknown option
    // "pq", not -p and -q.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({ { kPort, QStringLiteral("p") }, QString(), QStringLiteral("PORT") });
    parser.addOption({ kCheck, QString() });
    parser.addOption({ kErase, QString() });
    parser.addOption({ kYes, QString() });
    parser.addOption({ kOutput, QString(), QStringLiteral("N") });
    parser.addOption({ kJson, QString(), QStringLiteral("FILE") });
    parser.addOption({ { kQuiet, QStringLiteral("q") }, QString() });
    parser.addOption({ kNoCheckFirst, QString() });
    parser.addOption({ kDiffWith, QString(), QStringLiteral("REPORT") });
    parser.addOption({ { kHelp, QStringLiteral("h") }, QString() });
    parser.addOption({ kVersion, QString() });
    parser.addOption({ kListPorts, QString() });
    // A failed parse returns with only the error set; no option is read.
    if (!parser.parse(arguments)) {
        parsed.error = parseFailure(parser, arguments);
        return parsed;
    }
    // Help, and then version, wins over every other argument, so "--help --erase --check" prints
    // the help rather than an error.
    if (parser.isSet(kHelp)) {
        parsed.helpAsked = true;
        return parsed;
    }
    if (parser.isSet(kVersion)) {
        parsed.versionAsked = true;
        return parsed;
    }

    Options &o = parsed.options;
    // Every --port is kept, in the order given. That order is the order of the jobs and of their
    // resolutions.
    o.ports = parser.values(kPort);
    o.yes = parser.isSet(kYes);
    o.jsonPath = parser.value(kJson);
    o.quiet = parser.isSet(kQuiet);
    o.checkFirst = !parser.isSet(kNoCheckFirst);
    o.diffWith = parser.value(kDiffWith);
    // Only the last of several would be written; a report that goes astray is worse than none.
    for (const QString &once : { kJson, kDiffWith }) {
        if (parser.values(once).size() > 1) {
            parsed.error = QStringLiteral("--%1 задан дважды").arg(once);
            return parsed;
        }
    }
    // Each task flag adds one, and more than one is refused. With none, o.task keeps its default
    // from Options.
    const int tasks
        = int(parser.isSet(kCheck)) + int(parser.isSet(kErase)) + int(parser.isSet(kOutput));
    if (tasks > 1) {
        parsed.error = QStringLiteral("--check, --erase и --output несовместимы");
        return parsed;
    }
    if (parser.isSet(kCheck))
        o.task = Task::Check;
    else if (parser.isSet(kErase))
        o.task = Task::Erase;
    else if (parser.isSet(kOutput))
        o.task = Task::Output;

    // "--diff-with r.json --check" says "--diff-with только для записи".
    if (parser.isSet(kDiffWith) && o.task != Task::Write) {
        // An erase empties what the report says is there; the other tasks write nothing.
        parsed.error = o.task == Task::Erase ? QStringLiteral("--diff-with несовместим с --erase")
                                             : QStringLiteral("--diff-with только для записи");
        return parsed;
    }
    // An empty value, as in "--diff-with=", is refused.
    if (parser.isSet(kDiffWith) && o.diffWith.isEmpty()) {
        parsed.error = QStringLiteral("для --diff-with нужен файл отчета");
        return parsed;
    }
    // Listing the devices takes no port, task or list file. It returns before the port check, so
    // it alone needs no --port, and --json may go with it.
    if (parser.isSet(kListPorts)) {
        if (tasks > 0 || !o.ports.isEmpty() || !parser.positionalArguments().isEmpty()) {
            parsed.error
                = QStringLiteral("--list-ports не берёт ни порта, ни задачи, ни файла списка");
            return parsed;
        }
        o.listPorts = true;
        return parsed;
    }
    if (o.ports.isEmpty()) {
        parsed.error = QStringLiteral("не задан порт: укажите хотя бы один в --port");
        return parsed;
    }
    QStringList nodes;
    // Each port in turn needs a name, a well-formed usb pattern where it is one, and a node not
    // already given.
    for (int i = 0; i < o.ports.size(); ++i) {
        if (o.ports.at(i).isEmpty()) {
            parsed.error = QStringLiteral("для --port нужно имя устройства");
            return parsed;
        }
        if (isUsbPattern(o.ports.at(i)) && !parseUsbPattern(o.ports.at(i))) {
            parsed.error = o.ports.at(i)
                + QStringLiteral(": не шаблон usb:VID:PID[:SERIAL] (VID и PID — шестнадцатеричные, "
                                 "от 1 до 4 цифр)");
            return parsed;
        }
        const QString node = deviceNode(o.ports.at(i));
        // "--port pts/3 --port /dev/pts/3" reach one node and fail as "порт указан дважды:
        // /dev/pts/3", which names the second port as it was given.
        if (nodes.contains(node)) {
            // Two links on one device would take each other's replies.
            parsed.error = QStringLiteral("порт указан дважды: ") + o.ports.at(i);
            return parsed;
        }
        nodes << node;
    }
    if (o.task == Task::Output) {
        // parseNumber decides what counts as a number; when it fails, the text as given is quoted
        // back.
        const auto number = parseNumber(parser.value(kOutput));
        if (!number) {
            parsed.error = QStringLiteral("для --output нужен номер объекта, а не \"")
                + parser.value(kOutput) + QLatin1Char('"');
            return parsed;
        }
        o.outputNumber = *number;
    }

    // A write and --output need exactly one list file; --check and --erase take none.
    const QStringList positional = parser.positionalArguments();
    const bool needsList = o.task == Task::Write || o.task == Task::Output;
    if (needsList && positional.size() != 1) {
        parsed.error = positional.isEmpty() ? QStringLiteral("не задан файл списка")
                                            : QStringLiteral("задано больше одного файла списка");
        return parsed;
    }
    if (!needsList && !positional.isEmpty()) {
        parsed.error = QStringLiteral("для --check и --erase файл списка не нужен");
        return parsed;
    }
    // Otherwise listPath stays empty, which FlashRun::loadList takes as no list to read.
    if (needsList)
        o.listPath = positional.first();
    return parsed;
}

} // namespace ormelin::flash
