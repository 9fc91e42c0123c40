// ormelin-flash's own rules: the command line, the exit code of several ports, and the lines it
// prints.
#include "flash/diffplan.h"
#include "flash/exitcodes.h"
#include "flash/flashrun.h"
#include "flash/options.h"
#include "flash/portjob.h"
#include "flash/portrecords.h"
#include "flash/report.h"
#include "flash/reportsink.h"
#include "flashplatform.h"
#include "objlist/objectlist.h"
#include "scriptedport.h"
#include "testfiles.h"
#include "words/linkwords.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace ormelin::flash;

// Qt Test runs each private slot below as one test function. A slot with a matching _data slot
// runs once per row that the _data slot adds, reading that row's columns through QFETCH. The slots
// without a _data partner run once.
class TstFlashUnits : public QObject
{
    Q_OBJECT
private slots:
    void commandLine_data();
    void commandLine();
    void listPortsOption_data();
    void listPortsOption();
    void combinedExitCode_data();
    void combinedExitCode();
    void objectLine_data();
    void objectLine();
    void progressLine_data();
    void progressLine();
    void eraseAsksFirst_data();
    void eraseAsksFirst();
    void messagesAboveTheBars_data();
    void messagesAboveTheBars();
    void portLinesSetAfterOpening();
    void progressOfAnObject_data();
    void progressOfAnObject();
    void diffPlan_data();
    void diffPlan();
    void verdictWordsReadBack();
    void firstReportLandsAtOnce();
    void reportReachesAPort_data();
    void reportReachesAPort();
    void deviceLost_data();
    void deviceLost();
};

namespace {

// "N:x": object N with payload digest x; written ones may be "N:?", sent and not seen through.
QList<PlannedObject> planned(const QStringList &objects)
{
    // Splits each "N:x" at its first colon. The number is read with toInt, so text that is not a
    // number gives 0. Everything after the first colon becomes the digest, so "2:?" keeps "?" as
    // its digest. Order is kept, which the plan depends on.
    QList<PlannedObject> out;
    for (const QString &o : objects) {
        PlannedObject p;
        p.fields.number = o.section(QLatin1Char(':'), 0, 0).toInt();
        p.sha256 = o.section(QLatin1Char(':'), 1).toLatin1();
        out << p;
    }
    return out;
}

// Reuses planned() for the parsing. The third field is false only for the "?" digest, so "2:?" is
// a write that was sent but not seen through, and "2:b" one that was.
QList<WrittenObject> recorded(const QStringList &objects)
{
    QList<WrittenObject> out;
    for (const PlannedObject &p : planned(objects))
        out << WrittenObject { p.fields, p.sha256, p.sha256 != "?" };
    return out;
}

// Turns the plan's objects back into "N:x" strings, so only number and digest are compared. For
// example, number 1 with digest "a" gives "1:a".
QStringList named(const QList<PlannedObject> &objects)
{
    QStringList out;
    for (const PlannedObject &p : objects)
        out << QStringLiteral("%1:%2").arg(p.fields.number).arg(QString::fromLatin1(p.sha256));
    return out;
}

} // namespace

// What --diff-with sends, from the list and the report alone.
void TstFlashUnits::diffPlan_data()
{
    // listed is the object list, written is the report's records in the order they were made, and
    // the last two columns are the split that planPort must produce from them.
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("unchanged");
    QTest::addColumn<QStringList>("changed");
    // An empty report holds nothing to compare against, so every listed object lands in changed,
    // in list order.
    QTest::newRow("a port the report does not name is written whole") << QStringList { "1:a",
        "2:b" } << QStringList() << QStringList() << QStringList { "1:a", "2:b" };
    // 1 and 3 match the report's digests and are held back; 2 is recorded as x but listed as b, so
    // it is sent.
    QTest::newRow("what the report holds as it is is left out")
        << QStringList { "1:a", "2:b", "3:c" } << QStringList { "1:a", "2:x", "3:c" }
        << QStringList { "1:a", "3:c" } << QStringList { "2:b" };
    // The report's later "1:b" replaces its "1:a", so the listed "1:a" no longer matches and is
    // written.
    QTest::newRow("a number written twice holds its last write")
        << QStringList { "1:a" } << QStringList { "1:a", "1:b" } << QStringList()
        << QStringList { "1:a" };
    // The trailing "2:?" replaces the earlier "2:b", so the device's state for 2 is unknown and it
    // is sent again.
    QTest::newRow("sent and not seen through: written again")
        << QStringList { "1:a", "2:b" } << QStringList { "1:a", "2:b", "2:?" }
        << QStringList { "1:a" } << QStringList { "2:b" };
    // Here the seen-through "2:b" comes after the unknown write, so it decides and 2 is held.
    QTest::newRow("seen through after an unknown one: held again")
        << QStringList { "2:b" } << QStringList { "2:?", "2:b" } << QStringList { "2:b" }
        << QStringList();
    // The earlier row matches the report and is held. The later row differs, so it is written, and
    // it lands on top of the earlier one.
    QTest::newRow("a list naming a number twice: the later row written over the earlier")
        << QStringList { "1:a", "1:b" } << QStringList { "1:a" } << QStringList { "1:a" }
        << QStringList { "1:b" };
    // "1:b" must be written because it differs. Writing it replaces the matching "1:a", so "1:a"
    // has to follow it again, and both appear in changed in list order.
    QTest::newRow("... and the earlier written again after a later that differs")
        << QStringList { "1:b", "1:a" } << QStringList { "1:a" } << QStringList()
        << QStringList { "1:b", "1:a" };
}

