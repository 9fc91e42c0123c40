#include "app/commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace ormelin {

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // In English, as ormelin-flash's: the man pages are made from it.
    parser.setApplicationDescription(
        QStringLiteral("Ормелин prepares display resources for the Тарвикс TFT controller and "
                       "writes them into its flash over a serial line."));
    // Our own help and version options, so that their descriptions are ours.
    const QCommandLineOption help({ QStringLiteral("h"), QStringLiteral("help") },
        QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({ QStringLiteral("v"), QStringLiteral("version") },
        QStringLiteral("Show the version and exit."));
    const QCommandLineOption port({ QStringLiteral("p"), QStringLiteral("port") },
        QStringLiteral("The port of the Тарвикс instead of COM3: COM1..COM9, a name in /dev "
                       "(ttyUSB0, pts/3), a full path, or a path from the current folder "
                       "(./link)."),
        QStringLiteral("NAME"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(port);
    parser.addPositionalArgument(QStringLiteral("LIST"),
        QStringLiteral("A list file (.orm) to open instead of the list remembered in "
                       "ormelin.ini."),
        QStringLiteral("[LIST]"));

    // The parser's own usage line says only "[options]": ours names them. Read before the
    // application object exists, the parser does not know the program's name.
    const QString program = QFileInfo(arguments.value(0, QStringLiteral("ormelin"))).fileName();
    const QString parserText = parser.helpText();
    const QString helpText = QStringLiteral("Usage:\n  %1 [--port NAME] [LIST]\n  %1 --help | "
                                            "--version\n\n")
                                 .arg(program)
        + parserText.mid(parserText.indexOf(QLatin1Char('\n')) + 1)
        + QStringLiteral("\nExit codes:\n"
                         "    0  the window was closed, by the operator or by the system (logout,\n"
                         "       kill, Ctrl+C); a changed list is then kept in a file of its own\n"
                         "    2  wrong options: the error and this help on standard error\n");

    CommandLine out;
    const auto usageError = [&](const QString &text) {
        out.output = text + QLatin1Char('\n') + helpText;
        out.toErrorStream = true;
        out.exitCode = 2;
        return out;
    };
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        out.output = helpText;
        return out;
    }
    if (parser.isSet(version)) {
        out.output = QCoreApplication::applicationName() + QLatin1Char(' ')
            + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return out;
    }
    const QStringList lists = parser.positionalArguments();
    if (lists.size() > 1)
        return usageError(QStringLiteral("Можно открыть только один файл списка."));

    StartUpOptions options;
    // The file dialogs may change the current directory later; the list is remembered by the
    // full path it has now.
    if (!lists.isEmpty() && !lists.first().isEmpty())
        options.listPath = QFileInfo(lists.first()).absoluteFilePath();
    if (parser.isSet(port))
        options.port = parser.value(port);
    out.start = options;
    return out;
}

} // namespace ormelin
