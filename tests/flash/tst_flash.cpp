// ormelin-flash end to end: the program run as its own process against tarviks-sim on
// pseudo-terminals, judged by its exit code, its report and what the simulator stored.
#include "flashrig.h"
#include "ormelinversion.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <utility>

using namespace ormelin;
using namespace flashrig;

namespace {

int fillersAfterLastUpload(const SimProcess &sim)
{
    int fillers = 0;
    for (const QString &line : sim.log()) {
        if (line.startsWith(QLatin1String("frame ")) && line.contains(QLatin1String("-upload ")))
            fillers = 0;
        else if (line.startsWith(QLatin1String("filler")))
            ++fillers;
    }
    return fillers;
}

} // namespace

class TstFlash : public QObject
{
    Q_OBJECT
private slots:
    void writesTheWholeList();
    void writeEndsEarly_data();
    void writeEndsEarly();
    void refusesToStart_data();
    void refusesToStart();
    void twoPortsOneSilent();
    void commands_data();
    void commands();
    void interruptClosesEveryPort();
    void deviceLostEndsOnlyItsPort();
    void bufferingLineWritesWhole();
    void reportNeverGoesDownAPort();
    void checkFirstSendsNothing_data();
    void checkFirstSendsNothing();
    void diffWithWritesWhatChanged();
    void diffWithResumesAStoppedWrite();
    void diffWithKnowsANumberWrittenTwice();
    void lateCheckAnswerIsNoObjectsAcceptance();
    void stalledOutputNeverStopsTheWrite();
    void quietSaysFailuresAndTheEnd_data();
    void quietSaysFailuresAndTheEnd();
    void portFromTheCurrentFolder_data();
    void portFromTheCurrentFolder();
};

void TstFlash::writesTheWholeList()
{
    FlashRig rig;
    QVERIFY(rig.start(kFullSpeed));
    rig.list.addEveryType();
    const Run run = rig.runReported();
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(storedTable(rig.sim), expectedTable(rig.list.objects));
    for (const ListedObject &o : rig.list.objects) {
        if (!o.stored.isEmpty())
            QCOMPARE(
                rig.sim.dumpFile(QString::number(o.number) + QStringLiteral(".bin")), o.stored);
    }
    // Two plain lines per object, as it starts and as it ends, and the window's completion
    // message.
    QCOMPARE(run.out.count(QStringLiteral(" записан\n")), rig.list.objects.size());
    const QStringList objectLines
        = run.out.split(QLatin1Char('\n')).filter(QStringLiteral(" объект "));
    QCOMPARE(objectLines.size(), 2 * rig.list.objects.size());
    for (int i = 0; i < rig.list.objects.size(); ++i) {
        const ListedObject &o = rig.list.objects.at(i);
        const QString head = QStringLiteral("%1 объект %2 (%3) %4 байт ")
                                 .arg(rig.sim.port())
                                 .arg(o.number)
                                 .arg(objectTypeTexts().at(o.type))
                                 .arg(o.storedSize);
        QCOMPARE(objectLines.at(2 * i), head + QStringLiteral("передается"));
        QVERIFY2(objectLines.at(2 * i + 1).startsWith(head)
                && objectLines.at(2 * i + 1).endsWith(QStringLiteral(" с записан")),
            qPrintable(objectLines.at(2 * i + 1)));
    }
    QVERIFY2(run.out.contains(QStringLiteral("Передача успешно завершена. Передано ")),
        qPrintable(run.out));

    // The report says what the simulator stored, object by object.
    const QJsonObject port = portEntry(run.report, rig.sim.port());
    QCOMPARE(run.report.value(QStringLiteral("exitCode")).toInt(), 0);
    QCOMPARE(port.value(QStringLiteral("exitCode")).toInt(), 0);
    QStringList stored;
    for (const QString &row : storedTable(rig.sim)) {
        const QStringList f = row.split(QLatin1Char(' '));
        stored << QStringLiteral("%1 %2 written %3").arg(f.at(0), f.at(1), f.at(2));
    }
    QCOMPARE(reportedObjects(port), stored);
    int64_t total = 0;
    for (const ListedObject &o : rig.list.objects)
        total += o.storedSize;
    QCOMPARE(port.value(QStringLiteral("bytes")).toInteger(), total);
}

void TstFlash::writeEndsEarly_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("missingFile");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("told");
    QTest::addColumn<int>("fillers");
    QTest::addColumn<int>("stored"); // objects the simulator holds afterwards

    QTest::newRow("write-protected")
        << QStringList { QStringLiteral("--protect") } << false << 6 << QStringLiteral("refused")
        << QStringLiteral("Недостаточно места для записи или замкнута "
                          "перемычка защиты от записи.")
        << 0 << 0;
    QTest::newRow("silent") << QStringList { QStringLiteral("--silent") } << false << 7
                            << QStringLiteral("no reply")
                            << QStringLiteral("Нет ответа от Тарвикса") << 5 << 1;
    // The check's answer, 2.5 s late, comes while the write waits for its first object's: it is
    // not taken for that object's acceptance, whose own refusal is later still.
    QTest::newRow("check answered late, write-protected")
        << QStringList { QStringLiteral("--protect"), QStringLiteral("--delay"),
               QStringLiteral("2500") }
        << false << 7 << QStringLiteral("no reply") << QStringLiteral("Нет ответа от Тарвикса") << 5
        << 0;
    QTest::newRow("object file missing")
        << QStringList() << true << 4 << QStringLiteral("file error")
        << QStringLiteral("Ошибка чтения файла ") << 0 << 1;
}

