#pragma once
// What the ormelin-flash tests do as Linux does it: the signals a program is stopped by, and the
// names a report would reach a port by.
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

// Ready for interruptProcess(): a child of this process takes signals as it is.
inline void allowInterruption(QProcess &) { }

// Ctrl+C.
inline void interruptProcess(QProcess &process)
{
    ::kill(pid_t(process.processId()), SIGINT);
}

// Ended at once, with no chance to write anything more.
inline void killProcess(QProcess &process)
{
    ::kill(pid_t(process.processId()), SIGKILL);
}

// Where a port name that is no path is looked for.
inline QString deviceFolderPath(const QString &name)
{
    return QStringLiteral("/dev/") + name;
}

// Names that reach `port`: its own, and a link to it made in `folder`.
inline QStringList namesOfPort(const QString &port, const QString &folder)
{
    const QString alias = folder + QStringLiteral("/alias");
    if (!QFile::link(port, alias))
        return { port };
    return { port, alias };
}

// Two names of one port, neither of which exists.
inline QStringList twoSpellingsOfAPort()
{
    return { QStringLiteral("/dev/pts/9999"), QStringLiteral("pts/9999") };
}

// What the message of a port that did not open adds to a full path: nothing, the path is the name.
inline QString pathToldFor(const QString &)
{
    return {};
}

// Rows of a report's name, a port's device node, and whether the report would reach the port.
inline void addReportReachesPortRows()
{
    QTest::newRow("the port's node") << "/dev/null"
                                     << "/dev/null"
                                     << "P";
    QTest::newRow("another name of the node") << "/dev/../dev/./null"
                                              << "/dev/null"
                                              << "P";
    QTest::newRow("another device") << "/dev/zero"
                                    << "/dev/null"
                                    << "";
    QTest::newRow("a file not there yet") << "/nonexistent-ormelin-test/report.json"
                                          << "/dev/null"
                                          << "";
}

// Standard output a pipe that is full and that nobody reads, as a pipe to a reader that has
// stopped: every write to it would wait for ever.
class StalledOutput
{
public:
    StalledOutput() = default;
    StalledOutput(const StalledOutput &) = delete;
    StalledOutput &operator=(const StalledOutput &) = delete;
    ~StalledOutput()
    {
        for (int end : m_ends)
            if (end >= 0)
                ::close(end);
    }

    // Made and filled, and given to `process` as its standard output; false when it could not be.
    bool attach(QProcess &process)
    {
        if (::pipe2(m_ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        ::fcntl(m_ends[1], F_SETPIPE_SZ, 4096);
        const QByteArray filler(4096, 'x');
        while (::write(m_ends[1], filler.constData(), size_t(filler.size())) > 0) { }
        // Full, and blocking again, as a shell's pipe is.
        if (errno != EAGAIN || ::fcntl(m_ends[1], F_SETFL, 0) != 0)
            return false;
        const int full = m_ends[1];
        process.setChildProcessModifier([full] { ::dup2(full, STDOUT_FILENO); });
        return true;
    }

private:
    int m_ends[2] = { -1, -1 };
};
