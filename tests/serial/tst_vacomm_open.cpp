// Opening, configuring and closing the serial component, over pseudo-terminals.
#include "commprobe.h"
#include "portholder.h"
#include "serialplatform.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <optional>

using namespace ormelin;

// Most slots build a TVaComm on the slave end of a pseudo-terminal (through PtyPort, ProbedPort or
// useSystemSettings), then check three things: the slave's termios2, the error text that
// commErrorText catches, and that bytes still pass afterwards.
class TestVaCommOpen : public QObject
{
    Q_OBJECT

    // The device folder of names that are not paths: empty, so that no name reaches a device of
    // the machine.
    QTemporaryDir m_devices;

    // Both busy tests compare against this one text, taken from the platform layer for the given
    // slave path.
    static QString busyText(const QString &name) { return serialplatform::busyText(name); }

    // The port works: bytes pass both ways.
    static void checkPortWorks(TVaComm &comm, PtyPair &pty)
    {
        // Write direction: all four bytes must be accepted and must reach the other end of the pty
        // within five seconds.
        QCOMPARE(comm.WriteBytes("ping", 4), 4);
        QCOMPARE(pty.read(4, std::chrono::seconds(5)), QByteArray("ping"));
        QByteArray got;
        // Receive is event driven: OnRxChar gives the number of bytes waiting and the handler
        // reads them. The buffer is resized to what ReadBytes really returned, so a short read
        // adds no zero bytes to got.
        comm.OnRxChar = [&](int32_t n) {
            QByteArray b(n, 0);
            b.resize(comm.ReadBytes(b.data(), n));
            got += b;
        };
        QVERIFY(pty.write("pong"));
        // QTRY keeps the event loop running, which lets OnRxChar fire. The reply may come in
        // several calls, so the whole of got is compared.
        QTRY_COMPARE_WITH_TIMEOUT(got, QByteArray("pong"), 5000);
        // The handler captures got and comm by reference. It is cleared so that no later byte
        // reaches it after this function has returned.
        comm.OnRxChar = {};
    }

private slots:
    void initTestCase()
    {
        // Error texts come from the C library; read them in its own language.
        std::setlocale(LC_ALL, "C");
    }

    // Trace: 250000 switches Baudrate to brUser; brUser again keeps 250000; br9600 zeroes the user
    // rate; 0 again leaves br9600. A setter given the current value changes nothing.
    void baudrateAndUserBaudrateAreCoupled()
    {
        TVaComm comm;
        comm.SetUserBaudrate(250000);
        QCOMPARE(comm.Baudrate(), TVaBaudrate::brUser);
        comm.SetBaudrate(TVaBaudrate::brUser); // same value: nothing
        QCOMPARE(comm.UserBaudrate(), 250000);
        comm.SetBaudrate(TVaBaudrate::br9600);
        QCOMPARE(comm.UserBaudrate(), 0);
        comm.SetUserBaudrate(0); // same value: Baudrate stays
        QCOMPARE(comm.Baudrate(), TVaBaudrate::br9600);
    }

    // Each row gives the settings to apply and what the slave must then show: the rate in c_ospeed
    // and c_ispeed, and whether CSTOPB is set. A nonzero userBaud is applied with SetUserBaudrate;
    // otherwise the baudrate column is used.
    void lineSettingsReadBack_data()
    {
        QTest::addColumn<int>("baudrate");
        QTest::addColumn<int>("userBaud");
        QTest::addColumn<int>("stopbits");
        QTest::addColumn<bool>("xonOut");
        QTest::addColumn<bool>("xonIn");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<bool>("parityCheck");
        QTest::addColumn<uint>("speed");
        QTest::addColumn<bool>("twoStop");

        // In rows with a nonzero userBaud the baudrate column is never read, so user there only
        // fills the column.
        const int user = int(TVaBaudrate::brUser);
        QTest::newRow("this system: 250000 8N2") << user << 250000 << int(TVaStopbits::sb2) << false
                                                 << false << false << false << 250000u << true;
        QTest::newRow("br9600 8N1") << int(TVaBaudrate::br9600) << 0 << int(TVaStopbits::sb1)
                                    << false << false << false << false << 9600u << false;
        QTest::newRow("br14400 is no fixed Linux rate")
            << int(TVaBaudrate::br14400) << 0 << int(TVaStopbits::sb1) << false << false << false
            << false << 14400u << false;
        QTest::newRow("br256000, 1.5 stop bits sent as 2")
            << int(TVaBaudrate::br256000) << 0 << int(TVaStopbits::sb15) << false << false << false
            << false << 256000u << true;
        QTest::newRow("xon/xoff both ways") << user << 57600 << int(TVaStopbits::sb1) << true
                                            << true << false << false << 57600u << false;
        QTest::newRow("cts flow, parity check")
            << int(TVaBaudrate::br115200) << 0 << int(TVaStopbits::sb2) << false << false << true
            << true << 115200u << true;
    }