void TstFlash::writeEndsEarly()
{
    QFETCH(QStringList, simArgs);
    QFETCH(bool, missingFile);
    QFETCH(int, exitCode);
    QFETCH(QString, verdict);
    QFETCH(QString, told);
    QFETCH(int, fillers);
    QFETCH(int, stored);

    FlashRig rig;
    QVERIFY(rig.start(simArgs + kFullSpeed));
    ListFixture &fixture = rig.list;
    fixture.addEveryType();
    // The first object stays; the second is the one that fails.
    if (missingFile) {
        fixture.objects[0] = ListedObject { 2, TypeScript,
            fixture.file(QStringLiteral("first.scr"), pattern(100, 9)), {}, {}, {}, 100 };
        fixture.objects[1] = ListedObject { 5, TypeScript,
            fixture.dir.filePath(QStringLiteral("missing.scr")), {}, {}, {}, 0 };
    }

    // Without the check first, the write finds the missing file when its turn comes.
    const Run run = rig.runReported(
        missingFile ? QStringList { QStringLiteral("--no-check-first") } : QStringList());
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(told), qPrintable(run.err));
    const QJsonObject port = portEntry(run.report, rig.sim.port());
    QCOMPARE(port.value(QStringLiteral("exitCode")).toInt(), exitCode);
    const QJsonArray objects = port.value(QStringLiteral("objects")).toArray();
    QVERIFY(!objects.isEmpty());
    const QJsonObject last = objects.last().toObject();
    QCOMPARE(last.value(QStringLiteral("verdict")).toString(), verdict);
    QVERIFY2(last.value(QStringLiteral("error")).toString().contains(told),
        qPrintable(last.value(QStringLiteral("error")).toString()));
    if (missingFile) {
        QCOMPARE(objects.size(), 2);
        QCOMPARE(objects.first().toObject().value(QStringLiteral("verdict")).toString(),
            QStringLiteral("written"));
        QVERIFY(last.value(QStringLiteral("error")).toString().endsWith(fixture.objects[1].path));
    } else {
        // Nothing after the failing object was sent.
        QCOMPARE(objects.size(), 1);
    }
    QCOMPARE(storedTable(rig.sim), expectedTable(fixture.objects.mid(0, stored)));
    QCOMPARE(fillersAfterLastUpload(rig.sim), fillers);
}

void TstFlash::refusesToStart_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("listBytes"); // written as the list file when not empty
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("told");

    const QString nowhere = QStringLiteral("/nonexistent-ormelin-test/ttyNONE");
    QTest::newRow("no port") << QStringList { QStringLiteral("LIST") } << QByteArray() << 2
                             << QStringLiteral("не задан порт");
    QTest::newRow("no list") << QStringList { QStringLiteral("--port"), nowhere } << QByteArray()
                             << 2 << QStringLiteral("не задан файл списка");
    QTest::newRow("port does not open")
        << QStringList { QStringLiteral("--port"), nowhere, QStringLiteral("LIST") } << QByteArray()
        << 5
        << QStringLiteral("Не могу открыть порт ") + nowhere + pathToldFor(nowhere)
            + QStringLiteral(" (");
    // The message says where the name was looked for. Neither name exists.
    const QString absent = QStringLiteral("ttyNONE-ormelin-test");
    QTest::newRow("port name looked up in the device folder")
        << QStringList { QStringLiteral("--port"), absent, QStringLiteral("LIST") } << QByteArray()
        << 5
        << QStringLiteral("Не могу открыть порт %1, путь %2 (")
               .arg(absent, deviceFolderPath(absent));
    QTest::newRow("port name from the current folder")
        << QStringList { QStringLiteral("--port"), QStringLiteral("./") + absent,
               QStringLiteral("LIST") }
        << QByteArray() << 5
        << QStringLiteral("Не могу открыть порт ./%1, путь %2/%1 (")
               .arg(absent, QDir::currentPath());
    // The window's message, then what is wrong.
    QTest::newRow("list file missing")
        << QStringList { QStringLiteral("--port"), nowhere, QStringLiteral("LIST") } << QByteArray()
        << 3 << QStringLiteral(". Файл имеет неверный формат или поврежден (такого файла нет)");
    // The report to compare with is read before any port opens.
    QTest::newRow("report to compare with is no report") << QStringList { QStringLiteral("--port"),
        nowhere, QStringLiteral("--diff-with"), QStringLiteral("BAD"),
        QStringLiteral("LIST") } << QByteArray() << 2 << QStringLiteral("не разбирается");
    QTest::newRow("report to compare with is another JSON file")
        << QStringList { QStringLiteral("--port"), nowhere, QStringLiteral("--diff-with"),
               QStringLiteral("EMPTY"), QStringLiteral("LIST") }
        << QByteArray() << 2 << QStringLiteral("нет отчета ormelin-flash");
    QTest::newRow("report to compare with from another version")
        << QStringList { QStringLiteral("--port"), nowhere, QStringLiteral("--diff-with"),
               QStringLiteral("OLD"), QStringLiteral("LIST") }
        << QByteArray() << 2 << QStringLiteral("записан другой версией");
    // A report named like an input would replace it after the write: refused before any port.
    QTest::newRow("report over the list file")
        << QStringList { QStringLiteral("--port"), nowhere, QStringLiteral("--json"),
               QStringLiteral("LIST"), QStringLiteral("LIST") }
        << QByteArray() << 2 << QStringLiteral("отчет LIST заменил бы файл списка");
    QTest::newRow("report over an object file") << QStringList {
        QStringLiteral("--port"), nowhere, QStringLiteral("--json=OBJECT"), QStringLiteral("LIST")
    } << QByteArray() << 2 << QStringLiteral("заменил бы файл объекта в строке 1");
    QTest::newRow("list file damaged")
        << QStringList { QStringLiteral("--port"), nowhere, QStringLiteral("LIST") }
        << QByteArray("not a list\r\n") << 3
        << QStringLiteral(". Файл имеет неверный формат или поврежден (строка 1 не заголовок "
                          "списка \"Файл ресурсов для записи во флэш\")");
    QTest::newRow("list file with too many rows")
        << QStringList { QStringLiteral("--port"), nowhere, QStringLiteral("LIST") }
        << listtest::encodeLines(listtest::headerLines(QStringLiteral("1320"))) << 3
        << QStringLiteral(". Файл имеет неверный формат или поврежден (строка 3: число строк "
                          "1320 вне пределов от 2 до 1319)");
    QTest::newRow("list file with a row count that is no number")
        << QStringList { QStringLiteral("--port"), nowhere, QStringLiteral("LIST") }
        << listtest::encodeLines(listtest::headerLines(QStringLiteral("двадцать"))) << 3
        << QStringLiteral("Ошибка формата файлаLIST (строка 3: \"двадцать\" не число строк)");
}

