#include "flash/portjob.h"

#include "common/failure.h"
#include "common/numparse.h"
#include "link/linkwords.h"
#include "objlist/objectlist.h"
#include "serial/devicename.h"
#include "serial/vacomm.h"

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

QString verdictWords(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Written:
        return QStringLiteral("записан");
    case Verdict::Unchanged:
        return QStringLiteral("не изменился");
    case Verdict::Refused:
        return QStringLiteral("отказ");
    case Verdict::NoReply:
        return QStringLiteral("не принят");
    case Verdict::FileError:
        return QStringLiteral("не отправлен");
    case Verdict::DeviceLost:
        return QStringLiteral("устройство потеряно");
    case Verdict::Interrupted:
        return QStringLiteral("прерван");
    case Verdict::Failure:
        break;
    }
    return QStringLiteral("сбой");
}

QString interrupted()
{
    return QStringLiteral("Прервано: Ctrl+C или сигнал завершения");
}

QString verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Written:
        return QStringLiteral("written");
    case Verdict::Unchanged:
        return QStringLiteral("unchanged");
    case Verdict::Refused:
        return QStringLiteral("refused");
    case Verdict::NoReply:
        return QStringLiteral("no reply");
    case Verdict::FileError:
        return QStringLiteral("file error");
    case Verdict::DeviceLost:
        return QStringLiteral("device lost");
    case Verdict::Interrupted:
        return QStringLiteral("interrupted");
    case Verdict::Failure:
        break;
    }
    return QStringLiteral("failure");
}

