#pragma once
// The simulator's log and stored objects as a test reads them, on either system: the simulator
// writes both into a folder of the test's own, whatever side of Wine the test runs on.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace simlog {

// Log lines with their timestamps in seconds; with `kind`, only lines of that kind ("frame",
// "payload", "reply", "filler", "garbage", "junk", ...).
inline QList<std::pair<double, QString>> timedLines(const QString &path, const QString &kind)
{
    QList<std::pair<double, QString>> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    QList<QByteArray> all = f.readAll().split('\n');
    all.removeLast(); // empty, or a line still being written
    for (const QByteArray &raw : all) {
        const qsizetype blank = raw.indexOf(' ');
        if (blank > 0) {
            const QString text = QString::fromUtf8(raw.mid(blank + 1));
            if (kind.isEmpty() || text.section(QLatin1Char(' '), 0, 0) == kind)
                lines.append({ raw.left(blank).toDouble(), text });
        }
    }
    return lines;
}

// The same lines without their timestamps.
inline QStringList lines(const QString &path, const QString &kind)
{
    QStringList out;
    for (const auto &[time, text] : timedLines(path, kind)) {
        Q_UNUSED(time)
        out << text;
    }
    return out;
}

inline QByteArray dumpFile(const QString &dumpDir, const QString &name)
{
    QFile f(dumpDir + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace simlog