void TstFlashUnits::diffPlan()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, written);
    QFETCH(QStringList, unchanged);
    QFETCH(QStringList, changed);
    // planPort sees only the parsed list and records, with no port or file involved.
    const PortPlan plan = planPort(planned(listed), recorded(written));
    QCOMPARE(named(plan.unchanged), unchanged);
    QCOMPARE(named(plan.changed), changed);
}

void TstFlashUnits::reportReachesAPort_data()
{
    // The rows come from addReportReachesPortRows. Each gives a report path, the node its port
    // resolves to, and the port name the refusal should cite.
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("node"); // the port's, as its name resolved
    QTest::addColumn<QString>("reached"); // the port the refusal names; empty: none
    addReportReachesPortRows();
}

// A report never goes down a port's line, whatever name reaches the port's device; a file of
// its own, however named, is no port.
void TstFlashUnits::reportReachesAPort()
{
    QFETCH(QString, report);
    QFETCH(QString, node);
    QFETCH(QString, reached);
    // One resolution for the one port "P", with the node used as both the name to open and the
    // resolved node.
    ormelin::PortResolution port;
    port.openName = node;
    port.node = node;
    // Takes the report path, the port names and their resolutions. It returns a refusal message
    // only when writing the report would reach one of the ports.
    const auto refused = reportGoesToAPort(report, { QStringLiteral("P") }, { port });
    // A refusal is expected exactly when the row names a port. Its text is then checked word for
    // word, with the report path and that port filled in.
    QCOMPARE(refused.has_value(), !reached.isEmpty());
    if (refused)
        QCOMPARE(*refused,
            QStringLiteral("ormelin-flash: отчет %1 ушел бы в порт %2").arg(report, reached));
}

// Every verdict's report word reads back as that verdict, and nothing else does.
void TstFlashUnits::verdictWordsReadBack()
{
    // Relies on every Verdict from Written to Sent lying in one contiguous range, so each value in
    // between makes a round trip through its report word.
    for (int v = int(Verdict::Written); v <= int(Verdict::Sent); ++v)
        QCOMPARE(verdictFromText(verdictText(Verdict(v))), std::optional<Verdict>(Verdict(v)));
    // The English enum name is not a report word and must be rejected, as must an empty string.
    QCOMPARE(verdictFromText(QStringLiteral("Written")), std::nullopt);
    QCOMPARE(verdictFromText(QString()), std::nullopt);
}

// The run's first report replaces an earlier one before any port opens: a run killed as its
// port opens must not leave an earlier run's report standing as its own.
void TstFlashUnits::firstReportLandsAtOnce()
{
    // The file starts with an earlier run's finished report, so the test can see whether it is
    // replaced.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.json"));
    QVERIFY(testfiles::writeFile(path, "{\"state\":\"finished\"}"));
    ReportSink sink(path);
    // prepare returns no value on success, and an error message otherwise.
    QCOMPARE(sink.prepare(), std::nullopt);
    sink.update("{\"state\":\"running\"}");
    // The first update must already be on disk, having replaced the old "finished" report.
    QCOMPARE(testfiles::readFile(path), QByteArray("{\"state\":\"running\"}"));
    // The second update is not read back; finish must leave its own content whatever the earlier
    // updates did.
    sink.update("{\"state\":\"running\",\"objects\":1}");
    QCOMPARE(sink.finish("{}"), std::nullopt);
    QCOMPARE(testfiles::readFile(path), QByteArray("{}"));
}

