#include "serial/windowsdeviceid.h"

#include <QRegularExpression>

namespace ormelin::serialdetail {
namespace {

int hexValue(const QString &digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok, 16);
    return ok ? value : -1;
}

// A serial number Windows did not make up itself.
QString ownSerial(const QString &part)
{
    return part.contains(u'&') ? QString() : part;
}

} // namespace

UsbIdentity usbIdentityOf(const QStringList &instanceIds)
{
    static const QRegularExpression usb(
        QStringLiteral(
            R"(^USB\\VID_([0-9A-F]{4})&PID_([0-9A-F]{4})(&MI_[0-9A-F]{2})?[^\\]*\\(.*)$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression vendorBus(
        QStringLiteral(R"(^[A-Z0-9_]+\\VID_([0-9A-F]{4})\+PID_([0-9A-F]{4})\+([^\\]*)\\.*$)"),
        QRegularExpression::CaseInsensitiveOption);

    UsbIdentity found;
    for (const QString &id : instanceIds) {
        const auto m = usb.match(id);
        if (!m.hasMatch())
            continue;
        if (found.vendorId < 0) {
            found.vendorId = hexValue(m.captured(1));
            found.productId = hexValue(m.captured(2));
        }
        if (!m.captured(3).isEmpty())
            continue; // an interface: the device above it has the serial number
        found.serialNumber = ownSerial(m.captured(4));
        return found;
    }
    if (found.vendorId >= 0)
        return found;
    for (const QString &id : instanceIds) {
        const auto m = vendorBus.match(id);
        if (!m.hasMatch())
            continue;
        found.vendorId = hexValue(m.captured(1));
        found.productId = hexValue(m.captured(2));
        QString serial = ownSerial(m.captured(3));
        // The port's letter (A, B, ...) that the bus puts behind the chip's serial number.
        if (serial.size() > 1 && serial.back().isLetter())
            serial.chop(1);
        found.serialNumber = serial;
        return found;
    }
    return found;
}

} // namespace ormelin::serialdetail
