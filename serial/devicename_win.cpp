// Device names on Windows: the device namespace \\.\, where COM1 ... COM256 live.
#include "serial/devicename.h"

#include <QFileInfo>

namespace ormelin::serialdetail {

const char kSystemDeviceFolder[] = "\\\\.\\";

namespace {

bool inDeviceNamespace(const QString &name)
{
    // Both prefixes are four characters long, which deviceNodeOf relies on when it strips them.
    return name.startsWith(QLatin1String("\\\\.\\")) || name.startsWith(QLatin1String("\\\\?\\"));
}

} // namespace

QString devicePathFor(const QString &deviceName, const QString &deviceFolder)
{
    // A backslash, slash or colon marks a path or a drive, which is kept as it is.
    if (inDeviceNamespace(deviceName) || deviceName.contains(u'\\') || deviceName.contains(u'/')
        || deviceName.contains(u':'))
        return deviceName;
    QString folder = deviceFolder;
    // A folder with no trailing separator gets "/". The default "\\.\" already ends in one, so
    // "COM12" becomes "\\.\COM12".
    if (!folder.endsWith(u'\\') && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + deviceName;
}

QString deviceNodeOf(const QString &path)
{
    if (inDeviceNamespace(path))
        return path.mid(4).toUpper();
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

} // namespace ormelin::serialdetail
