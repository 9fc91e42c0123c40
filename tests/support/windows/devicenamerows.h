#pragma once
// Windows' device names: COM1 ... COM256 in the device namespace \\.\, the only way to COM10
// and above.
#include <QString>
#include <QTest>

// Rows of name, folder and path.
inline void addDevicePathRows(const QString &dev)
{
    QTest::newRow("COM1") << "COM1" << dev << "\\\\.\\COM1";
    QTest::newRow("COM12 needs the namespace") << "COM12" << dev << "\\\\.\\COM12";
    QTest::newRow("COM256") << "COM256" << dev << "\\\\.\\COM256";
    QTest::newRow("lower case as typed") << "com2" << dev << "\\\\.\\com2";
    QTest::newRow("another driver's name") << "CNCA0" << dev << "\\\\.\\CNCA0";
    QTest::newRow("in the namespace already") << "\\\\.\\COM5" << dev << "\\\\.\\COM5";
    QTest::newRow("in the other namespace") << "\\\\?\\COM5" << dev << "\\\\?\\COM5";
    QTest::newRow("a path as it stands") << "C:\\ports\\x" << dev << "C:\\ports\\x";
    QTest::newRow("a path with slashes") << "Z:/tmp/x" << dev << "Z:/tmp/x";
    QTest::newRow("a name with a folder") << "ports\\x" << dev << "ports\\x";
    QTest::newRow("COM in another folder") << "COM3"
                                           << "C:/t/d"
                                           << "C:/t/d/COM3";
    QTest::newRow("another folder with its separator") << "COM3"
                                                       << "C:\\t\\d\\"
                                                       << "C:\\t\\d\\COM3";
}

// Rows of path and node: a port in the namespace is named by its name in capitals.
inline void addDeviceNodeRows()
{
    QTest::newRow("a port") << "\\\\.\\COM5"
                            << "COM5";
    QTest::newRow("typed in lower case") << "\\\\.\\com5"
                                         << "COM5";
    QTest::newRow("COM12") << "\\\\.\\COM12"
                           << "COM12";
    QTest::newRow("the other namespace") << "\\\\?\\com7"
                                         << "COM7";
    QTest::newRow("nowhere is its own") << "C:/nonexistent-ormelin-test/x"
                                        << "C:/nonexistent-ormelin-test/x";
}
