#pragma once
// Object files that are not regular files, for the tests of bad input from the disk: folders and
// files gone by the time they are read. Windows has no FIFO or socket at a file's path.
#include <QDir>
#include <QFile>
#include <QString>

#include <chrono>
#include <functional>

namespace oddfiles {

inline bool supported(const QString &kind)
{
    return kind != QLatin1String("fifo") && kind != QLatin1String("socket");
}
inline QString whyUnsupported(const QString &kind)
{
    return QStringLiteral("Windows has no %1 at a file's path").arg(kind);
}

inline bool isFifo(const QString &)
{
    return false;
}

// A file system object of the given kind ("folder", "removed": named in a list, gone by the time
// of the write) at `path`: the path, or nothing when it could not be made.
inline QString make(const QString &kind, const QString &path)
{
    if (kind == QLatin1String("folder")) {
        if (!QDir().mkpath(path))
            return {};
    } else if (kind == QLatin1String("removed")) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write("gone") != 4)
            return {};
        f.close();
        f.remove();
    } else {
        return {};
    }
    return path;
}

// No socket can sit at a file's path here: one is never made (the rows that want one are
// skipped, see supported()).
class SocketFile
{
public:
    explicit SocketFile(const QString &) { }
    bool ok() const { return false; }
};

// Nothing here can hold a reader in its open(): there is never anyone to rescue.
class FifoRescue
{
public:
    FifoRescue(const QString &, std::chrono::milliseconds, std::function<void()> = {}) { }
    void dismiss() { }
    bool rescued() const { return false; }
};

} // namespace oddfiles