    void lineSettingsReadBack()
    {
        QFETCH(int, baudrate);
        QFETCH(int, userBaud);
        QFETCH(int, stopbits);
        QFETCH(bool, xonOut);
        QFETCH(bool, xonIn);
        QFETCH(bool, cts);
        QFETCH(bool, parityCheck);
        QFETCH(uint, speed);
        QFETCH(bool, twoStop);

        // ok() is checked rather than open(), so that every setting below is made while closed and
        // written by the single Open.
        PtyPort port;
        QVERIFY(port.ok());
        if (userBaud)
            port.comm.SetUserBaudrate(userBaud);
        else
            port.comm.SetBaudrate(TVaBaudrate(baudrate));
        port.comm.SetStopbits(TVaStopbits(stopbits));
        TVaFlowControl flow;
        flow.XonXoffOut = xonOut;
        flow.XonXoffIn = xonIn;
        flow.OutCtsFlow = cts;
        port.comm.SetFlowControl(flow);
        // Of the five event characters, only the first two are checked: 0x21 must land in VSTART
        // and 0x23 in VSTOP.
        port.comm.SetEventChars({ 0x21, 0x23, 0, 0, 0 });
        if (parityCheck)
            port.comm.SetOptions(TVaCommOption::coParityCheck);
        port.comm.Open();

        const termios2 t = port.pty.slaveSettings();
        // The rate is compared only where serialplatform says the pseudo-terminal reports it.
        if (serialplatform::showsRate(speed)) {
            QCOMPARE(t.c_ospeed, speed);
            QCOMPARE(t.c_ispeed, speed);
        }
        // Every row expects 8 data bits, no parity, the receiver on and modem control ignored,
        // whatever else was asked.
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(t.c_cflag & PARENB, tcflag_t(0));
        QCOMPARE(bool(t.c_cflag & CSTOPB), twoStop);
        QCOMPARE(bool(t.c_cflag & CRTSCTS), cts);
        QVERIFY(t.c_cflag & CREAD);
        QVERIFY(t.c_cflag & CLOCAL);
        QCOMPARE(bool(t.c_iflag & IXON), xonOut);
        QCOMPARE(bool(t.c_iflag & IXOFF), xonIn);
        // INPCK follows coParityCheck only on platforms whose pseudo-terminal shows it.
        if (serialplatform::showsParityCheck())
            QCOMPARE(bool(t.c_iflag & INPCK), parityCheck);
        checkRawLine(t);
        QCOMPARE(t.c_cc[VSTART], cc_t(0x21));
        QCOMPARE(t.c_cc[VSTOP], cc_t(0x23));
    }

    // A driver that cannot make the frame asked for must not be left sending another one; what
    // the platform's pseudo-terminal cannot make is in serialplatform.h. A frame it takes opens.
    void settingsTheDriverCannotKeepAreRefused_data()
    {
        // Rows with a nonzero userBaud test a frame; the rows with 0 and -5 test a rate that must
        // not reach the driver.
        QTest::addColumn<int>("databits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("userBaud");
        QTest::newRow("7 data bits") << int(TVaDatabits::db7) << int(TVaParity::paNone) << 250000;
        QTest::newRow("4 data bits") << int(TVaDatabits::db4) << int(TVaParity::paNone) << 9600;
        QTest::newRow("even parity") << int(TVaDatabits::db8) << int(TVaParity::paEven) << 9600;
        QTest::newRow("mark parity") << int(TVaDatabits::db8) << int(TVaParity::paMark) << 9600;
        QTest::newRow("rate 0 would hang up")
            << int(TVaDatabits::db8) << int(TVaParity::paNone) << 0;
        QTest::newRow("negative rate") << int(TVaDatabits::db8) << int(TVaParity::paNone) << -5;
    }

    void settingsTheDriverCannotKeepAreRefused()
    {
        QFETCH(int, databits);
        QFETCH(int, parity);
        QFETCH(int, userBaud);
        PtyPort port;
        QVERIFY(port.ok());
        const termios2 found = port.pty.slaveSettings();
        port.comm.SetUserBaudrate(1); // makes the next call a change even for 0
        port.comm.SetUserBaudrate(userBaud);
        port.comm.SetDatabits(TVaDatabits(databits));
        port.comm.SetParity(TVaParity(parity));
        // The platform is given a data-bit count (the enum plus four, so db7 gives 7), whether
        // parity is on, and the rate. It returns the exact text it expects Open to fail with, or
        // nothing.
        const std::optional<QString> refusal = serialplatform::refusedSettingsText(
            databits + 4, parity != int(TVaParity::paNone), userBaud);
        // Empty when Open did not throw, as the branch below relies on.
        const QString failure = commErrorText([&] { port.comm.Open(); });
        // A predicted refusal must match word for word. With none predicted, a successful open
        // ends the row after a traffic check. Any failure, predicted or not, then goes through the
        // checks below.
        if (refusal) {
            QCOMPARE(failure, *refusal);
        } else if (failure.isEmpty()) {
            // The driver took them as a frame of its own: the port is in use.
            checkPortWorks(port.comm, port.pty);
            return;
        }
        // Every refused open is reported as a DCB write error, with its detail in parentheses.
        QVERIFY2(failure.startsWith(QLatin1String("Error writing dcb (")), qPrintable(failure));
        QVERIFY(!port.comm.IsOpen());

        // The device is left with the settings it had, not with those of the refused open.
        if (serialplatform::restoresSettings()) {
            const termios2 after = port.pty.slaveSettings();
            // The whole termios2 is compared byte for byte, so any field the refused open touched
            // would show, not only the ones that were asked for.
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(&after), sizeof after),
                QByteArray(reinterpret_cast<const char *>(&found), sizeof found));
        }

