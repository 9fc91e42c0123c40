#pragma once
// What a report's name reaches, and how a report is written in place, as each system has it:
// reporttarget_posix.cpp (stat, open and fcntl) and reporttarget_win.cpp (Windows' device names
// and CreateFileW).
#include <QString>

#include <cstdio>
#include <variant>

namespace ormelin::flash {

// A device or a pipe, which takes the report in place rather than as a file replaced whole.
bool writtenInPlace(const QString &path);
// `path` opened for the report at the end: the stream, or the reason it did not open. Opened at
// once, without waiting for a pipe's reader that may never come.
std::variant<FILE *, QString> openInPlace(const QString &path);
// Whether the two names reach the same file or the same device, by whatever names.
bool sameFileOrDevice(const QString &path, const QString &other);
// The serial or parallel port that `path` reaches by its name alone, in whatever folder, or
// nothing: on Windows, COM5.json is the port COM5.
QString portNamedBy(const QString &path);

} // namespace ormelin::flash
