// ormelin-flash's terminal, standard streams and signals as POSIX systems have them: a signal
// at the erase question, a pipe whose reader has gone or stopped, a full device, a standard
// output closed by the shell. Run as its own process against tarviks-sim, as in tst_flash.
#include "flashrig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace ormelin;
using namespace flashrig;

class TstFlashPosix : public QObject
{
    Q_OBJECT
private slots:
    void signalAtTheEraseQuestion_data();
    void signalAtTheEraseQuestion();
    void reportToAClosedStandardOutput();
    void outputNeverStopsTheWrite_data();
    void outputNeverStopsTheWrite();
    void reportNotWrittenWhole_data();
    void reportNotWrittenWhole();
};

void TstFlashPosix::signalAtTheEraseQuestion_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

// The question is asked on a terminal only: input and output go to a pseudo-terminal nobody
// answers on, and the signal alone has to end the wait.
void TstFlashPosix::signalAtTheEraseQuestion()
{
    QFETCH(int, signal);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    QProcess process;
    process.setProgram(QStringLiteral(ORMELIN_FLASH));
    process.setArguments({ QStringLiteral("--port"),
        QStringLiteral("/nonexistent-ormelin-test/ttyNONE"), QStringLiteral("--erase") });
    process.setStandardInputFile(terminal);
    process.setStandardOutputFile(terminal);
    process.start();
    QByteArray asked;
    QTRY_VERIFY2_WITH_TIMEOUT((asked += process.readAllStandardError()).contains("Введите yes"),
        asked.constData(), 10000);
    ::kill(pid_t(process.processId()), signal);
    const Run run = finishFlash(process);
    ::close(master);
    QCOMPARE(run.exitCode, 130);
    QVERIFY2(run.err.contains(QStringLiteral("таблица объектов не очищена")), qPrintable(run.err));
}

// Found before the write, not after it: the report would have nowhere to go.
void TstFlashPosix::reportToAClosedStandardOutput()
{
    ListFixture fixture;
    fixture.addScript(1, pattern(10, 1));
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({ QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" >&-"),
        QStringLiteral(ORMELIN_FLASH), QStringLiteral("--port"),
        QStringLiteral("/nonexistent-ormelin-test/ttyNONE"), QStringLiteral("--json"),
        QStringLiteral("-"), fixture.writeList() });
    process.start();
    const Run run = finishFlash(process);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral(
                 "не удается записать отчет в стандартный вывод: Bad file descriptor")),
        qPrintable(run.err));
}

namespace {

// In the child: `fd` becomes a pipe whose reader has already gone, so that every write to it
// fails with EPIPE (and SIGPIPE).
void readerGone(QProcess &process, int fd)
{
    process.setChildProcessModifier([fd] {
        int ends[2];
        if (::pipe(ends) == 0) {
            ::close(ends[0]);
            ::dup2(ends[1], fd);
            ::close(ends[1]);
        }
    });
}

} // namespace

void TstFlashPosix::outputNeverStopsTheWrite_data()
{
    QTest::addColumn<QString>("output");
    // As `ormelin-flash ... | head -1`: the reader goes after the first line.
    QTest::newRow("reader gone after the first line") << "closed after a line";
    QTest::newRow("standard output's reader gone") << "closed";
    // With the report on standard output, every line goes to standard error.
    QTest::newRow("standard error's reader gone") << "error closed";
    QTest::newRow("full device") << "/dev/full";
}

// Ten objects, most or all of them written after the output went: the program carries on, the
// whole list is stored and the report says so.
void TstFlashPosix::outputNeverStopsTheWrite()
{
    QFETCH(QString, output);
    FlashRig rig;
    QVERIFY(rig.start());
    const SimProcess &sim = rig.sim;
    rig.list.addScripts(10);
    const bool reportOnOutput = output == QLatin1String("error closed");
    const QString report = reportOnOutput ? QStringLiteral("-") : rig.report();

    int pipeEnds[2] = { -1, -1 };
    QProcess process;
    if (output == QLatin1String("closed after a line")) {
        QVERIFY(::pipe2(pipeEnds, O_CLOEXEC) == 0);
        QVERIFY(::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK) == 0);
        const int out = pipeEnds[1];
        process.setChildProcessModifier([out] { ::dup2(out, STDOUT_FILENO); });
    } else if (output == QLatin1String("closed")) {
        readerGone(process, STDOUT_FILENO);
    } else if (output == QLatin1String("error closed")) {
        readerGone(process, STDERR_FILENO);
    } else if (output.startsWith(QLatin1Char('/'))) {
        process.setStandardOutputFile(output);
    }
    startFlash(process, rig.args({ QStringLiteral("--json"), report }));
    if (output == QLatin1String("closed after a line")) {
        ::close(std::exchange(pipeEnds[1], -1));
        QByteArray got;
        const auto lineRead = [&] {
            char buffer[256];
            for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
                got.append(buffer, n);
            return got.contains('\n');
        };
        QTRY_VERIFY_WITH_TIMEOUT(lineRead(), 10000);
        ::close(std::exchange(pipeEnds[0], -1));
        // The rest of the list was still to come.
        QVERIFY(sim.log(QStringLiteral("frame")).filter(QStringLiteral("script-upload")).size()
            < rig.list.objects.size());
    }
    Run run = finishFlash(process, reportOnOutput ? QString() : report);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    if (reportOnOutput)
        run.report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(storedTable(sim), expectedTable(rig.list.objects));
    const QStringList reported = reportedObjects(portEntry(run.report, sim.port()));
    QCOMPARE(reported.size(), rig.list.objects.size());
    QCOMPARE(reported.filter(QStringLiteral(" written ")).size(), rig.list.objects.size());
    QCOMPARE(run.report.value(QStringLiteral("exitCode")).toInt(), 0);
}

void TstFlashPosix::reportNotWrittenWhole_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("told");
    QTest::newRow("full device") << "/dev/full"
                                 << "ormelin-flash: не удается записать отчет /dev/full: ";
    QTest::newRow("standard output's reader gone")
        << "-"
        << "ormelin-flash: не удается записать отчет в стандартный вывод: ";
}

// The check succeeds; the report does not reach its reader whole, and the run says so.
void TstFlashPosix::reportNotWrittenWhole()
{
    QFETCH(QString, json);
    QFETCH(QString, told);
    FlashRig rig;
    QVERIFY(rig.start(kFullSpeed));
    struct stat before
    {
    };
    const bool device = json.startsWith(QLatin1Char('/'));
    if (device) {
        QVERIFY(::stat(QFile::encodeName(json).constData(), &before) == 0);
        QVERIFY(S_ISCHR(before.st_mode));
    }

    QProcess process;
    if (!device)
        readerGone(process, STDOUT_FILENO);
    startFlash(process,
        { QStringLiteral("--port"), rig.sim.port(), QStringLiteral("--json"), json,
            QStringLiteral("--check") });
    const Run run = finishFlash(process);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(told), qPrintable(run.err));
    QVERIFY(
        !rig.sim.log(QStringLiteral("frame")).filter(QStringLiteral("connection-check")).isEmpty());
    if (device) {
        // Written in place: the device is still the device.
        struct stat after
        {
        };
        QVERIFY(::stat(QFile::encodeName(json).constData(), &after) == 0);
        QVERIFY(S_ISCHR(after.st_mode));
        QCOMPARE(after.st_rdev, before.st_rdev);
    }
}

QTEST_GUILESS_MAIN(TstFlashPosix)
#include "tst_flash_posix.moc"
