#pragma once
// What the serial component's tests expect of the platform's serial facility, here Linux's
// termios over pseudo-terminals: the error codes and texts of the C library, and what a
// pseudo-terminal keeps of the settings it is given.
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>

#include <sys/stat.h>

namespace serialplatform {

inline QString busyText(const QString &name)
{
    return QStringLiteral("Can't open specified device %1 (Error 16, Device or resource busy)")
        .arg(name);
}

// A second opener of a port is refused, by this program or another.
inline bool refusesSecondOpener()
{
    return true;
}
inline QString whySecondOpenerIsLetIn()
{
    return QString();
}

// The failure of an open of settings the driver cannot keep: a pseudo-terminal carries 8-bit
// bytes without parity only, and a rate of 0 would hang it up. Empty when it takes them.
inline std::optional<QString> refusedSettingsText(int dataBits, bool parity, int baud)
{
    if (dataBits != 8 || parity || baud <= 0)
        return QStringLiteral("Error writing dcb (22), Invalid argument");
    return QString();
}

// Whether a refused open leaves the device with the settings it had.
inline bool restoresSettings()
{
    return true;
}

// Whether the pseudo-terminal shows the rate it was given, and the parity check.
inline bool showsRate(unsigned)
{
    return true;
}
inline bool showsParityCheck()
{
    return true;
}

// Things that are no serial device, made in `dir` beside `file`, and the failure of an open of
// each: anything but a terminal would take the queued bytes as data to keep.
inline QList<std::pair<QString, QString>> notSerialDevices(const QDir &dir, const QString &file)
{
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    QList<std::pair<QString, QString>> refused;
    for (const QString &name : { fifo, file })
        refused.append({ name,
            QStringLiteral("Can't open specified device %1 (Error 25, Inappropriate ioctl for "
                           "device)")
                .arg(name) });
    return refused;
}

// The failures of a port whose device went while it was idle or while it was written to.
inline QString readGoneText()
{
    return QStringLiteral("Read error (5), Input/output error");
}
inline QString writeGoneText()
{
    return QStringLiteral("Write error (5), Input/output error");
}

} // namespace serialplatform
