// Which device a port's name stands for: usb: patterns read and matched against device
// descriptions given by the test, and the devices listed from fake sysfs and /dev trees. Nothing
// here looks at the machine's own devices.
#include "fakesystem.h"
#include "serial/portidentity.h"

#include <QTest>

using namespace ormelin;

Q_DECLARE_METATYPE(ormelin::SerialDevice)

namespace {

SerialDevice usbDevice(const QString &path, int vendor, int product, const QString &serial,
    const QString &manufacturer = {}, const QString &productName = {})
{
    SerialDevice d;
    d.path = path;
    d.vendorId = vendor;
    d.productId = product;
    d.serialNumber = serial;
    d.manufacturer = manufacturer;
    d.product = productName;
    return d;
}

// Nodes of a machine that cannot exist: a matched node is never looked at on this one.
QString node(const char *name)
{
    return QStringLiteral("/nonexistent-ormelin-test/dev/") + QLatin1String(name);
}

// A bench: two FTDI adapters of one kind, a CH340 without a serial number, an Arduino, a UART.
QList<SerialDevice> bench()
{
    SerialDevice uart;
    uart.path = node("ttyS0");
    return { usbDevice(node("ttyUSB0"), 0x0403, 0x6001, QStringLiteral("A50285BI")),
        usbDevice(node("ttyUSB1"), 0x0403, 0x6001, QStringLiteral("A7004XyZ")),
        usbDevice(node("ttyUSB2"), 0x1a86, 0x7523, QString()),
        usbDevice(node("ttyACM0"), 0x2341, 0x0043, QStringLiteral("85735313")), uart };
}

QStringList paths(const QList<SerialDevice> &devices)
{
    QStringList out;
    for (const SerialDevice &d : devices)
        out << d.path;
    return out;
}

} // namespace

class TestPortIdentity : public QObject
{
    Q_OBJECT
private slots:
    void patterns_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("meant"); // taken for a pattern, well formed or not
        QTest::addColumn<bool>("wellFormed");
        QTest::addColumn<int>("vendor");
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("serial");

