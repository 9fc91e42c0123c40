// What ormelin-flash says an object is, held against what the simulator received, after the
// write was cut by Ctrl+C, a kill or a line that stopped: no report may call an object written or
// unchanged that the controller does not hold as listed. The simulator reads at the line's rate
// and never forgets a half-received object, as the controller does not.
#include "flashrig.h"
#include "logclock.h"
#include "words/linkwords.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <atomic>
#include <thread>
#include <vector>

using namespace flashrig;
using ormelin::linkwords::outOfStep;

namespace {

// Among the upload frames after the first `from`.
bool uploadFrameSeen(const SimProcess &sim, int number, qsizetype from = 0)
{
    return uploadedNumbers(sim).mid(from).contains(number);
}

bool contains(const QList<int> &all, const QList<int> &part)
{
    return std::all_of(part.begin(), part.end(), [&](int n) { return all.contains(n); });
}

// A script upload's frame and the first `sent` bytes of its payload, written straight to the
// port, as a write cut at that point leaves it: the controller then waits for the rest.
bool leaveInsideObject(const QString &port, int number, int size, int sent)
{
    PtyClient client;
    if (!client.open(port))
        return false;
    QByteArray frame = QByteArray::fromHex("aaaa58");
    frame += char(number & 0xFF);
    frame += char(number >> 8);
    frame += char(size & 0xFF);
    frame += char((size >> 8) & 0xFF);
    frame += char(size >> 16);
    frame += char(0x58);
    return client.write(frame + pattern(sent, 99));
}

// Two loops that keep both cores busy for as long as they live.
class BusyCores
{
public:
    explicit BusyCores(bool on)
    {
        for (int i = 0; on && i < 2; ++i)
            m_threads.emplace_back([this] {
                volatile uint64_t n = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    n = n + 1;
            });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

} // namespace

class TstFlashVerdicts : public QObject
{
    Q_OBJECT
private slots:
    void ctrlCDuringAnObject_data();
    void ctrlCDuringAnObject();
    void killedInThePauseLeavesATrueReport();
    void controllerLeftInsideAnObject_data();
    void controllerLeftInsideAnObject();
    void stalledLineEndsWithinSixSeconds_data();
    void stalledLineEndsWithinSixSeconds();
};

// One Ctrl+C lets the object on the line finish and stops before the next; a second stops at
// once, leaving the controller inside the object. Either way, neither the run's report nor that
// of the --diff-with run after it claims an object the controller does not hold as listed.
void TstFlashVerdicts::ctrlCDuringAnObject_data()
{
    QTest::addColumn<int>("interrupts");
    QTest::addColumn<int>("intoObject"); // ms after object 2's frame
    QTest::addColumn<QList<int>>("heldAfterStop");
    QTest::addColumn<int>("resumeExit");
    QTest::newRow("once: object 2 finishes, 3 and 4 are written by --diff-with")
        << 1 << 1200 << QList<int> { 1, 2 } << 0;
    QTest::newRow("twice: object 2 cut, the next run finds the controller out of step")
        << 2 << 1200 << QList<int> { 1 } << 9;
    // Cut soon after its start: the next object's answer comes with a few kB of it still to
    // go, all of them out of the program by then, but not over the line.
    QTest::newRow("twice soon after object 2 started") << 2 << 150 << QList<int> { 1 } << 9;
}

void TstFlashVerdicts::ctrlCDuringAnObject()
{
    QFETCH(int, interrupts);
    QFETCH(int, intoObject);
    QFETCH(QList<int>, heldAfterStop);
    QFETCH(int, resumeExit);
    FlashRig rig;
    QVERIFY(rig.start());
    rig.list.addScriptsOfSize(4, 60000); // 2.6 s each on the line
    const QString first = rig.list.dir.filePath(QStringLiteral("first.json"));
    QProcess process;
    startFlash(process, rig.args({ QStringLiteral("--json"), first }));
    QTRY_VERIFY_WITH_TIMEOUT(uploadFrameSeen(rig.sim, 2), 20000);
    QTest::qWait(intoObject);
    interruptProcess(process);
    if (interrupts == 2) {
        // Signals sent together would be taken as one.
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += process.readAllStandardError()).contains("остановка после"), 5000);
        interruptProcess(process);
    }
    const Run stopped = finishFlash(process, first);
    QCOMPARE(stopped.exitCode, 130);
    QCOMPARE(
        stopped.report.value(QStringLiteral("state")).toString(), QStringLiteral("interrupted"));
    const QJsonObject port = portEntry(stopped.report, rig.sim.port());
    QCOMPARE(port.value(QStringLiteral("exitCode")).toInt(), 130);
    QCOMPARE(claimedHeld(port), heldAfterStop);
    QTRY_COMPARE_WITH_TIMEOUT(rig.heldAsListed(), heldAfterStop, 5000);
    QVERIFY2(!uploadFrameSeen(rig.sim, 3), qPrintable(rig.sim.log().join('\n')));
    if (interrupts == 1)
        QVERIFY2(stopped.err.contains(QStringLiteral("остановка после объектов")),
            qPrintable(stopped.err));