void TstFlashUnits::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    // error is a substring of the parse error. The task, ports and output number are checked only
    // on rows where error is empty.
    QTest::addColumn<QString>("error"); // a part of it; empty when the line is usable
    QTest::addColumn<int>("task");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<int>("outputNumber");

    const QString p = QStringLiteral("--port");
    // The Task values are stored as ints so they fit an int column and compare with the parsed
    // task after a cast.
    const int write = int(Task::Write), check = int(Task::Check), erase = int(Task::Erase),
              output = int(Task::Output);
    // Ports are kept in the order given, and the positional argument is the list file.
    QTest::newRow("write, two ports") << QStringList { p, "A", p, "B", "l.orm" } << QString()
                                      << write << QStringList { "A", "B" } << 0;
    // "-p" is accepted for --port, and "-q" is accepted alongside it.
    QTest::newRow("write, short port options")
        << QStringList { "-p", "A", "-p", "B", "-q", "l.orm" } << QString() << write
        << QStringList { "A", "B" } << 0;
    QTest::newRow("no port") << QStringList { "l.orm" } << "не задан порт" << write << QStringList()
                             << 0;
    // A repeated port is an error, and the message names the repeated spelling.
    QTest::newRow("same port twice") << QStringList { p, "A", p, "A", "l.orm" }
                                     << "порт указан дважды: A" << write << QStringList() << 0;
    // Looked up, never opened: neither name exists.
    const QStringList spellings = twoSpellingsOfAPort();
    // twoSpellingsOfAPort gives two names for one port. The duplicate is found by what they
    // resolve to, and the error quotes the second spelling as given.
    QTest::newRow("same port under two spellings")
        << QStringList { p, spellings.at(0), p, spellings.at(1), "l.orm" }
        << "порт указан дважды: " + spellings.at(1) << write << QStringList() << 0;
    // "--port=" supplies a value that is empty, which gets its own message rather than the
    // missing-value one.
    QTest::newRow("empty port") << QStringList { "--port=", "l.orm" } << "нужно имя устройства"
                                << write << QStringList() << 0;
    // Only one positional file is allowed.
    QTest::newRow("two lists") << QStringList { p, "A", "a.orm", "b.orm" } << "больше одного файла"
                               << write << QStringList() << 0;
    QTest::newRow("check") << QStringList { p, "A", "--check" } << QString() << check
                           << QStringList { "A" } << 0;
    // --check reads from the device, so a list file is refused.
    QTest::newRow("check with a list") << QStringList { p, "A", "--check", "l.orm" }
                                       << "файл списка не нужен" << check << QStringList() << 0;
    QTest::newRow("erase") << QStringList { p, "A", "--erase", "--yes" } << QString() << erase
                           << QStringList { "A" } << 0;
    // A "$" prefix marks hexadecimal, so "$1F" becomes 31.
    QTest::newRow("output, hexadecimal") << QStringList { p, "A", "--output", "$1F", "l.orm" }
                                         << QString() << output << QStringList { "A" } << 31;
    // The value is not trimmed: the trailing space in "1 " makes it fail as a number.
    QTest::newRow("output, not a number") << QStringList { p, "A", "--output", "1 ", "l.orm" }
                                          << "нужен номер объекта" << output << QStringList() << 0;
    // The task column on error rows is never compared, so its value here has no effect.
    QTest::newRow("check and erase") << QStringList { p, "A", "--check", "--erase" }
                                     << "несовместимы" << check << QStringList() << 0;
    QTest::newRow("two reports") << QStringList { p, "A", "--json", "a.json", "--json", "b.json",
        "l.orm" } << "--json задан дважды"
                                 << write << QStringList() << 0;
    // The error quotes the option without its leading dashes.
    QTest::newRow("unknown option") << QStringList { p, "A", "--fast", "l.orm" }
                                    << "неизвестный параметр: fast" << write << QStringList() << 0;
    // --port as the last argument has no value to take, even though the list came first.
    QTest::newRow("value missing at the end")
        << QStringList { "l.orm", p } << "для --port нужно значение" << write << QStringList() << 0;
    // A switch given a value with "=" is refused rather than ignored.
    QTest::newRow("value to a switch")
        << QStringList { p, "A", "--check=1" } << "--check не принимает значения" << check
        << QStringList() << 0;
    QTest::newRow("write what changed") << QStringList { p, "A", "--diff-with", "r.json", "l.orm" }
                                        << QString() << write << QStringList { "A" } << 0;
    // An erase empties the table the report speaks of.
    QTest::newRow("erase what changed")
        << QStringList { p, "A", "--erase", "--yes", "--diff-with", "r.json" }
        << "--diff-with несовместим с --erase" << erase << QStringList() << 0;
    // --diff-with is refused with --check, since it only applies to writing.
    QTest::newRow("check what changed")
        << QStringList { p, "A", "--check", "--diff-with", "r" } << "--diff-with только для записи"
        << check << QStringList() << 0;
    // An empty --diff-with value is refused with its own message.
    QTest::newRow("what changed since no report")
        << QStringList { p, "A", "--diff-with=", "l.orm" } << "для --diff-with нужен файл отчета"
        << write << QStringList() << 0;
    QTest::newRow("no check first") << QStringList { p, "A", "--no-check-first", "l.orm" }
                                    << QString() << write << QStringList { "A" } << 0;
    // Adapters by their USB identity or udev's names, kept as given: they are matched later.
    QTest::newRow("usb pattern") << QStringList { p, "usb:0403:6001:A50285BI", "l.orm" }
                                 << QString() << write << QStringList { "usb:0403:6001:A50285BI" }
                                 << 0;
    QTest::newRow("usb pattern in capitals, beside a device")
        << QStringList { p, "USB:1A86:7523", p, "A", "--check" } << QString() << check
        << QStringList { "USB:1A86:7523", "A" } << 0;
    QTest::newRow("by-id name")
        << QStringList { p, "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0", "l.orm" }
        << QString() << write
        << QStringList { "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0" } << 0;
    // A pattern needs at least the vendor and product parts.
    QTest::newRow("usb pattern without product")
        << QStringList { p, "usb:0403", "l.orm" } << "usb:0403: не шаблон usb:VID:PID[:SERIAL]"
        << write << QStringList() << 0;
    // The malformed pattern is the second port, after a valid "A", so each port is checked and not
    // just the first.
    QTest::newRow("usb pattern with a long id")
        << QStringList { p, "A", p, "usb:0403:60010", "l.orm" } << "usb:0403:60010: не шаблон"
        << write << QStringList() << 0;
    // A trailing colon with an empty serial number is refused.
    QTest::newRow("usb pattern with an empty serial number")
        << QStringList { p, "usb:0403:6001:", "l.orm" } << "не шаблон" << write << QStringList()
        << 0;
}

