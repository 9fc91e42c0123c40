// The port box's list on Windows: the COM ports Windows lists, with their USB adapters.
#include "app/portbox.h"
#include "serial/portidentity.h"

#include <QStringList>

#include <algorithm>

namespace ormelin {

QList<PortChoice> portChoices()
{
    QList<PortChoice> choices;
    for (int n = 1; n <= 9; ++n)
        choices.append({ QStringLiteral("COM%1").arg(n), QString() });
    for (const SerialDevice &d : serialDevices(QString::fromLatin1(kSystemRoot))) {
        QStringList parts;
        if (!d.product.isEmpty())
            parts << d.product;
        // The manufacturer is left out when it repeats the product, e.g. "USB Serial, S/N 123"
        // rather than the product twice.
        if (!d.manufacturer.isEmpty() && d.manufacturer != d.product)
            parts << d.manufacturer;
        if (!d.serialNumber.isEmpty())
            parts << QStringLiteral("S/N ") + d.serialNumber;
        const PortChoice choice { d.path, parts.join(QStringLiteral(", ")) };
        // A device whose path matches one of the nine fixed names ignoring case, such as "com3"
        // against "COM3", replaces that entry in place, so COM1..COM9 stay first and in order;
        // other paths are appended.
        auto known = std::find_if(choices.begin(), choices.end(),
            [&](const PortChoice &c) { return c.name.compare(d.path, Qt::CaseInsensitive) == 0; });
        if (known != choices.end())
            *known = choice;
        else
            choices.append(choice);
    }
    return choices;
}

} // namespace ormelin
