/*
 * argc and argv are ignored; the process's own UTF-16 command line is split by the shell's quoting
 * rules.
 */
#include "app/commandline.h"

#include <windows.h>

#include <shellapi.h>

namespace ormelin {

QStringList programArguments(int, char *[])
{
    QStringList arguments;
    int count = 0;
    wchar_t **words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // A failed split gives a null array, and the list stays empty.
    for (int i = 0; words && i < count; ++i)
        arguments << QString::fromWCharArray(words[i]);
    ::LocalFree(words);
    return arguments;
}

} // namespace ormelin
