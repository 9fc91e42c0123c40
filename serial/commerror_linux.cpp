// The component's error codes on Linux: errno values and the C library's texts for them.
#include "serial/commerror.h"

#include <cerrno>
#include <cstring>

namespace ormelin::serialdetail {

QString systemErrorText(int errorCode)
{
    char buffer[256];
    // GNU strerror_r: returns either our buffer or a static string.
    const char *raw = strerror_r(errorCode, buffer, sizeof buffer);
    return trimmedSystemText(QString::fromLocal8Bit(raw));
}

bool isDeviceGone(int errorCode)
{
    return errorCode == EIO || errorCode == ENXIO || errorCode == ENODEV;
}

bool isNotFound(int errorCode)
{
    return errorCode == ENOENT;
}

int inputOutputErrorCode()
{
    return EIO;
}

int outOfMemoryCode()
{
    return ENOMEM;
}

} // namespace ormelin::serialdetail