void TstFlashUnits::listPortsOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // a part of it; empty when the line is usable
    // json is the expected jsonPath. "-" is kept as given, the same as a file name.
    QTest::addColumn<QString>("json");

    const QString l = QStringLiteral("--list-ports");
    QTest::newRow("alone") << QStringList { l } << QString() << QString();
    QTest::newRow("as JSON") << QStringList { l, "--json", "-" } << QString() << "-";
    QTest::newRow("into a file") << QStringList { l, "--json", "d.json" } << QString() << "d.json";
    // --list-ports refuses any port, list file or task alongside it.
    QTest::newRow("with a port") << QStringList { l, "--port", "A" } << "--list-ports не берёт"
                                 << QString();
    QTest::newRow("with a list") << QStringList { l, "l.orm" } << "--list-ports не берёт"
                                 << QString();
    QTest::newRow("with a task") << QStringList { l, "--check" } << "--list-ports не берёт"
                                 << QString();
}

void TstFlashUnits::listPortsOption()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, json);
    const ParsedCommandLine parsed = parseCommandLine(QStringList { "ormelin-flash" } + args);
    if (!error.isEmpty()) {
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
        // On a refused line the option must stay off, so nothing acts on it.
        QVERIFY(!parsed.options.listPorts);
        return;
    }
    QCOMPARE(parsed.error, QString());
    QVERIFY(parsed.options.listPorts);
    QCOMPARE(parsed.options.jsonPath, json);
    // Outside --list-ports the option is off.
    QVERIFY(!parseCommandLine({ "ormelin-flash", "--port", "A", "--check" }).options.listPorts);
}

void TstFlashUnits::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(int, task);
    QFETCH(QStringList, ports);
    QFETCH(int, outputNumber);

    // The program name is prepended as the first argument, as the real command line has it.
    const ParsedCommandLine parsed = parseCommandLine(QStringList { "ormelin-flash" } + args);
    if (!error.isEmpty()) {
        // Only the error is checked on these rows; returning early skips the columns that do not
        // apply.
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
        return;
    }
    QCOMPARE(parsed.error, QString());
    QCOMPARE(int(parsed.options.task), task);
    QCOMPARE(parsed.options.ports, ports);
    QCOMPARE(parsed.options.outputNumber, outputNumber);
}

void TstFlashUnits::combinedExitCode_data()
{
    // Each row's result is one of its codes, picked by rank: 130 wins over 8 and 5, 7 over 6, and
    // 5 over 4. A code outside the known set, such as 42, still wins over 0.
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<int>("combined");
    QTest::newRow("all written") << QList<int> { 0, 0 } << 0;
    QTest::newRow("one refused") << QList<int> { 0, 6 } << 6;
    QTest::newRow("no reply over refused") << QList<int> { 6, 7, 0 } << 7;
    QTest::newRow("port over object") << QList<int> { 4, 5 } << 5;
    QTest::newRow("interrupted over all") << QList<int> { 5, 130, 8 } << 130;
    QTest::newRow("unknown still fails") << QList<int> { 0, 42 } << 42;
}

void TstFlashUnits::combinedExitCode()
{
    QFETCH(QList<int>, codes);
    QFETCH(int, combined);
    QCOMPARE(ormelin::flash::combinedExitCode(codes), combined);
}

void TstFlashUnits::objectLine_data()
{
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("line");
    // The head shows the port, number text, type, bytes and seconds. The seconds appear with two
    // decimals and a decimal comma, so 0.314 shows as "0,31".
    const QString head = QStringLiteral("P объект $1F (Скрипт) 700 байт 0,31 с ");
    QTest::newRow("written") << int(Verdict::Written) << "" << head + "записан";
    QTest::newRow("refused, with what was told")
        << int(Verdict::Refused) << "Недостаточно места" << head + "отказ: Недостаточно места";
    // A message on several lines is joined with "; " so the record stays on one line.
    QTest::newRow("told on two lines, one line")
        << int(Verdict::FileError) << "a\nb" << head + "не отправлен: a; b";
    // When the message is just the interrupted word, only the verdict word is shown, not the word
    // twice.
    QTest::newRow("interrupted, its word alone")
        << int(Verdict::Interrupted) << ormelin::linkwords::interrupted() << head + "прерван";
    QTest::newRow("device lost") << int(Verdict::DeviceLost) << "Read error (5), Input/output error"
                                 << head
            + "устройство потеряно: Read error (5), Input/output error";
}

