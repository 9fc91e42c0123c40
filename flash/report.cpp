#include "flash/report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace ormelin::flash {

namespace {

// With a decimal comma, as the window writes its figures.
QString decimal(double value, int precision)
{
    QLocale russian(QLocale::Russian, QLocale::Russia);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian.toString(value, 'f', precision);
}

// Binary units throughout, as the window's kilobyte of 1024 bytes, and labelled so.
QString mebibytes(int64_t bytes)
{
    return decimal(double(bytes) / (1024.0 * 1024.0), 2) + QStringLiteral(" МиБ");
}

// The name cut to `width` characters around an ellipsis, more of its end kept than of its
// start: device names differ at the end (ttyUSB0, ttyUSB1; a by-id name's serial and port).
QString shortened(const QString &name, qsizetype width)
{
    if (name.size() <= width)
        return name;
    const qsizetype head = (width - 1) / 3;
    return name.left(head) + QChar(u'…') + name.right(width - 1 - head);
}

QString minutesSeconds(double seconds)
{
    const int64_t whole = std::llround(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString objectLine(const QString &port, const ObjectRecord &record)
{
    QString line = QStringLiteral("%1 объект %2 (%3) %4 байт %5 с %6")
                       .arg(port, record.numberText, record.typeText)
                       .arg(record.bytes)
                       .arg(decimal(record.seconds, 2), verdictWords(record.verdict));
    // An interrupted object's word says all there is to say of it.
    const bool told = record.verdict != Verdict::Written && record.verdict != Verdict::Interrupted;
    if (told && !record.error.isEmpty())
        line += QStringLiteral(": ")
            + QString(record.error).replace(QLatin1Char('\n'), QStringLiteral("; "));
    return line;
}

QString objectStartLine(const QString &port, const ObjectRecord &record)
{
    return QStringLiteral("%1 объект %2 (%3) %4 байт передается")
        .arg(port, record.numberText, record.typeText)
        .arg(record.bytes);
}

QString progressLine(const Progress &p, int columns)
{
    constexpr int kBarWidth = 16;
    const double share = p.objectsTotal > 0
        ? std::clamp((double(p.objectsDone) + (p.finished ? 0.0 : p.objectFraction))
                / double(p.objectsTotal),
            0.0, 1.0)
        : (p.finished && p.exitCode == 0 ? 1.0 : 0.0);
    const int filled = int(share * kBarWidth);
    QString line = QStringLiteral("  [") + QString(filled, QLatin1Char('#'))
        + QString(kBarWidth - filled, QLatin1Char('.')) + QStringLiteral("] ")
        + QStringLiteral("%1/%2").arg(p.objectsDone).arg(p.objectsTotal);
    if (p.finished) {
        line += p.exitCode == 0 ? QStringLiteral("  готово")
                                : QStringLiteral("  ошибка (код %1)").arg(p.exitCode);
        line += QStringLiteral("  ") + mebibytes(p.bytesDone) + QStringLiteral(" за ")
            + minutesSeconds(p.seconds);
    } else {
        if (p.currentNumber >= 0)
            line += QStringLiteral("  объект %1").arg(p.currentNumber);
        line += QStringLiteral("  ") + mebibytes(p.bytesDone);
        if (p.seconds > 0)
            line += QStringLiteral("  %1 КиБ/с")
                        .arg(decimal(double(p.bytesDone) / p.seconds / 1024.0, 1));
        if (p.secondsLeft >= 0)
            line += QStringLiteral("  осталось ") + minutesSeconds(p.secondsLeft);
    }
    // On a narrow terminal a long port name gives way before the figures do; they are cut only
    // when even its shortest form leaves no room.
    constexpr qsizetype kShortestPort = 5;
    if (columns > 0 && p.port.size() + line.size() > columns)
        line.prepend(shortened(p.port, std::max(columns - line.size(), kShortestPort)));
    else
        line.prepend(p.port);
    if (columns > 0 && line.size() > columns)
        line.truncate(columns);
    return line;
}

QString taskName(Task task)
{
    switch (task) {
    case Task::Write:
        return QStringLiteral("write");
    case Task::Check:
        return QStringLiteral("check");
    case Task::Erase:
        return QStringLiteral("erase");
    case Task::Output:
        break;
    }
    return QStringLiteral("output");
}

QJsonObject portReport(const PortJob &job)
{
    QJsonArray objects;
    for (const ObjectRecord &o : job.objects()) {
        QJsonObject entry {
            { QStringLiteral("row"), o.row },
            { QStringLiteral("number"),
                o.number >= 0 ? QJsonValue(o.number) : QJsonValue(o.numberText) },
            { QStringLiteral("type"), o.typeText },
            { QStringLiteral("typeCode"), o.type },
            { QStringLiteral("bytes"), qint64(o.bytes) },
            { QStringLiteral("seconds"), std::round(o.seconds * 1000.0) / 1000.0 },
            { QStringLiteral("verdict"), verdictText(o.verdict) },
        };
        if (o.verdict != Verdict::Written)
            entry.insert(QStringLiteral("error"), o.error);
        objects.append(entry);
    }
    QJsonObject port {
        { QStringLiteral("port"), job.port() },
        { QStringLiteral("exitCode"), job.exitCode() },
        { QStringLiteral("outcome"), job.outcomeText() },
        { QStringLiteral("seconds"), std::round(job.seconds() * 1000.0) / 1000.0 },
        { QStringLiteral("bytes"), qint64(job.bytesWritten()) },
        { QStringLiteral("objects"), objects },
    };
    if (!job.resolutionText().isEmpty())
        port.insert(QStringLiteral("connection"), job.resolutionText());
    if (!job.noteText().isEmpty())
        port.insert(QStringLiteral("note"), job.noteText());
    return port;
}

QByteArray runReport(const Options &options, const QList<const PortJob *> &jobs, int exitCode)
{
    QJsonArray ports;
    for (const PortJob *job : jobs)
        ports.append(portReport(*job));
    QJsonObject run {
        { QStringLiteral("task"), taskName(options.task) },
        { QStringLiteral("exitCode"), exitCode },
        { QStringLiteral("ports"), ports },
    };
    if (!options.listPath.isEmpty())
        run.insert(QStringLiteral("list"), options.listPath);
    return QJsonDocument(run).toJson(QJsonDocument::Indented);
}

} // namespace ormelin::flash
