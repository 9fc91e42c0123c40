/*
 * Prepares each filled row of a list through one UploadPreparer and keeps, per row, either its
 * frame fields and payload SHA-256 or its failure text, going on past failures. listLeavingOut
 * copies a list with chosen rows freed of their number. readWrittenObjects checks that a report
 * file parses, has "ports" and a readable format, then passes each port's objects through
 * writtenObject, which keeps, marks unknown or drops each one.
 */
#include "flash/listcheck.h"

#include "flash/portrecords.h"
#include "link/preparedobject.h"
#include "objlist/objectlist.h"
#include "words/linkwords.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace ormelin::flash {

QString prepareFailureText(const PrepareFailure &failure)
{
    QString text = linkwords::prepareFailure(failure);
    // The window's words name the file; the loader's or the system's own say what is wrong
    // with it: a folder named as an object file reads as any unreadable file otherwise.
    const bool reasoned = failure.problem == PrepareProblem::PictureInvalid
        || failure.problem == PrepareProblem::FileUnreadable;
    if (reasoned && !failure.detail.isEmpty())
        text += QStringLiteral(" (") + failure.detail + QLatin1Char(')');
    return text;
}

ListCheck checkList(const ObjectList &list)
{
    ListCheck check;
    // One payload buffer, as the write has: the whole list goes through it.
    auto preparer = std::make_unique<UploadPreparer>();
    // Rows run from 1 to rowCount() - 1, so row 0 is never prepared. A row with an empty number
    // cell is a free row: it becomes neither an object nor a problem.
    for (int row = 1; row < list.rowCount(); ++row) {
        const QString numberText = list.cell(row, ColNumber);
        if (numberText.isEmpty())
            continue;
        // A failure is recorded and the loop goes on, so one check reports every bad row, not just
        // the first.
        const auto prepared = preparer->prepare(list, row);
        if (const auto *failure = std::get_if<PrepareFailure>(&prepared)) {
            check.problems << RowProblem { row, numberText, prepareFailureText(*failure) };
            continue;
        }
        // The digest is of the first upload.size bytes of the shared payload buffer, taken before
        // the next row's prepare refills it.
        const PreparedUpload &upload = std::get<PreparedUpload>(prepared);
        check.objects << PlannedObject { row, upload.fields(),
            payloadSha256(preparer->payload(), upload.size) };
    }
    return check;
}

// Rows 1 on are copied over all columns and the row count is kept. Clearing a planned row's number
// makes checkList and the write pass it by, while row 7 of the copy is still row 7 of the file.
std::unique_ptr<ObjectList> listLeavingOut(
    const ObjectList &list, const QList<PlannedObject> &objects)
{
    auto copy = std::make_unique<ObjectList>();
    copy->setRowCount(list.rowCount());
    for (int row = 1; row < list.rowCount(); ++row) {
        for (int column = 0; column < kColumnCount; ++column)
            copy->setCell(row, column, list.cell(row, column));
    }
    for (const PlannedObject &o : objects)
        copy->setCell(o.row, ColNumber, QString());
    return copy;
}

namespace {

// The number is read first, -1 when absent. Any verdict but Written or Unchanged, unrecognised
// text included, yields only that number with known false: a "sent" object numbered 12 becomes
// {number 12, known false}.
std::optional<WrittenObject> writtenObject(const QJsonObject &o)
{
    // An object a run left unchanged is as much on the controller as one it wrote. One without a
    // frame was never prepared, so nothing of it went out.
    const std::optional<Verdict> verdict
        = verdictFromText(o.value(QStringLiteral("verdict")).toString());
    const QJsonObject frame = o.value(QStringLiteral("frame")).toObject();
    if (frame.isEmpty())
        return std::nullopt;
    WrittenObject w;
    w.fields.number = frame.value(QStringLiteral("number")).toInt(-1);
    if (verdict != Verdict::Written && verdict != Verdict::Unchanged) {
        w.known = false;
        return w;
    }
    const QByteArray sha256
        = QByteArray::fromHex(o.value(QStringLiteral("sha256")).toString().toLatin1());
    // A missing or malformed digest drops a known object altogether.
    if (sha256.size() != 32)
        return std::nullopt;
    w.fields.type = frame.value(QStringLiteral("type")).toInt(-1);
    w.fields.command = uint8_t(frame.value(QStringLiteral("command")).toInt());
    w.fields.format = uint8_t(frame.value(QStringLiteral("format")).toInt());
    w.fields.width = frame.value(QStringLiteral("width")).toInt();
    w.fields.height = frame.value(QStringLiteral("height")).toInt();
    w.fields.size = frame.value(QStringLiteral("size")).toInt(-1);
    w.sha256 = sha256;
    return w;
}

} // namespace

std::variant<WrittenByPort, QString> readWrittenObjects(const QString &reportPath)
{
    QFile file(reportPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("не могу прочитать отчет ") + reportPath + QStringLiteral(": ")
            + file.errorString();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("отчет ") + reportPath + QStringLiteral(" не разбирается: ")
            + (document.isObject() ? error.errorString() : QStringLiteral("это не отчет"));
    const QJsonObject report = document.object();
    if (!report.contains(QStringLiteral("ports")))
        return QStringLiteral("в ") + reportPath
            + QStringLiteral(" нет отчета ormelin-flash --json");
    // A report without reportFormat reads as 0, below the oldest readable format 1, and is refused
    // as one from another version.
    const int format = report.value(QStringLiteral("reportFormat")).toInt();
    if (format < kOldestReadableReportFormat || format > kReportFormat)
        return QStringLiteral("отчет ") + reportPath
            + QStringLiteral(" записан другой версией ormelin-flash: в нем нет того, что "
                             "нужно для сравнения");
    WrittenByPort written;
    for (const QJsonValue &p : report.value(QStringLiteral("ports")).toArray()) {
        const QJsonObject port = p.toObject();
        // Indexing creates the port's entry even when none of its objects survive, and two entries
        // with one port name share a list.
        QList<WrittenObject> &objects = written[port.value(QStringLiteral("port")).toString()];
        for (const QJsonValue &o : port.value(QStringLiteral("objects")).toArray()) {
            if (const auto w = writtenObject(o.toObject()))
                objects << *w;
        }
    }
    return written;
}

} // namespace ormelin::flash
