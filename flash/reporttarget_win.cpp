#include "flash/reporttarget.h"

#include "serial/commerror.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace ormelin::flash {

namespace {

// The device a name reaches, upper-case, or nothing when it names a file: a name in the device
// namespace (\\.\COM12), or one of the names Windows keeps for devices in every folder, with or
// without an extension (COM3, C:\reports\nul.json).
QString deviceNameOf(const QString &path)
{
    if (path.startsWith(QLatin1String("\\\\.\\")) || path.startsWith(QLatin1String("\\\\?\\")))
        return path.mid(4).toUpper();
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])[ ]*(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString name = path.section(QRegularExpression(QStringLiteral("[\\\\/:]")), -1);
    const QRegularExpressionMatch m = reserved.match(name);
    return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

} // namespace

bool writtenInPlace(const QString &path)
{
    return !deviceNameOf(path).isEmpty();
}

std::variant<FILE *, QString> openInPlace(const QString &path)
{
    // A named pipe with no instance free fails at once rather than waiting for one.
    const HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()),
        GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return serialdetail::systemErrorText(int(::GetLastError()));
    const int fd = ::_open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
    FILE *stream = fd >= 0 ? ::_fdopen(fd, "wb") : nullptr;
    if (!stream) {
        if (fd >= 0)
            ::_close(fd);
        else
            ::CloseHandle(handle);
        return serialdetail::systemErrorText(ERROR_INVALID_HANDLE);
    }
    return stream;
}

QString portNamedBy(const QString &path)
{
    const QString device = deviceNameOf(path);
    static const QRegularExpression port(QStringLiteral("^(COM|LPT)[0-9]+$"));
    return port.match(device).hasMatch() ? device : QString();
}

bool sameFileOrDevice(const QString &path, const QString &other)
{
    const QString device = deviceNameOf(path);
    if (!device.isEmpty())
        return device == deviceNameOf(other) || device == other.toUpper();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !file.isEmpty()
        && file.compare(QFileInfo(other).canonicalFilePath(), Qt::CaseInsensitive) == 0;
}

} // namespace ormelin::flash
