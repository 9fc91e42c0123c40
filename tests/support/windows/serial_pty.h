#pragma once
// A pseudo-terminal pair for serial tests under Wine: the Linux side (linuxpeer.h) makes it and
// maps its slave to a COM port of the test's prefix, which the component under test opens by
// that name (COM20, ...); the test plays the device on the master side through the Linux side.
// Closing the master is a device that goes away.
//
// The slave's settings are the Linux terminal's, as Wine made them of the DCB: the termios2 and
// flag names below are Linux's, with Linux's values.
#include "linuxpeer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QTest>

#include <chrono>
#include <cstdint>

using tcflag_t = std::uint32_t;
using cc_t = std::uint8_t;
using speed_t = std::uint32_t;

struct termios2
{
    tcflag_t c_iflag = 0, c_oflag = 0, c_cflag = 0, c_lflag = 0;
    cc_t c_line = 0;
    cc_t c_cc[19] = {};
    speed_t c_ispeed = 0, c_ospeed = 0;
};

// Linux's flags, as <asm/termbits.h> has them.
inline constexpr tcflag_t IGNBRK = 0000001, BRKINT = 0000002, IGNPAR = 0000004, INPCK = 0000020,
                          ISTRIP = 0000040, INLCR = 0000100, IGNCR = 0000200, ICRNL = 0000400,
                          IXON = 0002000, IXOFF = 0010000;
inline constexpr tcflag_t OPOST = 0000001;
inline constexpr tcflag_t CSIZE = 0000060, CS5 = 0000000, CS6 = 0000020, CS7 = 0000040,
                          CS8 = 0000060, CSTOPB = 0000100, CREAD = 0000200, PARENB = 0000400,
                          PARODD = 0001000, CLOCAL = 0004000, CRTSCTS = 020000000000;
inline constexpr tcflag_t ISIG = 0000001, ICANON = 0000002, ECHO = 0000010;
inline constexpr int VTIME = 5, VMIN = 6, VSTART = 8, VSTOP = 9;

class PtyPair
{
public:
    PtyPair()
    {
        const QJsonObject r = peer().call({ { QStringLiteral("cmd"), QStringLiteral("open") } });
        m_ok = r.value(QStringLiteral("ok")).toBool();
        m_port = r.value(QStringLiteral("port")).toString();
        m_error = r.value(QStringLiteral("error")).toString();
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;
    ~PtyPair()
    {
        if (m_ok)
            request(QStringLiteral("drop"));
    }

    bool ok() const { return m_ok; }
    // Why it could not be made; empty when it was.
    QString error() const { return m_error; }
    // The COM port its slave is mapped to.
    QString slavePath() const { return m_port; }

    // The device goes away: the slave side hangs up.
    void closeMaster() { request(QStringLiteral("close")); }

    // Bytes the slave has sent that the master can read now.
    int available() const
    {
        return request(QStringLiteral("available")).value(QStringLiteral("count")).toInt(-1);
    }

    // Reads until n bytes have come or the timeout has passed; returns what came.
    QByteArray read(qsizetype n, std::chrono::milliseconds timeout)
    {
        return dataOf(request(QStringLiteral("read"),
            { { QStringLiteral("count"), double(n) },
                { QStringLiteral("timeout"), double(timeout.count()) } }));
    }

    // Reads until `marker` has come or the timeout has passed; returns everything read.
    QByteArray readThrough(const QByteArray &marker, std::chrono::milliseconds timeout)
    {
        return dataOf(request(QStringLiteral("read"),
            { { QStringLiteral("marker"), QString::fromLatin1(marker.toBase64()) },
                { QStringLiteral("timeout"), double(timeout.count()) } }));
    }

    bool write(const QByteArray &bytes)
    {
        return request(QStringLiteral("write"),
            { { QStringLiteral("data"), QString::fromLatin1(bytes.toBase64()) } })
            .value(QStringLiteral("written"))
            .toBool();
    }

    // The slave's settings as its driver holds them.
    termios2 slaveSettings() const
    {
        const QJsonObject r = request(QStringLiteral("settings"));
        termios2 t;
        t.c_iflag = tcflag_t(r.value(QStringLiteral("iflag")).toDouble());
        t.c_oflag = tcflag_t(r.value(QStringLiteral("oflag")).toDouble());
        t.c_cflag = tcflag_t(r.value(QStringLiteral("cflag")).toDouble());
        t.c_lflag = tcflag_t(r.value(QStringLiteral("lflag")).toDouble());
        t.c_line = cc_t(r.value(QStringLiteral("line")).toInt());
        const QJsonArray cc = r.value(QStringLiteral("cc")).toArray();
        for (int i = 0; i < 19 && i < cc.size(); ++i)
            t.c_cc[i] = cc_t(cc[i].toInt());
        t.c_ispeed = speed_t(r.value(QStringLiteral("ispeed")).toDouble());
        t.c_ospeed = speed_t(r.value(QStringLiteral("ospeed")).toDouble());
        return t;
    }

private:
    static LinuxPeer &peer() { return LinuxPeer::instance(); }

    QJsonObject request(const QString &cmd, QJsonObject fields = {}) const
    {
        fields.insert(QStringLiteral("cmd"), cmd);
        fields.insert(QStringLiteral("port"), m_port);
        const QJsonObject r = peer().call(fields);
        if (!r.value(QStringLiteral("ok")).toBool())
            qWarning("Linux side: %s", qPrintable(r.value(QStringLiteral("error")).toString()));
        return r;
    }

    static QByteArray dataOf(const QJsonObject &r)
    {
        return QByteArray::fromBase64(r.value(QStringLiteral("data")).toString().toLatin1());
    }

    bool m_ok = false;
    QString m_port;
    QString m_error;
};

// The line passes every byte as it is, both ways: no line editing, echo, signals or output
// processing, no translation of received bytes.
inline void checkRawLine(const termios2 &t)
{
    QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(t.c_iflag & (ISTRIP | INLCR | IGNCR | ICRNL), tcflag_t(0));
}
