/*
 * Every argv entry, the program name first, is converted from the locale's 8-bit encoding, in
 * order.
 */
#include "app/commandline.h"

namespace ormelin {

QStringList programArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace ormelin