void TstFlashUnits::objectLine()
{
    QFETCH(int, verdict);
    QFETCH(QString, error);
    QFETCH(QString, line);
    ObjectRecord record;
    record.numberText = QStringLiteral("$1F");
    record.typeText = QStringLiteral("Скрипт");
    record.bytes = 700;
    record.seconds = 0.314;
    record.verdict = Verdict(verdict);
    record.error = error;
    QCOMPARE(ormelin::flash::objectLine(QStringLiteral("P"), record), line);
}

void TstFlashUnits::progressLine_data()
{
    // columns is the terminal width passed to progressLine, and fraction is how far through the
    // current object the line is.
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<double>("fraction"); // of the object on the line
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("columns");
    QTest::newRow("under way")
        << 5 << 20 << false << 0 << 0.0
        << "P  [####............] 5/20  объект 9  0,50 МиБ  10,2 КиБ/с  осталось 2:30"
        << "P" << 200;
    // The only object, half way: the bar moves before any object is through.
    QTest::newRow("within the first object")
        << 0 << 1 << false << 0 << 0.5
        << "P  [########........] 0/1  объект 9  0,50 МиБ  10,2 КиБ/с  осталось 2:30"
        << "P" << 200;
    // A finished line drops the object, rate and time-left figures, and shows the 50 s taken as
    // 0:50.
    QTest::newRow("done") << 20 << 20 << true << 0 << 0.0
                          << "P  [################] 20/20  готово  0,50 МиБ за 0:50"
                          << "P" << 200;
    // (0 + 0.5) / 20 × 16 is 0.4 cells, so the bar stays empty. The failure shows its exit code.
    QTest::newRow("failed") << 0 << 20 << true << 7 << 0.5
                            << "P  [................] 0/20  ошибка (код 7)  0,50 МиБ за 0:50"
                            << "P" << 200;
    QTest::newRow("stopped by the operator")
        << 2 << 20 << true << 130 << 0.0
        << "P  [#...............] 2/20  остановлено (код 130)  0,50 МиБ за 0:50"
        << "P" << 200;
    // A narrow terminal: a long port name shortens, keeping more of its end than of its start,
    // and the figures stay whole.
    const QString byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    QTest::newRow("long port name, wide terminal")
        << 20 << 20 << true << 0 << 0.0
        << byId + "  [################] 20/20  готово  0,50 МиБ за 0:50" << byId << 200;
    // The figures take 72 columns, which leaves 21 of the 93 for the name. That is 6 characters
    // from the start, the ellipsis, and 14 from the end.
    QTest::newRow("long port name shortened")
        << 5 << 20 << false << 0 << 0.0
        << "/dev/s…5BI-if00-port0  [####............] 5/20  объект 9  0,50 МиБ  10,2 КиБ/с  "
           "осталось 2:30"
        << byId << 93;
    // The figures take 52 columns, which leaves 12 of the 64: 3 from the start, the ellipsis, and
    // 8 from the end.
    QTest::newRow("long port name shortened, done")
        << 20 << 20 << true << 0 << 0.0
        << "/de…00-port0  [################] 20/20  готово  0,50 МиБ за 0:50" << byId << 64;
    // The 11-character name plus the 52 columns of figures make exactly 63, so nothing is cut.
    QTest::newRow("port name that just fits")
        << 20 << 20 << true << 0 << 0.0
        << "/dev/pts/12  [################] 20/20  готово  0,50 МиБ за 0:50"
        << "/dev/pts/12" << 63;
    // Narrower still: the shortest name, then the figures are cut.
    QTest::newRow("figures cut after the shortest name")
        << 5 << 20 << false << 0 << 0.0 << "/…rt0  [####............] 5/20" << byId << 30;
    // A one-letter name cannot shrink, so the figures are cut mid-bar at exactly 10 characters.
    QTest::newRow("figures cut after a short name") << 5 << 20 << false << 0 << 0.0 << "P  [####.."
                                                    << "P" << 10;
}

void TstFlashUnits::progressLine()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(bool, finished);
    QFETCH(int, exitCode);
    QFETCH(double, fraction);
    QFETCH(QString, line);
    QFETCH(QString, port);
    QFETCH(int, columns);
    Progress p;
    p.objectFraction = fraction;
    p.port = port;
    p.objectsDone = done;
    p.objectsTotal = total;
    p.currentNumber = 9;
    p.bytesDone = 524288;
    p.seconds = 50;
    p.secondsLeft = 150;
    p.finished = finished;
    p.exitCode = exitCode;
    QCOMPARE(ormelin::flash::progressLine(p, columns), line);
    // However narrow the terminal, the line never wraps.
    QCOMPARE(ormelin::flash::progressLine(p, 10).size(), 10);
}

