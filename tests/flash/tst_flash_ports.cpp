// ormelin-flash naming adapters rather than ports: --list-ports and usb: patterns, run in this
// process over fake sysfs and /dev trees whose adapter nodes lead to tarviks-sim's
// pseudo-terminal. The machine's own devices are never listed or opened.
#include "fakesystem.h"
#include "flash/exitcodes.h"
#include "flash/flashrun.h"
#include "flash/options.h"
#include "flashrig.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace ormelin::flash;
using flashrig::portEntry;
using flashrig::readReport;

namespace {

// Everything written to `file` so far.
QByteArray readWhole(FILE *file)
{
    // Flushing pushes any buffered output into the file before it is read, and rewinding starts
    // every read at byte 0, so each call returns the whole content, not just what came since the
    // last call.
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    size_t n = 0;
    // fread returns 0 at end of file or on error, which ends the loop; partial chunks are appended
    // with their real length.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, qsizetype(n));
    return bytes;
}

// What a run printed on its two streams.
class CapturedConsole
{
public:
    // Points the console's two streams at fresh temporary files and gives it no terminal and no
    // confirm handler, so nothing the run prints reaches the test's own console.
    CapturedConsole()
    {
        console.out = m_out = std::tmpfile();
        console.err = m_err = std::tmpfile();
        console.terminal = false;
        console.confirm = nullptr;
    }
    // The files are closed here while console.out and console.err still point at them, so a
    // FlashRun built on this console must be destroyed first; each test declares the run after
    // this object for that reason.
    ~CapturedConsole()
    {
        std::fclose(m_out);
        std::fclose(m_err);
    }
    // A copy would close the same two FILE pointers a second time.
    CapturedConsole(const CapturedConsole &) = delete;
    CapturedConsole &operator=(const CapturedConsole &) = delete;

    // Each call reads from the start, so calling out() twice returns everything both times.
    QString out() const { return QString::fromUtf8(readWhole(m_out)); }
    QString err() const { return QString::fromUtf8(readWhole(m_err)); }

    // Handed to FlashRun, whose out and err streams are this object's temporary files.
    Console console;

private:
    FILE *m_out;
    FILE *m_err;
};

// Standard output into a file for as long as it lives: `--json -` writes there.
class CapturedStdout
{
public:
    // Flushing first keeps text already buffered for the real standard output out of the file; dup
    // keeps the real descriptor so restore() can put it back after dup2 has pointed descriptor 1
    // at the file.
    CapturedStdout()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), STDOUT_FILENO);
    }
    ~CapturedStdout()
    {
        restore();
        std::fclose(m_file);
    }
    CapturedStdout(const CapturedStdout &) = delete;
    CapturedStdout &operator=(const CapturedStdout &) = delete;

    // Restores first, because restore() flushes stdout, so text still in its buffer reaches the
    // file before it is read. After this call, standard output is no longer captured.
    QByteArray text()
    {
        restore();
        return readWhole(m_file);
    }

private:
    // Can be called more than once: text() and the destructor both call it, and the second call
    // does nothing once m_saved is -1.
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    // -1 means standard output is not redirected, or has already been given back.
    int m_saved = -1;
    FILE *m_file = nullptr;
};