PortJob::PortJob(
    const QString &port, const Options &options, const ObjectList &list, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_options(options)
    , m_list(&list)
    , m_comm(std::make_unique<TVaComm>())
{
    configureCommForTarviks(*m_comm);
}

PortJob::PortJob(const QString &port, const Options &options, const ObjectList &list,
    CommPort &line, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_options(options)
    , m_list(&list)
    , m_line(&line)
{
}

PortJob::~PortJob()
{
    m_link.reset();
    if (m_comm)
        m_comm->Close();
}

void PortJob::setPlan(const QList<PlannedObject> &objects)
{
    m_planned.clear();
    for (const PlannedObject &o : objects)
        m_planned << o.fields.size;
}

void PortJob::skipUnchanged(const QList<PlannedObject> &objects)
{
    if (objects.isEmpty())
        return;
    // A list of its own, in which an unchanged object's row is a free row the write passes by;
    // every other row keeps its number, so that records name the rows of the list file.
    auto own = std::make_unique<ObjectList>();
    own->setRowCount(m_list->rowCount());
    for (int row = 1; row < m_list->rowCount(); ++row) {
        for (int column = 0; column < kColumnCount; ++column)
            own->setCell(row, column, m_list->cell(row, column));
    }
    QList<int64_t> planned;
    for (const PlannedObject &o : objects) {
        own->setCell(o.row, ColNumber, QString());
        ObjectRecord record = recordOf(o.row, o.fields.number, o.fields.type, o.fields.size);
        record.verdict = Verdict::Unchanged;
        record.fields = o.fields;
        record.sha256 = o.sha256;
        settle(record);
    }
    m_ownList = std::move(own);
    m_list = m_ownList.get();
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
    connect(link, &DeviceLink::lineStalled, this,
        [this](const QString &device) { m_stalled = linkwords::lineStalled(device); });
    connect(link, &DeviceLink::outputSent, this, [this](int32_t number) {
        m_outcome = linkwords::outputSent(number);
        m_drainTimer.start();
    });
    connect(link, &DeviceLink::writeStarted, this, [this](int objects) {
        m_objectsTotal = objects;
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
        QString text = linkwords::cannotOpenPort(selection.device);
        const QString tried = triedPath(m_openName.isEmpty() ? m_port : m_openName);
        if (tried != selection.device)
            text += QStringLiteral(", путь ") + tried;
        if (!selection.failure.isEmpty())
            text += QStringLiteral(" (") + selection.failure + QLatin1Char(')');
        finish(ExitPortNotOpen, text);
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
            // The write has its own way of finding a silent controller: fillers, then "no reply".
            runTask();
            return;
        }
        finish(ExitNoReply, QStringLiteral("Нет ответа от Тарвикса на проверку связи"));
        return;
    }
    finish(ExitNoReply, QStringLiteral("Нет ответа от Тарвикса на очистку флэш"));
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
        finish(
            ExitListError, QStringLiteral("Объекта %1 нет в списке").arg(m_options.outputNumber));
        return;
    case Task::Write:
        if (nothingToWrite()) {
            // The controller answered: it is there, and holds every object as it is.
            finish(ExitWritten, QStringLiteral("Все объекты уже записаны и не изменились"));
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
    finish(ExitFailure, QStringLiteral("Ответ Тарвикса на очистку флэш не распознан"));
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
    m_current = object;
    m_objectClock.start();
    emit objectStarted(recordOf(object.row, object.number, object.type, object.bytes));
}

ObjectRecord PortJob::recordOf(int row, int32_t number, int type, int64_t bytes) const
{
    ObjectRecord record;
    record.row = row;
    record.numberText = m_list->cell(row, ColNumber);
    record.number = number;
    record.typeText = m_list->cell(row, ColType);
    record.type = type;
    record.bytes = bytes;
    return record;
}

void PortJob::settle(ObjectRecord record)
{
    m_objects << record;
    emit objectSettled(record);
}

void PortJob::objectFinished(const ObjectOutcome &outcome)
{
    if (m_finished)
        return;
    ObjectRecord record = recordOf(outcome.row, outcome.number, outcome.type, outcome.bytes);
    if (m_current && m_current->row == outcome.row) {
        record.seconds = double(m_objectClock.nsecsElapsed()) / 1e9;
        record.fields = m_current->fields;
        record.sha256 = m_current->sha256;
    }
    m_current.reset();

    int code = ExitWritten;
    switch (outcome.verdict) {
    case ObjectVerdict::Written:
        settle(record);
        return;
    case ObjectVerdict::Refused:
        record.verdict = Verdict::Refused;
        record.error = linkwords::refused();
        code = ExitRefused;
        break;
    case ObjectVerdict::NoReply:
        record.verdict = Verdict::NoReply;
        record.error = m_stalled.isEmpty() ? linkwords::noReply() : m_stalled;
        code = ExitNoReply;
        break;
    case ObjectVerdict::NotPrepared:
        record.verdict = Verdict::FileError;
        record.error = linkwords::prepareFailure(outcome.prepare);
        code = ExitObjectError;
        break;
    case ObjectVerdict::DeviceLost:
        record.verdict = Verdict::DeviceLost;
        record.error = outcome.failure;
        code = ExitDeviceLost;
        break;
    case ObjectVerdict::SendFailed:
        // A send fails for good once the device has gone, with the loss's own words.
        record.verdict = m_link->deviceGone() ? Verdict::DeviceLost : Verdict::Failure;
        record.error = outcome.failure;
        code = m_link->deviceGone() ? ExitDeviceLost : ExitFailure;
        break;
    case ObjectVerdict::Cancelled:
    case ObjectVerdict::Failed:
        record.verdict = Verdict::Failure;
        record.error = outcome.failure;
        code = ExitFailure;
        break;
    }
    settle(record);
    finish(code, record.error);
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
        if (m_objectsTotal > 0 && summary.objectsWritten == m_objectsTotal)
            m_writtenBeforeLoss = summary;
        return;
    case WriteStop::ObjectFailed: // the object's verdict has ended the port already
    case WriteStop::PortChanged:
    case WriteStop::Erase:
        break;
    }
    finish(ExitFailure, QStringLiteral("Запись во флэш не завершена"));
}

void PortJob::portLost(const PortLoss &loss)
{
    if (m_finished)
        return;
    if (m_writtenBeforeLoss) {
        m_note = linkwords::portLost(PortLoss { loss.device, {}, {} })
            + QStringLiteral(" после записи всех объектов");
        if (!loss.failure.isEmpty())
            m_note += QStringLiteral(": ") + loss.failure;
        finish(ExitWritten, linkwords::completion(m_writtenBeforeLoss->bytes));
        return;
    }
    // An object on the line has had its verdict from the write already.
    finish(ExitDeviceLost, loss.failure);
}

void PortJob::portFailed(const QString &failure)
{
    if (m_finished)
        return;
    finish(m_link->deviceGone() ? ExitDeviceLost : ExitFailure, failure);
}

void PortJob::interrupt()
{
    if (m_finished)
        return;
    if (m_current) {
        ObjectRecord record
            = recordOf(m_current->row, m_current->number, m_current->type, m_current->bytes);
        record.seconds = double(m_objectClock.nsecsElapsed()) / 1e9;
        record.fields = m_current->fields;
        record.sha256 = m_current->sha256;
        record.verdict = Verdict::Interrupted;
        record.error = interrupted();
        m_current.reset();
        settle(record);
    }
    finish(ExitInterrupted, interrupted());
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

int64_t PortJob::bytesWritten() const
{
    int64_t total = 0;
    for (const ObjectRecord &o : m_objects) {
        if (o.verdict == Verdict::Written)
            total += o.bytes;
    }
    return total;
}

double PortJob::lineRate() const
{
    return m_link && m_link->lineBytesPerSecond() > 0 ? m_link->lineBytesPerSecond()
                                                      : kTarviksLineBytesPerSecond;
}

Progress PortJob::progress() const
{
    Progress p;
    p.port = m_port;
    p.objectsTotal = m_objectsTotal;
    p.objectsDone = int(std::count_if(m_objects.begin(), m_objects.end(),
        [](const ObjectRecord &o) { return o.verdict == Verdict::Written; }));
    p.bytesDone = bytesWritten();
    p.seconds = m_taskStarted ? seconds() : 0.0;
    p.finished = m_finished;
    p.exitCode = m_exitCode;
    double fraction = 0;
    if (m_current && !m_finished) {
        p.currentNumber = m_current->number;
        // The writer reports an object only once it is through; in between, the line carries it
        // at its own rate from the moment it was queued.
        const double rate = lineRate();
        const double sent = double(m_objectClock.nsecsElapsed()) / 1e9 * rate;
        const int64_t out = std::clamp<int64_t>(int64_t(sent), 0, m_current->bytes);
        p.bytesDone += out;
        if (m_current->bytes > 0)
            fraction = double(out) / double(m_current->bytes);
    }
    p.objectFraction = fraction;
    if (!m_planned.isEmpty() && p.seconds > 0) {
        // The bytes still to go at the line's rate, and the pause after each object still to
        // be accepted: what the line itself needs, whatever the objects before took.
        int64_t bytesLeft = 0;
        for (int64_t size : m_planned)
            bytesLeft += size;
        bytesLeft = std::max<int64_t>(0, bytesLeft - p.bytesDone);
        const int objectsLeft = std::max(0, int(m_planned.size()) - p.objectsDone);
        p.secondsLeft = double(bytesLeft) / lineRate()
            + objectsLeft * std::chrono::duration<double>(kPacingInterval).count();
        return p;
    }
    const double done = p.objectsDone + fraction;
    if (done > 0 && p.objectsTotal > 0)
        p.secondsLeft = std::max(0.0, p.seconds / done * (p.objectsTotal - done));
    return p;
}

} // namespace ormelin::flash