void TstFlash::refusesToStart()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, listBytes);
    QFETCH(int, exitCode);
    QFETCH(QString, told);

    ListFixture fixture;
    QString listPath = fixture.dir.filePath(QStringLiteral("list.orm"));
    const QByteArray tag(QTest::currentDataTag());
    if (tag.startsWith("port ") || tag.startsWith("report over")) {
        fixture.addScript(1, pattern(10, 1));
        listPath = fixture.writeList();
        args.replaceInStrings(QStringLiteral("OBJECT"), fixture.objects.first().path);
    } else if (!listBytes.isEmpty()) {
        QVERIFY(testfiles::writeFile(listPath, listBytes));
    }
    const QByteArray listBefore = testfiles::readFile(listPath);
    args.replaceInStrings(QStringLiteral("LIST"), listPath);
    const QString bad = fixture.file(QStringLiteral("bad.json"), "{ not json");
    const QString old = fixture.file(QStringLiteral("old.json"), R"({"task":"write","ports":[]})");
    args.replaceInStrings(QStringLiteral("EMPTY"), fixture.file(QStringLiteral("e.json"), "{}"));
    args.replaceInStrings(QStringLiteral("BAD"), bad);
    args.replaceInStrings(QStringLiteral("OLD"), old);
    told.replace(QStringLiteral("LIST"), listPath);

    const QString report = reportPath(fixture.dir);
    if (exitCode != 2)
        args << QStringLiteral("--json") << report;
    const Run run = flash(args, report);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(told), qPrintable(run.err));
    QCOMPARE(testfiles::readFile(listPath), listBefore);
    for (const ListedObject &o : fixture.objects)
        QCOMPARE(testfiles::readFile(o.path), pattern(10, 1));
    // Past the options, the report is written whatever happened.
    if (exitCode != 2) {
        QCOMPARE(run.report.value(QStringLiteral("exitCode")).toInt(), exitCode);
        const QJsonArray ports = run.report.value(QStringLiteral("ports")).toArray();
        QCOMPARE(ports.size(), 1);
        QVERIFY(
            ports.first().toObject().value(QStringLiteral("outcome")).toString().contains(told));
    }
}

void TstFlash::twoPortsOneSilent()
{
    FlashRig rig; // the silent one's port first
    QVERIFY(rig.start(QStringList { QStringLiteral("--silent") } + kFullSpeed));
    const SimProcess &silent = rig.sim;
    const SimProcess *good = rig.startAnother(kFullSpeed);
    QVERIFY(good);
    rig.list.addEveryType();

    const Run run = rig.runReported();
    QCOMPARE(run.exitCode, 7);
    QCOMPARE(storedTable(*good), expectedTable(rig.list.objects));
    const QJsonObject goodPort = portEntry(run.report, good->port());
    const QJsonObject silentPort = portEntry(run.report, silent.port());
    QCOMPARE(goodPort.value(QStringLiteral("exitCode")).toInt(), 0);
    QCOMPARE(goodPort.value(QStringLiteral("objects")).toArray().size(), rig.list.objects.size());
    QCOMPARE(silentPort.value(QStringLiteral("exitCode")).toInt(), 7);
    QCOMPARE(reportedObjects(silentPort),
        QStringList { QStringLiteral("3 0 no reply %1").arg(rig.list.objects[0].storedSize) });
    // The silent port held nobody up: the good one was done before the silent one gave up.
    QVERIFY(goodPort.value(QStringLiteral("seconds")).toDouble()
        < silentPort.value(QStringLiteral("seconds")).toDouble());
}

