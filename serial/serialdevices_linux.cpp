// The serial devices as Linux shows them: sysfs for the ttys and the USB devices behind them,
// udev's links in /dev/serial for their stable names. Nothing here opens a device.
#include "serial/portidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace ormelin {

namespace {

QString under(const QString &root, const QString &relative)
{
    return QDir::cleanPath(root + QLatin1Char('/') + relative);
}

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// A sysfs attribute's text without its line break; empty when it is not there.
QString attribute(const QString &folder, const QString &name)
{
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(4096)).trimmed();
}

int hexAttribute(const QString &folder, const QString &name)
{
    bool ok = false;
    const int value = attribute(folder, name).toInt(&ok, 16);
    return ok && value >= 0 && value <= 0xFFFF ? value : -1;
}

// The USB device a tty's device belongs to: the parent of its USB interface. A CDC ACM tty's
// device is the interface itself; a usb-serial port (ttyUSB) sits one level below it. A tty that
// is not on USB has no interface there, and the search stops short of the hubs above.
QString usbDeviceFolder(const QString &deviceFolder, const QString &sysFolder)
{
    QString folder = deviceFolder;
    for (int level = 0; level < 2; ++level) {
        if (QFileInfo::exists(folder + QStringLiteral("/bInterfaceNumber"))) {
            const QString parent = QFileInfo(folder).path();
            if (parent.startsWith(sysFolder + QLatin1Char('/'))
                && QFileInfo::exists(parent + QStringLiteral("/idVendor")))
                return parent;
            return QString();
        }
        folder = QFileInfo(folder).path();
        if (!folder.startsWith(sysFolder + QLatin1Char('/')))
            break;
    }
    return QString();
}

// The links in one of udev's folders, by the node each leads to.
QHash<QString, QStringList> linksByNode(const QString &folder)
{
    QHash<QString, QStringList> links;
    const QDir dir(folder);
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        const QString node = canonical(path);
        if (!node.isEmpty())
            links[node] << path;
    }
    return links;
}

} // namespace

QList<SerialDevice> serialDevices(const QString &root)
{
    const QString sysFolder = canonical(under(root, QStringLiteral("sys")));
    const QString classFolder = under(root, QStringLiteral("sys/class/tty"));
    const QHash<QString, QStringList> byId
        = linksByNode(under(root, QStringLiteral("dev/serial/by-id")));
    const QHash<QString, QStringList> byPath
        = linksByNode(under(root, QStringLiteral("dev/serial/by-path")));

    QList<SerialDevice> devices;
    if (sysFolder.isEmpty())
        return devices;
    const QStringList ttys
        = QDir(classFolder)
              .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &tty : ttys) {
        const QString entry = classFolder + QLatin1Char('/') + tty;
        // Virtual consoles and pseudo-terminals have no device behind them.
        const QString device = canonical(entry + QStringLiteral("/device"));
        if (device.isEmpty())
            continue;
        // A UART slot the kernel keeps a name for, with no chip found there, has type 0.
        if (attribute(entry, QStringLiteral("type")) == QLatin1String("0"))
            continue;
        // sysfs writes the "/" of a node in a subfolder of /dev as "!".
        const QString path = under(root, QStringLiteral("dev/") + QString(tty).replace(u'!', u'/'));
        if (!QFileInfo::exists(path))
            continue;

        SerialDevice d;
        d.path = path;
        const QString node = canonical(path);
        d.byId = byId.value(node);
        d.byPath = byPath.value(node);
        const QString usb = usbDeviceFolder(device, sysFolder);
        const int vendorId = usb.isEmpty() ? -1 : hexAttribute(usb, QStringLiteral("idVendor"));
        const int productId = usb.isEmpty() ? -1 : hexAttribute(usb, QStringLiteral("idProduct"));
        // Half an identity would match patterns it was never meant for.
        if (vendorId >= 0 && productId >= 0) {
            d.vendorId = vendorId;
            d.productId = productId;
            d.serialNumber = attribute(usb, QStringLiteral("serial"));
            d.manufacturer = attribute(usb, QStringLiteral("manufacturer"));
            d.product = attribute(usb, QStringLiteral("product"));
        }
        devices << d;
    }
    std::sort(devices.begin(), devices.end(),
        [](const SerialDevice &a, const SerialDevice &b) { return naturalLess(a.path, b.path); });
    return devices;
}

} // namespace ormelin
