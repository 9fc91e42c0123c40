#include "flash/portjob.h"

#include "common/failure.h"
#include "common/numparse.h"
#include "objlist/objectlist.h"
#include "serial/devicename.h"
#include "serial/vacomm.h"
#include "words/linkwords.h"

#include <QDir>

#include <algorithm>

namespace ormelin::flash {

namespace {

// The output commands get no reply. Closing the port discards what has not gone out, so the
// port stays open until the write queue has drained and the line has had time to carry the
// last frame, a few dozen bytes: a few milliseconds at 250000 baud.
constexpr int kDrainPollMs = 20;
constexpr int kLineTailMs = 100;

// The file a port name was opened as, whole, for a message that has to say where it looked.
QString triedPath(const QString &port)
{
    const QString path
        = serialdetail::devicePathFor(port, QString::fromLatin1(serialdetail::kSystemDeviceFolder));
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

} // namespace

PortJob::PortJob(
    const QString &port, const Options &options, const ObjectList &list, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_options(options)
    , m_list(&list)
    , m_comm(std::make_unique<TVaComm>())
{
    configureCommForTarviks(*m_comm);
    m_records.setList(m_list);
}

PortJob::PortJob(const QString &port, const Options &options, const ObjectList &list,
    CommPort &line, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_options(options)
    , m_list(&list)
    , m_line(&line)
{
    m_records.setList(m_list);
}

PortJob::~PortJob()
{
    m_link.reset();
    if (m_comm)
        m_comm->Close();
}

void PortJob::setPlan(const QList<PlannedObject> &objects)
{
    m_records.setPlan(objects);
}

void PortJob::skipUnchanged(const QList<PlannedObject> &objects)
{
    if (objects.isEmpty())
        return;
    m_ownList = listLeavingOut(*m_list, objects);
    for (const PlannedObject &o : objects) {
        m_records.unchanged(o);
        emit objectSettled(m_records.objects().last());
    }
    m_list = m_ownList.get();
    m_records.setList(m_list);
}

void PortJob::listen()
{
    // Every handler is reached from a link handler, which runs under the failure guard, or from
    // a timer of this job, which guards its own.
    DeviceLink *link = m_link.get();
    connect(link, &DeviceLink::portSelected, this, &PortJob::portSelected);
    connect(link, &DeviceLink::portLost, this, &PortJob::portLost);
    connect(link, &DeviceLink::portFailed, this, &PortJob::portFailed);
    connect(link, &DeviceLink::connectionChecked, this, &PortJob::connectionChecked);
    connect(link, &DeviceLink::eraseAnswered, this, &PortJob::eraseAnswered);
    connect(link, &DeviceLink::outputSent, this, [this](int32_t number) {
        m_outcome = linkwords::outputSent(number);
        m_drainTimer.start();
    });
    connect(link, &DeviceLink::writeStarted, this, [this](int objects) {
        m_records.writeStarted(objects);
        m_clock.start();
    });
    connect(link, &DeviceLink::objectSent, this, &PortJob::objectSent);
    connect(link, &DeviceLink::objectFinished, this, &PortJob::objectFinished);
    connect(link, &DeviceLink::writeFinished, this, &PortJob::writeFinished);

    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(kAnswerWaitMs);
    connect(
        &m_answerTimer, &QTimer::timeout, this, [this] { guarded([this] { answerOverdue(); }); });
    m_drainTimer.setInterval(kDrainPollMs);
    connect(
        &m_drainTimer, &QTimer::timeout, this, [this] { guarded([this] { outputDrained(); }); });
}

void PortJob::setDevice(const QString &openName, const QString &node)
{
    m_openName = openName;
    m_device = node;
}

void PortJob::start()
{
    if (m_finished)
        return;
    if (m_comm)
        m_link = std::make_unique<DeviceLink>(*m_comm, *m_list);
    else
        m_link = std::make_unique<DeviceLink>(*m_line, *m_list);
    listen();
    m_clock.start();
    m_link->selectPort(m_openName.isEmpty() ? m_port : m_openName);
    if (!m_finished && m_link->portOpen())
        m_answerTimer.start();
}

void PortJob::portSelected(const PortSelection &selection)
{
    if (!selection.opened) {
        finish(ExitPortNotOpen,
            linkwords::cannotOpenPortAt(selection.device,
                triedPath(m_openName.isEmpty() ? m_port : m_openName), selection.failure.text));
        return;
    }
    // The lines the window's start-up sets, so that a board that needs DTR is driven alike.
    m_link->raiseDtrLowerRts();
}

void PortJob::connectionChecked(ScreenResolution resolution)
{
    m_resolution = linkwords::resolution(resolution);
    if (m_taskStarted || m_finished)
        return;
    m_answerTimer.stop();
    runTask();
}

void PortJob::answerOverdue()
{
    if (m_finished)
        return;
    if (!m_taskStarted) {
        if (m_options.task == Task::Write && !nothingToWrite()) {
            // The write has its own way of finding a silent controller: fillers, then "no reply";
            // and a controller left inside an object is found by its answer coming too soon.
            emit notice(linkwords::writeWithoutCheck());
            runTask();
            return;
        }
        finish(ExitNoReply, linkwords::noReplyToCheck());
        return;
    }
    finish(ExitNoReply, linkwords::noReplyToErase());
}

void PortJob::runTask()
{
    if (m_taskStarted || m_finished)
        return;
    m_taskStarted = true;
    switch (m_options.task) {
    case Task::Check:
        finish(ExitWritten, m_resolution);
        return;
    case Task::Erase:
        m_answerTimer.start();
        m_link->eraseObjectTable();
        return;
    case Task::Output:
        for (int row = 1; row < m_list->rowCount(); ++row) {
            const auto number = parseNumber(m_list->cell(row, ColNumber));
            const int type = lookupObjectType(m_list->cell(row, ColType));
            if (number && *number == m_options.outputNumber && type >= 0) {
                m_link->outputObject(*number, type);
                return;
            }
        }
        finish(ExitListError, linkwords::objectNotInList(m_options.outputNumber));
        return;
    case Task::Write:
        if (nothingToWrite()) {
            // The controller answered: it is there. What it holds is taken from the report, not
            // read back, and the operator is told so.
            finish(ExitWritten, linkwords::everythingUnchanged(m_options.diffWith));
            return;
        }
        m_clock.start();
        m_link->writeToFlash();
        return;
    }
}

void PortJob::outputDrained()
{
    if (m_finished || (m_comm && m_comm->queuedBytes() > 0))
        return;
    m_drainTimer.stop();
    QTimer::singleShot(kLineTailMs, this, [this] {
        guarded([this] {
            if (!m_finished)
                finish(ExitWritten, m_outcome);
        });
    });
}

void PortJob::eraseAnswered(EraseOutcome outcome)
{
    if (m_finished || m_options.task != Task::Erase)
        return;
    m_answerTimer.stop();
    switch (outcome) {
    case EraseOutcome::Erased:
        finish(ExitWritten, linkwords::eraseOutcome(outcome));
        return;
    case EraseOutcome::Refused:
        finish(ExitRefused, linkwords::eraseOutcome(outcome));
        return;
    case EraseOutcome::NoMeaning:
        break;
    }
    finish(ExitFailure, linkwords::eraseAnswerNotUnderstood());
}

bool PortJob::nothingToWrite() const
{
    if (!m_ownList)
        return false;
    for (int row = 1; row < m_ownList->rowCount(); ++row) {
        if (!m_ownList->cell(row, ColNumber).isEmpty())
            return false;
    }
    return true;
}

void PortJob::objectSent(const ObjectStart &object)
{
    emit objectStarted(m_records.started(object));
}

void PortJob::objectFinished(const ObjectOutcome &outcome)
{
    if (m_finished)
        return;
    const auto [record, code] = m_records.finished(outcome, m_link->deviceName());
    emit objectSettled(record);
    if (code != ExitWritten) {
        finish(code, record.error);
        return;
    }
    // Stopping after this object: unless it was the last, when the write completes as usual.
    if (m_stopAfterObject && m_records.writtenCount() < m_records.objectsTotal())
        finish(ExitInterrupted, linkwords::interrupted());
}

void PortJob::writeFinished(const WriteSummary &summary)
{
    if (m_finished)
        return;
    switch (summary.stop) {
    case WriteStop::Completed:
        finish(ExitWritten, linkwords::completion(summary.bytes));
        return;
    case WriteStop::EmptyList:
    case WriteStop::ListEnded:
        finish(ExitListError, linkwords::emptyList());
        return;
    case WriteStop::PortNotOpen:
        finish(ExitPortNotOpen, linkwords::portNotOpen());
        return;
    case WriteStop::DeviceLost:
        // The loss itself follows, with the serial component's words. In the pause after the
        // last acceptance it takes nothing away: every object is in the flash.
        if (m_records.objectsTotal() > 0 && summary.objectsWritten == m_records.objectsTotal())
            m_writtenBeforeLoss = summary;
        return;
    case WriteStop::ObjectFailed: // the object's verdict has ended the port already
    case WriteStop::PortChanged:
    case WriteStop::Erase:
        break;
    }
    finish(ExitFailure, linkwords::writeNotFinished());
}

void PortJob::portLost(const PortLoss &loss)
{
    if (m_finished)
        return;
    if (m_writtenBeforeLoss) {
        m_note = linkwords::lostAfterEverythingWritten(loss.device, loss.failure.text);
        finish(ExitWritten, linkwords::completion(m_writtenBeforeLoss->bytes));
        return;
    }
    // An object on the line has had its verdict from the write already.
    finish(ExitDeviceLost, loss.failure.text);
}

void PortJob::portFailed(const LinkFailure &failure)
{
    if (m_finished)
        return;
    finish(failure.kind == FailureKind::PortLost ? ExitDeviceLost : ExitFailure, failure.text);
}

std::optional<ObjectRecord> PortJob::objectOnLine() const
{
    if (m_finished)
        return std::nullopt;
    return m_records.onLine();
}

bool PortJob::stopAfterObject()
{
    if (m_finished)
        return false;
    if (m_records.onLine()) {
        m_stopAfterObject = true;
        return true;
    }
    interrupt();
    return false;
}

void PortJob::interrupt()
{
    if (m_finished)
        return;
    const auto record = m_records.interrupt();
    if (record)
        emit objectSettled(*record);
    finish(ExitInterrupted,
        record ? linkwords::interrupted() + QStringLiteral("; ") + linkwords::cutInsideObject()
               : linkwords::interrupted());
}

void PortJob::finish(int exitCode, const QString &outcome)
{
    if (m_finished)
        return;
    m_finished = true;
    m_endSeconds = seconds();
    m_exitCode = exitCode;
    m_outcome = outcome;
    m_answerTimer.stop();
    m_drainTimer.stop();
    if (m_link)
        disconnect(m_link.get(), nullptr, this, nullptr);
    // This may run inside one of the link's handlers: the link is let go once it has returned.
    QTimer::singleShot(0, this, [this] {
        guarded([this] {
            m_link.reset();
            if (m_comm) {
                m_comm->PurgeAll();
                m_comm->Close();
            }
        });
        emit finished();
    });
}

double PortJob::seconds() const
{
    if (m_endSeconds >= 0)
        return m_endSeconds;
    return m_clock.isValid() ? double(m_clock.nsecsElapsed()) / 1e9 : 0.0;
}

Progress PortJob::progress() const
{
    const double rate = m_link && m_link->lineBytesPerSecond() > 0 ? m_link->lineBytesPerSecond()
                                                                   : kTarviksLineBytesPerSecond;
    Progress p = m_records.progress(
        m_taskStarted ? seconds() : 0.0, rate, m_comm && !m_finished ? m_comm->queuedBytes() : 0);
    p.port = m_port;
    p.stopping = stopping();
    p.finished = m_finished;
    p.exitCode = m_exitCode;
    if (m_finished)
        p.currentNumber = -1;
    return p;
}

} // namespace ormelin::flash
