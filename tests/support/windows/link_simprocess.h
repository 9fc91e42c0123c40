#pragma once
// Test helpers around the controller simulator under Wine: SimProcess has the Linux side
// (linuxpeer.h) run tarviks-sim with a log and a dump directory in a temporary directory of its
// own, mapped to a COM port of the test's prefix, and reads both. The same class as on Linux,
// where the simulator is a child of the test; here it is the Linux side's.
// The log and dump formats are described at the top of tools/simcore.h.
#include "linuxpeer.h"
#include "simlog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <windows.h>

class SimProcess
{
public:
    // Kept for the tests that choose: under Wine the Linux side starts every simulator.
    enum class Launch { QtProcess, Spawn };

    explicit SimProcess(Launch = Launch::QtProcess) { }
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;
    ~SimProcess()
    {
        if (m_id > 0)
            request(QStringLiteral("sim-drop"));
    }

    // Starts the simulator with `args` plus --log and --dump (unless turned off; and --baud 0
    // unless the arguments name a rate), and learns its port. False, with the reason in error(),
    // on failure.
    bool start(QStringList args = {})
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary directory");
            return false;
        }
        if (m_id > 0) {
            m_error = QStringLiteral("already started");
            return false;
        }
        if (!args.contains(QStringLiteral("--baud")))
            args << QStringLiteral("--baud") << QStringLiteral("0");
        args << QStringLiteral("--log") << QDir::toNativeSeparators(logPath());
        if (m_dump)
            args << QStringLiteral("--dump") << QDir::toNativeSeparators(dumpDir());
        const QJsonObject r
            = LinuxPeer::instance().call({ { QStringLiteral("cmd"), QStringLiteral("sim") },
                { QStringLiteral("args"), QJsonArray::fromStringList(args) } });
        if (!r.value(QStringLiteral("ok")).toBool()) {
            m_error = r.value(QStringLiteral("error")).toString();
            return false;
        }
        m_id = r.value(QStringLiteral("id")).toInt();
        m_pid = qint64(r.value(QStringLiteral("pid")).toDouble());
        m_port = r.value(QStringLiteral("port")).toString();
        return true;
    }

    // SIGTERM and the exit status; -1 if it did not end in time or crashed.
    int stop()
    {
        if (m_id <= 0)
            return m_exitCode;
        m_exitCode
            = request(QStringLiteral("sim-stop")).value(QStringLiteral("exitCode")).toInt(-1);
        return m_exitCode;
    }

    // Without the dump, the simulator writes no object files (call before start).
    void setDump(bool on) { m_dump = on; }

    // The simulator dies at once, as a controller that loses power.
    void kill()
    {
        if (m_id > 0)
            request(QStringLiteral("sim-kill"));
        m_exitCode = -1;
    }

    // The simulator stops where it is (SIGSTOP), reading nothing more, and goes on (SIGCONT).
    bool pause() { return signal(QStringLiteral("SIGSTOP")); }
    bool resume() { return signal(QStringLiteral("SIGCONT")); }

    // The Linux process id, for messages.
    qint64 pid() const { return m_pid; }

    // Bytes the simulator has read so far (its rchar); -1 when it cannot be told.
    qint64 bytesRead() const
    {
        return qint64(
            request(QStringLiteral("sim-bytes-read")).value(QStringLiteral("bytes")).toDouble(-1));
    }

    QString error() const { return m_error; }
    QString port() const { return m_port; }
    QString dir() const { return m_dir.path(); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("sim.log")); }
    QString dumpDir() const { return m_dir.filePath(QStringLiteral("dump")); }

    // Log lines without their timestamps; with `kind`, only lines of that kind ("frame",
    // "payload", "reply", "filler", "garbage", "junk", ...).
    QStringList log(const QString &kind = {}) const { return simlog::lines(logPath(), kind); }
    // Log lines with their timestamps in seconds.
    QList<std::pair<double, QString>> timedLog(const QString &kind = {}) const
    {
        return simlog::timedLines(logPath(), kind);
    }
    QByteArray dumpFile(const QString &name) const { return simlog::dumpFile(dumpDir(), name); }

private:
    QJsonObject request(const QString &cmd) const
    {
        return LinuxPeer::instance().call(
            { { QStringLiteral("cmd"), cmd }, { QStringLiteral("id"), m_id } });
    }

    bool signal(const QString &name)
    {
        return m_id > 0
            && request(QStringLiteral("sim-signal"), name).value(QStringLiteral("ok")).toBool();
    }

    QJsonObject request(const QString &cmd, const QString &signalName) const
    {
        return LinuxPeer::instance().call({ { QStringLiteral("cmd"), cmd },
            { QStringLiteral("id"), m_id }, { QStringLiteral("signal"), signalName } });
    }

    QTemporaryDir m_dir;
    int m_id = 0;
    qint64 m_pid = -1;
    int m_exitCode = -1;
    QString m_port;
    QString m_error;
    bool m_dump = true;
};

// A second opener of a simulator's COM port, writing to it as a program other than the one under
// test would. Wine lets a COM port have two openers, as a pseudo-terminal does.
class PtyClient
{
public:
    PtyClient() = default;
    PtyClient(const PtyClient &) = delete;
    PtyClient &operator=(const PtyClient &) = delete;
    ~PtyClient() { close(); }

    bool open(const QString &port)
    {
        close();
        const QByteArray path = "\\\\.\\" + port.toLatin1();
        m_handle = ::CreateFileA(
            path.constData(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        return m_handle != INVALID_HANDLE_VALUE;
    }

    void close()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

    bool write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            if (!::WriteFile(m_handle, bytes.constData() + done, DWORD(bytes.size() - done),
                    &written, nullptr))
                return false;
            done += written;
        }
        return true;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};
