// The serial devices as Windows lists them: a USB adapter's identity read from the device
// instance identifiers of its port and the devices above it, and the list of the ports present,
// which under the tests' Wine prefix holds none of the machine's.
#include "devicesamples.h"
#include "serial/devicename.h"
#include "serial/portidentity.h"
#include "serial/windowsdeviceid.h"

#include <QRegularExpression>
#include <QTest>

using namespace ormelin::serialdetail;

// Declaring the metatype lets UsbIdentity be used as a QTest column type and read back with
// QFETCH.
Q_DECLARE_METATYPE(ormelin::serialdetail::UsbIdentity)

class TestSerialDevicesWin : public QObject
{
    Q_OBJECT
private slots:
    // Each row lists the port's instance id first and then the ids of the devices above it, with
    // the identity expected from that chain.
    void usbIdentity_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<UsbIdentity>("identity");
        QTest::newRow("an FTDI adapter") << QStringList { "USB\\VID_0403&PID_6001\\A50285BI",
            "USB\\ROOT_HUB30\\4&1" } << UsbIdentity { 0x0403, 0x6001, "A50285BI" };
        QTest::newRow("lower-case hex") << QStringList { "usb\\vid_1a86&pid_7523\\ABC" }
                                        << UsbIdentity { 0x1a86, 0x7523, "ABC" };
        // The rows expect an instance suffix that contains '&' to give no serial number, as with
        // this CH340 and the composite device further down.
        QTest::newRow("a CH340 without a serial number")
            << QStringList { "USB\\VID_1A86&PID_7523\\5&2C1B2A4&0&2" }
            << UsbIdentity { 0x1a86, 0x7523, "" };
        // For an interface (MI_00) the serial number comes from the parent id that follows it, not
        // from the interface's own suffix.
        QTest::newRow("an interface of a composite device") << QStringList {
            "USB\\VID_2341&PID_8036&MI_00\\6&3A7B1C&0&0000", "USB\\VID_2341&PID_8036\\85735313"
        } << UsbIdentity { 0x2341, 0x8036, "85735313" };
        QTest::newRow("an interface whose device has no serial number") << QStringList {
            "USB\\VID_2341&PID_8036&MI_00\\6&3A7B1C&0&0000", "USB\\VID_2341&PID_8036\\5&1&0&1"
        } << UsbIdentity { 0x2341, 0x8036, "" };
        // With the USB parent present, its serial A50285BI is taken rather than the FTDIBUS one,
        // which has an extra port letter.
        QTest::newRow("a port on FTDI's bus, above its USB device") << QStringList {
            "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "USB\\VID_0403&PID_6001\\A50285BI"
        } << UsbIdentity { 0x0403, 0x6001, "A50285BI" };
        // With FTDIBUS alone, the last character of "FT4Y8Z1B" is dropped, leaving FT4Y8Z1.
        QTest::newRow("FTDI's bus alone: the port's letter goes")
            << QStringList { "FTDIBUS\\VID_0403+PID_6010+FT4Y8Z1B\\0000" }
            << UsbIdentity { 0x0403, 0x6010, "FT4Y8Z1" };
        QTest::newRow("a UART on the board")
            << QStringList { "ACPI\\PNP0501\\1", "ACPI\\PNP0A08\\0" } << UsbIdentity {};
        QTest::newRow("a virtual port") << QStringList { "ROOT\\PORTS\\0000" } << UsbIdentity {};
        QTest::newRow("nothing known") << QStringList {} << UsbIdentity {};
        // VID_04 has only two digits, so the whole id is unusable and the result is the empty
        // identity, not a vendor of 0x04.
        QTest::newRow("a malformed id")
            << QStringList { "USB\\VID_04&PID_6001\\X" } << UsbIdentity {};
    }

    void usbIdentity()
    {
        QFETCH(QStringList, ids);
        QFETCH(UsbIdentity, identity);
        // The fields are compared one by one, so a failure names the field that differs.
        const UsbIdentity found = usbIdentityOf(ids);
        QCOMPARE(found.vendorId, identity.vendorId);
        QCOMPARE(found.productId, identity.productId);
        QCOMPARE(found.serialNumber, identity.serialNumber);
    }

    // What Windows lists is COM ports, each once, in the order of their numbers; a root of a
    // test's own lists nothing.
    void listedPorts()
    {
        // The test cannot know which ports the real root holds, so it checks only the form,
        // uniqueness and order of whatever is listed.
        const QList<SerialDevice> present
            = serialDevices(QString::fromLatin1(ormelin::kSystemRoot));
        // COM followed by a number with no leading zero.
        static const QRegularExpression port(QStringLiteral("^COM[1-9][0-9]*$"));
        QStringList names;
        for (const SerialDevice &d : present) {
            QVERIFY2(port.match(d.path).hasMatch(), qPrintable(d.path));
            QVERIFY(!names.contains(d.path));
            names << d.path;
        }
        QStringList sorted = names;
        // naturalLess orders by number, so COM2 comes before COM10; sorting a copy and comparing
        // it shows the list already came in that order.
        std::sort(sorted.begin(), sorted.end(), ormelin::naturalLess);
        QCOMPARE(names, sorted);
        // A root that does not exist lists nothing rather than failing.
        QCOMPARE(
            serialDevices(QStringLiteral("C:/nonexistent-ormelin-test")), QList<SerialDevice>());
    }

    // The names of one port reach one node; a usb: pattern opens the port it matched.
    void namesOfAPort_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("as listed") << "COM21";
        QTest::newRow("lower case") << "com21";
        QTest::newRow("in the namespace") << "\\\\.\\COM21";
        QTest::newRow("by the adapter") << "usb:0403:6001:A50285BI";
    }

    void namesOfAPort()
    {
        QFETCH(QString, name);
        const QList<SerialDevice> devices { usbDevice(
            QStringLiteral("COM21"), 0x0403, 0x6001, QStringLiteral("A50285BI")) };
        const PortResolution r = resolvePortName(
            name, devices, QString::fromLatin1(ormelin::serialdetail::kSystemDeviceFolder));
        QCOMPARE(int(r.outcome), int(PortResolution::Outcome::Found));
        // Only the node is compared, because the rows differ in the name given and all must reach
        // the same node.
        QCOMPARE(r.node, QStringLiteral("COM21"));
    }
};

QTEST_GUILESS_MAIN(TestSerialDevicesWin)
#include "tst_serialdevices_win.moc"
