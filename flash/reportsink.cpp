#include "flash/reportsink.h"

#include "objlist/objectlist.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ormelin::flash {

int writeOut(FILE *stream, QByteArrayView bytes, bool wait)
{
    const int fd = ::fileno(stream);
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (!wait) {
            pollfd ready { fd, POLLOUT, 0 };
            const int n = ::poll(&ready, 1, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if ((ready.revents & POLLOUT) == 0)
                return EAGAIN;
        }
        const qsizetype chunk
            = wait ? bytes.size() - done : std::min<qsizetype>(bytes.size() - done, PIPE_BUF);
        const ssize_t written = ::write(fd, bytes.data() + done, size_t(chunk));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN && wait) {
            // A descriptor someone else made non-blocking.
            pollfd ready { fd, POLLOUT, 0 };
            ::poll(&ready, 1, -1);
            continue;
        }
        if (written < 0)
            return errno;
        done += written;
    }
    return 0;
}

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
    const QFileInfo target(m_path);
    if (target.exists() && !target.isFile()) {
        // A device or a pipe (a shell's >(...)) is written in place: a save file would put a
        // file of its own where the device node was. It is opened once, now, since a pipe's
        // reader stops at the first close, and without waiting for a reader that never comes.
        const int fd
            = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
        FILE *stream = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0
            ? ::fdopen(fd, "w")
            : nullptr;
        if (!stream) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            return qt_error_string(error);
        }
        m_stream.reset(stream);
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
        return qt_error_string(error);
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
    struct stat report = {};
    if (::stat(QFile::encodeName(path).constData(), &report) != 0)
        return std::nullopt;
    // The same file by any of its names, or the same device by another node.
    for (qsizetype i = 0; i < resolutions.size(); ++i) {
        const PortResolution &r = resolutions.at(i);
        struct stat port = {};
        if (r.outcome != PortResolution::Outcome::Found
            || ::stat(QFile::encodeName(r.node).constData(), &port) != 0)
            continue;
        const bool sameDevice
            = S_ISCHR(report.st_mode) && S_ISCHR(port.st_mode) && report.st_rdev == port.st_rdev;
        if (sameDevice || (report.st_dev == port.st_dev && report.st_ino == port.st_ino))
            return QStringLiteral("ormelin-flash: отчет %1 ушел бы в порт %2")
                .arg(path, ports.at(i));
    }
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
