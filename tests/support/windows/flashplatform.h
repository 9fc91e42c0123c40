#pragma once
// What the ormelin-flash tests do as Windows does it: Ctrl+Break for Ctrl+C, TerminateProcess for
// a kill, and the device namespace's names of a port.
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <windows.h>

// A console program takes Ctrl+Break from another only as the root of a process group.
inline void allowInterruption(QProcess &process)
{
    const auto before = process.createProcessArgumentsModifier();
    process.setCreateProcessArgumentsModifier([before](QProcess::CreateProcessArguments *args) {
        if (before)
            before(args);
        args->flags |= CREATE_NEW_PROCESS_GROUP;
    });
}

inline void interruptProcess(QProcess &process)
{
    ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, DWORD(process.processId()));
}

inline void killProcess(QProcess &process)
{
    process.kill();
}

// As the message shows it, with forward slashes.
inline QString deviceFolderPath(const QString &name)
{
    return QStringLiteral("//./") + name;
}

// A port's name in the device namespace, as typed and in lower case.
inline QStringList namesOfPort(const QString &port, const QString &)
{
    return { QStringLiteral("\\\\.\\") + port, QStringLiteral("\\\\.\\") + port.toLower() };
}

inline QStringList twoSpellingsOfAPort()
{
    return { QStringLiteral("\\\\.\\COM99"), QStringLiteral("com99") };
}

// A Linux path is a path on the drive of the Linux root, and the message says so.
inline QString pathToldFor(const QString &path)
{
    return QStringLiteral(", путь Z:") + path;
}

// Rows of a report's name, a port's device node, and whether the report would reach the port:
// the names Windows keeps for devices in every folder, with or without an extension, reach
// COM1 ... COM9; a higher port only in the device namespace.
inline void addReportReachesPortRows()
{
    QTest::newRow("the port's name") << "COM5"
                                     << "COM5"
                                     << "P";
    QTest::newRow("in lower case") << "com5"
                                   << "COM5"
                                   << "P";
    QTest::newRow("with an extension") << "COM5.json"
                                       << "COM5"
                                       << "P";
    QTest::newRow("in a folder") << "C:\\reports\\com5.json"
                                 << "COM5"
                                 << "P";
    QTest::newRow("in the device namespace") << "\\\\.\\COM12"
                                             << "COM12"
                                             << "P";
    QTest::newRow("COM12 is a file's name") << "COM12"
                                            << "COM12"
                                            << "";
    // Another controller's line, in whatever folder.
    QTest::newRow("another port") << "COM6.json"
                                  << "COM5"
                                  << "COM6";
    QTest::newRow("another port, in a folder") << "C:\\reports\\com6.json"
                                               << "COM5"
                                               << "COM6";
    QTest::newRow("a printer's port") << "lpt1.txt"
                                      << "COM5"
                                      << "LPT1";
    QTest::newRow("a longer name") << "COM55.json"
                                   << "COM5"
                                   << "";
    QTest::newRow("the null device") << "nul"
                                     << "COM5"
                                     << "";
    QTest::newRow("a file") << "report.json"
                            << "COM5"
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
        for (HANDLE end : { m_read, m_write })
            if (end)
                ::CloseHandle(end);
    }

    // Made and filled, and given to `process` as its standard output; false when it could not be.
    bool attach(QProcess &process)
    {
        SECURITY_ATTRIBUTES inherited { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
        if (!::CreatePipe(&m_read, &m_write, &inherited, 4096))
            return false;
        // Filled without waiting, then waiting again, as a shell's pipe does.
        DWORD mode = PIPE_NOWAIT;
        if (!::SetNamedPipeHandleState(m_write, &mode, nullptr, nullptr))
            return false;
        const QByteArray filler(4096, 'x');
        DWORD written = 0;
        qint64 filled = 0;
        while (::WriteFile(m_write, filler.constData(), DWORD(filler.size()), &written, nullptr)
            && written > 0)
            filled += written;
        mode = PIPE_WAIT;
        if (filled == 0 || !::SetNamedPipeHandleState(m_write, &mode, nullptr, nullptr))
            return false;
        const HANDLE out = m_write;
        process.setCreateProcessArgumentsModifier(
            [out](QProcess::CreateProcessArguments *args) { args->startupInfo->hStdOutput = out; });
        return true;
    }

private:
    HANDLE m_read = nullptr;
    HANDLE m_write = nullptr;
};
