// Which device a port's name stands for: usb: patterns read and matched against device
// descriptions given by the test. Nothing here looks at the machine's own devices; the listing of
// the devices present is each platform's (tst_serialdevices_linux, tst_serialdevices_win).
#include "devicesamples.h"
#include "serial/portidentity.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ormelin;

// Covers usb: patterns in three steps: parsing a name, resolving a name against a device list the
// test supplies, and printing a device's own pattern and matching it again.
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

        // Vendor and product are given as hex ints; a missing serial number is expected as an
        // empty string.
        QTest::newRow("ids") << "usb:0403:6001" << true << true << 0x0403 << 0x6001 << "";
        QTest::newRow("ids and serial number")
            << "usb:0403:6001:A50285BI" << true << true << 0x0403 << 0x6001 << "A50285BI";
        QTest::newRow("upper-case hex")
            << "usb:1A86:7523" << true << true << 0x1a86 << 0x7523 << "";
        QTest::newRow("mixed-case hex")
            << "usb:fFfF:aB01" << true << true << 0xffff << 0xab01 << "";
        // Up to four hex digits are read, and fewer are allowed: 403 reads as 0x0403 and 1 as
        // 0x0001.
        QTest::newRow("fewer digits") << "usb:403:1" << true << true << 0x0403 << 0x0001 << "";
        QTest::newRow("prefix in capitals")
            << "USB:0403:6001" << true << true << 0x0403 << 0x6001 << "";
        QTest::newRow("serial number kept as given")
            << "usb:0403:6001:a7004xyz" << true << true << 0x0403 << 0x6001 << "a7004xyz";
        // Everything after the third colon is the serial number, colons included, so "AB:CD" stays
        // whole.
        QTest::newRow("colons in the serial number")
            << "usb:0403:6001:AB:CD" << true << true << 0x0403 << 0x6001 << "AB:CD";
        // From here down to the non-ASCII row, the prefix marks each name as a pattern but parsing
        // yields nothing; the resolution rows below show two such names ending as Malformed
        // instead of being opened as device names.
        QTest::newRow("prefix alone") << "usb:" << true << false << 0 << 0 << "";
        QTest::newRow("no product") << "usb:0403" << true << false << 0 << 0 << "";
        QTest::newRow("empty product") << "usb:0403:" << true << false << 0 << 0 << "";
        QTest::newRow("empty vendor") << "usb::6001" << true << false << 0 << 0 << "";
        QTest::newRow("empty serial number") << "usb:0403:6001:" << true << false << 0 << 0 << "";
        // These rows require plain ASCII hex digits only: five digits, a 0x prefix, a letter past
        // f, a sign, a blank and a full-width digit are each rejected.
        QTest::newRow("five digits") << "usb:10403:6001" << true << false << 0 << 0 << "";
        QTest::newRow("0x prefix") << "usb:0x403:6001" << true << false << 0 << 0 << "";
        QTest::newRow("not hex") << "usb:04g3:6001" << true << false << 0 << 0 << "";
        QTest::newRow("sign") << "usb:+403:6001" << true << false << 0 << 0 << "";
        QTest::newRow("blank") << "usb:0403: 6001" << true << false << 0 << 0 << "";
        QTest::newRow("non-ASCII digit") << "usb:0403:６001" << true << false << 0 << 0 << "";
        // A name is a pattern only if it starts with "usb:" (in either case); by-id names that
        // mention usb elsewhere, and "usb0403:6001" without the colon, are not patterns.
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
        // The two checks are separate because a name can be meant as a pattern yet still fail to
        // parse.
        QCOMPARE(isUsbPattern(name), meant);
        const std::optional<UsbPattern> pattern = parseUsbPattern(name);
        QCOMPARE(pattern.has_value(), wellFormed);
        // Fields are compared only for well-formed rows; the zeros in the other rows are never
        // read.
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

        // Outcomes are stored in the table as ints and compared as ints in resolution().
        const int found = int(PortResolution::Outcome::Found);
        const int none = int(PortResolution::Outcome::NoMatch);
        const int several = int(PortResolution::Outcome::SeveralMatch);
        const int malformed = int(PortResolution::Outcome::Malformed);
        // The rows expect bench() to hold two 0403:6001 adapters with different serial numbers,
        // one 2341:0043 and one 1a86:7523 without a serial number.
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
        // Without a serial number both FTDI adapters match, so the outcome is SeveralMatch, both
        // nodes are listed and no open name is chosen.
        QTest::newRow("two of a kind without a serial number")
            << "usb:0403:6001" << all << several << QStringList { usb0, usb1 } << QString();
        // Serial numbers must match exactly, case included: "a7004xyz" misses the adapter listed
        // as A7004XyZ, even though the hex ids ignore case.
        QTest::newRow("serial number in another case")
            << "usb:0403:6001:a7004xyz" << all << none << QStringList() << QString();
        QTest::newRow("serial number of another adapter")
            << "usb:2341:0043:A50285BI" << all << none << QStringList() << QString();
        // A device without a serial number never matches a pattern that asks for one.
        QTest::newRow("serial number asked of an adapter without one")
            << "usb:1a86:7523:1" << all << none << QStringList() << QString();
        QTest::newRow("no adapter of that kind")
            << "usb:dead:beef" << all << none << QStringList() << QString();
        QTest::newRow("no devices at all")
            << "usb:0403:6001" << QList<SerialDevice>() << none << QStringList() << QString();
        // A malformed pattern is matched against nothing, so its matches list stays empty.
        QTest::newRow("malformed") << "usb:0403" << all << malformed << QStringList() << QString();
        QTest::newRow("malformed, nothing matched")
            << "usb:0403:6001:" << all << malformed << QStringList() << QString();
        // A name that is not a pattern comes back unchanged as the open name, with no matches,
        // even though nothing exists at that path.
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
        // The third argument is the folder in which names are looked up; an empty temporary one
        // keeps the results independent of the machine.
        const PortResolution r = resolvePortName(name, devices, devFolder.path());
        QCOMPARE(int(r.outcome), outcome);
        QCOMPARE(paths(r.matches), matches);
        QCOMPARE(r.openName, openName);
        // The node is checked only when there is a match; for the path row the match list is
        // empty, so its node is not compared.
        if (outcome == int(PortResolution::Outcome::Found) && !matches.isEmpty())
            QCOMPARE(r.node, matches.first()); // no such node: the path as it is
    }

    void patternOfADevice_data()
    {
        QTest::addColumn<SerialDevice>("device");
        QTest::addColumn<QString>("pattern");
        const QList<SerialDevice> all = bench();
        // Indexes into bench(): the expected patterns imply that index 0 is the FTDI adapter with
        // serial A50285BI, index 2 the 1a86:7523 without a serial, and index 4 a device not on
        // USB.
        QTest::newRow("with serial number") << all.at(0) << "usb:0403:6001:A50285BI";
        // The printed pattern uses lower-case, four-digit hex and leaves out the serial part when
        // the device has none.
        QTest::newRow("without") << all.at(2) << "usb:1a86:7523";
        // A device not on USB gets an empty pattern, and the round trip below is then skipped.
        QTest::newRow("not on USB") << all.at(4) << "";
    }

    void patternOfADevice()
    {
        QFETCH(SerialDevice, device);
        QFETCH(QString, pattern);
        // Parsing the printed pattern and matching it against the whole bench must single out this
        // one device, even the FTDI adapter whose twin shares its ids.
        QCOMPARE(usbPatternOf(device), pattern);
        // What is printed picks out what it was printed for.
        if (!pattern.isEmpty())
            QCOMPARE(paths(matchingDevices(*parseUsbPattern(pattern), bench())),
                QStringList { device.path });
    }
};

QTEST_GUILESS_MAIN(TestPortIdentity)
#include "tst_portidentity.moc"
