// ormelin-flash: the list written to the Тарвикс from the command line, one link per port.
#include "common/terminationsignals.h"
#include "flash/exitcodes.h"
#include "flash/flashrun.h"
#include "flash/options.h"
#include "flash/terminal.h"
#include "ormelinversion.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// Readable once a termination signal has come: Ctrl+C, SIGTERM and SIGHUP stop every port
// through the event loop, and end a wait for an answer at the terminal.
int g_interrupted = -1;

} // namespace

int main(int argc, char *argv[])
{
    using namespace ormelin::flash;
    const bool outClosed = prepareStandardStreams();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ormelin-flash"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORMELIN_VERSION));

    const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
    if (parsed.helpAsked) {
        std::fputs(usageText().toUtf8().constData(), stdout);
        return ExitWritten;
    }
    if (parsed.versionAsked) {
        std::printf("%s %s\n", "ormelin-flash", ORMELIN_VERSION);
        return ExitWritten;
    }
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "ormelin-flash: %s\n%s", parsed.error.toUtf8().constData(),
            "Справка: ormelin-flash --help\n");
        return ExitUsage;
    }

    Console console;
    console.outClosed = outClosed;
    // With the report on standard output, everything else goes to standard error.
    if (parsed.options.jsonPath == QLatin1String("-"))
        console.out = stderr;
    console.terminal = isTerminal(console.out);
    console.columns = terminalColumns(console.out);
    if (inputIsTerminal())
        console.confirm
            = [](const QString &question) { return confirmOnTerminal(question, g_interrupted); };
    else
        console.confirm = nullptr;

    FlashRun run(parsed.options, console);
    g_interrupted = ormelin::handleTerminationSignals(&run, [&run] { run.interrupt(); });
    return run.exec();
}
