/*
 * Formats everything the flash tool prints or writes: per-object lines and a terminal progress
 * line, the JSON run report built from the port jobs and the run's facts, and the serial device
 * listing as a table or as JSON. Figures meant for people use the Russian locale's decimal comma
 * and binary units. The JSON gives numbers plainly, with times rounded to milliseconds and what is
 * absent as null. portReport builds one port's part, and runReport wraps all the ports with the
 * run's own facts.
 */
#include "flash/report.h"

#include "common/numparse.h"
#include "flash/exitcodes.h"
#include "ormelinversion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace ormelin::flash {

namespace {

// With a decimal comma, as the window writes its figures.
QString decimal(double value, int precision)
{
    // Group separators are off, so 1234.5 at precision 1 prints as "1234,5" with no separator
    // inside it.
    QLocale russian(QLocale::Russian, QLocale::Russia);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian.toString(value, 'f', precision);
}

// Binary units throughout, as the window's kilobyte of 1024 bytes, and labelled so.
QString mebibytes(int64_t bytes)
{
    // For example, 3145728 bytes prints as "3,00" mebibytes.
    return decimal(double(bytes) / (1024.0 * 1024.0), 2) + QStringLiteral(" МиБ");
}

// The name cut to `width` characters around an ellipsis, more of its end kept than of its
// start: device names differ at the end (ttyUSB0, ttyUSB1; a by-id name's serial and port).
QString shortened(const QString &name, qsizetype width)
{
    if (name.size() <= width)
        return name;
    // One third of the room goes to the start and the rest to the end. For width 10: head = (10 −
    // 1) / 3 = 3, then the ellipsis, then the last 6 characters, 10 in all. Width 5 keeps 1 and 3.
    const qsizetype head = (width - 1) / 3;
    return name.left(head) + QChar(u'…') + name.right(width - 1 - head);
}

QString minutesSeconds(double seconds)
{
    // Rounded to whole seconds before the split, so 125.6 s gives 126 and prints "2:06".
    const int64_t whole = std::llround(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString objectLine(const QString &port, const ObjectRecord &record)
{
    // The bytes print as a whole number and the seconds to two decimals.
    QString line = QStringLiteral("%1 объект %2 (%3) %4 байт %5 с %6")
                       .arg(port, record.numberText, record.typeText)
                       .arg(record.bytes)
                       .arg(decimal(record.seconds, 2), verdictWords(record.verdict));
    // An interrupted object's word says all there is to say of it.
    const bool told = record.verdict != Verdict::Written && record.verdict != Verdict::Unchanged
        && record.verdict != Verdict::Interrupted;
    // A multi-line error is folded onto the one line, its lines joined by "; ".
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
    // The share is the done objects plus the current object's fraction (dropped once finished),
    // over the total, clamped to [0, 1]. For example, 2 done plus 0.5 of 4 gives 0.625, which
    // fills 10 of the 16 cells. With no total, the bar is full only for a finished port whose exit
    // code is 0.
    const double share = p.objectsTotal > 0
        ? std::clamp((double(p.objectsDone) + (p.finished ? 0.0 : p.objectFraction))
                / double(p.objectsTotal),
            0.0, 1.0)
        : (p.finished && p.exitCode == 0 ? 1.0 : 0.0);
    // This truncates instead of rounding, so all 16 cells fill only at a share of 1.
    const int filled = int(share * kBarWidth);
    QString line = QStringLiteral("  [") + QString(filled, QLatin1Char('#'))
        + QString(kBarWidth - filled, QLatin1Char('.')) + QStringLiteral("] ")
        + QStringLiteral("%1/%2").arg(p.objectsDone).arg(p.objectsTotal);
    if (p.finished) {
        // An operator's own stop is not an error of the port.
        line += p.exitCode == 0 ? QStringLiteral("  готово")
            : p.exitCode == ExitInterrupted
            ? QStringLiteral("  остановлено (код %1)").arg(p.exitCode)
            : QStringLiteral("  ошибка (код %1)").arg(p.exitCode);
        line += QStringLiteral("  ") + mebibytes(p.bytesDone) + QStringLiteral(" за ")
            + minutesSeconds(p.seconds);
    } else {
        if (p.currentNumber >= 0)
            line += QStringLiteral("  объект %1").arg(p.currentNumber);
        line += QStringLiteral("  ") + mebibytes(p.bytesDone);
        // The rate counts the current object's estimated bytes, as bytesDone does.
        if (p.seconds > 0)
            line += QStringLiteral("  %1 КиБ/с")
                        .arg(decimal(double(p.bytesDone) / p.seconds / 1024.0, 1));
        // While stopping, the notice replaces the time left.
        if (p.stopping)
            line += QStringLiteral("  стоп после этого объекта");
        else if (p.secondsLeft >= 0)
            line += QStringLiteral("  осталось ") + minutesSeconds(p.secondsLeft);
    }
    // On a narrow terminal a long port name gives way before the figures do; they are cut only
    // when even its shortest form leaves no room.
    constexpr qsizetype kShortestPort = 5;
    // The port is prepended last, so it gets only the room the figures leave, but never fewer than
    // 5 characters. For example, with 40 columns and a 38-character line, the port is cut to 5,
    // which makes 43 characters; the truncate below then drops the last 3 from the figures. Zero
    // or negative columns mean no limit.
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
    // Output and any value the switch does not name give "output".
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

// A number cell as a number when it is one, as the object entries give it, else as its text.
QJsonValue numberValue(const QString &text)
{
    // What parseNumber accepts becomes a JSON number; anything else stays as the cell's text.
    const auto number = parseNumber(text);
    return number ? QJsonValue(*number) : QJsonValue(text);
}

QJsonObject frameObject(const UploadFields &f)
{
    return QJsonObject {
        { QStringLiteral("number"), f.number },
        { QStringLiteral("type"), f.type },
        { QStringLiteral("command"), f.command },
        { QStringLiteral("format"), f.format },
        { QStringLiteral("width"), f.width },
        { QStringLiteral("height"), f.height },
        { QStringLiteral("size"), f.size },
    };
}

QString isoTime(const QDateTime &time)
{
    // The copy is pinned to the time's own UTC offset, so the ISO text carries that offset
    // explicitly.
    QDateTime t = time;
    t.setOffsetFromUtc(time.offsetFromUtc());
    return t.toString(Qt::ISODate);
}

namespace {

QString runStateText(RunState state)
{
    // Finished and any value the switch does not name give "finished".
    switch (state) {
    case RunState::Running:
        return QStringLiteral("running");
    case RunState::Interrupted:
        return QStringLiteral("interrupted");
    case RunState::Finished:
        break;
    }
    return QStringLiteral("finished");
}

} // namespace

QJsonObject portReport(const PortJob &job)
{
    // In the list's order, objects left unchanged among those written; the object on the line,
    // if any, as sent and not yet answered.
    QList<ObjectRecord> records = job.objects();
    if (const std::optional<ObjectRecord> onLine = job.objectOnLine())
        records << *onLine;
    // The object on the line is appended before sorting. A stable sort by row keeps records that
    // share a row in the order they were made.
    std::stable_sort(records.begin(), records.end(),
        [](const ObjectRecord &a, const ObjectRecord &b) { return a.row < b.row; });
    QJsonArray objects;
    for (const ObjectRecord &o : records) {
        // The number is given as a number only when it parsed (not −1), else as the list's text.
        // Seconds are rounded to three decimals.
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
        // An error key is written for every other verdict, Sent included, even when its text is
        // empty.
        if (o.verdict != Verdict::Written && o.verdict != Verdict::Unchanged)
            entry.insert(QStringLiteral("error"), o.error);
        // The digest and frame appear only when fields were recorded. toHex gives lowercase hex
        // digits.
        if (o.fields) {
            entry.insert(QStringLiteral("sha256"), QString::fromLatin1(o.sha256.toHex()));
            entry.insert(QStringLiteral("frame"), frameObject(*o.fields));
        }
        objects.append(entry);
    }
    // Until the job is finished, its exitCode and outcome are null; an empty device is null as
    // well.
    QJsonObject port {
        { QStringLiteral("port"), job.port() },
        { QStringLiteral("device"),
            job.device().isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(job.device()) },
        { QStringLiteral("exitCode"),
            job.isFinished() ? QJsonValue(job.exitCode()) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("outcome"),
            job.isFinished() ? QJsonValue(job.outcomeText()) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("seconds"), std::round(job.seconds() * 1000.0) / 1000.0 },
        { QStringLiteral("bytes"), qint64(job.bytesWritten()) },
        { QStringLiteral("objects"), objects },
    };
    // These keys are left out entirely when empty, not written as null.
    if (!job.resolutionText().isEmpty())
        port.insert(QStringLiteral("connection"), job.resolutionText());
    if (!job.noteText().isEmpty())
        port.insert(QStringLiteral("note"), job.noteText());
    return port;
}

QByteArray runReport(
    const Options &options, const QList<const PortJob *> &jobs, int exitCode, const RunFacts &facts)
{
    QJsonArray ports;
    for (const PortJob *job : jobs)
        ports.append(portReport(*job));
    // A running report has a null exitCode and ended; started is null while its time is invalid.
    const bool running = facts.state == RunState::Running;
    QJsonObject run {
        { QStringLiteral("reportFormat"), kReportFormat },
        { QStringLiteral("version"), QStringLiteral(ORMELIN_VERSION) },
        { QStringLiteral("task"), taskName(options.task) },
        { QStringLiteral("state"), runStateText(facts.state) },
        { QStringLiteral("started"),
            facts.started.isValid() ? QJsonValue(isoTime(facts.started)) : QJsonValue() },
        { QStringLiteral("ended"),
            !running && facts.ended.isValid() ? QJsonValue(isoTime(facts.ended)) : QJsonValue() },
        { QStringLiteral("host"), facts.host },
        { QStringLiteral("exitCode"), running ? QJsonValue() : QJsonValue(exitCode) },
        { QStringLiteral("ports"), ports },
    };
    // The digest is written only alongside a list path, and only when one was computed.
    if (!options.listPath.isEmpty()) {
        run.insert(QStringLiteral("list"), options.listPath);
        if (!facts.listSha256.isEmpty())
            run.insert(QStringLiteral("listSha256"), QString::fromLatin1(facts.listSha256.toHex()));
    }
    // The check key exists only when the check found problem rows.
    if (!facts.problems.isEmpty()) {
        QJsonArray problems;
        for (const RowProblem &p : facts.problems) {
            problems.append(QJsonObject {
                { QStringLiteral("row"), p.row },
                { QStringLiteral("number"), numberValue(p.numberText) },
                { QStringLiteral("error"), p.text },
            });
        }
        run.insert(QStringLiteral("check"), problems);
    }
    return QJsonDocument(run).toJson(QJsonDocument::Indented);
}

namespace {

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

QStringList deviceTable(const QList<SerialDevice> &devices)
{
    // An empty device list yields this single line instead of a header with no rows.
    if (devices.isEmpty())
        return { QStringLiteral("Последовательных устройств нет.") };
    const QString none = QStringLiteral("-");
    // The header is row 0, so device i sits in row i + 1, which the r − 1 below relies on.
    QList<QStringList> rows { { QStringLiteral("Устройство"), QStringLiteral("USB"),
        QStringLiteral("Серийный номер"), QStringLiteral("Производитель"),
        QStringLiteral("Изделие") } };
    for (const SerialDevice &d : devices) {
        // Empty fields show as "-", and so does the USB column of a device that is not USB.
        const auto orNone = [&](const QString &text) { return text.isEmpty() ? none : text; };
        rows << QStringList { d.path,
            d.isUsb() ? usbIdText(d.vendorId) + QLatin1Char(':') + usbIdText(d.productId) : none,
            orNone(d.serialNumber), orNone(d.manufacturer), orNone(d.product) };
    }
    // Each column is as wide as its longest cell, header included. Every column but the last is
    // padded by two spaces beyond that, and the last is not padded, so lines have no trailing
    // spaces.
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList &row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row.at(c).size());
    }
    QStringList lines;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QString line;
        for (qsizetype c = 0; c < rows.at(r).size(); ++c) {
            const bool last = c + 1 == rows.at(r).size();
            line += last ? rows.at(r).at(c) : rows.at(r).at(c).leftJustified(widths[c] + 2);
        }
        lines << line;
        // Each device's by-id and by-path names follow its row, outside the column widths.
        if (r == 0)
            continue;
        const SerialDevice &d = devices.at(r - 1);
        for (const QString &name : d.byId)
            lines << QStringLiteral("    by-id    ") + name;
        for (const QString &name : d.byPath)
            lines << QStringLiteral("    by-path  ") + name;
    }
    return lines;
}

QByteArray deviceListJson(const QList<SerialDevice> &devices)
{
    QJsonArray list;
    for (const SerialDevice &d : devices) {
        // A device that is not USB gets null ids. The usb key is null when usbPatternOf gives no
        // pattern.
        list.append(QJsonObject {
            { QStringLiteral("device"), d.path },
            { QStringLiteral("byId"), QJsonArray::fromStringList(d.byId) },
            { QStringLiteral("byPath"), QJsonArray::fromStringList(d.byPath) },
            { QStringLiteral("vendorId"),
                d.isUsb() ? QJsonValue(usbIdText(d.vendorId)) : QJsonValue() },
            { QStringLiteral("productId"),
                d.isUsb() ? QJsonValue(usbIdText(d.productId)) : QJsonValue() },
            { QStringLiteral("serialNumber"), textOrNull(d.serialNumber) },
            { QStringLiteral("manufacturer"), textOrNull(d.manufacturer) },
            { QStringLiteral("product"), textOrNull(d.product) },
            { QStringLiteral("usb"), textOrNull(usbPatternOf(d)) },
        });
    }
    return QJsonDocument(QJsonObject { { QStringLiteral("devices"), list } })
        .toJson(QJsonDocument::Indented);
}

} // namespace ormelin::flash
