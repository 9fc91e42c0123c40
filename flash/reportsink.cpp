#include "flash/reportsink.h"

#include "flash/reporttarget.h"
#include "flash/terminal.h"
#include "objlist/objectlist.h"

#include <QFileInfo>
#include <QSaveFile>

namespace ormelin::flash {

ReportSink::ReportSink(const QString &path)
    : m_path(path)
{
}

ReportSink::~ReportSink()
{
    stopRewriting();
}

void ReportSink::rewriteAsItComes()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending || m_stopping; });
        if (!m_pending)
            return;
        const QByteArray json = std::move(*m_pending);
        m_pending.reset();
        lock.unlock();
        replace(json);
        lock.lock();
    }
}

void ReportSink::stopRewriting()
{
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

std::optional<QString> ReportSink::prepare()
{
    if (!wanted())
        return std::nullopt;
    if (!named())
        return std::nullopt;
    if (writtenInPlace(m_path)) {
        // A device or a pipe (a shell's >(...)) is written in place: a save file would put a
        // file of its own where the device node was. It is opened once, now, since a pipe's
        // reader stops at the first close.
        auto opened = openInPlace(m_path);
        if (const QString *why = std::get_if<QString>(&opened))
            return *why;
        m_stream.reset(std::get<FILE *>(opened));
        return std::nullopt;
    }
    // The trial file is the save file's own temporary one, removed again; an existing report
    // stays until the run replaces it.
    QSaveFile trial(m_path);
    if (trial.open(QIODevice::WriteOnly)) {
        trial.cancelWriting();
        return std::nullopt;
    }
    return trial.errorString();
}

std::optional<QString> ReportSink::replace(const QByteArray &json)
{
    // Synced before it is renamed over the old one, so that a power cut leaves one or the other.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

void ReportSink::update(const QByteArray &json)
{
    if (!rewritable())
        return;
    if (!m_worker.joinable()) {
        // The first comes before any port opens, and is on the disk before one does: a run
        // killed as it starts must not leave an earlier run's report looking like its own.
        replace(json);
        m_worker = std::thread([this] { rewriteAsItComes(); });
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_pending = json;
    }
    m_wake.notify_one();
}

std::optional<QString> ReportSink::finish(const QByteArray &json)
{
    if (!wanted())
        return std::nullopt;
    if (rewritable()) {
        // Whatever the worker still holds is older than this.
        {
            std::lock_guard lock(m_lock);
            m_pending.reset();
        }
        stopRewriting();
        return replace(json);
    }
    // Every port is over: the stream may wait for its reader, and must reach it whole.
    FILE *stream = named() ? m_stream.get() : stdout;
    const int error = writeOut(stream, json, true);
    m_stream.reset();
    if (error != 0)
        return outputFailure(error);
    return std::nullopt;
}

std::optional<QString> reportReplacesInput(
    const QString &path, const QString &listPath, const ObjectList &list)
{
    // A file that does not exist yet is nobody's input.
    const QString report = QFileInfo(path).canonicalFilePath();
    if (report.isEmpty())
        return std::nullopt;
    const auto same = [&](const QString &other) {
        return !other.isEmpty() && QFileInfo(other).canonicalFilePath() == report;
    };
    const QString told = QStringLiteral("ormelin-flash: отчет ") + path;
    if (same(listPath))
        return told + QStringLiteral(" заменил бы файл списка");
    for (int row = 1; row < list.rowCount(); ++row) {
        if (!list.cell(row, ColNumber).isEmpty() && same(list.cell(row, ColFile)))
            return told + QStringLiteral(" заменил бы файл объекта в строке %1").arg(row);
    }
    return std::nullopt;
}

std::optional<QString> reportGoesToAPort(
    const QString &path, const QStringList &ports, const QList<PortResolution> &resolutions)
{
    for (qsizetype i = 0; i < resolutions.size(); ++i) {
        const PortResolution &r = resolutions.at(i);
        if (r.outcome == PortResolution::Outcome::Found && sameFileOrDevice(path, r.node))
            return QStringLiteral("ormelin-flash: отчет %1 ушел бы в порт %2")
                .arg(path, ports.at(i));
    }
    // Not one of this run's ports, yet another controller's line, or a printer's.
    if (const QString port = portNamedBy(path); !port.isEmpty())
        return QStringLiteral("ormelin-flash: отчет %1 ушел бы в порт %2").arg(path, port);
    return std::nullopt;
}

QString reportFailure(const QString &path, bool deviceList, const QString &reason)
{
    const QString where = path == QLatin1String("-") ? QStringLiteral("в стандартный вывод") : path;
    const QString what = deviceList ? QStringLiteral("ormelin-flash: не удается записать ")
                                    : QStringLiteral("ormelin-flash: не удается записать отчет ");
    return what + where + QStringLiteral(": ") + reason;
}

} // namespace ormelin::flash
