#include "payload/regularfile.h"

#include "common/filepath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ormelin {

// Opening a FIFO for reading waits for a writer, possibly forever: the open does not wait. The
// descriptor stays non-blocking: reads of a regular file never wait anyway, and a kernel file
// that would (such as /proc/kmsg) fails instead of hanging the window.
bool openRegularFile(const QString &path, QFile &file, QString *why)
{
    const QByteArray name = encodedPath(path);
    // A NUL would end the name early and open some other file (a list cell can hold one).
    if (name.isEmpty() || name.contains('\0'))
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (why)
            *why = S_ISDIR(info.st_mode) ? folderNotFile() : notARegularFile();
        ::close(fd);
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace ormelin
