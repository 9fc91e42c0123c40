#pragma once
// Which device a port's name stands for. Device names such as /dev/ttyUSB0 or COM5 follow the
// order the adapters were plugged in; what stays is the adapter itself: its USB vendor and
// product ids and serial number, and on Linux the names udev gives it under /dev/serial (by-id
// from the adapter, by-path from the socket it is in). Devices are only listed and matched here,
// never opened; the listing is the platform's (serialdevices_linux, serialdevices_win).
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ormelin {

struct SerialDevice
{
    QString path; // the node, "/dev/ttyUSB0"; the port, "COM5", on Windows
    QStringList byId; // the links to it in /dev/serial/by-id (none on Windows)
    QStringList byPath; // ... and in /dev/serial/by-path (udev may make two there)
    int vendorId = -1; // -1 for a device that is not a USB adapter
    int productId = -1;
    QString serialNumber; // empty when the adapter has none
    QString manufacturer;
    QString product;

    bool isUsb() const { return vendorId >= 0; }
    friend bool operator==(const SerialDevice &, const SerialDevice &) = default;
};

// Where the system's folders are found: "/" on the machine itself, a tree of its own in a test,
// so that no test ever lists the machine's devices.
inline constexpr char kSystemRoot[] = "/";

// The serial devices under root with hardware behind them (virtual consoles, pseudo-terminals
// and UART slots without a chip left out) and a node in its /dev, by path in natural order
// (ttyS2 before ttyS10, COM2 before COM10). Read from root's /sys/class/tty and /dev/serial on
// Linux; on Windows from the system's list of COM port devices, for kSystemRoot only (no other
// root holds any).
QList<SerialDevice> serialDevices(const QString &root);
// "ttyS2" before "ttyS10": runs of digits compare by their value.
bool naturalLess(const QString &a, const QString &b);

// "usb:VID:PID[:SERIAL]": an adapter by its USB identity, as avrdude's -P usb:... names one.
struct UsbPattern
{
    int vendorId = 0;
    int productId = 0;
    QString serialNumber; // empty: any serial number
    friend bool operator==(const UsbPattern &, const UsbPattern &) = default;
};

// Whether a port name is meant as a usb: pattern, well formed or not: it starts with "usb:" in
// any case, a prefix no device name has.
bool isUsbPattern(const QString &name);
// The pattern a name gives: ids of 1 to 4 hexadecimal digits in either case, and the serial
// number exactly as the adapter reports it (everything after the third colon, colons included).
// Nothing when the name is not a well-formed pattern.
std::optional<UsbPattern> parseUsbPattern(const QString &name);
QList<SerialDevice> matchingDevices(const UsbPattern &pattern, const QList<SerialDevice> &devices);
// A USB id as lsusb and sysfs show it: four lower-case hexadecimal digits, "0403".
QString usbIdText(int id);
// The pattern that names this adapter alone when its serial number is unique:
// "usb:0403:6001:A50285BI", without the serial number when it has none; empty off USB.
QString usbPatternOf(const SerialDevice &device);

// What a port name was found to stand for, before any port opens.
struct PortResolution
{
    enum class Outcome {
        Found, // openName and node are set
        NoMatch, // a usb: pattern that no device present matches
        SeveralMatch, // a usb: pattern that more than one device matches: `matches`
        Malformed, // a name meant as a usb: pattern that is not one
    };
    Outcome outcome = Outcome::Found;
    // What the port is opened by: the name as given (a by-id or by-path name is the path it is),
    // or the node a pattern matched.
    QString openName;
    // The device node it reaches, links followed, so that two names of one device are seen to
    // be one; the path itself when it leads nowhere (yet).
    QString node;
    QList<SerialDevice> matches;
};

// A name that is no usb: pattern is taken as the port takes it (looked up in deviceFolder when it
// is not a path); a pattern is matched against `devices`.
PortResolution resolvePortName(
    const QString &name, const QList<SerialDevice> &devices, const QString &deviceFolder);

} // namespace ormelin
