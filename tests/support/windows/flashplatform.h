#pragma once
// What the ormelin-flash tests do as Windows does it: Ctrl+Break for Ctrl+C, TerminateProcess for
// a kill, and the device namespace's names of a port.
#include <QProcess>
#include <QStringList>

#include <windows.h>

// A console program takes Ctrl+Break from another only as the root of a process group.
inline void allowInterruption(QProcess &process)
{
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *args) { args->flags |= CREATE_NEW_PROCESS_GROUP; });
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