void TstFlash::commands_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("simLogged");

    QTest::newRow("check") << QStringList { QStringLiteral("--resolution"),
        QStringLiteral("480x272") }
                           << QStringList { QStringLiteral("--check") } << 0
                           << QStringLiteral("Тарвикс на связи. Разрешение экрана: 480x272")
                           << QStringLiteral("frame connection-check");
    QTest::newRow("check, silent")
        << QStringList { QStringLiteral("--silent") } << QStringList { QStringLiteral("--check") }
        << 7 << QStringLiteral("Нет ответа от Тарвикса на проверку связи")
        << QStringLiteral("frame connection-check");
    QTest::newRow("erase") << QStringList()
                           << QStringList { QStringLiteral("--erase"), QStringLiteral("--yes") }
                           << 0 << QStringLiteral("Таблица объектов во флэш очищена")
                           << QStringLiteral("frame erase text-ok=1 result=erased");
    QTest::newRow("erase, protected")
        << QStringList { QStringLiteral("--protect") }
        << QStringList { QStringLiteral("--erase"), QStringLiteral("--yes") } << 6
        << QStringLiteral("Удаление не выполнено: флэш защищена от записи")
        << QStringLiteral("frame erase text-ok=1 result=refused");
    QTest::newRow("erase, not confirmed")
        << QStringList() << QStringList { QStringLiteral("--erase") } << 2
        << QStringLiteral("для --erase нужен --yes") << QString();
    QTest::newRow("output script")
        << QStringList()
        << QStringList { QStringLiteral("--output"), QStringLiteral("1319"),
               QStringLiteral("LIST") }
        << 0 << QStringLiteral("Команда на вывод объекта 1319 отправлена")
        << QStringLiteral("frame output-script number=1319");
    QTest::newRow("output font") << QStringList()
                                 << QStringList { QStringLiteral("--output"), QStringLiteral("$C"),
                                        QStringLiteral("LIST") }
                                 << 0 << QStringLiteral("Команда на вывод объекта 12 отправлена")
                                 << QStringLiteral("frame font-sample-3 text=");
    QTest::newRow("write, no object in the list")
        << QStringList() << QStringList { QStringLiteral("EMPTY") } << 3
        << QStringLiteral("Список пуст") << QStringLiteral("frame connection-check");
    QTest::newRow("output, not listed")
        << QStringList()
        << QStringList { QStringLiteral("--output"), QStringLiteral("99"), QStringLiteral("LIST") }
        << 3 << QStringLiteral("Объекта 99 нет в списке") << QString();
}

void TstFlash::commands()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, told);
    QFETCH(QString, simLogged);

    FlashRig rig;
    QVERIFY(rig.start(simArgs + kFullSpeed));
    args.replaceInStrings(QStringLiteral("EMPTY"), rig.list.writeList(QStringLiteral("empty.orm")));
    rig.list.addEveryType();
    args.replaceInStrings(QStringLiteral("LIST"), rig.listFile());
    const Run run = flash(QStringList { QStringLiteral("--port"), rig.sim.port() } + args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2((exitCode == 0 ? run.out : run.err).contains(told), qPrintable(run.out + run.err));
    if (!simLogged.isEmpty()) {
        const QString log = rig.sim.log().join(QLatin1Char('\n'));
        QVERIFY2(log.contains(simLogged), qPrintable(log));
    }
}

void TstFlash::interruptClosesEveryPort()
{
    // At the line's own rate, so that the write is still under way when it is interrupted.
    FlashRig rig;
    QVERIFY(rig.start());
    SimProcess *second = rig.startAnother();
    QVERIFY(second);
    const QByteArray big = pattern(200000, 5);
    rig.list.addScript(1, big);

    QProcess process;
    startFlash(process, rig.args({ QStringLiteral("--json"), rig.report() }));
    QTRY_VERIFY_WITH_TIMEOUT(
        !rig.sim.log(QStringLiteral("frame")).filter(QStringLiteral("script-upload")).isEmpty()
            && !second->log(QStringLiteral("frame"))
                    .filter(QStringLiteral("script-upload"))
                    .isEmpty(),
        10000);
    // The first lets the objects on the line finish; the second stops every port at once.
    interruptProcess(process);
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += process.readAllStandardError()).contains("остановка после"), 5000);
    interruptProcess(process);
    const Run run = finishFlash(process, rig.report());
    QCOMPARE(run.exitCode, 130);
    for (const SimProcess *sim : { &rig.sim, second }) {
        const QJsonObject port = portEntry(run.report, sim->port());
        QCOMPARE(port.value(QStringLiteral("exitCode")).toInt(), 130);
        QCOMPARE(reportedObjects(port),
            QStringList { QStringLiteral("1 4 interrupted %1").arg(big.size()) });
        // Both ports were closed, and the payload was cut short: the queue was purged.
        QTRY_VERIFY_WITH_TIMEOUT(
            sim->log(QStringLiteral("close")).contains(QStringLiteral("close clients=0")), 5000);
        QVERIFY(sim->log(QStringLiteral("payload")).isEmpty());
    }
}