void TstFlashUnits::eraseAsksFirst_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("json");
    // Off a terminal there is nobody to ask, and the options carry no confirmation, so the run
    // refuses with a usage code without asking.
    QTest::newRow("off a terminal") << false << true << int(ExitUsage) << 0 << QString();
    QTest::newRow("declined") << true << false << int(ExitInterrupted) << 1 << QString();
    // The report's folder cannot exist, so the run fails before asking. That puts the report check
    // ahead of the question.
    QTest::newRow("report cannot be written") << true << true << int(ExitUsage) << 0
                                              << QStringLiteral("/nonexistent-ormelin-test/r.json");
}

// Neither way opens the port: the name cannot exist, and opening it would end with exit 5.
void TstFlashUnits::eraseAsksFirst()
{
    QFETCH(bool, terminal);
    QFETCH(bool, answer);
    QFETCH(int, exitCode);
    QFETCH(int, questions);
    QFETCH(QString, json);
    Options options;
    options.task = Task::Erase;
    options.jsonPath = json;
    // The port path cannot exist, so opening it would give exit 5 rather than the code each row
    // expects.
    options.ports = QStringList { QStringLiteral("/nonexistent-ormelin-test/ttyNONE") };
    QStringList asked;
    Console console;
    // Both streams go to stderr, so whatever the run prints shows in the test log.
    console.out = console.err = stderr;
    console.terminal = terminal;
    // Records each question and gives the row's answer, so the test can count how many questions
    // were asked.
    console.confirm = [&](const QString &question) {
        asked << question;
        return answer;
    };
    FlashRun run(options, console);
    QCOMPARE(run.exec(), exitCode);
    QCOMPARE(asked.size(), questions);
    if (questions > 0)
        QVERIFY(asked.first().contains(options.ports.first()));
}

