/*
 * Builds a device name from a template and one port number with a printf-like scan. Plain
 * characters are copied and "%%" gives "%". Every other "%" is read as an optional "n:" index,
 * then "-", a width, a precision and one of the letters d, u or x. Each "*" and each conversion
 * takes the single number through takeArgument, so a template that uses it twice throws, unless a
 * "0:" index has reset the count. Every failure throws Failure with the template in its message.
 */
#include "serial/devicename.h"

#include "common/failure.h"

#include <optional>

namespace ormelin::serialdetail {
namespace {

// Thrown for a lone "%" at the end, or for a conversion letter other than d, u or x.
[[noreturn]] void invalidFormat(const QString &nameTemplate)
{
    throw Failure(
        QStringLiteral("Format '%1' invalid or incompatible with argument").arg(nameTemplate));
}

// Thrown when the one number would be used a second time, or when an index other than 0 is named.
[[noreturn]] void argumentMissing(const QString &nameTemplate)
{
    throw Failure(QStringLiteral("No argument for format '%1'").arg(nameTemplate));
}

// Reads decimal digits at pos; nothing if there are none.
std::optional<int> readDigits(const QString &s, qsizetype &pos)
{
    qsizetype start = pos;
    long long value = 0;
    // Only ASCII digits count here; isDigit alone would also accept other Unicode digits.
    while (pos < s.size() && s[pos].isDigit() && s[pos].unicode() < 128) {
        value = value * 10 + (s[pos].unicode() - '0');
        if (value > 1'000'000) // no device name is that wide
            return std::nullopt;
        ++pos;
    }
    if (pos == start)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

QString formatDeviceName(const QString &t, int portNumber)
{
    QString out;
    int nextArgument = 0; // there is exactly one argument, the port number
    // The first call hands out the port number; any later call throws, until a "0:" index sets the
    // count back to zero.
    const auto takeArgument = [&]() {
        if (nextArgument > 0)
            argumentMissing(t);
        ++nextArgument;
        return portNumber;
    };

    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != u'%') {
            out += t[i];
            continue;
        }
        ++i;
        if (i >= t.size())
            invalidFormat(t);
        if (t[i] == u'%') {
            out += u'%';
            continue;
        }
        // Optional argument index "n:"; only index 0 exists.
        {
            // Probes on a copy so that digits not followed by ":" are read again below as the
            // width: for "%5d" this finds "d" after the 5 and leaves i at the "5".
            qsizetype probe = i;
            const auto index = readDigits(t, probe);
            if (index && probe < t.size() && t[probe] == u':') {
                if (*index != 0)
                    argumentMissing(t);
                // Setting the count back lets each "%0:" use the number again: "%d-%0:x" with 26
                // gives "26-1A".
                nextArgument = 0;
                i = probe + 1;
            }
        }
        bool leftAlign = false;
        if (i < t.size() && t[i] == u'-') {
            leftAlign = true;
            ++i;
        }
        int width = 0;
        if (i < t.size() && t[i] == u'*') {
            width = takeArgument();
            ++i;
        } else if (auto w = readDigits(t, i)) {
            width = *w;
        }
        int precision = -1;
        if (i < t.size() && t[i] == u'.') {
            ++i;
            if (i < t.size() && t[i] == u'*') {
                precision = takeArgument();
                ++i;
            } else {
                // A "." with no digits after it means a precision of 0.
                precision = readDigits(t, i).value_or(0);
            }
        }
        if (i >= t.size())
            invalidFormat(t);

        const QChar kind = t[i].toLower();
        QString digits;
        bool negative = false;
        if (kind == u'd') {
            // Widened before negating, so the int's lowest value still negates without overflow.
            const long long v = takeArgument();
            negative = v < 0;
            digits = QString::number(negative ? -v : v);
        } else if (kind == u'u') {
            // Shows the number as a 32-bit unsigned value, so -1 gives 4294967295.
            digits = QString::number(static_cast<quint32>(takeArgument()));
        } else if (kind == u'x') {
            // Hex digits are capitals whichever case the letter has: 255 with "%x" gives "FF".
            digits = QString::number(static_cast<quint32>(takeArgument()), 16).toUpper();
        } else {
            invalidFormat(t); // %s, %f, %p, ...: not for a number
        }
        // Zero padding goes on before the sign: -5 with "%.3d" gives "-005".
        if (precision > digits.size())
            digits = QString(precision - digits.size(), u'0') + digits;
        if (negative)
            digits.prepend(u'-');
        // Space padding surrounds the whole field, sign included: 7 with "%3d" gives "  7", and
        // with "%-3d" gives "7  ".
        if (width > digits.size()) {
            const QString pad(width - digits.size(), u' ');
            digits = leftAlign ? digits + pad : pad + digits;
        }
        out += digits;
    }
    return out;
}

} // namespace ormelin::serialdetail
