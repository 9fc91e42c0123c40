#pragma once
#include <QString>

namespace ormelin::serialdetail {

// The device name from its template and the port number, the way the program's format routine
// does it: "%d", "%u" and "%x" (with index, "-", width and precision, "*" taking the argument) and
// "%%". A template that wants another kind of argument, or more than the one number, throws
// ormelin::Failure naming the template. A name without placeholders comes out unchanged.
QString formatDeviceName(const QString &nameTemplate, int portNumber);

// The folder the system keeps its devices in: "/dev" on Linux, the device namespace "\\.\" on
// Windows.
extern const char kSystemDeviceFolder[];

// Where a device name lives. On Linux a name that starts with "/", "./" or "../" is a path as it
// stands (the last two from the current folder, as on any command line); "COM<n>" (n >= 1) is
// the n-th serial port, ttyS<n-1> in the device folder; any other name is looked up in the device
// folder ("ttyUSB0", "pts/3"), never relative to the current folder. On Windows a name that
// starts with "\\.\" or "\\?\", or holds a drive or folder, stands as it is; any other name
// ("COM12", "com3") is looked up in the device folder, which makes "\\.\COM12" of it: the only
// way to COM10 and above.
QString devicePathFor(const QString &deviceName, const QString &deviceFolder);

// The device a path reaches, so that two names of one device are seen to be one: links followed
// on Linux ("/dev/serial/by-id/..." is "/dev/ttyUSB0"), the port's name in capitals on Windows
// ("\\.\com5" is "COM5"); the path itself when it leads nowhere (yet).
QString deviceNodeOf(const QString &path);

} // namespace ormelin::serialdetail
