#pragma once
// What ormelin-flash prints and writes: the plain line per object, the terminal's progress line
// per port, and the JSON report.
#include "flash/listcheck.h"
#include "flash/options.h"
#include "flash/portjob.h"
#include "serial/portidentity.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace ormelin::flash {

// "PORT объект N (TYPE) BYTES байт SECONDS с VERDICT[: what the operator was told]"
QString objectLine(const QString &port, const ObjectRecord &record);
// "PORT объект N (TYPE) BYTES байт передается": the object is on its way.
QString objectStartLine(const QString &port, const ObjectRecord &record);
// One port's progress bar, cut to `columns` characters.
QString progressLine(const Progress &progress, int columns);

// What the run learnt besides its ports: the list file's digest, and the rows its check found
// that would not be sent.
struct RunFacts
{
    QByteArray listSha256;
    QList<RowProblem> problems;
};

QString taskName(Task task);
QJsonObject frameObject(const UploadFields &fields);
QJsonObject portReport(const PortJob &job);
QByteArray runReport(const Options &options, const QList<const PortJob *> &jobs, int exitCode,
    const RunFacts &facts = {});

// The serial devices present, one row each, with its by-id and by-path names on lines of their
// own below it (they are too long for a column); a line that says so when there are none.
QStringList deviceTable(const QList<SerialDevice> &devices);
// The same for machines: {"devices": [...]}, what a device lacks as null.
QByteArray deviceListJson(const QList<SerialDevice> &devices);

} // namespace ormelin::flash