// kFtdiA and kFtdiB share 0403:6001 and differ only in serial number, so "usb:0403:6001" matches
// both of them; kCh340 has an empty serial, which the table shows as "-".
const FakeUsbAdapter kFtdiA { QStringLiteral("ttyUSB0"), QStringLiteral("1-2"),
    QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("A50285BI"),
    QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART") };
const FakeUsbAdapter kFtdiB { QStringLiteral("ttyUSB1"), QStringLiteral("1-3"),
    QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("A7004XyZ"),
    QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART") };
const FakeUsbAdapter kCh340 { QStringLiteral("ttyUSB2"), QStringLiteral("1-4"),
    QStringLiteral("1a86"), QStringLiteral("7523"), QString(), QStringLiteral("QinHeng"),
    QStringLiteral("USB Serial") };

} // namespace

// Each slot builds its own fake tree, so no test sees another's devices.
class TstFlashPorts : public QObject
{
    Q_OBJECT
private slots:
    void listPortsAsATable();
    void listPortsAsJson_data();
    void listPortsAsJson();
    void listPortsOfAnEmptyMachine();
    void usbPatterns_data();
    void usbPatterns();
};

// One row per device, its columns under their headings, what it lacks as "-", and its udev
// names below it.
void TstFlashPorts::listPortsAsATable()
{
    // addUsb returns the adapter's device path, which the rows are expected to begin with.
    FakeSystem tree;
    QVERIFY(tree.ok());
    const QString ftdi = tree.addUsb(kFtdiA);
    const QString ch340 = tree.addUsb(kCh340);
    QVERIFY(!ftdi.isEmpty() && !ch340.isEmpty());
    QVERIFY(tree.addUart(QStringLiteral("ttyS0"), 4));

    Options options;
    options.listPorts = true;
    CapturedConsole captured;
    FlashRun run(options, captured.console);
    run.setSystemRoot(tree.root());
    QCOMPARE(run.exec(), int(ExitWritten));
    QCOMPARE(captured.err(), QString());

    const QStringList lines = captured.out().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Expected order: heading, the ttyS0 row, the FTDI row with its by-id and by-path lines, then
    // the CH340 row with its two lines. So the FTDI by-path line comes fourth after the heading
    // and the CH340 by-id line sixth.
    QCOMPARE(lines.size(), 1 + 3 + 2 * 2); // heading, devices, by-id and by-path of two
    const QString heading = lines.at(0);
    QVERIFY2(heading.startsWith(QStringLiteral("Устройство")), qPrintable(heading));
    // A column's start is where its title begins in the heading; a value must begin at that same
    // offset. A missing title gives -1, which no index can equal.
    const auto column = [&](const QString &title) { return heading.indexOf(title); };
    const QStringList row = { lines.at(1), lines.at(2), lines.at(5) };
    QVERIFY(row.at(0).startsWith(tree.path(QStringLiteral("dev/ttyS0")) + QLatin1Char(' ')));
    QVERIFY(row.at(1).startsWith(ftdi + QLatin1Char(' ')));
    QVERIFY(row.at(2).startsWith(ch340 + QLatin1Char(' ')));
    // The FTDI row's "0403:6001" must start under the first character of "USB", which checks that
    // the columns line up.
    QCOMPARE(row.at(1).indexOf(QStringLiteral("0403:6001")), column(QStringLiteral("USB")));
    QCOMPARE(
        row.at(1).indexOf(QStringLiteral("A50285BI")), column(QStringLiteral("Серийный номер")));
    QCOMPARE(row.at(1).indexOf(QStringLiteral("FTDI")), column(QStringLiteral("Производитель")));
    QCOMPARE(
        row.at(1).indexOf(QStringLiteral("FT232R USB UART")), column(QStringLiteral("Изделие")));
    // The product is the last column, so nothing, not even padding, follows it.
    QVERIFY(row.at(1).endsWith(QStringLiteral("FT232R USB UART")));
    QCOMPARE(row.at(2).indexOf(QStringLiteral("1a86:7523")), column(QStringLiteral("USB")));
    // Missing values are "-" followed by padding: the CH340 has no serial, and ttyS0 has no USB
    // ids at all.
    QCOMPARE(row.at(2).mid(column(QStringLiteral("Серийный номер")), 2), QStringLiteral("- "));
    QCOMPARE(row.at(0).mid(column(QStringLiteral("USB")), 2), QStringLiteral("- "));
    QCOMPARE(lines.at(4),
        QStringLiteral("    by-path  ")
            + tree.path(QStringLiteral("dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0")));
    QCOMPARE(lines.at(6),
        QStringLiteral("    by-id    ")
            + tree.path(QStringLiteral("dev/serial/by-id/usb-QinHeng_USB_Serial-if00-port0")));
}

// The same listing is written once to a file in the tree and once to "-", meaning standard output.
void TstFlashPorts::listPortsAsJson_data()
{
    QTest::addColumn<bool>("toStandardOutput");
    QTest::newRow("into a file") << false;
    QTest::newRow("on standard output") << true;
}

void TstFlashPorts::listPortsAsJson()
{
    QFETCH(bool, toStandardOutput);
    FakeSystem tree;
    QVERIFY(tree.ok());
    const QString ftdi = tree.addUsb(kFtdiA);
    QVERIFY(!ftdi.isEmpty());
    QVERIFY(tree.addUart(QStringLiteral("ttyS0"), 4));

    Options options;
    options.listPorts = true;
    options.jsonPath = toStandardOutput ? QStringLiteral("-") : tree.path(QStringLiteral("d.json"));
    CapturedConsole captured;
    FlashRun run(options, captured.console);
    run.setSystemRoot(tree.root());
    QJsonObject listing;
    // The capture lasts only for this block; text() is read inside it, and the destructor restores
    // the real standard output before the checks below.
    if (toStandardOutput) {
        CapturedStdout out;
        QCOMPARE(run.exec(), int(ExitWritten));
        QJsonParseError error;
        listing = QJsonDocument::fromJson(out.text(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Standard output is the list alone.
        QCOMPARE(captured.out(), QString());
    } else {
        QCOMPARE(run.exec(), int(ExitWritten));
        listing = readReport(options.jsonPath);
        // When the JSON goes to a file, the console still gets the table, which names the FTDI
        // device.
        QVERIFY(captured.out().contains(ftdi));
    }
    QCOMPARE(captured.err(), QString());

    // The UART comes first, with its USB fields null and an empty byId; the FTDI object has to
    // equal the expected one exactly, so any extra key fails the comparison.
    const QJsonArray devices = listing.value(QStringLiteral("devices")).toArray();
    QCOMPARE(devices.size(), 2);
    const QJsonObject uart = devices.at(0).toObject();
    QCOMPARE(
        uart.value(QStringLiteral("device")).toString(), tree.path(QStringLiteral("dev/ttyS0")));
    for (const char *key :
        { "vendorId", "productId", "serialNumber", "manufacturer", "product", "usb" })
        QVERIFY2(uart.value(QLatin1String(key)).isNull(), key);
    QCOMPARE(uart.value(QStringLiteral("byId")).toArray(), QJsonArray());

    const QJsonObject expected {
        { QStringLiteral("device"), ftdi },
        { QStringLiteral("byId"),
            QJsonArray { tree.path(QStringLiteral(
                "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")) } },
        { QStringLiteral("byPath"),
            QJsonArray { tree.path(
                QStringLiteral("dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0")) } },
        { QStringLiteral("vendorId"), QStringLiteral("0403") },
        { QStringLiteral("productId"), QStringLiteral("6001") },
        { QStringLiteral("serialNumber"), QStringLiteral("A50285BI") },
        { QStringLiteral("manufacturer"), QStringLiteral("FTDI") },
        { QStringLiteral("product"), QStringLiteral("FT232R USB UART") },
        { QStringLiteral("usb"), QStringLiteral("usb:0403:6001:A50285BI") },
    };
    QCOMPARE(devices.at(1).toObject(), expected);
}

// An empty directory as the system root has no sysfs or /dev entries; listing still succeeds and
// prints a single message line.
void TstFlashPorts::listPortsOfAnEmptyMachine()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    Options options;
    options.listPorts = true;
    CapturedConsole captured;
    FlashRun run(options, captured.console);
    run.setSystemRoot(empty.path());
    QCOMPARE(run.exec(), int(ExitWritten));
    QCOMPARE(captured.out(), QStringLiteral("Последовательных устройств нет.\n"));
}

// In ports and told, "TREE" stands for the fake tree's root and is replaced once the tree exists.
void TstFlashPorts::usbPatterns_data()
{
    QTest::addColumn<QStringList>("ports"); // SIM: the adapter the simulator is behind
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("portCodes"); // per port in the report; none: no report
    QTest::addColumn<QString>("told"); // a part of standard error
    QTest::addColumn<QStringList>("listed"); // devices standard error names
    QTest::addColumn<bool>("simulatorReached");

    // A full pattern: vendor, product and serial number, which together match only kFtdiA.
    const QString a = QStringLiteral("usb:0403:6001:A50285BI");
    QTest::newRow("one match") << QStringList { a } << 0 << QStringList { "0" } << QString()
                               << QStringList() << true;
    // Matching ignores case, and "403" is accepted as 0403.
    QTest::newRow("one match, ids in capitals, fewer digits")
        << QStringList { "USB:403:6001:A50285BI" } << 0 << QStringList { "0" } << QString()
        << QStringList() << true;
    QTest::newRow("by-id name")
        << QStringList { "TREE/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" } << 0
        << QStringList { "0" } << QString() << QStringList() << true;
    QTest::newRow("by-path name")
        << QStringList { "TREE/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0" } << 0
        << QStringList { "0" } << QString() << QStringList() << true;
    // With no match, that port ends with code 5 and the error lists every USB adapter. The
    // simulator is not reached.
    QTest::newRow("none: the port fails, with what is there")
        << QStringList { "usb:0403:6001:NOPE" } << 5 << QStringList { "5" }
        << "к usb:0403:6001:NOPE не подходит ни одно из устройств"
        << QStringList { "ttyUSB0", "ttyUSB1", "ttyUSB2" } << false;
    // The unmatched port gets 5 and the matched one 0; the run as a whole ends with 5, and the
    // simulator is still reached.
    QTest::newRow("none beside a match: the other port is written")
        << QStringList { "usb:dead:beef", a } << 5 << QStringList { "5", "0" }
        << "к usb:dead:beef не подходит" << QStringList { "ttyUSB0", "ttyUSB1", "ttyUSB2" } << true;
    // An ambiguous pattern stops the whole run with code 2 before any report, and only the two
    // matching adapters are listed.
    QTest::newRow("several: nothing opens") << QStringList { "usb:0403:6001" } << 2 << QStringList()
                                            << "к usb:0403:6001 подходят несколько устройств"
                                            << QStringList { "ttyUSB0", "ttyUSB1" } << false;
    QTest::newRow("several beside a match: nothing opens")
        << QStringList { a, "usb:0403:6001" } << 2 << QStringList() << "несколько устройств"
        << QStringList { "ttyUSB0", "ttyUSB1" } << false;
    // Two names for one device also stop the run with code 2, without a device listing.
    QTest::newRow("one device under two names")
        << QStringList { a, "TREE/dev/ttyUSB0" } << 2 << QStringList()
        << "порт назван дважды: usb:0403:6001:A50285BI и TREE/dev/ttyUSB0" << QStringList()
        << false;
}

void TstFlashPorts::usbPatterns()
{
    QFETCH(QStringList, ports);
    QFETCH(int, exitCode);
    QFETCH(QStringList, portCodes);
    QFETCH(QString, told);
    QFETCH(QStringList, listed);
    QFETCH(bool, simulatorReached);

    // The simulator is started first because kFtdiA's node has to lead to sim.port().
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    FakeSystem tree;
    QVERIFY(tree.ok());
    // Only the adapter the simulator stands for can be opened; the others' nodes are files.
    QVERIFY(!tree.addUsb(kFtdiA, sim.port()).isEmpty());
    QVERIFY(!tree.addUsb(kFtdiB).isEmpty());
    QVERIFY(!tree.addUsb(kCh340).isEmpty());
    QVERIFY(tree.addUart(QStringLiteral("ttyS0"), 4));
    // Done after the tree exists, since only then is the root path known.
    ports.replaceInStrings(QStringLiteral("TREE"), tree.root());
    told.replace(QStringLiteral("TREE"), tree.root());

    Options options;
    // A check task, so a port that reaches the simulator sends it frames, which the log test below
    // relies on.
    options.task = Task::Check;
    options.ports = ports;
    options.jsonPath = tree.path(QStringLiteral("report.json"));
    CapturedConsole captured;
    FlashRun run(options, captured.console);
    run.setSystemRoot(tree.root());
    QCOMPARE(run.exec(), exitCode);

    const QString err = captured.err();
    if (!told.isEmpty())
        QVERIFY2(err.contains(told), qPrintable(err));
    for (const QString &tty : listed)
        QVERIFY2(err.contains(QStringLiteral("  ") + tree.path(QStringLiteral("dev/") + tty)),
            qPrintable(tty + QStringLiteral(" not listed in: ") + err));
    // When only two devices are expected, they are the two FTDI matches, so the CH340's ttyUSB2
    // must not be named.
    if (listed.size() == 2) // the matches only
        QVERIFY(!err.contains(tree.path(QStringLiteral("dev/ttyUSB2"))));
    // With no listing expected, the table's heading must not appear either.
    if (listed.isEmpty())
        QVERIFY2(!err.contains(QStringLiteral("Устройство")), qPrintable(err));

    // Only a port that reached the simulator's node has spoken to it.
    const bool checked = sim.log().join(QLatin1Char('\n')).contains(QLatin1String("frame"));
    QCOMPARE(checked, simulatorReached);

    // No expected per-port codes means the run stopped before any port ran, so no report file may
    // exist.
    if (portCodes.isEmpty()) {
        QVERIFY(!QFileInfo::exists(options.jsonPath));
        return;
    }
    const QJsonObject report = readReport(options.jsonPath);
    QCOMPARE(report.value(QStringLiteral("exitCode")).toInt(), exitCode);
    QCOMPARE(report.value(QStringLiteral("ports")).toArray().size(), ports.size());
    // The reported device path is the canonical one, which resolves through kFtdiA's node to the
    // simulator's pseudo-terminal.
    const QString simNode = QFileInfo(sim.port()).canonicalFilePath();
    for (int i = 0; i < ports.size(); ++i) {
        // Each port under the name it was given, beside the device it reached.
        const QJsonObject port = portEntry(report, ports.at(i));
        // Compared as text because the data table gives the codes as strings.
        QCOMPARE(QString::number(port.value(QStringLiteral("exitCode")).toInt()), portCodes.at(i));
        if (portCodes.at(i) == QLatin1String("0")) {
            QCOMPARE(port.value(QStringLiteral("device")).toString(), simNode);
            QVERIFY2(captured.out().contains(ports.at(i) + QStringLiteral(": Тарвикс на связи")),
                qPrintable(captured.out()));
        } else {
            // A port that matched nothing reports a null device and a fixed outcome message.
            QVERIFY(port.value(QStringLiteral("device")).isNull());
            QCOMPARE(port.value(QStringLiteral("outcome")).toString(),
                QStringLiteral("Ни одно устройство не подходит"));
        }
    }
}

// QTEST_GUILESS_MAIN provides a main that runs every private slot without creating a GUI
// application.
QTEST_GUILESS_MAIN(TstFlashPorts)
#include "tst_flash_ports.moc"