    const qsizetype before = uploadedNumbers(rig.sim).size();
    const QString second = rig.list.dir.filePath(QStringLiteral("second.json"));
    const Run resumed = rig.run(
        { QStringLiteral("--diff-with"), first, QStringLiteral("--json"), second }, second);
    QCOMPARE(resumed.exitCode, resumeExit);
    const QJsonObject again = portEntry(resumed.report, rig.sim.port());
    QVERIFY2(contains(rig.heldAsListed(), claimedHeld(again)),
        qPrintable(QJsonDocument(again).toJson()));
    if (resumeExit == 0) {
        QCOMPARE(uploadedNumbers(rig.sim).mid(before), QList<int>({ 3, 4 }));
        QCOMPARE(rig.heldAsListed(), QList<int>({ 1, 2, 3, 4 }));
    } else {
        QVERIFY2(resumed.err.contains(outOfStep()), qPrintable(resumed.err));
        QVERIFY(reportedObjects(again).contains(QStringLiteral("2 4 out of step 60000")));
    }
}

// A run killed in the pause after its second object leaves, at the report's path, a report that
// says what was written up to then, not the whole board an earlier run described there. Resumed
// from it, only the rest is written.
void TstFlashVerdicts::killedInThePauseLeavesATrueReport()
{
    FlashRig rig;
    QVERIFY(rig.start());
    rig.list.addScriptsOfSize(6, 12000);
    const QString report = rig.report();
    QCOMPARE(rig.run({ QStringLiteral("--json"), report }).exitCode, 0);
    QCOMPARE(rig.heldAsListed().size(), 6);
    QCOMPARE(flash({ QStringLiteral("--port"), rig.sim.port(), QStringLiteral("--erase"),
                       QStringLiteral("--yes") })
                 .exitCode,
        0);
    QVERIFY(rig.heldAsListed().isEmpty());

    const qsizetype erased = uploadedNumbers(rig.sim).size();
    QProcess process;
    startFlash(process, rig.args({ QStringLiteral("--json"), report }));
    // The report is rewritten at every verdict: the kill comes as soon as it holds object 2.
    const auto secondWritten = [&] {
        const QJsonObject now = readReport(report);
        return now.value(QStringLiteral("state")).toString() == QLatin1String("running")
            && claimedHeld(portEntry(now, rig.sim.port())).contains(2);
    };
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && !secondWritten())
        QTest::qWait(5);
    killProcess(process);
    process.waitForFinished(10000);
    QVERIFY2(!uploadFrameSeen(rig.sim, 3, erased), "killed after the pause");

    const QJsonObject left = readReport(report);
    QCOMPARE(left.value(QStringLiteral("state")).toString(), QStringLiteral("running"));
    QCOMPARE(claimedHeld(portEntry(left, rig.sim.port())), QList<int>({ 1, 2 }));
    QCOMPARE(rig.heldAsListed(), QList<int>({ 1, 2 }));

    const qsizetype before = uploadedNumbers(rig.sim).size();
    const QString next = rig.list.dir.filePath(QStringLiteral("next.json"));
    const Run resumed
        = rig.run({ QStringLiteral("--diff-with"), report, QStringLiteral("--json"), next }, next);
    QCOMPARE(resumed.exitCode, 0);
    QCOMPARE(uploadedNumbers(rig.sim).mid(before), QList<int>({ 3, 4, 5, 6 }));
    QCOMPARE(rig.heldAsListed(), QList<int>({ 1, 2, 3, 4, 5, 6 }));

    // When and where, for a script to tell one report from another.
    QCOMPARE(resumed.report.value(QStringLiteral("reportFormat")).toInt(), 2);
    QCOMPARE(resumed.report.value(QStringLiteral("state")).toString(), QStringLiteral("finished"));
    QCOMPARE(resumed.report.value(QStringLiteral("host")).toString(), QSysInfo::machineHostName());
    const QRegularExpression iso(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d([+-]\\d\\d:\\d\\d|Z)$"));
    for (const char *key : { "started", "ended" }) {
        const QString time = resumed.report.value(QLatin1String(key)).toString();
        QVERIFY2(iso.match(time).hasMatch(), qPrintable(time));
    }
}

