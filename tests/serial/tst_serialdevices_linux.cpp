// The serial devices as Linux lists them, from fake sysfs and /dev trees, and the udev names
// that reach them. Nothing here looks at the machine's own devices.
#include "devicesamples.h"
#include "fakesystem.h"
#include "serial/portidentity.h"

#include <QFileInfo>
#include <QTest>

class TestSerialDevicesLinux : public QObject
{
    Q_OBJECT
private slots:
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

QTEST_GUILESS_MAIN(TestSerialDevicesLinux)
#include "tst_serialdevices_linux.moc"
