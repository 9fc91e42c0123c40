// The component's error codes on Windows: GetLastError values and the system's message table.
#include "serial/commerror.h"

#include <windows.h>

namespace ormelin::serialdetail {

QString systemErrorText(int errorCode)
{
    char buffer[256];
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(errorCode), 0, buffer, sizeof buffer, nullptr);
    return trimmedSystemText(QString::fromLocal8Bit(buffer, int(n)));
}

// What a port answers once its adapter was pulled: drivers differ in the code they choose.
bool isDeviceGone(int errorCode)
{
    switch (DWORD(errorCode)) {
    case ERROR_ACCESS_DENIED:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_BROKEN_PIPE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
        return true;
    default:
        return false;
    }
}

bool isNotFound(int errorCode)
{
    return DWORD(errorCode) == ERROR_FILE_NOT_FOUND;
}

int inputOutputErrorCode()
{
    return ERROR_GEN_FAILURE;
}

int outOfMemoryCode()
{
    return ERROR_NOT_ENOUGH_MEMORY;
}

} // namespace ormelin::serialdetail