// A controller left waiting for the rest of an object takes the next write's first bytes as
// that object's last, and answers for it. That answer is never taken for the new object: not
// while its bytes are still in the program, nor, through a port that takes them all at once,
// before the line can have carried them.
void TstFlashVerdicts::controllerLeftInsideAnObject_data()
{
    QTest::addColumn<QStringList>("line");
    QTest::addColumn<int>("size"); // object 90's
    QTest::addColumn<int>("sent"); // of object 90's bytes, before the cut
    QTest::newRow("half the object owed") << QStringList() << 60000 << 30000;
    // The answer comes with 8,500 of the new object's bytes still to go: fewer than the
    // pseudo-terminal takes at once, so they have all left the program by then.
    QTest::newRow("all but 8.5 kB of the object owed") << QStringList() << 60000 << 8516;
    QTest::newRow("half owed, through a port that takes every byte at once")
        << QStringList { QStringLiteral("--bridge") } << 60000 << 30000;
    // More than the new object's frame: its fillers complete object 90, answered late.
    QTest::newRow("the whole new object and 30 bytes owed") << QStringList() << 60039 << 0;
}

void TstFlashVerdicts::controllerLeftInsideAnObject()
{
    QFETCH(QStringList, line);
    QFETCH(int, size);
    QFETCH(int, sent);
    FlashRig rig;
    QVERIFY(rig.start(line));
    rig.list.addScriptsOfSize(2, 60000, 91);
    QVERIFY(leaveInsideObject(rig.sim.port(), 90, size, sent));
    const Run run = rig.runReported();
    QCOMPARE(run.exitCode, 9);
    QVERIFY2(run.err.contains(outOfStep()), qPrintable(run.err));
    QVERIFY2(run.err.contains(ormelin::linkwords::writeWithoutCheck()), qPrintable(run.err));
    const QJsonObject port = portEntry(run.report, rig.sim.port());
    QVERIFY(claimedHeld(port).isEmpty());
    QCOMPARE(reportedObjects(port), QStringList { QStringLiteral("91 4 out of step 60000") });
    QVERIFY(rig.heldAsListed().isEmpty());
}

// A line that stops taking bytes anywhere in a long object ends the port with "no reply" within
// 6 s, however busy the machine.
void TstFlashVerdicts::stalledLineEndsWithinSixSeconds_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<bool>("busy");
    const int stops[] = { 20, 45, 60, 75, 90, 110, 130, 150 };
    for (int i = 0; i < 8; ++i) {
        const bool busy = i % 2 == 1;
        QTest::addRow("%d kB%s", stops[i], busy ? ", two busy cores" : "")
            << stops[i] * 1000 << busy;
    }
}

void TstFlashVerdicts::stalledLineEndsWithinSixSeconds()
{
    QFETCH(int, stopAt);
    QFETCH(bool, busy);
    FlashRig rig;
    // The connection check and the upload frame come before the payload.
    QVERIFY(rig.start({ QStringLiteral("--baud"), QStringLiteral("250000"),
        QStringLiteral("--stop-after"), QString::number(4 + 9 + stopAt) }));
    rig.list.addScriptsOfSize(1, 300000);
    const BusyCores cores(busy);
    const Run run = rig.run();
    const double ended = simLogSeconds();
    QCOMPARE(run.exitCode, 7);
    const auto stopped = rig.sim.timedLog(QStringLiteral("stopped"));
    QCOMPARE(stopped.size(), 1);
    const double after = ended - stopped.first().first;
    qInfo("ended %.2f s after the line stopped taking bytes", after);
    QVERIFY2(after <= 6.0, qPrintable(QString::number(after)));
}

QTEST_GUILESS_MAIN(TstFlashVerdicts)
#include "tst_flash_verdicts.moc"
