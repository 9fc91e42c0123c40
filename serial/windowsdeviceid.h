#pragma once
// What Windows' device instance identifiers say of a USB serial adapter. A COM port's device is
// the adapter itself ("USB\VID_0403&PID_6001\A50285BI"), one interface of a composite device
// ("USB\VID_2341&PID_8036&MI_00\6&3A7B1C&0&0000", whose parent is the device), or a port on a
// vendor's own bus ("FTDIBUS\VID_0403+PID_6001+A50285BIA\0000", the chip's serial number with
// the port's letter behind it). A last part with "&" in it is a number Windows made up for an
// adapter without a serial number of its own.
#include <QString>
#include <QStringList>

namespace ormelin::serialdetail {

struct UsbIdentity
{
    int vendorId = -1; // -1: not a USB adapter
    int productId = -1;
    QString serialNumber; // empty when the adapter has none
    friend bool operator==(const UsbIdentity &, const UsbIdentity &) = default;
};

// The identity from a port's device instance identifier followed by those of its parents, the
// nearest first: the first USB device among them (an interface of a composite device passes its
// ids on and takes its serial number from its parent), or else a vendor bus's identifier.
UsbIdentity usbIdentityOf(const QStringList &instanceIds);

} // namespace ormelin::serialdetail
