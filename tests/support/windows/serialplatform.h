#pragma once
// What the serial component's tests expect of the platform's serial facility, here the Windows
// communications API as Wine gives it over pseudo-terminals: the system's error codes and texts,
// and what Wine's serial driver makes of a DCB on a Linux terminal.
#include <QDir>
#include <QString>
#include <QTest>

#include <optional>

#include <windows.h>

namespace serialplatform {

inline bool underWine()
{
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// The system's text for a code as the component's messages carry it: FormatMessageA's, without
// the line break and full stop it ends with.
inline QString systemText(int code)
{
    char buffer[256];
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, buffer, sizeof buffer, nullptr);
    QString text = QString::fromLocal8Bit(buffer, int(n));
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}

inline QString coded(const char *message, int code)
{
    return QString::fromLatin1(message).arg(code).arg(systemText(code));
}

inline QString busyText(const QString &name)
{
    return QStringLiteral("Can't open specified device %1 (Error %2, %3)")
        .arg(name)
        .arg(ERROR_ACCESS_DENIED)
        .arg(systemText(ERROR_ACCESS_DENIED));
}

// Windows refuses a second opener of a COM port, which CreateFileA asks to share with nobody;
// Wine does not refuse it.
inline bool refusesSecondOpener()
{
    return !underWine();
}
inline QString whySecondOpenerIsLetIn()
{
    return QStringLiteral("Wine lets a second opener have a COM port that another holds");
}

// The failure of an open of settings the driver cannot keep. A rate of 0 or below is refused
// before any driver sees it; any other frame is the driver's to take or refuse (nothing): Wine
// takes some that a pseudo-terminal cannot make, such as parity, without a word.
inline std::optional<QString> refusedSettingsText(int, bool, int baud)
{
    if (baud <= 0)
        return coded("Error writing dcb (%1), %2", ERROR_INVALID_PARAMETER);
    return std::nullopt;
}

// A driver keeps the DCB it was last given; the component writes its own at every open and has
// none to put back.
inline bool restoresSettings()
{
    return false;
}

// Wine gives the terminal the rates that termios has a constant for, and 38400 for any other.
inline bool showsRate(unsigned rate)
{
    for (unsigned standard :
        { 110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u })
        if (rate == standard)
            return true;
    return false;
}
// Wine checks parity on received bytes when the frame has parity, whatever fParity says.
inline bool showsParityCheck()
{
    return false;
}

// Things that are no serial device, beside `file`, and the failure of an open of each: a file
// opens, and its DCB is refused before a byte could be written.
inline QList<std::pair<QString, QString>> notSerialDevices(const QDir &, const QString &file)
{
    const int code = underWine() ? ERROR_INVALID_HANDLE : ERROR_INVALID_FUNCTION;
    return { { file, coded("Error writing dcb (%1), %2", code) } };
}

// The failures of a port whose device went while it was idle or while it was written to: Wine
// answers that the device is not ready.
inline QString readGoneText()
{
    return coded("Read error (%1), %2", ERROR_NOT_READY);
}
inline QString writeGoneText()
{
    return coded("Write error (%1), %2", ERROR_NOT_READY);
}

} // namespace serialplatform
