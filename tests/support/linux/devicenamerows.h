/*
 * QTest data rows for how a port name becomes a device path and how that path becomes a device
 * node; a test must declare columns in the order the rows stream them. Names of the form COM<n>
 * map to serial ports, other bare names are joined to the device folder, and absolute paths or
 * paths starting with "./" or "../" pass unchanged.
 */
#pragma once
// Linux's device names: nodes in /dev, COM<n> as the n-th serial port.
#include <QString>
#include <QTest>

// Rows of name, folder and path.
inline void addDevicePathRows(const QString &dev)
{
    // The number shifts down by one: COM1 gives ttyS0 and COM12 gives ttyS11.
    QTest::newRow("COM1 is the first serial port") << "COM1" << dev << "/dev/ttyS0";
    QTest::newRow("COM3") << "COM3" << dev << "/dev/ttyS2";
    QTest::newRow("COM12") << "COM12" << dev << "/dev/ttyS11";
    QTest::newRow("lower case") << "com2" << dev << "/dev/ttyS1";
    // Only numbers from 1 with no leading zero count; anything else is kept as a plain node name
    // in the folder.
    QTest::newRow("COM0 is no serial port number") << "COM0" << dev << "/dev/COM0";
    QTest::newRow("leading zero") << "COM03" << dev << "/dev/COM03";
    QTest::newRow("COM with more") << "COM3x" << dev << "/dev/COM3x";
    QTest::newRow("node name") << "ttyUSB0" << dev << "/dev/ttyUSB0";
    QTest::newRow("path as it stands") << "/dev/pts/4" << dev << "/dev/pts/4";
    QTest::newRow("name with a folder is looked up in the device folder")
        << "pts/4" << dev << "/dev/pts/4";
    QTest::newRow("never relative to the current folder")
        << "serial/by-id/x" << dev << "/dev/serial/by-id/x";
    // The folder is ignored here, as the "/tmp/d" row shows.
    QTest::newRow("from the current folder") << "./x" << dev << "./x";
    QTest::newRow("from the folder above") << "../x" << dev << "../x";
    QTest::newRow("current folder, deeper") << "./a/b"
                                            << "/tmp/d"
                                            << "./a/b";
    // A dot not followed by a slash is kept as written, so these names still get the folder in
    // front.
    QTest::newRow("dot name is a device name") << ".x" << dev << "/dev/.x";
    QTest::newRow("two dots in a name") << "..x" << dev << "/dev/..x";
    QTest::newRow("lone dot is a device name") << "." << dev << "/dev/.";
    QTest::newRow("dot folder further in") << "pts/./4" << dev << "/dev/pts/./4";
    QTest::newRow("COM in another folder") << "COM3"
                                           << "/tmp/d"
                                           << "/tmp/d/ttyS2";
    // A trailing slash on the folder gives no doubled slash.
    QTest::newRow("name in another folder") << "pts/4"
                                            << "/tmp/d/"
                                            << "/tmp/d/pts/4";
    QTest::newRow("path ignores the folder") << "/dev/pts/4"
                                             << "/tmp/d"
                                             << "/dev/pts/4";
}

// Rows of path and node: links are followed.
inline void addDeviceNodeRows()
{
    QTest::newRow("a node is its own") << "/dev/null"
                                       << "/dev/null";
    // /proc/self/root leads back to the root, so links resolve this to /dev/null.
    QTest::newRow("through a link to the root") << "/proc/self/root/dev/null"
                                                << "/dev/null";
    // A path that does not exist comes back unchanged.
    QTest::newRow("nowhere is its own") << "/nonexistent-ormelin-test/ttyUSB0"
                                        << "/nonexistent-ormelin-test/ttyUSB0";
}
