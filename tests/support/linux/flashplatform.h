#pragma once
// What the ormelin-flash tests do as Linux does it: the signals a program is stopped by, and the
// names a report would reach a port by.
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <sys/types.h>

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
                                     << "/dev/null" << true;
    QTest::newRow("another name of the node") << "/dev/../dev/./null"
                                              << "/dev/null" << true;
    QTest::newRow("another device") << "/dev/zero"
                                    << "/dev/null" << false;
    QTest::newRow("a file not there yet") << "/nonexistent-ormelin-test/report.json"
                                          << "/dev/null" << false;
}
