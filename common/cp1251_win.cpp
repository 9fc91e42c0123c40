/*
 * Converts to and from Windows-1251 with the system's code page 1251: each direction first calls
 * the converter with no buffer to learn the output length, then calls it again to fill a buffer of
 * exactly that size.
 */
#include "common/cp1251.h"

#include <windows.h>

namespace ormelin {
namespace {

constexpr UINT kCodePage = 1251;

} // namespace

bool cp1251Available()
{
    return ::IsValidCodePage(kCodePage);
}

std::optional<QByteArray> toCp1251(QStringView text)
{
    if (!text.isValidUtf16())
        return std::nullopt;
    // Answered here because a zero length makes the sizing call return 0, which the check below
    // would read as failure.
    if (text.isEmpty())
        return QByteArray();
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    const int length = int(text.size());
    // No best fit: a character without a form of its own is reported, never written as a
    // look-alike.
    BOOL substituted = FALSE;
    const int size = ::WideCharToMultiByte(
        kCodePage, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr, &substituted);
    // The sizing pass already reports an unmappable character through `substituted`, so nothing is
    // allocated for a text that cannot be encoded.
    if (size <= 0 || substituted)
        return std::nullopt;
    QByteArray bytes(size, Qt::Uninitialized);
    ::WideCharToMultiByte(
        kCodePage, WC_NO_BEST_FIT_CHARS, wide, length, bytes.data(), size, nullptr, &substituted);
    if (substituted)
        return std::nullopt;
    return bytes;
}

QString fromCp1251(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString();
    const int length = int(bytes.size());
    const int size = ::MultiByteToWideChar(kCodePage, 0, bytes.data(), length, nullptr, 0);
    QString text(size, Qt::Uninitialized);
    ::MultiByteToWideChar(
        kCodePage, 0, bytes.data(), length, reinterpret_cast<wchar_t *>(text.data()), size);
    return text;
}

} // namespace ormelin