void TstFlash::deviceLostEndsOnlyItsPort()
{
    FlashRig rig;
    QVERIFY(rig.start());
    SimProcess &lost = rig.sim;
    const SimProcess *kept = rig.startAnother();
    QVERIFY(kept);
    const QByteArray payload = pattern(60000, 6);
    rig.list.addScript(1, payload);

    QProcess process;
    startFlash(process, rig.args({ QStringLiteral("--json"), rig.report() }));
    QTRY_VERIFY_WITH_TIMEOUT(
        !lost.log(QStringLiteral("frame")).filter(QStringLiteral("script-upload")).isEmpty(),
        10000);
    lost.stop();
    const Run run = finishFlash(process, rig.report());
    QCOMPARE(run.exitCode, 8);
    QCOMPARE(reportedObjects(portEntry(run.report, lost.port())),
        QStringList { QStringLiteral("1 4 device lost %1").arg(payload.size()) });
    QCOMPARE(reportedObjects(portEntry(run.report, kept->port())),
        QStringList { QStringLiteral("1 4 written %1").arg(payload.size()) });
    QCOMPARE(storedTable(*kept), expectedTable(rig.list.objects));
    // The serial component's words for the loss end the port, not the step the write was at,
    // and no line of its own names no port.
    const QJsonObject lostEntry = portEntry(run.report, lost.port());
    const QString outcome = lostEntry.value(QStringLiteral("outcome")).toString();
    QVERIFY2(outcome.contains(QStringLiteral(" error (")), qPrintable(outcome));
    QCOMPARE(lostEntry.value(QStringLiteral("objects"))
                 .toArray()
                 .first()
                 .toObject()
                 .value(QStringLiteral("error"))
                 .toString(),
        outcome);
    QVERIFY2(
        run.err.contains(lost.port() + QStringLiteral(": ") + outcome + QStringLiteral(" [код 8]")),
        qPrintable(run.err));
    QVERIFY2(!run.err.contains(QStringLiteral("ormelin-flash: ")), qPrintable(run.err));
}

// A 150 kB bitmap and nine small objects through a line that takes every byte at once and
// carries them at 250000 baud, as a buffering adapter or a network serial bridge does: the
// writer's queue drains long before the controller has the bitmap, and the response count waits
// for the line.
void TstFlash::bufferingLineWritesWhole()
{
    FlashRig rig;
    QVERIFY(rig.start({ QStringLiteral("--bridge") }));
    rig.list.addBitmap(1, 300, 250, [](int x, int y) {
        return payloadtest::Rgb { uint8_t(x), uint8_t(y), 9 };
    });
    rig.list.addScripts(9, 200, 2);

    const Run run = rig.runReported();
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!(run.out + run.err).contains(QStringLiteral("не принят")), qPrintable(run.err));
    QCOMPARE(storedTable(rig.sim), expectedTable(rig.list.objects));
    const QStringList reported = reportedObjects(portEntry(run.report, rig.sim.port()));
    QCOMPARE(reported.size(), rig.list.objects.size());
    QCOMPARE(reported.filter(QStringLiteral(" written ")).size(), rig.list.objects.size());
    QCOMPARE(rig.sim.log(QStringLiteral("filler")).size(), 0);
}

void TstFlash::checkFirstSendsNothing_data()
{
    QTest::addColumn<QString>("bad"); // what row 17 of 20 holds
    QTest::addColumn<QString>("told"); // "%1": the file's path
    QTest::addColumn<bool>("checkFirst");
    QTest::newRow("missing file") << "missing"
                                  << "Ошибка чтения файла %1" << true;
    QTest::newRow("2,000,000-byte script")
        << "long"
        << "Ошибка чтения файла %1: объект не может быть длиннее 1900001 байт" << true;
    QTest::newRow("bitmap over the encoder's limit")
        << "huge"
        << "Ошибка чтения изображения %1 (Bitmap image is too large: 1000 x 951 pixels, at most "
           "950081)"
        << true;
    QTest::newRow("folder named as an object file")
        << "folder"
        << "Ошибка чтения файла %1 (это папка, а не файл)" << true;
    QTest::newRow("2,000,000-byte script, no check first")
        << "long"
        << "Ошибка чтения файла %1: объект не может быть длиннее 1900001 байт" << false;
}

void TstFlash::checkFirstSendsNothing()
{
    QFETCH(QString, bad);
    QFETCH(QString, told);
    QFETCH(bool, checkFirst);
    FlashRig rig;
    QVERIFY(rig.start(kFullSpeed));
    ListFixture &fixture = rig.list;
    fixture.addScripts(20, 40);
    ListedObject &row17 = fixture.objects[16];
    if (bad == QLatin1String("missing")) {
        row17.path = fixture.dir.filePath(QStringLiteral("missing.scr"));
    } else if (bad == QLatin1String("long")) {
        row17.path = fixture.file(QStringLiteral("long.scr"), pattern(2000000, 3));
    } else if (bad == QLatin1String("folder")) {
        row17.path = fixture.dir.path();
    } else {
        row17.type = TypeBitmap;
        row17.path
            = fixture.file(QStringLiteral("huge.bmp"), payloadtest::bmp24(1000, 951, [](int, int) {
                  return payloadtest::Rgb { 1, 2, 3 };
              }));
    }

    const Run run = rig.runReported(
        checkFirst ? QStringList() : QStringList { QStringLiteral("--no-check-first") });
    QCOMPARE(run.exitCode, 4);
    const QString said = told.arg(row17.path);
    if (checkFirst) {
        QVERIFY2(
            run.err.contains(QStringLiteral("строка 17, объект 17: ") + said), qPrintable(run.err));
        const QJsonArray check = run.report.value(QStringLiteral("check")).toArray();
        QCOMPARE(check.size(), 1);
        QCOMPARE(check.first().toObject().value(QStringLiteral("row")).toInt(), 17);
        QCOMPARE(check.first().toObject().value(QStringLiteral("number")), QJsonValue(17));
        QCOMPARE(check.first().toObject().value(QStringLiteral("error")).toString(), said);
        // The port was never even opened.
        QVERIFY(rig.sim.log(QStringLiteral("open")).isEmpty());
        QVERIFY(rig.sim.log(QStringLiteral("frame")).isEmpty());
        QVERIFY(reportedObjects(portEntry(run.report, rig.sim.port())).isEmpty());
        return;
    }
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QCOMPARE(storedTable(rig.sim), expectedTable(fixture.objects.mid(0, 16)));
    QCOMPARE(rig.sim.log(QStringLiteral("frame")).filter(QStringLiteral("number=17 ")).size(), 0);
}

