#include "flash/options.h"

#include "common/numparse.h"
#include "flash/exitcodes.h"
#include "serial/devicename.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace ormelin::flash {

namespace {

const QString kPort = QStringLiteral("port");
const QString kCheck = QStringLiteral("check");
const QString kErase = QStringLiteral("erase");
const QString kYes = QStringLiteral("yes");
const QString kOutput = QStringLiteral("output");
const QString kJson = QStringLiteral("json");
const QString kQuiet = QStringLiteral("quiet");
const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");

// The node a port name opens, so that "pts/3", "/dev/pts/3" and a link to it are one port. Only
// looked up, never opened.
QString deviceNode(const QString &name)
{
    const QString path
        = serialdetail::devicePathFor(name, QString::fromLatin1(serialdetail::kSystemDeviceFolder));
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

// The parser's own texts are Qt's English ones: its failures are said again in the program's
// words, from what it found and the arguments themselves.
QString parseFailure(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("неизвестный параметр: ") + unknown.first();
    static const QStringList withValues { kPort, QStringLiteral("p"), kOutput, kJson };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(QLatin1Char('-')))
            continue;
        QString name = argument.section(QLatin1Char('='), 0, 0);
        while (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        const bool valued = argument.contains(QLatin1Char('='));
        if (withValues.contains(name) && !valued && i + 1 == arguments.size())
            return QStringLiteral("для %1 нужно значение").arg(argument);
        if (!withValues.contains(name) && valued)
            return QStringLiteral("%1 не принимает значения")
                .arg(argument.section(QLatin1Char('='), 0, 0));
    }
    return parser.errorText();
}

} // namespace

QString usageText()
{
    return QStringLiteral(
               "Usage:\n"
               "  ormelin-flash --port PORT [--port PORT]... [--json FILE] [--quiet] LIST\n"
               "  ormelin-flash --port PORT... --check\n"
               "  ormelin-flash --port PORT... --erase [--yes]\n"
               "  ormelin-flash --port PORT... --output N LIST\n"
               "\n"
               "Writes every object of the list file LIST into the flash of the Тарвикс on each\n"
               "PORT, all ports at once, with the same link as the window.\n"
               "\n"
               "Options:\n"
               "  -p, --port PORT\n"
               "                serial device: a name in /dev (ttyUSB0, pts/3), COM1..COM9, a\n"
               "                full path, or a path from the current folder (./link, ../link);\n"
               "                repeat for more controllers, each written in parallel with its\n"
               "                own link\n"
               "  --check       connect and print the controller's screen resolution\n"
               "  --erase       erase the object table; asks for \"yes\" on a terminal\n"
               "  --yes         erase without asking (needed when input is not a terminal)\n"
               "  --output N    have the controller output object N of LIST\n"
               "  --json FILE   write a report of every port and object to FILE ('-': standard\n"
               "                output, the other output then goes to standard error)\n"
               "  -q, --quiet   print only failures and each port's final line\n"
               "  --version     the program's version\n"
               "  -h, --help    this text\n"
               "\n"
               "On a terminal each port shows a progress bar; otherwise a line as each object\n"
               "starts and another as it ends. Output that cannot be written (a closed pipe, a\n"
               "full disk) never stops a write; a report that cannot be written fails the run.\n"
               "\n"
               "Exit codes:\n")
        + exitCodeTable();
}

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    ParsedCommandLine parsed;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({ { kPort, QStringLiteral("p") }, QString(), QStringLiteral("PORT") });
    parser.addOption({ kCheck, QString() });
    parser.addOption({ kErase, QString() });
    parser.addOption({ kYes, QString() });
    parser.addOption({ kOutput, QString(), QStringLiteral("N") });
    parser.addOption({ kJson, QString(), QStringLiteral("FILE") });
    parser.addOption({ { kQuiet, QStringLiteral("q") }, QString() });
    parser.addOption({ { kHelp, QStringLiteral("h") }, QString() });
    parser.addOption({ kVersion, QString() });
    if (!parser.parse(arguments)) {
        parsed.error = parseFailure(parser, arguments);
        return parsed;
    }
    if (parser.isSet(kHelp)) {
        parsed.helpAsked = true;
        return parsed;
    }
    if (parser.isSet(kVersion)) {
        parsed.versionAsked = true;
        return parsed;
    }

    Options &o = parsed.options;
    o.ports = parser.values(kPort);
    o.yes = parser.isSet(kYes);
    o.jsonPath = parser.value(kJson);
    o.quiet = parser.isSet(kQuiet);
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

    if (o.ports.isEmpty()) {
        parsed.error = QStringLiteral("не задан порт: укажите хотя бы один в --port");
        return parsed;
    }
    QStringList nodes;
    for (int i = 0; i < o.ports.size(); ++i) {
        if (o.ports.at(i).isEmpty()) {
            parsed.error = QStringLiteral("для --port нужно имя устройства");
            return parsed;
        }
        const QString node = deviceNode(o.ports.at(i));
        if (nodes.contains(node)) {
            // Two links on one device would take each other's replies.
            parsed.error = QStringLiteral("порт указан дважды: ") + o.ports.at(i);
            return parsed;
        }
        nodes << node;
    }
    if (o.task == Task::Output) {
        const auto number = parseNumber(parser.value(kOutput));
        if (!number) {
            parsed.error = QStringLiteral("для --output нужен номер объекта, а не \"")
                + parser.value(kOutput) + QLatin1Char('"');
            return parsed;
        }
        o.outputNumber = *number;
    }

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
    if (needsList)
        o.listPath = positional.first();
    return parsed;
}

} // namespace ormelin::flash
