#pragma once
// What ormelin-flash prints and writes: the plain line per object, the terminal's progress line
// per port, and the JSON report.
#include "flash/listcheck.h"
#include "flash/options.h"
#include "flash/portjob.h"
#include "serial/portidentity.h"

#include <QByteArray>
#include <QDateTime>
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

// Where a run stands: under way (a report rewritten as it goes), at its end, or stopped by
// Ctrl+C or a signal. A report left saying "running" is from a run that never got to say more.
enum class RunState { Running, Finished, Interrupted };

// What the run learnt besides its ports: when and where it ran, the list file's digest, and the
// rows its check found that would not be sent.
struct RunFacts
{
    RunState state = RunState::Finished;
    QDateTime started;
    QDateTime ended; // while running: none
    QString host;
    QByteArray listSha256;
    QList<RowProblem> problems;
};

// ISO 8601 with the local zone's offset, to the second: 2026-12-13T18:20:05+01:00.
QString isoTime(const QDateTime &time);

QString taskName(Task task);
QJsonObject frameObject(const UploadFields &fields);
QJsonObject portReport(const PortJob &job);
// `exitCode` is the run's once it is over; a running report has none yet.
QByteArray runReport(const Options &options, const QList<const PortJob *> &jobs, int exitCode,
    const RunFacts &facts = {});

// The serial devices present, one row each, with its by-id and by-path names on lines of their
// own below it (they are too long for a column); a line that says so when there are none.
QStringList deviceTable(const QList<SerialDevice> &devices);
// The same for machines: {"devices": [...]}, what a device lacks as null.
QByteArray deviceListJson(const QList<SerialDevice> &devices);

} // namespace ormelin::flash
