#include "link/linkcontroller.h"

#include "common/failure.h"
#include "link/commport.h"
#include "link/preparedobject.h"
#include "serial/commerror.h"

#include <array>
#include <cmath>

namespace ormelin {

namespace {

QList<LinkOperation> listOf(const LinkOperations &operations)
{
    return QList<LinkOperation>(operations.begin(), operations.end());
}

} // namespace

void LineClock::queued(int64_t bytes, double bytesPerSecond)
{
    const Clock::time_point now = Clock::now();
    if (m_freeAt < now)
        m_freeAt = now;
    m_freeAt += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(bytes) / bytesPerSecond));
}

std::chrono::milliseconds LineClock::untilFree() const
{
    const Clock::duration left = m_freeAt - Clock::now();
    if (left <= Clock::duration::zero())
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

LinkController::LinkController(CommPort &port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
    m_port.setEvents({
        [this](int32_t count) { portEvent([&] { onBytesReceived(count); }); },
        [this] { portEvent([&] { onTransmitEmpty(); }); },
        [this] { portEvent([&] { onDeviceGone(); }); },
        [this](const QString &text) { portEvent([&] { onPortFailure(text); }); },
    });
    connect(&m_responseTimer, &NonRestartingTimer::expired, this,
        [this] { portEvent([this] { onResponseTimerExpiry(); }); });
    m_queueWatch.setInterval(kQueueLook);
    m_queueWatch.setTimerType(Qt::PreciseTimer);
    connect(
        &m_queueWatch, &QTimer::timeout, this, [this] { portEvent([this] { onQueueLook(); }); });
    m_lineCarried.setSingleShot(true);
    m_lineCarried.setTimerType(Qt::PreciseTimer);
    connect(&m_lineCarried, &QTimer::timeout, this,
        [this] { portEvent([this] { apply({ LinkEvent::LineCarried }); }); });
}

LinkController::~LinkController()
{
    m_port.setEvents({});
}

template <class F> void LinkController::portEvent(F &&work)
{
    guarded([&] {
        try {
            work();
        } catch (const EVaCommError &e) {
            onPortFailure(e.text());
        }
    });
}

bool LinkController::portOpen() const
{
    return m_state.open();
}

QString LinkController::deviceName() const
{
    return m_port.DeviceName();
}

double LinkController::lineBytesPerSecond() const
{
    return m_port.lineBytesPerSecond();
}

// ---- the state and its effects ----------------------------------------------------------------

void LinkController::apply(const LinkInput &input)
{
    apply(input, EventData {});
}

void LinkController::apply(const LinkInput &input, const EventData &data)
{
    const LinkStep step = linkTransition(m_state, input);
    m_state = step.state;
    const uint32_t e = step.effects;
    if (e & CancelWrite)
        cancelWrite(input.event, data.failure);
    if (e & ReportLoss)
        emit portLost({ m_port.DeviceName(), LinkFailure { FailureKind::PortLost, data.failure },
            listOf(m_state.cancelledNow) });
    if (e & PurgePort) {
        m_port.PurgeAll();
        m_lineClock.reset();
    }
    if (e & StopResponseTimer)
        m_responseTimer.stop();
    if (e & ClearReply)
        m_reply.clear();
    if (e & WatchLine)
        m_queueWatch.start();
    if (e & UnwatchLine)
        m_queueWatch.stop();
    if (e & StartResponseTimer)
        m_responseTimer.start();
    if (e & StartResponseCount)
        m_responseTimer.startAfter(m_lineClock.untilFree());
    if (e & WaitForLine)
        m_lineCarried.start(m_lineClock.untilFree());
    if (e & SendFiller)
        send([](proto::FrameSink &sink) { proto::sendFiller(sink); });
    if (e & ReportResolution)
        emit connectionChecked(data.resolution);
    if (e & ReportErase)
        emit eraseAnswered(data.erase);
    if ((e & UploadAccepted) && m_session)
        m_session->uploadSettled(UploadVerdict::Accepted, {});
    if ((e & UploadRefused) && m_session)
        m_session->uploadSettled(UploadVerdict::Refused, { FailureKind::Refused, {} });
    if (e & UploadUnanswered) {
        emit uploadUnanswered();
        if (m_session)
            m_session->uploadSettled(UploadVerdict::NoAnswer, { FailureKind::NoReply, {} });
    }
    if (e & UploadStalled) {
        emit lineStalled(m_port.DeviceName());
        if (m_session)
            m_session->uploadSettled(UploadVerdict::Stalled, { FailureKind::Stalled, {} });
    }
    if (e & UploadOutOfStep) {
        emit controllerOutOfStep();
        if (m_session)
            m_session->uploadSettled(UploadVerdict::OutOfStep, { FailureKind::OutOfStep, {} });
    }
    if ((e & UploadDropped) && m_session)
        m_session->uploadSettled(
            UploadVerdict::SendFailed, LinkFailure { failedPortKind(), data.failure });
    if (e & SayHeld)
        emit commandHeld();
    if (e & RunCheck)
        startConnectionCheck();
    if (e & RunErase)
        startErase();
    if ((e & RunWrite) && m_session)
        m_session->startWrite();
    if ((e & RunNextObject) && m_session)
        m_session->nextObject();
    if ((e & SendOutput) && data.output)
        data.output();
    if (e & SayOutputNotSent)
        emit outputNotSent();
    if (e & SayWriteEndedByErase)
        emit writeEndedByErase();
    if (e & ReleaseHeld)
        releaseHeld();
}

void LinkController::cancelWrite(LinkEvent event, const QString &failure)
{
    if (!m_session)
        return;
    switch (event) {
    case LinkEvent::DeviceGone:
        m_session->cancelWrite(
            WriteStop::DeviceLost, LinkFailure { FailureKind::PortLost, failure });
        return;
    case LinkEvent::Request: // only an erase cancels a write
        m_session->cancelWrite(WriteStop::Erase, { FailureKind::Cancelled, {} });
        return;
    default:
        break;
    }
    m_session->cancelWrite(WriteStop::PortChanged, { FailureKind::Cancelled, {} });
}

// A send fails for good once the device has gone, with the loss's own words.
FailureKind LinkController::failedPortKind() const
{
    return m_state.deviceGone ? FailureKind::PortLost : FailureKind::PortFailed;
}

// ---- the port ---------------------------------------------------------------------------------

void LinkController::selectPort(const QString &portText)
{
    const bool wasOpen = m_state.open();
    apply({ LinkEvent::Closing });
    if (wasOpen) {
        m_port.PurgeAll();
        m_port.Close();
        m_lineClock.reset();
    }
    PortSelection selection;
    m_port.SetDeviceName(portText);
    try {
        m_port.Open();
    } catch (const EVaCommError &e) {
        selection.failure = { FailureKind::PortOpen, e.text() };
    }
    selection.device = m_port.DeviceName();
    selection.opened = m_port.IsOpen();
    selection.cancelled = listOf(m_state.cancelledByPortChange);
    selection.writeCut = m_state.writeCut;
    if (selection.opened)
        apply({ LinkEvent::Opened });
    emit portSelected(selection);
    if (selection.opened)
        connectionCheck();
}

void LinkController::raiseDtrLowerRts()
{
    if (!m_state.open())
        return;
    try {
        m_port.SetRtsLine(false);
        m_port.SetDtrLine(true);
    } catch (const EVaCommError &e) {
        onPortFailure(e.text());
    }
}

bool LinkController::lineLost()
{
    if (!m_state.open() || !m_port.hungUp())
        return false;
    apply({ LinkEvent::DeviceGone }, { {}, {}, m_port.deviceGoneText(), {} });
    return true;
}

void LinkController::onDeviceGone()
{
    apply({ LinkEvent::DeviceGone }, { {}, {}, m_port.deviceGoneText(), {} });
}

void LinkController::onPortFailure(const QString &text)
{
    // The failure that tells of a lost device is the loss's own; told once, with the loss.
    if (m_state.open() && m_port.hungUp()) {
        apply({ LinkEvent::DeviceGone }, { {}, {}, text, {} });
        return;
    }
    emit portFailed(LinkFailure { FailureKind::PortFailed, text });
}

// ---- commands ---------------------------------------------------------------------------------

bool LinkController::send(const std::function<void(proto::FrameSink &)> &frame)
{
    try {
        frame(*this);
        return true;
    } catch (const EVaCommError &e) {
        sendFailed(e.text());
        return false;
    }
}

void LinkController::sendFailed(const QString &failure)
{
    if (m_state.open() && m_port.hungUp() && !m_state.deviceGone) {
        // The send found the device gone before its own event said so.
        apply({ LinkEvent::DeviceGone }, { {}, {}, m_port.deviceGoneText(), {} });
        return;
    }
    const bool upload = m_state.awaitingUpload();
    apply({ LinkEvent::SendFailed }, { {}, {}, failure, {} });
    // An upload's failure is its write's to tell.
    if (!upload)
        emit portFailed(LinkFailure { failedPortKind(), failure });
}

void LinkController::request(HeldCommand kind)
{
    LinkInput input { LinkEvent::Request };
    input.command = kind;
    apply(input);
}

bool LinkController::dropHeld(HeldCommand kind)
{
    const bool held = m_state.held.contains(kind);
    LinkInput input { LinkEvent::Drop };
    input.command = kind;
    apply(input);
    return held;
}

void LinkController::releaseHeld()
{
    while (m_state.phase == LinkState::Phase::Idle && !m_state.held.empty()) {
        if (lineLost())
            return;
        apply({ LinkEvent::Release });
    }
}

void LinkController::connectionCheck()
{
    request(HeldCommand::ConnectionCheck);
}

void LinkController::startConnectionCheck()
{
    apply({ LinkEvent::StartCheck });
    if (m_state.awaiting())
        send([](proto::FrameSink &sink) { proto::sendConnectionCheck(sink); });
}

void LinkController::eraseObjectTable()
{
    request(HeldCommand::Erase);
}

void LinkController::startErase()
{
    apply({ LinkEvent::StartErase });
    if (m_state.awaiting())
        send([](proto::FrameSink &sink) { proto::sendEraseObjects(sink); });
}

void LinkController::outputObject(int32_t number, int type)
{
    // Output commands get no reply and leave the link's state alone: one sent while a reply is
    // awaited leaves that command in progress, so that its reply is still judged for it.
    EventData data;
    data.output = [this, number, type] {
        const bool sent = send([&](proto::FrameSink &sink) {
            switch (objectWire(type).output) {
            case proto::kOutputImage:
                proto::sendOutputImage(sink, number);
                break;
            case proto::kOutputScript:
                proto::sendOutputScript(sink, number);
                break;
            default:
                proto::sendFontSample(sink, number);
                break;
            }
        });
        if (sent)
            emit outputSent(number);
    };
    apply({ LinkEvent::Output }, data);
}

bool LinkController::sendUpload(const PreparedUpload &upload, const PayloadBuffer &payload)
{
    LinkInput input { LinkEvent::StartUpload };
    input.at = LineClock::Clock::now();
    apply(input);
    const int64_t before = m_port.queuedTotal();
    const bool sent
        = send([&](proto::FrameSink &sink) { sendPreparedUpload(sink, upload, payload); });
    m_objectEnd = m_port.queuedTotal();
    const double rate = m_port.lineBytesPerSecond();
    m_objectLineTime = std::chrono::duration<double>(
        double(m_objectEnd - before) / (rate > 0 ? rate : kTarviksLineBytesPerSecond));
    return sent;
}

void LinkController::abandonUpload()
{
    if (m_state.awaitingUpload())
        apply({ LinkEvent::SendFailed });
}

// Frame bytes go to the port one call each, texts and payloads in one, as the frame builders
// queue them.
bool LinkController::WriteByte(uint8_t byte)
{
    const bool queued = m_port.WriteByte(byte);
    lineQueued(queued ? 1 : 0);
    return queued;
}

int32_t LinkController::WriteBytes(const void *bytes, int32_t count)
{
    const int32_t queued = m_port.WriteBytes(bytes, count);
    lineQueued(queued);
    return queued;
}

void LinkController::lineQueued(int32_t bytes)
{
    const double rate = m_port.lineBytesPerSecond();
    m_lineClock.queued(bytes, rate > 0 ? rate : kTarviksLineBytesPerSecond);
}

// ---- what the port and the timers deliver ----------------------------------------------------

void LinkController::onBytesReceived(int32_t count)
{
    // Everything waiting is read, a buffer's worth at a time, so that a long run of line noise
    // cannot crowd a reply that follows it out of the reply buffer.
    std::array<uint8_t, ReplyBuffer::kCapacity> scratch;
    while (count > 0) {
        const int32_t want = std::min<int32_t>(count, int32_t(scratch.size()));
        const int32_t got = m_port.ReadBytes(scratch.data(), want);
        if (got <= 0)
            break;
        m_reply.append(scratch.data(), got);
        count -= got;
    }
    if (m_state.awaiting() && !m_reply.complete())
        return;
    LinkEvent event = LinkEvent::ReplyOther;
    if (uploadRefused(m_reply))
        event = LinkEvent::ReplyRefused;
    else if (uploadAnswerShaped(m_reply))
        event = LinkEvent::ReplyAccepted;
    // An answer may come before the writer's word that the object has gone out: asked now, the
    // port waits for a write under way, so bytes the controller has read are never still counted.
    if (m_state.awaitingUpload() && m_state.line == LinkState::Line::Object
        && m_port.leftTotal() >= m_objectEnd)
        apply({ LinkEvent::ObjectLeft });
    LinkInput input { event };
    input.beforeLineCarried
        = m_state.awaitingUpload() && !m_state.inStep && m_lineClock.untilFree() > answerSlack();
    apply(input, { connectionCheckResolution(m_reply), eraseOutcome(m_reply), {}, {} });
}

// How much sooner than the line's own time an answer may come from a controller that did
// receive the whole object: the adapters' rates at 250000 baud are within a fraction of a per
// cent, and the simulator reads what has piled up for 20 ms in one go. Every millisecond more
// would let an answer that much too early pass; one that came from a controller out of step
// by fewer bytes than this cannot be told by its time.
std::chrono::milliseconds LinkController::answerSlack() const
{
    return std::chrono::milliseconds(25)
        + std::chrono::ceil<std::chrono::milliseconds>(m_objectLineTime * 0.01);
}

void LinkController::onTransmitEmpty()
{
    // The writer may have emptied its queue between two bytes of a frame queued one at a time;
    // its word is handled only after the rest of the frame and the payload are queued. Such a
    // word speaks of a moment that has passed: the next one comes when they have gone out.
    if (m_port.leftTotal() < m_port.queuedTotal())
        return;
    apply({ LinkEvent::TransmitEmpty });
}

void LinkController::onResponseTimerExpiry()
{
    m_responseTimer.stop();
    if (!m_state.awaiting() || lineLost())
        return;
    LinkInput input { LinkEvent::ResponseExpiry };
    input.at = LineClock::Clock::now();
    apply(input);
}

void LinkController::onQueueLook()
{
    if (lineLost())
        return;
    LinkInput input { LinkEvent::QueueLook };
    input.unsent = m_port.queuedBytes();
    input.at = LineClock::Clock::now();
    apply(input);
}

} // namespace ormelin