namespace {

// What a terminal shows after the bytes: lines wrap at the width, ESC[nA goes up, ESC[J clears
// from the cursor down.
QStringList screen(const QByteArray &bytes, int width)
{
    // Starts with one empty line and the cursor on row 0. Only the row is tracked, and text is
    // appended to that row's string.
    QStringList lines { QString() };
    int row = 0;
    const QString text = QString::fromUtf8(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Reads ESC, skips the "[", then the digits and the final letter. With no digits the count
        // is 0.
        if (c == QLatin1Char('\x1b')) {
            qsizetype end = i + 2;
            while (end < text.size() && text.at(end).isDigit())
                ++end;
            const int count = text.mid(i + 2, end - i - 2).toInt();
            // Moving up stops at the top row.
            if (text.at(end) == QLatin1Char('A'))
                row = std::max(0, row - count);
            else if (text.at(end) == QLatin1Char('J'))
                lines = lines.mid(0, row) << QString();
            i = end;
        } else if (c == QLatin1Char('\r')) {
            // A carriage return clears the row. This treats the text that follows as replacing the
            // whole line.
            lines[row].clear();
        } else if (c == QLatin1Char('\n')) {
            // A newline moves down and adds a row only at the bottom; an existing row below is
            // reused.
            if (++row == lines.size())
                lines << QString();
        } else {
            // A row that already holds width characters wraps before the next one. With width 10,
            // "0123456789abc" becomes "0123456789" and "abc".
            if (lines[row].size() == width && ++row == lines.size())
                lines << QString();
            lines[row] += c;
        }
    }
    // Drops the empty row left by a final newline, so trailing newlines do not count as shown
    // lines.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

void TstFlashUnits::messagesAboveTheBars_data()
{
    QTest::addColumn<int>("width");
    // "!text" prints a message on the error stream; anything else draws bars split at '|'.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("shown");
    // The message is printed between two redraws and must stay above the bars after the second
    // redraw.
    QTest::newRow("a message survives the next redraw")
        << 80 << QStringList { "A 1|B 1", "!A: refused [exit 6]", "A 2|B 2" }
        << QStringList { "A: refused [exit 6]", "A 2", "B 2" };
    QTest::newRow("every port's message stays")
        << 80
        << QStringList { "A 1|B 1|C 1", "!A: file error [exit 4]", "A 2|B 2|C 2",
               "!C: Read error (5) [exit 8]", "A 3|B 3|C 3" }
        << QStringList { "A: file error [exit 4]", "C: Read error (5) [exit 8]", "A 3", "B 3",
               "C 3" };
    // Bars are cut to 9 of the 10 columns, so "A 123456789012" shows as "A 1234567" and never
    // touches the wrapping column. The 13-character message wraps into 10 and 3.
    QTest::newRow("bars cut short of the width, a long message wraps")
        << 10 << QStringList { "A 123456789012|B 1", "!0123456789abc", "A 123456789012|B 2" }
        << QStringList { "0123456789", "abc", "A 1234567", "B 2" };
}

// The bars go to standard output and the messages to standard error: two streams, each with
// its own buffer, meeting on one terminal.
void TstFlashUnits::messagesAboveTheBars()
{
    QFETCH(int, width);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = dir.filePath(QStringLiteral("terminal")).toLocal8Bit();
    // One open file, as a terminal is, under two streams.
    FILE *out = std::fopen(path.constData(), "ab");
    QVERIFY(out);
    // The duplicated descriptor shares the open file, as stdout and stderr share a terminal.
    FILE *err = ::fdopen(::dup(::fileno(out)), "ab");
    QVERIFY(err);
    // Full buffering holds each stream's bytes until a flush, so the file's order shows whether
    // BarBlock flushes the bar stream before each message is written.
    std::setvbuf(out, nullptr, _IOFBF, 4096);
    std::setvbuf(err, nullptr, _IOFBF, 4096);
    {
        // The block scope ends BarBlock's life before the streams are closed.
        BarBlock bars(out, width);
        for (const QString &step : steps) {
            if (step.startsWith(QLatin1Char('!')))
                bars.message(err, step.mid(1));
            else
                bars.draw(step.split(QLatin1Char('|')));
        }
    }
    // Closing flushes whatever is still buffered in either stream.
    std::fclose(out);
    std::fclose(err);
    QFile file(QString::fromLocal8Bit(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The rendered screen is compared rather than the raw bytes, so redraws and clears are judged
    // by what stays visible.
    QCOMPARE(screen(file.readAll(), width), shown);
}

// A board that needs DTR is driven as the window drives it: once its port is open, RTS goes off
// and DTR on, before the connection check is sent.
void TstFlashUnits::portLinesSetAfterOpening()
{
    // The port records line changes and sent bytes, and is fed replies through receive.
    ScriptedPort port;
    ormelin::ObjectList list;
    Options options;
    options.task = Task::Check;
    PortJob job(QStringLiteral("ttyBoard"), options, list, port);
    job.start();
    // RTS goes off before DTR goes on, and both happen before anything is sent.
    QCOMPARE(port.lineChanges, QStringList({ "rts off", "dtr on" }));
    QCOMPARE(port.sent.toHex(), QByteArray("aaaa0b0b"));
    // Feeds the reply to the connection check.
    port.receive(QByteArray::fromHex("ff4001f0000000000000"));
    // Processes events until the job finishes, or fails on timeout.
    QTRY_VERIFY(job.isFinished());
    // A successful check ends with the same exit code as a successful write.
    QCOMPARE(job.exitCode(), int(ExitWritten));
    QCOMPARE(job.outcomeText(), QStringLiteral("Тарвикс на связи. Разрешение экрана: 320x240"));
}

void TstFlashUnits::deviceLost_data()
{
    // objects is the number of list rows, each holding a 3-byte file.
    QTest::addColumn<int>("objects"); // in the list, 3 bytes each
    // "reply": the connection check's answer, "tx": the line has carried the object, "ok": its
    // acceptance, "lose": the device goes.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("verdicts");
    QTest::addColumn<bool>("noted");
    // The loss comes after the only object is accepted, so the port ends with exit 0 and a note.
    QTest::newRow("in the pause after the last object")
        << 1 << QStringList { "reply", "tx", "ok", "lose" } << 0 << QStringList { "written" }
        << true;
    // The loss comes after the first of two objects, so exit 8. Only one record exists, because
    // the second object never started.
    QTest::newRow("in the pause between objects")
        << 2 << QStringList { "reply", "tx", "ok", "lose" } << 8 << QStringList { "written" }
        << false;
    // The object has left the line but was never accepted, so its verdict is "device lost" and the
    // exit code is 8.
    QTest::newRow("with the last object on the line")
        << 1 << QStringList { "reply", "tx", "lose" } << 8 << QStringList { "device lost" }
        << false;
}

// A device that goes once its last object is accepted leaves every object written: the port
// ends as written, with the loss noted. Gone any earlier, the port ends with the loss.
void TstFlashUnits::deviceLost()
{
    QFETCH(int, objects);
    QFETCH(QStringList, steps);
    QFETCH(int, exitCode);
    QFETCH(QStringList, verdicts);
    QFETCH(bool, noted);
    QTemporaryDir dir;
    ormelin::ObjectList list;
    // The list rows start at 1, so the list has one more row than objects, and row 0 is left
    // empty.
    list.setRowCount(objects + 1);
    for (int row = 1; row <= objects; ++row) {
        const QString file = dir.filePath(QStringLiteral("%1.scr").arg(row));
        QVERIFY(testfiles::writeFile(file, "abc"));
        list.setCell(row, ormelin::ColNumber, QString::number(row));
        // The type cell holds the script type's display text, as the list would show it.
        list.setCell(row, ormelin::ColType, ormelin::objectTypeTexts().at(ormelin::TypeScript));
        list.setCell(row, ormelin::ColFile, file);
    }
    ScriptedPort port;
    Options options;
    // Default options, with only the list and port set.
    PortJob job(QStringLiteral("ttyBoard"), options, list, port);
    job.start();
    for (const QString &step : steps) {
        // Every step must find the job still running, so no step ends it too early.
        QVERIFY(!job.isFinished());
        if (step == QLatin1String("reply"))
            port.receive(QByteArray::fromHex("ff4001f0000000000000"));
        else if (step == QLatin1String("tx"))
            port.transmitEmpty();
        else if (step == QLatin1String("ok"))
            port.receive(QByteArray::fromHex("ff000000000000000000"));
        else if (step == QLatin1String("lose"))
            port.loseDevice();
    }
    QTRY_VERIFY(job.isFinished());
    QCOMPARE(job.exitCode(), exitCode);
    QStringList verdictsSeen;
    for (const ObjectRecord &record : job.objects())
        verdictsSeen << verdictText(record.verdict);
    QCOMPARE(verdictsSeen, verdicts);
    if (noted) {
        // The outcome is the same completion text as a run that kept its device; the loss shows
        // only in the note.
        QCOMPARE(job.outcomeText(), ormelin::linkwords::completion(3));
        QCOMPARE(job.noteText(),
            QStringLiteral("Связь с портом ttyBoard потеряна после записи всех объектов"));
        // The port's report carries the note under "note", with the same text.
        QCOMPARE(portReport(job).value(QStringLiteral("note")).toString(), job.noteText());
    } else {
        QCOMPARE(job.noteText(), QString());
        // Without a loss the report has no "note" key at all, not even an empty one.
        QVERIFY(!portReport(job).contains(QStringLiteral("note")));
    }
}

// Within an object the bar moves at the line's rate, but never past what has left the write
// queue: a line that stops taking bytes stops the bar. The time left is the bytes still to go at
// the line's rate and a pause per object still to be accepted.
void TstFlashUnits::progressOfAnObject_data()
{
    QTest::addColumn<double>("rate"); // bytes per second
    QTest::addColumn<qint64>("queued"); // still in the write queue
    QTest::addColumn<qint64>("bytesDone");
    QTest::addColumn<double>("secondsLeft");
    // Rates so high that the line's own estimate is always past the object's end.
    QTest::newRow("all of it left the queue") << 1e15 << qint64(0) << qint64(100000) << 0.6;
    // bytesDone is the object's size minus what is still queued: 100000 − 80000 = 20000.
    QTest::newRow("a fifth left, the rest held") << 1e15 << qint64(80000) << qint64(20000) << 0.6;
    QTest::newRow("nothing left") << 1e15 << qint64(100000) << qint64(0) << 0.6;
    // A queue larger than the object leaves bytesDone at 0 rather than negative.
    QTest::newRow("more queued than the object") << 1e15 << qint64(100020) << qint64(0) << 0.6;
}

void TstFlashUnits::progressOfAnObject()
{
    QFETCH(double, rate);
    QFETCH(qint64, queued);
    QFETCH(qint64, bytesDone);
    QFETCH(double, secondsLeft);
    PortRecords records;
    PlannedObject big;
    big.fields.size = 100000;
    PlannedObject small;
    small.fields.size = 50000;
    // The plan holds 150,000 bytes in two objects, of which the first is the one being sent.
    records.setPlan({ big, small });
    records.writeStarted(2);
    ormelin::ObjectStart object;
    object.row = 1;
    object.number = 5;
    object.bytes = 100000;
    records.started(object);
    // With rate 1e15, the first argument of 1.0 puts the line's own estimate far past 100,000
    // bytes, so the queue decides bytesDone.
    const Progress p = records.progress(1.0, rate, queued);
    QCOMPARE(p.bytesDone, bytesDone);
    QCOMPARE(p.currentNumber, 5);
    // The fraction is bytesDone over the object's 100,000 bytes; 20,000 gives 0.2.
    QCOMPARE(p.objectFraction, double(bytesDone) / 100000.0);
    QVERIFY2(qAbs(p.secondsLeft - secondsLeft) < 1e-6, qPrintable(QString::number(p.secondsLeft)));
    // At the real line's rate the 150,000 bytes still to go take 6.6 s besides the pauses.
    const Progress real = records.progress(1.0, 250000.0 / 11, queued);
    QVERIFY2(
        qAbs(real.secondsLeft - (double(150000 - real.bytesDone) / (250000.0 / 11) + 0.6)) < 1e-6,
        qPrintable(QString::number(real.secondsLeft)));
}

// Generates main, which runs the private slots in declaration order without creating an
// application object. The .moc include supplies the meta-object code that Q_OBJECT needs for a
// class declared in a .cpp file.
QTEST_APPLESS_MAIN(TstFlashUnits)
#include "tst_flash_units.moc"
