#pragma once
// Opening an object file for reading, provided it is a regular file: a FIFO, a device, a socket
// or a folder is no object file, and the open itself must not wait for one. The check is made on
// what was opened, so that the name cannot be swapped in between. Each system's own calls, in
// regularfile_posix.cpp and regularfile_win.cpp.
#include <QFile>
#include <QString>

namespace ormelin {

bool openRegularFile(const QString &path, QFile &file);

} // namespace ormelin