// The verdicts of a report's port, object by object.
QStringList verdicts(const QJsonObject &port)
{
    QStringList out;
    for (const QJsonValue &v : port.value(QStringLiteral("objects")).toArray())
        out << v.toObject().value(QStringLiteral("verdict")).toString();
    return out;
}

// A report named like the port, by its own name or a link to it, would go down the line to the
// controller: refused before the port or the report is opened.
void TstFlash::reportNeverGoesDownAPort()
{
    FlashRig rig;
    QVERIFY(rig.start(kFullSpeed));
    SimProcess &sim = rig.sim;
    rig.list.addScripts(1);
    const QStringList names = namesOfPort(sim.port(), rig.list.dir.path());
    QCOMPARE(names.size(), 2);
    for (const QString &report : names) {
        const Run run = rig.run({ QStringLiteral("--json"), report });
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(
            run.err.contains(QStringLiteral("ушел бы в порт ") + sim.port()), qPrintable(run.err));
    }
    QVERIFY(!QTest::qWaitFor(
        [&] {
            return sim.log(QStringLiteral("garbage")).size()
                + sim.log(QStringLiteral("frame")).size()
                > 0;
        },
        300));
    QVERIFY(!sim.log(QStringLiteral("start")).isEmpty()); // the log is kept
}

// After a full write, one script edited: with the first run's report only that object is sent,
// the others are reported unchanged, and the controller's table still equals the list. A port
// the report does not name is written whole.
void TstFlash::diffWithWritesWhatChanged()
{
    FlashRig rig;
    QVERIFY(rig.start(kFullSpeed));
    const SimProcess &sim = rig.sim;
    ListFixture &fixture = rig.list;
    fixture.addEveryType();
    const QString first = fixture.dir.filePath(QStringLiteral("first.json"));
    const Run full = rig.runReported({}, first);
    QCOMPARE(full.exitCode, 0);
    // Every object says what was sent: its frame and the digest of its payload.
    for (const QJsonValue &v :
        portEntry(full.report, sim.port()).value(QStringLiteral("objects")).toArray()) {
        QCOMPARE(v.toObject().value(QStringLiteral("sha256")).toString().size(), 64);
        QVERIFY(v.toObject()
                    .value(QStringLiteral("frame"))
                    .toObject()
                    .contains(QStringLiteral("size")));
    }
    QCOMPARE(full.report.value(QStringLiteral("listSha256")).toString().size(), 64);
    QCOMPARE(
        full.report.value(QStringLiteral("version")).toString(), QStringLiteral(ORMELIN_VERSION));

    // The script (the last object) edited.
    ListedObject &script = fixture.objects.last();
    script.stored = pattern(650, 8);
    script.storedSize = int(script.stored.size());
    QVERIFY(testfiles::writeFile(script.path, script.stored));
    const qsizetype framesBefore = uploadedNumbers(sim).size();
    const QString second = fixture.dir.filePath(QStringLiteral("second.json"));
    const Run diff = rig.runReported({ QStringLiteral("--diff-with"), first }, second);
    QCOMPARE(diff.exitCode, 0);
    QCOMPARE(uploadedNumbers(sim).mid(framesBefore), QList<int> { script.number });
    QCOMPARE(verdicts(portEntry(diff.report, sim.port())),
        QStringList({ "unchanged", "unchanged", "unchanged", "unchanged", "written" }));
    QCOMPARE(storedTable(sim), expectedTable(fixture.objects));
    QCOMPARE(sim.dumpFile(QStringLiteral("1319.bin")), script.stored);

    // Nothing changed since: nothing is sent, and the port still answers.
    const QString third = fixture.dir.filePath(QStringLiteral("third.json"));
    const Run same = rig.runReported({ QStringLiteral("--diff-with"), second }, third);
    QCOMPARE(same.exitCode, 0);
    QCOMPARE(uploadedNumbers(sim).size(), framesBefore + 1);
    QCOMPARE(verdicts(portEntry(same.report, sim.port())), QStringList(5, "unchanged"));
    QVERIFY2(same.out.contains(QStringLiteral("совпадает с записанным по отчету ") + second),
        qPrintable(same.out));

    // A report of the first layout, without the run's times and state, is read the same way.
    QJsonObject firstLayout = diff.report;
    for (const char *key : { "state", "started", "ended", "host" })
        firstLayout.remove(QLatin1String(key));
    firstLayout.insert(QStringLiteral("reportFormat"), 1);
    const QString old
        = fixture.file(QStringLiteral("old.json"), QJsonDocument(firstLayout).toJson());
    QCOMPARE(rig.run({ QStringLiteral("--diff-with"), old }).exitCode, 0);
    QCOMPARE(uploadedNumbers(sim).size(), framesBefore + 1);

    // Another port, which the report does not name, is written whole.
    const SimProcess *other = rig.startAnother(kFullSpeed);
    QVERIFY(other);
    rig.ports = QStringList { other->port() };
    const Run whole = rig.run({ QStringLiteral("--diff-with"), second });
    QCOMPARE(whole.exitCode, 0);
    QCOMPARE(uploadedNumbers(*other), QList<int>({ 3, 7, 12, 13, 1319 }));
    QCOMPARE(storedTable(*other), expectedTable(fixture.objects));
}

