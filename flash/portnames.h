#pragma once
// What every port's name on the command line stands for, found before any port opens: a device
// node, a path, or the one adapter a usb: pattern matches; and what to say when a name cannot
// stand for one device of its own.
#include "serial/portidentity.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ormelin::flash {

struct PortNames
{
    QList<PortResolution> resolutions; // one per port, in the order given
    QStringList said; // for standard error, in order
    bool usable = true; // false: a usage error, nothing is to be opened
};

// The devices are listed (under `systemRoot`) only when a name asks for them: a run by device
// names alone touches nothing but its own ports.
PortNames resolvePortNames(const QStringList &ports, const QString &systemRoot);

} // namespace ormelin::flash
