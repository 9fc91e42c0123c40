#pragma once
// A machine's serial devices as sysfs and udev show them, built in a temporary folder, so that
// listing and matching are tested without looking at the machine's own: sys/class/tty links into
// sys/devices, a USB adapter's attributes on the device above its interface, and /dev with the
// nodes (plain files, or links to a pseudo-terminal that a test really opens) and the
// /dev/serial/by-id and by-path links. Links are relative, as the kernel and udev make them.
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct FakeUsbAdapter
{
    QString tty; // "ttyUSB0" (a usb-serial port) or "ttyACM0" (CDC ACM)
    QString usbPort; // the bus position, "1-2"
    QString vendorId; // as sysfs writes it, "0403"
    QString productId;
    QString serialNumber; // empty: the adapter has none (no serial attribute)
    QString manufacturer;
    QString product;
};

class FakeSystem
{
public:
    bool ok() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // A USB adapter with its tty, its node in /dev (a link to `node` when given) and its udev
    // links. Returns the node's path, or an empty string when the tree could not be made.
    QString addUsb(const FakeUsbAdapter &a, const QString &node = {})
    {
        const QString usbDevice
            = QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb1/") + a.usbPort;
        const QString interface = usbDevice + QLatin1Char('/') + a.usbPort + QStringLiteral(":1.0");
        bool made = mkdir(interface) && file(usbDevice + QStringLiteral("/idVendor"), a.vendorId)
            && file(usbDevice + QStringLiteral("/idProduct"), a.productId)
            && file(usbDevice + QStringLiteral("/manufacturer"), a.manufacturer)
            && file(usbDevice + QStringLiteral("/product"), a.product)
            && file(interface + QStringLiteral("/bInterfaceNumber"), QStringLiteral("00"));
        if (!a.serialNumber.isEmpty())
            made = made && file(usbDevice + QStringLiteral("/serial"), a.serialNumber);
        // A usb-serial port sits below the interface, with its tty under it; a CDC ACM tty hangs
        // off the interface itself.
        const bool acm = a.tty.startsWith(QLatin1String("ttyACM"));
        const QString ttyFolder = acm
            ? interface + QStringLiteral("/tty/") + a.tty
            : interface + QLatin1Char('/') + a.tty + QStringLiteral("/tty/") + a.tty;
        const QString deviceLink = acm
            ? QStringLiteral("../../../") + a.usbPort + QStringLiteral(":1.0")
            : QStringLiteral("../../../") + a.tty;
        made = made && mkdir(ttyFolder) && link(deviceLink, ttyFolder + QStringLiteral("/device"))
            && classLink(a.tty, ttyFolder) && devNode(a.tty, node);
        QString byId = QStringLiteral("usb-") + a.manufacturer + QLatin1Char('_') + a.product;
        if (!a.serialNumber.isEmpty())
            byId += QLatin1Char('_') + a.serialNumber;
        byId = byId.replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral("-if00-port0");
        const QString byPath = QStringLiteral("pci-0000:00:14.0-usb-0:")
            + a.usbPort.section(QLatin1Char('-'), 1) + QStringLiteral(":1.0-port0");
        made = made && udevLink(QStringLiteral("by-id"), byId, a.tty)
            && udevLink(QStringLiteral("by-path"), byPath, a.tty);
        return made ? path(QStringLiteral("dev/") + a.tty) : QString();
    }

    // A UART on the board; type 0 is a slot the kernel named without finding a chip there.
    bool addUart(const QString &tty, int type)
    {
        const QString ttyFolder = QStringLiteral("sys/devices/platform/serial8250/tty/") + tty;
        return mkdir(ttyFolder)
            && link(QStringLiteral("../../../serial8250"), ttyFolder + QStringLiteral("/device"))
            && file(ttyFolder + QStringLiteral("/type"), QString::number(type))
            && classLink(tty, ttyFolder) && devNode(tty, {});
    }

    // A virtual console or pseudo-terminal master: no device behind it.
    bool addVirtual(const QString &tty)
    {
        const QString ttyFolder = QStringLiteral("sys/devices/virtual/tty/") + tty;
        return mkdir(ttyFolder) && classLink(tty, ttyFolder) && devNode(tty, {});
    }

    bool remove(const QString &relative) { return QFile::remove(path(relative)); }

private:
    bool mkdir(const QString &relative) { return QDir(m_dir.path()).mkpath(relative); }

    bool file(const QString &relative, const QString &text)
    {
        QFile f(path(relative));
        return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8() + '\n') > 0;
    }

    bool link(const QString &target, const QString &relative)
    {
        return QFile::link(target, path(relative));
    }

    // sys/class/tty/NAME -> ../../devices/...
    bool classLink(const QString &tty, const QString &ttyFolder)
    {
        return mkdir(QStringLiteral("sys/class/tty"))
            && link(QStringLiteral("../../") + ttyFolder.mid(int(qstrlen("sys/"))),
                QStringLiteral("sys/class/tty/") + tty);
    }

    bool devNode(const QString &tty, const QString &node)
    {
        if (!mkdir(QStringLiteral("dev")))
            return false;
        if (!node.isEmpty())
            return link(node, QStringLiteral("dev/") + tty);
        return file(QStringLiteral("dev/") + tty, QString());
    }

    bool udevLink(const QString &kind, const QString &name, const QString &tty)
    {
        const QString folder = QStringLiteral("dev/serial/") + kind;
        return mkdir(folder)
            && link(QStringLiteral("../../") + tty, folder + QLatin1Char('/') + name);
    }

    QTemporaryDir m_dir;
};