// A list may name a number twice: the controller then holds the later row's object, and only
// that is "unchanged" afterwards.
void TstFlash::diffWithKnowsANumberWrittenTwice()
{
    FlashRig rig;
    QVERIFY(rig.start(kFullSpeed));
    const SimProcess &sim = rig.sim;
    ListFixture &fixture = rig.list;
    fixture.addScripts(2);
    const ListedObject first = fixture.objects.at(0);
    ListedObject again = first;
    again.stored = pattern(900, 9);
    again.storedSize = int(again.stored.size());
    again.path = fixture.file(QStringLiteral("again.scr"), again.stored);
    fixture.objects << again;
    const QString list = rig.listFile();
    const QString both = fixture.dir.filePath(QStringLiteral("both.json"));
    QCOMPARE(rig.runReported({}, both).exitCode, 0);
    QCOMPARE(sim.dumpFile(QStringLiteral("1.bin")), again.stored);

    // Without the later row, object 1 is not what the controller holds.
    fixture.objects.removeLast();
    const QString oneRow = fixture.writeList(QStringLiteral("one.orm"));
    const QString firstOnly = fixture.dir.filePath(QStringLiteral("first.json"));
    rig.setListFile(oneRow);
    const Run rewrite = rig.runReported({ QStringLiteral("--diff-with"), both }, firstOnly);
    QCOMPARE(rewrite.exitCode, 0);
    QCOMPARE(
        verdicts(portEntry(rewrite.report, sim.port())), QStringList({ "written", "unchanged" }));
    QCOMPARE(sim.dumpFile(QStringLiteral("1.bin")), first.stored);

    // Both rows again: the first is held as it is, the later one is written over it.
    const qsizetype framesBefore = uploadedNumbers(sim).size();
    rig.setListFile(list);
    const Run twice = rig.runReported({ QStringLiteral("--diff-with"), firstOnly }, both);
    QCOMPARE(twice.exitCode, 0);
    QCOMPARE(verdicts(portEntry(twice.report, sim.port())),
        QStringList({ "unchanged", "unchanged", "written" }));
    QCOMPARE(uploadedNumbers(sim).mid(framesBefore), QList<int> { 1 });
    QCOMPARE(sim.dumpFile(QStringLiteral("1.bin")), again.stored);

    // Had the later row gone unanswered, the controller might hold it or not: object 1 is
    // written again, not taken for the earlier row's.
    QJsonObject unanswered = twice.report;
    QJsonArray ports = unanswered.value(QStringLiteral("ports")).toArray();
    QJsonObject port = ports.at(0).toObject();
    QJsonArray objects = port.value(QStringLiteral("objects")).toArray();
    QJsonObject last = objects.last().toObject();
    last.insert(QStringLiteral("verdict"), QStringLiteral("no reply"));
    objects.replace(objects.size() - 1, last);
    port.insert(QStringLiteral("objects"), objects);
    ports.replace(0, port);
    unanswered.insert(QStringLiteral("ports"), ports);
    const QString unansweredPath
        = fixture.file(QStringLiteral("unanswered.json"), QJsonDocument(unanswered).toJson());
    rig.setListFile(oneRow);
    const Run unsure
        = rig.runReported({ QStringLiteral("--diff-with"), unansweredPath }, firstOnly);
    QCOMPARE(unsure.exitCode, 0);
    QCOMPARE(
        verdicts(portEntry(unsure.report, sim.port())), QStringList({ "written", "unchanged" }));
    QCOMPARE(sim.dumpFile(QStringLiteral("1.bin")), first.stored);
}

// A write that stopped at object 12 of 20 (the controller gone) goes on with the stopped run's
// report, on the same port name: objects 12 to 20 are sent, nothing before.
void TstFlash::diffWithResumesAStoppedWrite()
{
    FlashRig rig;
    rig.list.addScripts(20, 4000);
    const QString port = rig.list.dir.filePath(QStringLiteral("ttyStation"));
    rig.ports = QStringList { port };
    const QString stopped = rig.list.dir.filePath(QStringLiteral("stopped.json"));
    QVERIFY(rig.start({ QStringLiteral("--link"), port }));
    QProcess process;
    startFlash(process, rig.args({ QStringLiteral("--json"), stopped }));
    QTRY_VERIFY_WITH_TIMEOUT(uploadedNumbers(rig.sim).contains(12), 30000);
    rig.sim.kill();
    const Run run = finishFlash(process, stopped);
    QCOMPARE(run.exitCode, 8);
    QCOMPARE(verdicts(portEntry(run.report, port)).count(QStringLiteral("written")), 11);

    // The controller back, behind the same name.
    const SimProcess *fresh = rig.startAnother({ QStringLiteral("--link"), port });
    QVERIFY(fresh);
    const Run resumed = rig.run({ QStringLiteral("--diff-with"), stopped });
    QCOMPARE(resumed.exitCode, 0);
    QList<int> rest;
    for (int i = 12; i <= 20; ++i)
        rest << i;
    QCOMPARE(uploadedNumbers(*fresh), rest);
}

