#include "payload/regularfile.h"

#include <QDir>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace ormelin {

// A file on a disk, shared with whoever else reads or writes it; a pipe, a console or a COM port
// (names such as "COM1" open devices) is not one, and neither is a folder, which does not open
// without backup semantics.
bool openRegularFile(const QString &path, QFile &file, QString *why)
{
    // A NUL would end the name early and open some other file (a list cell can hold one).
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (why && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            *why = folderNotFile();
        return false;
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        if (why)
            *why = notARegularFile();
        ::CloseHandle(handle);
        return false;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::_close(fd);
        return false;
    }
    return true;
}

} // namespace ormelin
