// Device names: the template formatted with the port number, and the node the name stands for;
// the platform's names are in devicenamerows.h.
#include "common/failure.h"
#include "devicenamerows.h"
#include "serial/devicename.h"

#include <QTest>

using namespace ormelin;
using namespace ormelin::serialdetail;

// Each *_data slot fills a table, and QTest runs the slot of the same name, without the suffix,
// once per row; that slot reads the row's columns by name with QFETCH.
class TestDeviceName : public QObject
{
    Q_OBJECT
private slots:
    void formatting_data()
    {
        QTest::addColumn<QString>("nameTemplate");
        QTest::addColumn<int>("portNumber");
        QTest::addColumn<QString>("name");
        // A row's values go into the columns in the order the columns were added, so here "COM%d"
        // is the template, 3 the port number and "COM3" the name expected.
        QTest::newRow("default template") << "COM%d" << 3 << "COM3";
        QTest::newRow("no placeholder ignores the number") << "COM3" << 7 << "COM3";
        QTest::newRow("port box text") << "ttyUSB0" << 3 << "ttyUSB0";
        QTest::newRow("percent sign") << "a%%b%d" << 1 << "a%b1";
        QTest::newRow("upper-case kind") << "COM%D" << 12 << "COM12";
        QTest::newRow("precision pads with zeros") << "tty%.3d" << 5 << "tty005";
        QTest::newRow("width pads with blanks") << "[%4d]" << 5 << "[   5]";
        QTest::newRow("left aligned") << "[%-4d]" << 5 << "[5   ]";
        // An empty expected name marks a row whose formatting must throw; formatting() checks for
        // this before it compares anything.
        QTest::newRow("width from the argument") << "[%*d]" << 3 << "";
        QTest::newRow("index 0") << "COM%0:d" << 8 << "COM8";
        // The int -1 read as an unsigned 32-bit value is 2^32 - 1 = 4294967295, which is the text
        // the row expects.
        QTest::newRow("unsigned") << "n%u" << -1 << "n4294967295";
        // 255 is 0xFF; the expected text has upper-case digits even though the kind letter is a
        // lower-case x.
        QTest::newRow("hex is upper case") << "x%x" << 255 << "xFF";
        QTest::newRow("negative") << "p%d" << -4 << "p-4";
        QTest::newRow("largest number") << "p%d" << 2147483647 << "p2147483647";
    }

    void formatting()
    {
        QFETCH(QString, nameTemplate);
        QFETCH(int, portNumber);
        QFETCH(QString, name);
        if (name.isEmpty()) { // "*" takes the only argument, leaving none for the number
            // The return skips the comparison below, which would otherwise compare the result with
            // the empty name.
            QVERIFY_THROWS_EXCEPTION(Failure, formatDeviceName(nameTemplate, portNumber));
            return;
        }
        QCOMPARE(formatDeviceName(nameTemplate, portNumber), name);
    }

    void rejectedTemplates_data()
    {
        QTest::addColumn<QString>("nameTemplate");
        QTest::newRow("string kind") << "COM%s";
        QTest::newRow("float kind") << "COM%f";
        QTest::newRow("pointer kind") << "COM%p";
        QTest::newRow("two numbers") << "COM%d%d";
        QTest::newRow("index 1") << "COM%1:d";
        QTest::newRow("lone percent at the end") << "COM%";
        QTest::newRow("unknown kind") << "COM%q";
    }

    void rejectedTemplates()
    {
        QFETCH(QString, nameTemplate);
        // Port 3 is used for every row; reaching QFAIL means the template was accepted.
        try {
            formatDeviceName(nameTemplate, 3);
            QFAIL("formatted");
        } catch (const Failure &e) {
            // A Failure must quote the template it rejected, and its text is printed when it does
            // not.
            QVERIFY2(e.text().contains(nameTemplate), qPrintable(e.text()));
        }
    }

    void devicePaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        // The three columns must be declared before the shared helper streams rows into them; the
        // rows are built on kSystemDeviceFolder, so each platform checks its own folder.
        addDevicePathRows(QString::fromLatin1(kSystemDeviceFolder));
    }

    void devicePaths()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QCOMPARE(devicePathFor(name, folder), path);
    }

    // Two names of one device reach one node; a name that leads nowhere is its own.
    void deviceNodes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("node");
        // The rows come from devicenamerows.h and fill the two columns declared just above.
        addDeviceNodeRows();
    }

    void deviceNodes()
    {
        QFETCH(QString, path);
        QFETCH(QString, node);
        QCOMPARE(deviceNodeOf(path), node);
    }
};

QTEST_GUILESS_MAIN(TestDeviceName)
#include "tst_devicename.moc"
