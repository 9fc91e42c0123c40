#pragma once
// Opening an object file for reading, provided it is a regular file: a FIFO, a device, a socket
// or a folder is no object file, and the open itself must not wait for one. The check is made on
// what was opened, so that the name cannot be swapped in between. Each system's own calls, in
// regularfile_posix.cpp and regularfile_win.cpp.
#include <QFile>
#include <QString>

namespace ormelin {

// `why`, when given, says why something that opened is no object file (a folder, a device); a
// missing or forbidden file is told by its name alone, as the window always has.
bool openRegularFile(const QString &path, QFile &file, QString *why = nullptr);

// The reasons, in the operator's words.
inline QString folderNotFile()
{
    return QStringLiteral("это папка, а не файл");
}
inline QString notARegularFile()
{
    return QStringLiteral("это не обычный файл");
}

} // namespace ormelin