        // The failed open let the device go again.
        TVaComm other;
        // A fresh object on the same slave opens and passes bytes, so the refused object holds no
        // handle.
        useSystemSettings(other, port.pty.slavePath());
        other.Open();
        checkPortWorks(other, port.pty);
    }

    // While the port is open, each line setter rewrites the driver at once: 19200 shows in
    // c_ospeed and sb1 clears CSTOPB with no reopen.
    void changingLineSettingsWhileOpenRewritesThem()
    {
        PtyPort port;
        QVERIFY(port.open());
        port.comm.SetBaudrate(TVaBaudrate::br19200);
        QCOMPARE(port.pty.slaveSettings().c_ospeed, 19200u);
        port.comm.SetStopbits(TVaStopbits::sb1);
        QCOMPARE(port.pty.slaveSettings().c_cflag & CSTOPB, tcflag_t(0));

        // The test expects db7 to be refused here. The setter throws, the port stays open, and
        // setting db8 back leaves it working.
        QVERIFY_THROWS_EXCEPTION(EVaCommError, port.comm.SetDatabits(TVaDatabits::db7));
        QVERIFY(port.comm.IsOpen()); // a failed rewrite leaves the port open
        port.comm.SetDatabits(TVaDatabits::db8);
        checkPortWorks(port.comm, port.pty);
    }

    // Settings that choose or size the device throw while the port is open. The getters afterwards
    // show that none of the rejected values took hold.
    void settingsThatNeedAClosedPort()
    {
        PtyPort port;
        QVERIFY(port.open());

        QVERIFY_THROWS_EXCEPTION(EVaCommError, port.comm.SetDeviceName(QStringLiteral("ttyNone")));
        QVERIFY_THROWS_EXCEPTION(EVaCommError, port.comm.SetDeviceFolder(QStringLiteral("/tmp")));
        QVERIFY_THROWS_EXCEPTION(EVaCommError, port.comm.SetPortNum(4));
        QVERIFY_THROWS_EXCEPTION(EVaCommError, port.comm.SetUpdateDCB(false));
        TVaBuffers changed = port.comm.Buffers();
        changed.WriteSize = 10;
        QVERIFY_THROWS_EXCEPTION(EVaCommError, port.comm.SetBuffers(changed));
        port.comm.SetBuffers(port.comm.Buffers()); // unchanged: allowed
        // Open on a port that is already open is an error, not a no-op.
        QCOMPARE(commErrorText([&] { port.comm.Open(); }),
            QStringLiteral("Can't perform this operation while port is open"));
        QCOMPARE(port.comm.DeviceName(), port.pty.slavePath());
        QCOMPARE(port.comm.PortNum(), 0);
        // The refused WriteSize of 10 did not stick; the size the port opened with remains.
        QCOMPARE(port.comm.Buffers().WriteSize, 1900000);
        checkPortWorks(port.comm, port.pty);
    }

    void deviceNotFound_data()
    {
        // DeviceName is a template formatted with PortNum: ttyOrmelin%d with 7 becomes
        // ttyOrmelin7. A path is used as it stands. %% becomes one %, and the result is not
        // formatted a second time.
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<int>("portNum");
        QTest::addColumn<QString>("message");
        QTest::newRow("template") << "ttyOrmelin%d" << 7
                                  << "Specified device not found (ttyOrmelin7).";
        // The temporary folder is empty, so this path cannot exist.
        const QString path = m_devices.filePath(QStringLiteral("none"));
        QTest::newRow("path") << path << 0
                              << QStringLiteral("Specified device not found (%1).").arg(path);
        QTest::newRow("name with a percent sign is not re-read")
            << "ttyOrmelin%%s" << 0 << "Specified device not found (ttyOrmelin%s).";
    }

    void deviceNotFound()
    {
        QFETCH(QString, deviceName);
        QFETCH(int, portNum);
        QFETCH(QString, message);
        TVaComm comm;
        // Every name is looked up in the empty temporary folder, so no name can match a device of
        // the machine.
        comm.SetDeviceFolder(m_devices.path());
        comm.SetDeviceName(deviceName);
        comm.SetPortNum(portNum);
        QCOMPARE(commErrorText([&] { comm.Open(); }), message);
        QVERIFY(!comm.IsOpen());
    }

    // A %s placeholder cannot take the int port number. Open must then throw Failure and not
    // EVaCommError, so code that catches only comm errors does not receive it, and the port stays
    // closed.
    void unformattableTemplateIsNotACommError()
    {
        TVaComm comm;
        comm.SetDeviceName(QStringLiteral("COM%s"));
        bool commError = false;
        bool otherFailure = false;
        try {
            comm.Open();
        } catch (const EVaCommError &) {
            commError = true;
        } catch (const Failure &) {
            otherFailure = true;
        }
        QVERIFY(!commError);
        QVERIFY(otherFailure);
        QVERIFY(!comm.IsOpen());
    }

    // Anything but a serial device would take the queued bytes as data to keep.
    void somethingOtherThanATerminalIsRefused()
    {
        QFile file(m_devices.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The platform layer builds pairs of a name and its expected error text from the folder
        // and the regular file; at least one pair is required.
        const auto refused
            = serialplatform::notSerialDevices(QDir(m_devices.path()), file.fileName());
        QVERIFY(!refused.isEmpty());
        for (const auto &[name, text] : refused) {
            TVaComm comm;
            comm.SetDeviceName(name);
            QCOMPARE(commErrorText([&] { comm.Open(); }), text);
            QVERIFY(!comm.IsOpen());
        }
        // The file is still empty, so no refused open wrote into it.
        QCOMPARE(file.size(), 0);
    }

    void portHeldBySecondInstanceIsBusy()
    {
        if (!serialplatform::refusesSecondOpener())
            QSKIP(qPrintable(serialplatform::whySecondOpenerIsLetIn()));
        PtyPort port;
        QVERIFY(port.open());
        // Set while open, so the value is written to the device; a later check shows the second
        // opener did not overwrite it.
        port.comm.SetBaudrate(TVaBaudrate::br9600); // the second must not touch this

        TVaComm second;
        useSystemSettings(second, port.pty.slavePath());
        QCOMPARE(commErrorText([&] { second.Open(); }), busyText(port.pty.slavePath()));
        QVERIFY(!second.IsOpen());
        // Still 9600: the refused second open left the first instance's settings as they were.
        QCOMPARE(port.pty.slaveSettings().c_ospeed, 9600u);
        checkPortWorks(port.comm, port.pty);

        port.comm.Close();
        // The same object whose open was refused can open once the first closes, so the refusal
        // left it reusable.
        second.Open(); // free again
        checkPortWorks(second, port.pty);
    }

    void portHeldByAnotherProcessIsBusy()
    {
        if (!serialplatform::refusesSecondOpener())
            QSKIP(qPrintable(serialplatform::whySecondOpenerIsLetIn()));
        PtyPort port;
        QVERIFY(port.ok());
        // PortHolder holds the slave from a separate process, so the refusal is tested across
        // processes and not only between objects of one process.
        PortHolder holder(port.pty.slavePath());
        QVERIFY(holder.holding());

        QCOMPARE(commErrorText([&] { port.comm.Open(); }), busyText(port.pty.slavePath()));
        QVERIFY(!port.comm.IsOpen());

        // release() is expected to return 0, and only after that does the port open and work.
        QCOMPARE(holder.release(), 0);
        port.comm.Open();
        checkPortWorks(port.comm, port.pty);
    }

    // OnOpen and OnClose must fire exactly once per cycle. A thousand cycles would show a handle
    // or other resource that is not given back on Close.
    void reopenAThousandTimes()
    {
        PtyPort port;
        QVERIFY(port.ok());
        int opened = 0;
        int closed = 0;
        port.comm.OnOpen = [&] { ++opened; };
        port.comm.OnClose = [&] { ++closed; };
        for (int i = 0; i < 1000; ++i) {
            try {
                port.comm.Open();
            } catch (const std::exception &e) {
                // The exception is caught so that the failing iteration is named; QFAIL returns
                // from the test function.
                QFAIL(qPrintable(QStringLiteral("open %1 failed: %2").arg(i).arg(e.what())));
            }
            port.comm.Close();
        }
        QCOMPARE(opened, 1000);
        QCOMPARE(closed, 1000);
        port.comm.Open();
        checkPortWorks(port.comm, port.pty);
    }

    // On a comm that was never opened, I/O returns 0 or false and the other calls change nothing.
    // Close fires no OnClose because nothing was open.
    void callsOnAClosedPortDoNothing()
    {
        TVaComm comm;
        int closed = 0;
        comm.OnClose = [&] { ++closed; };
        QCOMPARE(comm.WriteBytes("abc", 3), 0);
        QCOMPARE(comm.WriteByte(0x55), false);
        char buffer[4];
        QCOMPARE(comm.ReadBytes(buffer, 4), 0);
        comm.PurgeAll();
        comm.Close();
        comm.SetDtrLine(true);
        comm.SetRtsLine(false);
        QCOMPARE(closed, 0);
        QCOMPARE(comm.queuedBytes(), 0);
        QVERIFY(!comm.hungUp());
    }

    // dtrHandshake forbids manual DTR, and rtsToggle forbids manual RTS. The RTS text names both
    // Handshake and Toggle because either mode blocks it.
    void handshakeLinesCannotBeSetByHand()
    {
        TVaComm comm; // closed: the rule holds all the same
        TVaFlowControl flow;
        flow.ControlDtr = TVaControlDtr::dtrHandshake;
        flow.ControlRts = TVaControlRts::rtsToggle;
        comm.SetFlowControl(flow);
        QCOMPARE(commErrorText([&] { comm.SetDtrLine(true); }),
            QStringLiteral("DTR line updates not allowed when flowcontrol is set to Handshake."));
        QCOMPARE(commErrorText([&] { comm.SetRtsLine(true); }),
            QStringLiteral(
                "RTS line updates not allowed when flowcontrol is set to Handshake or Toggle."));
    }

    // A pseudo-terminal has no modem lines: setting them is quietly nothing.
    void controlLinesOnADeviceWithoutThem()
    {
        PtyPort port;
        QVERIFY(port.open());
        port.comm.SetRtsLine(false);
        port.comm.SetDtrLine(true);
        checkPortWorks(port.comm, port.pty);
    }

    // Low latency is asked of every driver; a pseudo-terminal has no such setting, and the port
    // opens and works all the same, saying that it was not granted. Asked again at each open.
    void lowLatencyRefusedIsNoFailure()
    {
        PtyPort port;
        QVERIFY(port.ok());
        QVERIFY(!port.comm.lowLatency()); // closed
        for (int open = 0; open < 2; ++open) {
            QVERIFY(port.open());
            QVERIFY(!port.comm.lowLatency());
            checkPortWorks(port.comm, port.pty);
            port.comm.Close();
        }
    }

    // An exception thrown from OnOpen does not undo the open. ProbedPort's failure handler records
    // its text in probe.failures.
    void failureInOnOpenIsReportedAndPortStaysOpen()
    {
        ProbedPort port;
        QVERIFY(port.ok());
        port.comm.OnOpen = [] { throw Failure(QStringLiteral("from OnOpen")); };
        port.comm.Open();
        QCOMPARE(port.probe.failures, QStringList { QStringLiteral("from OnOpen") });
        QVERIFY(port.comm.IsOpen());
    }

    // Destroying an open comm closes the device but fires no OnClose. The later port.open() on the
    // same slave shows the device was released.
    void destructionClosesWithoutOnClose()
    {
        PtyPort port;
        QVERIFY(port.ok());
        int closed = 0;
        {
            TVaComm comm;
            useSystemSettings(comm, port.pty.slavePath());
            comm.OnClose = [&] { ++closed; };
            comm.Open();
            QCOMPARE(comm.WriteBytes("x", 1), 1);
        }
        QCOMPARE(closed, 0);
        QVERIFY(port.open()); // the device was let go
    }
};

QTEST_GUILESS_MAIN(TestVaCommOpen)
#include "tst_vacomm_open.moc"
