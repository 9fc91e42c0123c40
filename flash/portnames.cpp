/*
 * Turns the command line's port names into one resolution per name, in order, plus the lines to
 * show the operator. A malformed pattern, a pattern that matches several devices, or two names
 * that reach the same device node marks the whole set unusable and returns at once. A name that
 * matches nothing is reported along with the device table and kept.
 */
#include "flash/portnames.h"

#include "flash/report.h"
#include "serial/devicename.h"

#include <algorithm>

namespace ormelin::flash {

namespace {

// Each row of the device table, indented two spaces under the message that introduces it.
void sayDevices(QStringList &said, const QList<SerialDevice> &devices)
{
    for (const QString &line : deviceTable(devices))
        said << QStringLiteral("  ") + line;
}

} // namespace

PortNames resolvePortNames(const QStringList &ports, const QString &systemRoot)
{
    PortNames names;
    QList<SerialDevice> devices;
    // The serial devices are read only when some name is a usb pattern; otherwise an empty list is
    // passed.
    if (std::any_of(ports.cbegin(), ports.cend(), isUsbPattern))
        devices = serialDevices(systemRoot);
    for (const QString &port : ports) {
        const PortResolution r = resolvePortName(
            port, devices, QString::fromLatin1(serialdetail::kSystemDeviceFolder));
        switch (r.outcome) {
        case PortResolution::Outcome::Malformed:
            names.said
                << QStringLiteral("ormelin-flash: %1: не шаблон usb:VID:PID[:SERIAL]").arg(port);
            names.usable = false;
            return names;
        case PortResolution::Outcome::SeveralMatch:
            names.said << QStringLiteral(
                "ormelin-flash: к %1 подходят несколько устройств; "
                "назовите одно серийным номером или именем by-id, by-path:")
                              .arg(port);
            sayDevices(names.said, r.matches);
            names.usable = false;
            return names;
        case PortResolution::Outcome::NoMatch:
            // Only this port fails, as a port whose device is missing does; the others are
            // written.
            names.said << QStringLiteral("ormelin-flash: к %1 не подходит ни одно из устройств:")
                              .arg(port);
            sayDevices(names.said, devices);
            break;
        case PortResolution::Outcome::Found:
            // Index i here lines up with ports, since exactly one resolution is appended per
            // earlier name, so ports.at(i) is the name already given for this node.
            for (qsizetype i = 0; i < names.resolutions.size(); ++i) {
                if (names.resolutions.at(i).outcome == PortResolution::Outcome::Found
                    && names.resolutions.at(i).node == r.node) {
                    // Two links on one device would take each other's replies.
                    names.said << QStringLiteral("ormelin-flash: порт назван дважды: %1 и %2 — "
                                                 "одно устройство %3")
                                      .arg(ports.at(i), port, r.node);
                    names.usable = false;
                    return names;
                }
            }
            break;
        }
        // NoMatch is appended too, so the caller sees that port's outcome and can fail only that
        // port.
        names.resolutions << r;
    }
    return names;
}

} // namespace ormelin::flash