        QTest::newRow("ids") << "usb:0403:6001" << true << true << 0x0403 << 0x6001 << "";
        QTest::newRow("ids and serial number")
            << "usb:0403:6001:A50285BI" << true << true << 0x0403 << 0x6001 << "A50285BI";
        QTest::newRow("upper-case hex")
            << "usb:1A86:7523" << true << true << 0x1a86 << 0x7523 << "";
        QTest::newRow("mixed-case hex")
            << "usb:fFfF:aB01" << true << true << 0xffff << 0xab01 << "";
        QTest::newRow("fewer digits") << "usb:403:1" << true << true << 0x0403 << 0x0001 << "";
        QTest::newRow("prefix in capitals")
            << "USB:0403:6001" << true << true << 0x0403 << 0x6001 << "";
        QTest::newRow("serial number kept as given")
            << "usb:0403:6001:a7004xyz" << true << true << 0x0403 << 0x6001 << "a7004xyz";
        QTest::newRow("colons in the serial number")
            << "usb:0403:6001:AB:CD" << true << true << 0x0403 << 0x6001 << "AB:CD";
        QTest::newRow("prefix alone") << "usb:" << true << false << 0 << 0 << "";
        QTest::newRow("no product") << "usb:0403" << true << false << 0 << 0 << "";
        QTest::newRow("empty product") << "usb:0403:" << true << false << 0 << 0 << "";
        QTest::newRow("empty vendor") << "usb::6001" << true << false << 0 << 0 << "";
        QTest::newRow("empty serial number") << "usb:0403:6001:" << true << false << 0 << 0 << "";
        QTest::newRow("five digits") << "usb:10403:6001" << true << false << 0 << 0 << "";
        QTest::newRow("0x prefix") << "usb:0x403:6001" << true << false << 0 << 0 << "";
        QTest::newRow("not hex") << "usb:04g3:6001" << true << false << 0 << 0 << "";
        QTest::newRow("sign") << "usb:+403:6001" << true << false << 0 << 0 << "";
        QTest::newRow("blank") << "usb:0403: 6001" << true << false << 0 << 0 << "";
        QTest::newRow("non-ASCII digit") << "usb:0403:６001" << true << false << 0 << 0 << "";
        QTest::newRow("device name") << "ttyUSB0" << false << false << 0 << 0 << "";
        QTest::newRow("by-id name")
            << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" << false << false
            << 0 << 0 << "";
        QTest::newRow("by-id name in /dev/serial")
            << "serial/by-id/usb-1a86_USB_Serial-if00-port0" << false << false << 0 << 0 << "";
        QTest::newRow("prefix without colon") << "usb0403:6001" << false << false << 0 << 0 << "";
    }

    void patterns()
    {
        QFETCH(QString, name);
        QFETCH(bool, meant);
        QFETCH(bool, wellFormed);
        QFETCH(int, vendor);
        QFETCH(int, product);
        QFETCH(QString, serial);
        QCOMPARE(isUsbPattern(name), meant);
        const std::optional<UsbPattern> pattern = parseUsbPattern(name);
        QCOMPARE(pattern.has_value(), wellFormed);
        if (wellFormed)
            QCOMPARE(*pattern, (UsbPattern { vendor, product, serial }));
    }

    void resolution_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<SerialDevice>>("devices");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("matches");
        QTest::addColumn<QString>("openName");

        const int found = int(PortResolution::Outcome::Found);
        const int none = int(PortResolution::Outcome::NoMatch);
        const int several = int(PortResolution::Outcome::SeveralMatch);
        const int malformed = int(PortResolution::Outcome::Malformed);
        const QList<SerialDevice> all = bench();
        const QString usb0 = node("ttyUSB0"), usb1 = node("ttyUSB1"), usb2 = node("ttyUSB2"),
                      acm0 = node("ttyACM0");

        QTest::newRow("one adapter by its serial number")
            << "usb:0403:6001:A50285BI" << all << found << QStringList { usb0 } << usb0;
        QTest::newRow("the other of the two")
            << "usb:0403:6001:A7004XyZ" << all << found << QStringList { usb1 } << usb1;
        QTest::newRow("one adapter of its kind, no serial number asked")
            << "usb:2341:0043" << all << found << QStringList { acm0 } << acm0;
        QTest::newRow("upper-case hex")
            << "usb:1A86:7523" << all << found << QStringList { usb2 } << usb2;
        QTest::newRow("lower-case hex")
            << "usb:1a86:7523" << all << found << QStringList { usb2 } << usb2;
        QTest::newRow("fewer digits")
            << "usb:403:6001:A50285BI" << all << found << QStringList { usb0 } << usb0;
        QTest::newRow("two of a kind without a serial number")
            << "usb:0403:6001" << all << several << QStringList { usb0, usb1 } << QString();
        QTest::newRow("serial number in another case")
            << "usb:0403:6001:a7004xyz" << all << none << QStringList() << QString();
        QTest::newRow("serial number of another adapter")
            << "usb:2341:0043:A50285BI" << all << none << QStringList() << QString();
        QTest::newRow("serial number asked of an adapter without one")
            << "usb:1a86:7523:1" << all << none << QStringList() << QString();
        QTest::newRow("no adapter of that kind")
            << "usb:dead:beef" << all << none << QStringList() << QString();
        QTest::newRow("no devices at all")
            << "usb:0403:6001" << QList<SerialDevice>() << none << QStringList() << QString();
        QTest::newRow("malformed") << "usb:0403" << all << malformed << QStringList() << QString();
        QTest::newRow("malformed, nothing matched")
            << "usb:0403:6001:" << all << malformed << QStringList() << QString();
        QTest::newRow("a path is opened as it is")
            << "/nonexistent-ormelin-test/serial/by-id/usb-FTDI_x-if00-port0" << all << found
            << QStringList() << "/nonexistent-ormelin-test/serial/by-id/usb-FTDI_x-if00-port0";
    }

    void resolution()
    {
        QFETCH(QString, name);
        QFETCH(QList<SerialDevice>, devices);
        QFETCH(int, outcome);
        QFETCH(QStringList, matches);
        QFETCH(QString, openName);
        // Names that are not paths never reach the machine's /dev.
        QTemporaryDir devFolder;
        QVERIFY(devFolder.isValid());
        const PortResolution r = resolvePortName(name, devices, devFolder.path());
        QCOMPARE(int(r.outcome), outcome);
        QCOMPARE(paths(r.matches), matches);
        QCOMPARE(r.openName, openName);
        if (outcome == int(PortResolution::Outcome::Found) && !matches.isEmpty())
            QCOMPARE(r.node, matches.first()); // no such node: the path as it is
    }

    // A by-id or by-path name, relative to the device folder or not, reaches the node its link
    // leads to; it is opened by the name given.
    void udevNamesReachTheirNode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("by-path, relative") << "serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
        QTest::newRow("by-id, full path")
            << "FOLDER/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0";
        QTest::newRow("the node itself") << "ttyUSB0";
    }

    void udevNamesReachTheirNode()
    {
        QFETCH(QString, name);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDir dev(folder.path());
        QVERIFY(dev.mkpath(QStringLiteral("serial/by-id"))
            && dev.mkpath(QStringLiteral("serial/by-path")));
        QFile node(dev.filePath(QStringLiteral("ttyUSB0")));
        QVERIFY(node.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"),
            dev.filePath(QStringLiteral("serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0"))));
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"),
            dev.filePath(QStringLiteral("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"))));
        name.replace(QStringLiteral("FOLDER"), folder.path());

        const PortResolution r = resolvePortName(name, bench(), folder.path());
        QCOMPARE(int(r.outcome), int(PortResolution::Outcome::Found));
        QCOMPARE(r.openName, name);
        QCOMPARE(r.node, QFileInfo(node.fileName()).canonicalFilePath());
    }

    void patternOfADevice_data()
    {
        QTest::addColumn<SerialDevice>("device");
        QTest::addColumn<QString>("pattern");
        const QList<SerialDevice> all = bench();
        QTest::newRow("with serial number") << all.at(0) << "usb:0403:6001:A50285BI";
        QTest::newRow("without") << all.at(2) << "usb:1a86:7523";
        QTest::newRow("not on USB") << all.at(4) << "";
    }

    void patternOfADevice()
    {
        QFETCH(SerialDevice, device);
        QFETCH(QString, pattern);
        QCOMPARE(usbPatternOf(device), pattern);
        // What is printed picks out what it was printed for.
        if (!pattern.isEmpty())
            QCOMPARE(paths(matchingDevices(*parseUsbPattern(pattern), bench())),
                QStringList { device.path });
    }

    void devicesOfAFakeTree()
    {
        FakeSystem tree;
        QVERIFY(tree.ok());
        QVERIFY(!tree
                     .addUsb({ QStringLiteral("ttyUSB10"), QStringLiteral("1-4"),
                         QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("A7004XyZ"),
                         QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART") })
                     .isEmpty());
        QVERIFY(!tree.addUsb({ QStringLiteral("ttyUSB2"), QStringLiteral("1-3"),
                                 QStringLiteral("1A86"), QStringLiteral("7523"), QString(),
                                 QStringLiteral("QinHeng"), QStringLiteral("USB Serial") })
                     .isEmpty());
        QVERIFY(
            !tree.addUsb({ QStringLiteral("ttyACM0"), QStringLiteral("1-2"), QStringLiteral("2341"),
                             QStringLiteral("0043"), QStringLiteral("85735313"),
                             QStringLiteral("Arduino (www.arduino.cc)"), QStringLiteral("Uno") })
                 .isEmpty());
        QVERIFY(tree.addUart(QStringLiteral("ttyS0"), 4));
        QVERIFY(tree.addUart(QStringLiteral("ttyS1"), 0)); // a slot without a chip
        QVERIFY(tree.addVirtual(QStringLiteral("tty0")));
        QVERIFY(tree.addVirtual(QStringLiteral("ptmx")));
        // An adapter whose node is not in this /dev (another container's, say) is not listed.
        QVERIFY(
            !tree.addUsb({ QStringLiteral("ttyUSB3"), QStringLiteral("1-5"), QStringLiteral("0403"),
                             QStringLiteral("6015"), QStringLiteral("DN0"), QStringLiteral("FTDI"),
                             QStringLiteral("FT230X") })
                 .isEmpty());
        QVERIFY(tree.remove(QStringLiteral("dev/ttyUSB3")));

        const auto dev
            = [&](const QString &name) { return tree.path(QStringLiteral("dev/") + name); };
        SerialDevice acm
            = usbDevice(dev(QStringLiteral("ttyACM0")), 0x2341, 0x0043, QStringLiteral("85735313"),
                QStringLiteral("Arduino (www.arduino.cc)"), QStringLiteral("Uno"));
        acm.byId = QStringList { dev(
            QStringLiteral("serial/by-id/usb-Arduino_(www.arduino.cc)_Uno_85735313-if00-port0")) };
        acm.byPath = QStringList { dev(
            QStringLiteral("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0")) };
        SerialDevice uart;
        uart.path = dev(QStringLiteral("ttyS0"));
        SerialDevice ch340 = usbDevice(dev(QStringLiteral("ttyUSB2")), 0x1a86, 0x7523, QString(),
            QStringLiteral("QinHeng"), QStringLiteral("USB Serial"));
        ch340.byId
            = QStringList { dev(QStringLiteral("serial/by-id/usb-QinHeng_USB_Serial-if00-port0")) };
        ch340.byPath = QStringList { dev(
            QStringLiteral("serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0")) };
        SerialDevice ftdi = usbDevice(dev(QStringLiteral("ttyUSB10")), 0x0403, 0x6001,
            QStringLiteral("A7004XyZ"), QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART"));
        ftdi.byId = QStringList { dev(
            QStringLiteral("serial/by-id/usb-FTDI_FT232R_USB_UART_A7004XyZ-if00-port0")) };
        ftdi.byPath = QStringList { dev(
            QStringLiteral("serial/by-path/pci-0000:00:14.0-usb-0:4:1.0-port0")) };

        const QList<SerialDevice> listed = serialDevices(tree.root());
        QCOMPARE(paths(listed), paths({ acm, uart, ch340, ftdi })); // ttyUSB2 before ttyUSB10
        QCOMPARE(listed, (QList<SerialDevice> { acm, uart, ch340, ftdi }));

        // The listing and the matching meet: the CH340, named by its ids, is its node.
        const PortResolution r = resolvePortName(
            QStringLiteral("usb:1a86:7523"), listed, tree.path(QStringLiteral("dev")));
        QCOMPARE(int(r.outcome), int(PortResolution::Outcome::Found));
        QCOMPARE(r.openName, dev(QStringLiteral("ttyUSB2")));
    }

    // Neither sysfs nor /dev: nothing, and no failure.
    void emptyTree()
    {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        QCOMPARE(serialDevices(empty.path()), QList<SerialDevice>());
        QCOMPARE(serialDevices(empty.filePath(QStringLiteral("missing"))), QList<SerialDevice>());
    }

    // A tty that is on USB but whose attributes cannot be read is listed without its identity
    // rather than with half of it.
    void usbIdsThatDoNotRead()
    {
        FakeSystem tree;
        QVERIFY(tree.ok());
        QVERIFY(!tree.addUsb({ QStringLiteral("ttyUSB0"), QStringLiteral("1-2"),
                                 QStringLiteral("0403"), QStringLiteral("zz"), QStringLiteral("S1"),
                                 QStringLiteral("FTDI"), QStringLiteral("FT232R") })
                     .isEmpty());
        const QList<SerialDevice> listed = serialDevices(tree.root());
        QCOMPARE(listed.size(), 1);
        QVERIFY(!listed.first().isUsb());
        QCOMPARE(listed.first().byId.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPortIdentity)
#include "tst_portidentity.moc"
