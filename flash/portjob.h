#pragma once
// One port's share of a run: its own serial component and device link over the run's list,
// driven through the link's public operations as the window drives them. The job turns the
// link's results into a record per object and an exit code for the port, in the window's words.
#include "flash/exitcodes.h"
#include "flash/listcheck.h"
#include "flash/options.h"
#include "flash/portrecords.h"
#include "link/devicelink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace ormelin {
class TVaComm;
}

namespace ormelin::flash {

class PortJob : public QObject
{
    Q_OBJECT
public:
    // The job on a serial component of its own, opened by the name given.
    PortJob(const QString &port, const Options &options, const ObjectList &list,
        QObject *parent = nullptr);
    // The job on a port of the caller's, which must outlive it.
    PortJob(const QString &port, const Options &options, const ObjectList &list, CommPort &line,
        QObject *parent = nullptr);
    ~PortJob() override;

    // The objects the list was checked to hold, in the order they will be written: what the
    // time left is reckoned from.
    void setPlan(const QList<PlannedObject> &objects);
    // Objects the controller already holds as they are: recorded as unchanged, and left out of
    // the write. Before start().
    void skipUnchanged(const QList<PlannedObject> &objects);
    // Opens the port and runs the task; finished() follows, now or later.
    void start();
    // A second Ctrl+C: stops at once, queues purged and the port closed.
    void interrupt();
    // The first Ctrl+C or termination signal: an object whose bytes are going out is let finish
    // and its answer awaited, so that the controller is never left inside an object; then the
    // job stops as interrupt() does. With no object on the line it stops at once. True while it
    // waits for that object.
    bool stopAfterObject();
    bool stopping() const { return m_stopAfterObject && !m_finished; }
    // Ends the job before it starts, for a reason common to the whole run (the list file).
    void abandon(int exitCode, const QString &text) { finish(exitCode, text); }

    // What the port's name was found to stand for before the run: what the port is opened by
    // (for a usb: pattern, the node it matched) and the device node the report gives. Until
    // then the name is opened as given.
    void setDevice(const QString &openName, const QString &node);

    QString port() const { return m_port; }
    QString device() const { return m_device; }
    bool isFinished() const { return m_finished; }
    int exitCode() const { return m_exitCode; }
    // What the run ended with, in the operator's words.
    QString outcomeText() const { return m_outcome; }
    // What happened after the port's task was done and does not change its end: a device lost
    // in the pause after its last object was accepted. Empty when nothing did.
    QString noteText() const { return m_note; }
    QString resolutionText() const { return m_resolution; }
    const QList<ObjectRecord> &objects() const { return m_records.objects(); }
    // The object on the line, sent and not yet answered.
    std::optional<ObjectRecord> objectOnLine() const;
    double seconds() const;
    int64_t bytesWritten() const { return m_records.bytesWritten(); }
    Progress progress() const;

    // How long a connection check or an erase is waited for: the link gives each one filler
    // and then waits without limit, which a command line cannot.
    static constexpr int kAnswerWaitMs = 2000;

signals:
    // An object's frame and payload are queued: it is on its way.
    void objectStarted(const ormelin::flash::ObjectRecord &record);
    // An object got its verdict.
    void objectSettled(const ormelin::flash::ObjectRecord &record);
    // The port's run is over; outcomeText() and exitCode() hold its end.
    void finished();
    // Something the operator should know that ends nothing.
    void notice(const QString &text);

private:
    void listen();
    void runTask();
    void answerOverdue();
    // Every object of the list is recorded unchanged.
    bool nothingToWrite() const;
    void outputDrained();

    void portSelected(const PortSelection &selection);
    void portLost(const PortLoss &loss);
    void portFailed(const LinkFailure &failure);
    void connectionChecked(ScreenResolution resolution);
    void eraseAnswered(EraseOutcome outcome);
    void objectSent(const ObjectStart &object);
    void objectFinished(const ObjectOutcome &outcome);
    void writeFinished(const WriteSummary &summary);

    // Ends the port's run: the link is let go, queues purged, the port closed.
    void finish(int exitCode, const QString &outcome);

    QString m_port;
    QString m_openName;
    QString m_device;
    Options m_options;
    const ObjectList *m_list;
    std::unique_ptr<ObjectList> m_ownList; // the list less its unchanged objects
    std::unique_ptr<TVaComm> m_comm; // when the job has a serial component of its own
    CommPort *m_line = nullptr; // when the caller's port is used instead
    std::unique_ptr<DeviceLink> m_link;
    QTimer m_answerTimer;
    QTimer m_drainTimer;
    QElapsedTimer m_clock;
    PortRecords m_records;
    double m_endSeconds = -1; // the run's length, once it is over
    QString m_resolution;
    QString m_outcome;
    QString m_note;
    // A write whose every object was accepted, ended by a loss in the pause after the last one.
    std::optional<WriteSummary> m_writtenBeforeLoss;
    bool m_taskStarted = false;
    bool m_stopAfterObject = false;
    bool m_finished = false;
    int m_exitCode = ExitWritten;
};

} // namespace ormelin::flash
