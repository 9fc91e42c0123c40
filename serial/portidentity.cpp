/*
 * Parses and prints usb:VID:PID[:SERIAL] patterns, matches them against listed devices, and orders
 * device paths naturally. resolvePortName ties these together: a plain name goes straight to the
 * device-node lookup, while a pattern goes through parseUsbPattern and matchingDevices, and only a
 * single match yields an openName and node.
 */
#include "serial/portidentity.h"

#include "serial/devicename.h"

namespace ormelin {

namespace {

constexpr QLatin1StringView kUsbPrefix("usb:");

// Only 1 to 4 hex digits in either case are taken, so "403" gives 0x403 = 1027, while "10000", a
// sign or a space gives nothing; the result is at most 0xFFFF.
std::optional<int> hexId(QStringView text)
{
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A run of digits at pos, without its leading zeros; pos moves past it.
QStringView digitRun(const QString &s, qsizetype &pos)
{
    const qsizetype start = pos;
    while (pos < s.size() && isAsciiDigit(s[pos]))
        ++pos;
    qsizetype first = start;
    // Leading zeros are skipped but one digit always stays, so "007" gives "7" and "000" gives
    // "0".
    while (first + 1 < pos && s[first] == u'0')
        ++first;
    return QStringView(s).mid(first, pos - first);
}

} // namespace

bool naturalLess(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            const QStringView na = digitRun(a, i);
            const QStringView nb = digitRun(b, j);
            // With leading zeros gone, a longer run is the larger number: "10" comes after "2"
            // without converting, so runs of any length compare and none can overflow.
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (const int c = na.compare(nb); c != 0)
                return c < 0;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // When one name runs out, the one with fewer characters left comes first; equal remainders
    // give false, as a strict ordering needs, so "a01" and "a1" count as equal.
    return a.size() - i < b.size() - j;
}

bool isUsbPattern(const QString &name)
{
    return name.startsWith(kUsbPrefix, Qt::CaseInsensitive);
}

std::optional<UsbPattern> parseUsbPattern(const QString &name)
{
    if (!isUsbPattern(name))
        return std::nullopt;
    const QStringView rest = QStringView(name).mid(kUsbPrefix.size());
    // For "usb:0403:6001:AB:C", rest is "0403:6001:AB:C"; first is 4 and second is 9, giving
    // vendor "0403", product "6001" and serial number "AB:C" with its colon kept.
    const qsizetype first = rest.indexOf(u':');
    if (first < 0)
        return std::nullopt;
    const qsizetype second = rest.indexOf(u':', first + 1);
    const auto vendor = hexId(rest.left(first));
    const auto product
        = hexId(second < 0 ? rest.mid(first + 1) : rest.mid(first + 1, second - first - 1));
    if (!vendor || !product)
        return std::nullopt;
    UsbPattern pattern { *vendor, *product, QString() };
    if (second >= 0) {
        // "usb:0403:6001:" is a serial number forgotten, not one that is empty.
        pattern.serialNumber = rest.mid(second + 1).toString();
        if (pattern.serialNumber.isEmpty())
            return std::nullopt;
    }
    return pattern;
}

QList<SerialDevice> matchingDevices(const UsbPattern &pattern, const QList<SerialDevice> &devices)
{
    QList<SerialDevice> found;
    for (const SerialDevice &d : devices) {
        // A pattern with an empty serial number matches every adapter with those ids, whether or
        // not the adapter has a serial number of its own.
        if (d.isUsb() && d.vendorId == pattern.vendorId && d.productId == pattern.productId
            && (pattern.serialNumber.isEmpty() || d.serialNumber == pattern.serialNumber))
            found << d;
    }
    return found;
}

QString usbIdText(int id)
{
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

QString usbPatternOf(const SerialDevice &device)
{
    if (!device.isUsb())
        return QString();
    QString pattern
        = QString(kUsbPrefix) + usbIdText(device.vendorId) + u':' + usbIdText(device.productId);
    if (!device.serialNumber.isEmpty())
        pattern += u':' + device.serialNumber;
    return pattern;
}

PortResolution resolvePortName(
    const QString &name, const QList<SerialDevice> &devices, const QString &deviceFolder)
{
    PortResolution resolution;
    if (!isUsbPattern(name)) {
        resolution.openName = name;
        resolution.node
            = serialdetail::deviceNodeOf(serialdetail::devicePathFor(name, deviceFolder));
        return resolution;
    }
    const std::optional<UsbPattern> pattern = parseUsbPattern(name);
    if (!pattern) {
        resolution.outcome = PortResolution::Outcome::Malformed;
        return resolution;
    }
    resolution.matches = matchingDevices(*pattern, devices);
    if (resolution.matches.isEmpty()) {
        resolution.outcome = PortResolution::Outcome::NoMatch;
    } else if (resolution.matches.size() > 1) {
        resolution.outcome = PortResolution::Outcome::SeveralMatch;
    } else {
        resolution.openName = resolution.matches.first().path;
        resolution.node = serialdetail::deviceNodeOf(
            serialdetail::devicePathFor(resolution.openName, deviceFolder));
    }
    return resolution;
}

} // namespace ormelin
