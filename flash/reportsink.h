#pragma once
// Where ormelin-flash's report goes, and when. A regular file is replaced at the start of the
// run by a report that says the run is under way, and again at every object's start and verdict,
// each time as a new file, synced and renamed over the old one: a reader never finds half a
// report, and a kill, a crash or a power cut leaves one that is true up to its last verdict. A
// device, a pipe or standard output cannot take a report back, so it gets one, whole, at the end.
//
// The rewrites during the run go to the disk on a thread of their own: the event loop that
// drives every port's link never waits for a disk (a slow one, or a station's network share).
// A report that arrives while the previous one is still being written replaces it in the queue;
// a run that dies meanwhile leaves an earlier report, which claims less, never more.
#include "serial/portidentity.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ormelin {
class ObjectList;
}

namespace ormelin::flash {

class ReportSink
{
public:
    // `path` empty: no report; "-": standard output.
    explicit ReportSink(const QString &path);
    ~ReportSink();
    ReportSink(const ReportSink &) = delete;
    ReportSink &operator=(const ReportSink &) = delete;

    bool wanted() const { return !m_path.isEmpty(); }
    // Named on the command line, rather than standard output.
    bool named() const { return wanted() && m_path != QLatin1String("-"); }
    // Taken again and again as the run goes: a regular file, or one still to be made.
    bool rewritable() const { return named() && !m_stream; }

    // Found out before any port is touched, not after the flash has been written: whether the
    // report can go where it was asked to. The reason when it cannot.
    std::optional<QString> prepare();
    // The run so far, when the report is rewritable: the first at once, the rest on the
    // worker. A failure here is not told, since the report at the end says the last word.
    void update(const QByteArray &json);
    // The report at the end; the reason when it could not be written whole.
    std::optional<QString> finish(const QByteArray &json);

private:
    std::optional<QString> replace(const QByteArray &json);
    void rewriteAsItComes();
    // Lets the worker write what it holds, then ends it.
    void stopRewriting();

    QString m_path;
    std::thread m_worker;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<QByteArray> m_pending; // under m_lock
    bool m_stopping = false; // under m_lock
    // A report that is not a regular file, open from before the first port to the end.
    std::unique_ptr<FILE, int (*)(FILE *)> m_stream { nullptr, &std::fclose };
};

// Why a report named `path` would replace the list file or a file the list names, if it would:
// a report given the name of an input by mistake must not destroy it after the write. Names are
// compared as the files they reach, so that ./list.orm or a link to it is the list too.
std::optional<QString> reportReplacesInput(
    const QString &path, const QString &listPath, const ObjectList &list);
// Why it would go down the line of one of the ports, by any of the names of its file or device.
std::optional<QString> reportGoesToAPort(
    const QString &path, const QStringList &ports, const QList<PortResolution> &resolutions);
// "The report could not be written", with where it was to go and why.
QString reportFailure(const QString &path, bool deviceList, const QString &reason);

} // namespace ormelin::flash
