#pragma once
// Serial devices as the listing describes them, for the tests of matching and listing: a bench
// of adapters on nodes that cannot exist, so that a matched node is never looked at.
#include "serial/portidentity.h"

#include <QMetaType>
#include <QStringList>

using namespace ormelin;

Q_DECLARE_METATYPE(ormelin::SerialDevice)

namespace devicesamples {

inline SerialDevice usbDevice(const QString &path, int vendor, int product, const QString &serial,
    const QString &manufacturer = {}, const QString &productName = {})
{
    SerialDevice d;
    d.path = path;
    d.vendorId = vendor;
    d.productId = product;
    d.serialNumber = serial;
    d.manufacturer = manufacturer;
    d.product = productName;
    return d;
}

// Nodes of a machine that cannot exist: a matched node is never looked at on this one.
inline QString node(const char *name)
{
    return QStringLiteral("/nonexistent-ormelin-test/dev/") + QLatin1String(name);
}

// A bench: two FTDI adapters of one kind, a CH340 without a serial number, an Arduino, a UART.
inline QList<SerialDevice> bench()
{
    SerialDevice uart;
    uart.path = node("ttyS0");
    return { usbDevice(node("ttyUSB0"), 0x0403, 0x6001, QStringLiteral("A50285BI")),
        usbDevice(node("ttyUSB1"), 0x0403, 0x6001, QStringLiteral("A7004XyZ")),
        usbDevice(node("ttyUSB2"), 0x1a86, 0x7523, QString()),
        usbDevice(node("ttyACM0"), 0x2341, 0x0043, QStringLiteral("85735313")), uart };
}

inline QStringList paths(const QList<SerialDevice> &devices)
{
    QStringList out;
    for (const SerialDevice &d : devices)
        out << d.path;
    return out;
}

} // namespace devicesamples

using namespace devicesamples;
