#include "flash/reporttarget.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ormelin::flash {

bool writtenInPlace(const QString &path)
{
    const QFileInfo target(path);
    return target.exists() && !target.isFile();
}

std::variant<FILE *, QString> openInPlace(const QString &path)
{
    // Opened once, now, since a pipe's reader stops at the first close, and without waiting for
    // a reader that never comes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    FILE *stream = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "w")
                                                                                : nullptr;
    if (!stream) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return qt_error_string(error);
    }
    return stream;
}

bool sameFileOrDevice(const QString &path, const QString &other)
{
    struct stat a = {};
    struct stat b = {};
    if (::stat(QFile::encodeName(path).constData(), &a) != 0
        || ::stat(QFile::encodeName(other).constData(), &b) != 0)
        return false;
    // The same file by any of its names, or the same device by another node.
    const bool sameDevice = S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
    return sameDevice || (a.st_dev == b.st_dev && a.st_ino == b.st_ino);
}

// A device here is reached only by naming it, under /dev: no name in a folder of reports is one.
QString portNamedBy(const QString &)
{
    return {};
}

} // namespace ormelin::flash
