// Device names on Linux: nodes in /dev, links followed.
#include "serial/devicename.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace ormelin::serialdetail {

const char kSystemDeviceFolder[] = "/dev";

QString devicePathFor(const QString &deviceName, const QString &deviceFolder)
{
    // A path from the root or from the current folder is returned as it stands, without the device
    // folder.
    if (deviceName.startsWith(u'/') || deviceName.startsWith(u"./")
        || deviceName.startsWith(u"../"))
        return deviceName;
    QString folder = deviceFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // Case-insensitive, one to nine digits and no leading zero: "com3" becomes ttyS2, while "COM0"
    // and "COM03" fall through to a plain name in the folder.
    static const QRegularExpression comPort(
        QStringLiteral("^COM([1-9][0-9]{0,8})$"), QRegularExpression::CaseInsensitiveOption);
    const auto match = comPort.match(deviceName);
    if (match.hasMatch())
        return folder + QStringLiteral("ttyS%1").arg(match.captured(1).toLongLong() - 1);
    return folder + deviceName;
}

QString deviceNodeOf(const QString &path)
{
    // canonicalFilePath is empty when the path leads nowhere, so a device that is missing keeps
    // the name it was given.
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

} // namespace ormelin::serialdetail
