// The port box's list on Linux: the serial devices Qt's serial port enumeration finds (udev).
#include "app/portbox.h"

#include <QSerialPortInfo>

namespace ormelin {

QList<PortChoice> portChoices()
{
    QList<PortChoice> choices;
    for (int n = 1; n <= 9; ++n)
        choices.append({ QStringLiteral("COM%1").arg(n), QString() });
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        QStringList parts;
        if (!info.description().isEmpty())
            parts << info.description();
        if (!info.manufacturer().isEmpty() && info.manufacturer() != info.description())
            parts << info.manufacturer();
        if (!info.serialNumber().isEmpty())
            parts << QStringLiteral("S/N ") + info.serialNumber();
        choices.append({ info.portName(), parts.join(QStringLiteral(", ")) });
    }
    return choices;
}

} // namespace ormelin