// A check given up on a controller that answers 2.5 s late, and at once a write whose bitmap
// takes 6.6 s on the line: the check's answer comes while the bitmap is still going out, and is
// never taken for the bitmap's acceptance. Nothing the controller did not store is reported
// written.
void TstFlash::lateCheckAnswerIsNoObjectsAcceptance()
{
    FlashRig rig;
    QVERIFY(rig.start({ QStringLiteral("--delay"), QStringLiteral("2500") }));
    rig.list.addBitmap(4, 300, 250, [](int x, int y) {
        return payloadtest::Rgb { uint8_t(y), uint8_t(x), 3 };
    });

    const Run check
        = flash({ QStringLiteral("--port"), rig.sim.port(), QStringLiteral("--check") });
    QCOMPARE(check.exitCode, 7);
    const Run run = rig.runReported();
    // However the write ends, "written" is said of no object the controller does not hold.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.sim.log(QStringLiteral("reply")).isEmpty(), 10000);
    const QStringList stored = storedTable(rig.sim);
    for (const QString &object : reportedObjects(portEntry(run.report, rig.sim.port()))) {
        if (object.contains(QStringLiteral(" written ")))
            QVERIFY2(stored.contains(object.section(QLatin1Char(' '), 0, 1) + QLatin1Char(' ')
                         + object.section(QLatin1Char(' '), 3, 3)),
                qPrintable(object));
    }
    QVERIFY(run.exitCode == 0 || run.exitCode == 7);
    if (run.exitCode == 0)
        QCOMPARE(stored, expectedTable(rig.list.objects));
}

// Standard output a pipe to a reader that has stopped: its lines are lost, and the write, the
// whole list, and its report go on.
void TstFlash::stalledOutputNeverStopsTheWrite()
{
    FlashRig rig;
    QVERIFY(rig.start());
    rig.list.addScripts(10);
    StalledOutput output;
    QProcess process;
    QVERIFY(output.attach(process));
    startFlash(process, rig.args({ QStringLiteral("--json"), rig.report() }));
    const Run run = finishFlash(process, rig.report());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(storedTable(rig.sim), expectedTable(rig.list.objects));
    const QStringList reported = reportedObjects(portEntry(run.report, rig.sim.port()));
    QCOMPARE(reported.filter(QStringLiteral(" written ")).size(), rig.list.objects.size());
}

void TstFlash::quietSaysFailuresAndTheEnd_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out"); // the lines, each after the port's name
    QTest::addColumn<QStringList>("err");
    QTest::newRow("written") << kLineRate << 0
                             << QStringList { ": Передача успешно завершена. Передано 1 кБайт." }
                             << QStringList();
    const QString refused
        = QStringLiteral("Недостаточно места для записи или замкнута перемычка защиты от записи.");
    QTest::newRow("refused") << QStringList { QStringLiteral("--protect") } + kLineRate << 6
                             << QStringList()
                             << QStringList { " объект 1 (Скрипт) 501 байт * с отказ: " + refused,
                                    ": " + refused + " [код 6]" };
}

// -q, with -p for --port: a failure's lines and each port's final line, nothing else.
void TstFlash::quietSaysFailuresAndTheEnd()
{
    QFETCH(QStringList, simArgs);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    FlashRig rig;
    QVERIFY(rig.start(simArgs));
    rig.list.addScripts(2);

    const Run run
        = flash({ QStringLiteral("-q"), QStringLiteral("-p"), rig.sim.port(), rig.listFile() });
    QVERIFY2(run.exitCode == exitCode,
        qPrintable(QStringLiteral("exit %1\n").arg(run.exitCode) + run.out + run.err));
    const auto lines = [&](const QString &text) {
        QStringList shown = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The seconds an object took are the one figure that varies.
        shown.replaceInStrings(
            QRegularExpression(QStringLiteral(" [0-9]+,[0-9]{2} с ")), QStringLiteral(" * с "));
        return shown;
    };
    out.replaceInStrings(QRegularExpression(QStringLiteral("^")), rig.sim.port());
    err.replaceInStrings(QRegularExpression(QStringLiteral("^")), rig.sim.port());
    QCOMPARE(lines(run.out), out);
    QCOMPARE(lines(run.err), err);
}

void TstFlash::portFromTheCurrentFolder_data()
{
    QTest::addColumn<QString>("folder"); // where the program runs, under the list's folder
    QTest::addColumn<QString>("port");
    QTest::newRow("./link") << "."
                            << "./link";
    QTest::newRow("../link") << "sub"
                             << "../link";
}

// A link to the simulator's port in the list's folder, named relative to the current folder.
void TstFlash::portFromTheCurrentFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, port);
    FlashRig rig;
    QVERIFY(QDir(rig.list.dir.path()).mkpath(folder));
    QVERIFY(rig.start({ QStringLiteral("--link"), rig.list.dir.filePath(QStringLiteral("link")) }));
    rig.list.addScripts(2);
    rig.ports = QStringList { port };
    rig.folder = rig.list.dir.filePath(folder);

    const Run run = rig.runReported();
    QVERIFY2(run.exitCode == 0,
        qPrintable(QStringLiteral("exit %1\n").arg(run.exitCode) + run.out + run.err));
    QCOMPARE(storedTable(rig.sim), expectedTable(rig.list.objects));
    QCOMPARE(portEntry(run.report, port).value(QStringLiteral("exitCode")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TstFlash)
#include "tst_flash.moc"
